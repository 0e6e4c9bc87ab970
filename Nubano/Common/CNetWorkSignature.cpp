/*
 * Signs a POST body with a salt held for the whole process. makeNetWorkSignature copies the salt,
 * obtains a nonce and a time from the installed functions or the defaults, and hands them to
 * computeNetWorkSignature, whose result depends on its arguments alone. The salt and the sources
 * have separate mutexes, and neither is held while hashing.
 */
#include "Common/CNetWorkSignature.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QUuid>
#include <mutex>

#include "Common/Detached.h"
#include "Common/LazyInstance.h"
#include "Common/SignatureConvention.h"

namespace Common {
namespace {

std::mutex& saltMutex() {
  static std::mutex m;
  return m;
}

struct Source {
  std::mutex mutex;
  std::function<QString()> nonce;
  std::function<qint64()> nowMs;
};

Source& source() {
  static Source s;
  return s;
}

// The UUID text has 38 characters; without two braces and four hyphens 32 remain.
QString randomNonce() {
  QString text = QUuid::createUuid().toString();
  text.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
  return text.toUpper();
}

}  // namespace

QString CSignatureSalt::get() const {
  std::lock_guard<std::mutex> lock(saltMutex());
  return detached(m_salt);
}

void CSignatureSalt::set(const QString& salt) {
  // Copied before locking; after the swap this holds the old salt, which is released once the lock
  // is gone.
  QString copy = detached(salt);
  std::lock_guard<std::mutex> lock(saltMutex());
  std::swap(m_salt, copy);
}

CSignatureSalt* signatureSalt() { return LazyInstance<CSignatureSalt>::get(); }

void setSignatureSalt(const QString& salt) { signatureSalt()->set(salt); }

QString hmacMd5Hex(const QString& key, const QString& message) {
  return QString::fromLatin1(
      QMessageAuthenticationCode::hash(message.toUtf8(), key.toUtf8(), QCryptographicHash::Md5).toHex());
}

NetWorkSignature_t computeNetWorkSignature(const QString& salt, const QString& body, const QString& nonce,
                                           const QString& timestamp) {
  NetWorkSignature_t s;
  if (salt.isEmpty()) return s;
  s.nonce = nonce;
  s.timestamp = timestamp;
  // The key is the digest's 32-character hex text, not its 16 raw bytes, and depends on the order
  // salt, nonce, timestamp.
  const QByteArray signingKey =
      QCryptographicHash::hash((salt + nonce + timestamp).toLatin1(), QCryptographicHash::Md5).toHex();
  s.contentMd5 = hmacMd5Hex(salt, QLatin1String(kSignatureBodyPrefix) + body);
  s.signature =
      QMessageAuthenticationCode::hash(s.contentMd5.toLatin1(), signingKey, QCryptographicHash::Sha256).toBase64();
  return s;
}

NetWorkSignature_t makeNetWorkSignature(const QString& body) {
  const QString salt = signatureSalt()->get();  // copied once; computed outside the lock
  if (salt.isEmpty()) return NetWorkSignature_t();
  std::function<QString()> nonce;
  std::function<qint64()> nowMs;
  {
    // Copied here and called after unlocking, so a source function may itself call
    // setSignatureSource without deadlock.
    std::lock_guard<std::mutex> lock(source().mutex);
    nonce = source().nonce;
    nowMs = source().nowMs;
  }
  const QString n = nonce ? nonce() : randomNonce();
  const qint64 t = nowMs ? nowMs() : QDateTime::currentMSecsSinceEpoch();
  return computeNetWorkSignature(salt, body, n, QString::number(t));
}

void setSignatureSource(std::function<QString()> nonce, std::function<qint64()> nowMs) {
  // One lock covers both, so a reader never pairs an old nonce function with a new clock.
  std::lock_guard<std::mutex> lock(source().mutex);
  source().nonce = std::move(nonce);
  source().nowMs = std::move(nowMs);
}

}  // namespace Common
