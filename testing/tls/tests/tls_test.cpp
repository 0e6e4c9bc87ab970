/*
 * Checks generated certificates with OpenSSL directly and through real Qt connections to a
 * TlsServer. Client and server share the test's thread, so a local event loop drives both ends,
 * with a timer to end it if nothing happens. The cases cover chain validity, the stored files,
 * trust limited to the issuing CA, and plain text in Sniff mode.
 */
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTimer>

#include "nbtesttls/EventLoop.h"
#include "nbtesttls/TestPki.h"
#include "nbtesttls/TlsServer.h"

namespace {

using nbtest::app;

// The BIO reads pem in place without copying it, and is freed before pem can go away. The caller
// owns the returned certificate.
X509* toX509(const QByteArray& pem) {
  BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
  X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return x;
}

// OpenSSL's own verdict on the chain, for the host 127.0.0.1.
int opensslVerify(const QByteArray& caPem, const QByteArray& certPem) {
  X509* ca = toX509(caPem);
  X509* cert = toX509(certPem);
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, ca);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, cert, nullptr);
  // With an address set, verification also requires a matching IP entry in the certificate, not
  // just a valid chain.
  X509_VERIFY_PARAM_set1_ip_asc(X509_STORE_CTX_get0_param(ctx), "127.0.0.1");
  X509_VERIFY_PARAM_set_purpose(X509_STORE_CTX_get0_param(ctx), X509_PURPOSE_SSL_SERVER);
  int rc = X509_verify_cert(ctx);
  // 0 stands for success (X509_V_OK); otherwise the code of the verification error is returned.
  int err = rc == 1 ? 0 : X509_STORE_CTX_get_error(ctx);
  // The context refers to the store and the certificate, so it goes first. The store holds its own
  // reference to ca, which is why ca is freed separately.
  X509_STORE_CTX_free(ctx);
  X509_STORE_free(store);
  X509_free(cert);
  X509_free(ca);
  return err;
}

// Connects a client socket that trusts caPem only and reports whether the handshake succeeded.
bool handshake(quint16 port, const QByteArray& caPem, QList<QSslError>* errors) {
  QSslSocket client;
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  // Replaces the CA list instead of extending it, so system roots or a CA trusted elsewhere in the
  // process cannot make the handshake pass.
  config.setCaCertificates(QSslCertificate::fromData(caPem));
  client.setSslConfiguration(config);
  // Declared after client and so destroyed before it, which removes the connections below before
  // the client's destructor could trigger them.
  QEventLoop loop;
  bool ok = false;
  QObject::connect(&client, &QSslSocket::encrypted, &loop, [&] { ok = true; loop.quit(); });
  // The errors are recorded but not ignored, so Qt aborts the handshake and ok stays false.
  QObject::connect(&client, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), &loop,
                   [&](const QList<QSslError>& e) { *errors = e; loop.quit(); });
  QObject::connect(&client, &QAbstractSocket::errorOccurred, &loop, [&] { loop.quit(); });
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
  loop.exec();
  return ok;
}

}  // namespace

TEST(TestPki, ChainVerifiesWithOpenSslAndLoadsInQt) {
  QString error;
  nbtest::TestPki pki = nbtest::makeTestPki(QStringLiteral("Nubano Test CA"), &error);
  ASSERT_FALSE(pki.isNull()) << error.toStdString();
  EXPECT_EQ(opensslVerify(pki.caPem, pki.certPem), 0);
  // Has the same CA name as the first set but a different key, so the refusal below does not rest
  // on a differing name.
  nbtest::TestPki other = nbtest::makeTestPki();
  EXPECT_NE(opensslVerify(other.caPem, pki.certPem), 0);  // another CA does not vouch for it
  EXPECT_FALSE(QSslKey(pki.keyPem, QSsl::Ec, QSsl::Pem).isNull());
  QSslCertificate cert(pki.certPem);
  EXPECT_FALSE(cert.isNull());
  EXPECT_TRUE(cert.subjectAlternativeNames().values(QSsl::IpAddressEntry).contains(QStringLiteral("127.0.0.1")));
  EXPECT_TRUE(cert.subjectAlternativeNames().values(QSsl::DnsEntry).contains(QStringLiteral("localhost")));
}

TEST(TestPki, WritesAndReadsBack) {
  QTemporaryDir dir;
  nbtest::TestPki pki = nbtest::makeTestPki();
  // The state folder does not exist yet, so this also covers its creation.
  ASSERT_TRUE(nbtest::writeTestPki(pki, dir.path() + "/state"));
  nbtest::TestPki back = nbtest::readTestPki(dir.path() + "/state");
  EXPECT_EQ(back.caPem, pki.caPem);
  EXPECT_EQ(back.keyPem, pki.keyPem);
  // Masks out the group and other read bits; for the private key both must be clear.
  EXPECT_EQ(QFile(dir.path() + "/state/key.pem").permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
            QFileDevice::Permissions());
  EXPECT_TRUE(nbtest::readTestPki(dir.path() + "/missing").isNull());
}

TEST(TlsServer, HandshakeTrustedOnlyByItsCa) {
  app();
  nbtest::TestPki pki = nbtest::makeTestPki();
  nbtest::TestPki stranger = nbtest::makeTestPki();
  // Sniff must give the same results as Tls, which shows that looking at the first byte does not
  // disturb the handshake.
  for (auto mode : {nbtest::TlsServer::Mode::Tls, nbtest::TlsServer::Mode::Sniff}) {
    nbtest::TlsServer server;
    server.setMode(mode);
    server.setSslConfiguration(nbtest::serverConfiguration(pki));
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QList<QSslError> errors;
    EXPECT_TRUE(handshake(server.serverPort(), pki.caPem, &errors));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_FALSE(handshake(server.serverPort(), stranger.caPem, &errors));
    ASSERT_FALSE(errors.isEmpty());
    // Both CAs carry the same name, but the key identifier in the server certificate does not fit
    // the stranger's key, so no issuer is found.
    EXPECT_EQ(errors.first().error(), QSslError::UnableToGetLocalIssuerCertificate);
  }
}

TEST(TlsServer, SniffModeAlsoServesPlainText) {
  app();
  // The mode is left at its default, Sniff.
  nbtest::TlsServer server;
  server.setSslConfiguration(nbtest::serverConfiguration(nbtest::makeTestPki()));
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&server, &nbtest::TlsServer::connectionReady, [](QSslSocket* s) {
    // "hello" has already reached the socket when this connects, so the echo depends on the server
    // announcing readyRead again.
    QObject::connect(s, &QIODevice::readyRead, s, [s] { s->write("echo:" + s->readAll()); });
  });
  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, server.serverPort());
  // Works before the server accepts, because the kernel completes the TCP connection from the
  // listen queue.
  ASSERT_TRUE(client.waitForConnected(3000));
  client.write("hello");
  QByteArray got;
  QEventLoop loop;
  QObject::connect(&client, &QIODevice::readyRead, &loop, [&] {
    got += client.readAll();
    // "echo:" and "hello" are 5 bytes each; the reply may arrive in pieces, so the loop runs until
    // all 10 are there.
    if (got.size() >= 10) loop.quit();
  });
  // Without a reply the loop ends after 3 seconds and the comparison fails instead of the test
  // hanging.
  QTimer::singleShot(3000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(got, QByteArray("echo:hello"));
}
