// The gateway's side of the request signature, computed with OpenSSL so that it checks the
// client's Qt-based code rather than sharing it.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <QStringList>

#include "Common/SignatureConvention.h"
#include "nbservice/GatewayServer.h"

namespace nbservice {
namespace {

constexpr qint64 kMaxClockSkewMs = 5 * 60 * 1000;

// Returns the raw digest bytes, 16 for MD5 and 32 for SHA-256; callers encode them. Empty on
// failure.
QByteArray hmacHex(const EVP_MD* md, const QByteArray& key, const QByteArray& message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(md, key.constData(), key.size(), reinterpret_cast<const unsigned char*>(message.constData()),
            static_cast<size_t>(message.size()), out, &len))
    return {};
  return QByteArray(reinterpret_cast<const char*>(out), static_cast<int>(len));
}

QByteArray md5Hex(const QByteArray& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(data.constData(), static_cast<size_t>(data.size()), out, &len, EVP_md5(), nullptr)) return {};
  return QByteArray(reinterpret_cast<const char*>(out), static_cast<int>(len)).toHex();
}

}  // namespace

// The salt signs the prefixed body, and a key derived from salt, nonce and timestamp signs that
// hex result, so changing any of them changes the signature.
SignatureValues expectedSignature(const QString& salt, const QByteArray& body, const QByteArray& nonce,
                                  const QByteArray& timestamp) {
  SignatureValues v;
  v.contentMd5 = hmacHex(EVP_md5(), salt.toUtf8(), QByteArray(Common::kSignatureBodyPrefix) + body).toHex();
  // The key is the 32 hex characters as text, not the 16 digest bytes.
  const QByteArray key = md5Hex(salt.toLatin1() + nonce + timestamp);
  v.signature = hmacHex(EVP_sha256(), key, v.contentMd5).toBase64();
  return v;
}

// Returns the first verdict that applies; a single absent header gives "missing" even when the
// others are filled.
QString verifySignature(const QString& salt, const HttpRequest& request, qint64 nowMs) {
  static const QList<QByteArray> names{"Content-Signature", "Content-MD5", "timestamp", "nonce"};
  bool allEmpty = true;
  for (const QByteArray& name : names) {
    if (!request.hasHeader(name)) return QStringLiteral("missing");
    if (!request.header(name).isEmpty()) allEmpty = false;
  }
  if (allEmpty) return QStringLiteral("unsigned");
  bool ok = false;
  const qint64 ts = request.header("timestamp").toLongLong(&ok);
  // Applies in both directions: 300000 ms off still passes, 300001 is stale.
  if (!ok || qAbs(nowMs - ts) > kMaxClockSkewMs) return QStringLiteral("stale");
  const QByteArray nonce = request.header("nonce");
  if (nonce.size() != 32) return QStringLiteral("mismatch");
  // Takes the timestamp as sent, since reformatting the number could change the signed text.
  const SignatureValues expected = expectedSignature(salt, request.body, nonce, request.header("timestamp"));
  if (expected.contentMd5 != request.header("Content-MD5") || expected.signature != request.header("Content-Signature"))
    return QStringLiteral("mismatch");
  return QStringLiteral("ok");
}

}  // namespace nbservice
