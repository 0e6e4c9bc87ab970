#pragma once
// A throw-away certificate authority and a server certificate for 127.0.0.1 and localhost, made
// at run time. Tests trust the CA in their own process only; nothing here weakens verification.
#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

namespace nbtest {

struct TestPki {
  QByteArray caPem;    // the CA certificate
  QByteArray certPem;  // the server certificate, signed by the CA
  QByteArray keyPem;   // the server's private key (traditional PEM, for Qt 5)
  bool isNull() const { return caPem.isEmpty() || certPem.isEmpty() || keyPem.isEmpty(); }
};

// Makes a new CA (EC P-256) and a server certificate valid for a day. An empty result and
// *error set on failure.
TestPki makeTestPki(const QString& caName = QStringLiteral("Nubano Test CA"), QString* error = nullptr);

// Writes ca.pem, cert.pem and key.pem (key readable by the owner only) into dir, made if missing.
bool writeTestPki(const TestPki& pki, const QString& dir, QString* error = nullptr);
// Reads the three files back; null when one is missing.
TestPki readTestPki(const QString& dir);

// A server-side configuration presenting the server certificate (with the CA as chain).
QSslConfiguration serverConfiguration(const TestPki& pki);

// Adds the CA to this process's default TLS configuration, so every later request trusts it.
void trustInProcess(const QByteArray& caPem);

}  // namespace nbtest
