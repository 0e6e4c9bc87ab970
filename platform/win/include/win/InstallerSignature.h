#pragma once
// The platform's signature check of a downloaded installer: a detached signature in the file
// "<installer>.sig" beside it, over the installer's bytes, made with the publisher's key.
#include <QByteArray>
#include <QString>

namespace Win {

enum class SignatureResult { Valid, NoKey, BadKey, NoSignature, Invalid, Unreadable };

// `publicKey` is the publisher's public key, PEM text or base64 of the DER form. RSA and EC keys
// sign SHA-256 digests, Ed25519 keys sign the bytes themselves.
SignatureResult VerifyInstallerSignature(const QString& installerPath, const QByteArray& publicKey);

QString SignatureResultText(SignatureResult result);

}  // namespace Win
