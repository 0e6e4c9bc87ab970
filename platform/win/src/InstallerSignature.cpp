/*
 * Checks an installer against a detached signature stored beside it as the same path plus ".sig".
 * The public key is read first, then the signature, then the installer, and the first step that
 * fails decides the result. Ed25519 and Ed448 keys need the whole file in memory, while other keys
 * are checked over a SHA-256 digest fed in chunks. OpenSSL objects are held in owning pointers, so
 * each early return frees them.
 */
#include "win/InstallerSignature.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace Win {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// Accepts PEM text or bare base64 of a DER public key; null means that neither could be read.
KeyPtr readKey(const QByteArray& text) {
  const QByteArray trimmed = text.trimmed();
  if (trimmed.startsWith("-----BEGIN")) {
    BIO* bio = BIO_new_mem_buf(trimmed.constData(), trimmed.size());
    if (!bio) return nullptr;
    KeyPtr key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return key;
  }
  // Strict decoding: a stray character makes the result empty instead of being skipped.
  const QByteArray der = QByteArray::fromBase64(trimmed, QByteArray::AbortOnBase64DecodingErrors);
  if (der.isEmpty()) return nullptr;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
  KeyPtr key(d2i_PUBKEY(nullptr, &p, der.size()));
  // d2i_PUBKEY moves p past the bytes it used, so anything left after the key makes the whole text
  // unreadable.
  if (key && p != reinterpret_cast<const unsigned char*>(der.constData()) + der.size()) return nullptr;
  return key;
}

bool oneShotKey(const EVP_PKEY* key) {
  return EVP_PKEY_is_a(key, "ED25519") || EVP_PKEY_is_a(key, "ED448");
}

}  // namespace

SignatureResult VerifyInstallerSignature(const QString& installerPath, const QByteArray& publicKey) {
  if (publicKey.trimmed().isEmpty()) return SignatureResult::NoKey;
  KeyPtr key = readKey(publicKey);
  if (!key) return SignatureResult::BadKey;

  QFile sigFile(installerPath + QStringLiteral(".sig"));
  if (!sigFile.open(QIODevice::ReadOnly)) return SignatureResult::NoSignature;
  // More than 65536 bytes is refused before anything is read into memory.
  if (sigFile.size() > 64 * 1024) return SignatureResult::Invalid;
  const QByteArray signature = sigFile.readAll();
  // An empty signature file counts as having none.
  if (signature.isEmpty()) return SignatureResult::NoSignature;

  QFile installer(installerPath);
  if (!installer.open(QIODevice::ReadOnly)) return SignatureResult::Unreadable;

  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx) return SignatureResult::Invalid;
  const auto* sig = reinterpret_cast<const unsigned char*>(signature.constData());
  if (oneShotKey(key.get())) {
    // These keys sign the message itself; installers are small enough to hold once.
    const QByteArray data = installer.readAll();
    // No digest is named because these key types do their own hashing; OpenSSL rejects a separate
    // one.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return SignatureResult::Invalid;
    return EVP_DigestVerify(ctx.get(), sig, signature.size(), reinterpret_cast<const unsigned char*>(data.constData()),
                            data.size()) == 1
               ? SignatureResult::Valid
               : SignatureResult::Invalid;
  }
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return SignatureResult::Invalid;
  while (!installer.atEnd()) {
    // Reads 65536 bytes at a time: a file of 200000 bytes takes three full chunks and one of 3392.
    const QByteArray chunk = installer.read(1 << 16);
    if (chunk.isEmpty() && installer.error() != QFileDevice::NoError) return SignatureResult::Unreadable;
    if (EVP_DigestVerifyUpdate(ctx.get(), chunk.constData(), chunk.size()) != 1) return SignatureResult::Invalid;
  }
  // Only 1 means a match; 0 for a mismatch and negative values for errors both become Invalid.
  return EVP_DigestVerifyFinal(ctx.get(), sig, signature.size()) == 1 ? SignatureResult::Valid
                                                                      : SignatureResult::Invalid;
}

QString SignatureResultText(SignatureResult result) {
  switch (result) {
    case SignatureResult::Valid: return QStringLiteral("valid");
    case SignatureResult::NoKey: return QStringLiteral("no publisher key is configured");
    case SignatureResult::BadKey: return QStringLiteral("the publisher key cannot be read");
    case SignatureResult::NoSignature: return QStringLiteral("the installer has no signature");
    case SignatureResult::Invalid: return QStringLiteral("the installer's signature does not verify");
    case SignatureResult::Unreadable: return QStringLiteral("the installer cannot be read");
  }
  return QString();
}

}  // namespace Win
