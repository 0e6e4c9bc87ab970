#pragma once
// The four signature values of a gateway POST, computed from the body and the salt that the web
// page hands over at login. The salt is held process-wide; nothing stores it on disk.
#include <QByteArray>
#include <QString>
#include <functional>

namespace Common {

struct NetWorkSignature_t {
  QString nonce;        // 32 upper-case hex digits
  QString timestamp;    // milliseconds since the epoch, decimal
  QString contentMd5;   // HMAC-MD5 of prefix + body keyed with the salt, lower-case hex
  QByteArray signature; // Base64 of HMAC-SHA256(signing key, contentMd5)
};

// The process-wide salt; its creation and every read and write take one static mutex.
class CSignatureSalt {
 public:
  QString get() const;
  void set(const QString& salt);

 private:
  QString m_salt;
};

CSignatureSalt* signatureSalt();
void setSignatureSalt(const QString& salt);

NetWorkSignature_t makeNetWorkSignature(const QString& body);
// The signing itself, for given nonce and timestamp (an empty salt gives the empty record).
NetWorkSignature_t computeNetWorkSignature(const QString& salt, const QString& body, const QString& nonce,
                                           const QString& timestamp);
QString hmacMd5Hex(const QString& key, const QString& message);

// Where nonces and the time come from; empty functions restore the random UUID and the clock.
void setSignatureSource(std::function<QString()> nonce, std::function<qint64()> nowMs);

}  // namespace Common
