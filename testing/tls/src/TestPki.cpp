/*
 * Builds a two-level certificate chain in memory with OpenSSL, stores it as PEM and loads it into
 * Qt's TLS configuration. Two fresh keys are made, the CA signs itself, and the CA key then signs
 * the server certificate. The CA key is dropped when generation returns, so no further certificate
 * can be issued from a stored result. Failures travel up as null pointers or empty byte arrays,
 * and an incomplete set counts as null.
 */
#include "nbtesttls/TestPki.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QDir>
#include <QFile>
#include <QSslKey>

#include <memory>

namespace nbtest {
namespace {

// The free function is a template argument, so the deleter holds no state. F must return void,
// which is why BIO uses BIO_free_all: BIO_free returns an int and would not match.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

QByteArray bioBytes(BIO* bio) {
  char* data = nullptr;
  // The memory still belongs to the BIO; QByteArray copies it, so the result outlives the BIO.
  long n = BIO_get_mem_data(bio, &data);
  return n > 0 ? QByteArray(data, static_cast<int>(n)) : QByteArray();
}

PkeyPtr newKey() { return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

// Builds an extension from OpenSSL's configuration syntax and appends it (-1). X509_add_ext stores
// a copy, so ext still frees its own. The context supplies the certificates from which "hash" and
// "keyid" take their values.
bool addExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// Edits the name in place. Length -1 means the text is null-terminated; the second -1 and the 0
// append the entry as a separate name component.
bool setName(X509_NAME* name, const QString& cn) {
  const QByteArray utf8 = cn.toUtf8();
  return X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Nubano Tests"),
                                    -1, -1, 0) == 1 &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(utf8.constData()),
                                    -1, -1, 0) == 1;
}

// A certificate for key, issued by issuer (itself when issuer is null).
X509Ptr makeCert(EVP_PKEY* key, const QString& cn, X509* issuer, EVP_PKEY* issuerKey, bool isCa) {
  X509Ptr cert(X509_new());
  if (!cert) return nullptr;
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  // Clearing the top bit keeps the serial within 16 content bytes: ASN.1 integers are signed, so a
  // first byte of 0xff would need a zero byte in front, while 0x7f does not.
  serial[0] &= 0x7f;
  std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> bn(BN_bin2bn(serial, sizeof serial, nullptr));
  if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get()))) return nullptr;
  // Versions count from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  // Starting an hour in the past tolerates a peer whose clock is slightly behind; the whole window
  // is 25 hours.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  if (X509_set_pubkey(cert.get(), key) != 1) return nullptr;
  if (!setName(X509_get_subject_name(cert.get()), cn)) return nullptr;
  // A self-signed certificate is its own issuer, so its subject must be set before it is copied as
  // the issuer name.
  X509* iss = issuer ? issuer : cert.get();
  if (X509_set_issuer_name(cert.get(), X509_get_subject_name(iss)) != 1) return nullptr;
  // Hashes the public key set above. It also has to precede the authority key identifier, which
  // copies this value from the issuer; for the CA that is this same certificate.
  bool ok = addExt(cert.get(), iss, NID_subject_key_identifier, "hash");
  if (isCa) {
    // pathlen:0 lets this CA sign end certificates but no further CA below it.
    ok = ok && addExt(cert.get(), iss, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
         addExt(cert.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = ok && addExt(cert.get(), iss, NID_basic_constraints, "critical,CA:FALSE") &&
         addExt(cert.get(), iss, NID_key_usage, "critical,digitalSignature,keyAgreement") &&
         addExt(cert.get(), iss, NID_ext_key_usage, "serverAuth") &&
         addExt(cert.get(), iss, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  ok = ok && addExt(cert.get(), iss, NID_authority_key_identifier, "keyid:always");
  if (!ok) return nullptr;
  // Signing comes last because the signature covers all fields and extensions set before it.
  if (X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

QByteArray certPem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
  return bioBytes(bio.get());
}

QByteArray keyPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
  return bioBytes(bio.get());
}

void fail(QString* error, const char* what) {
  if (error) *error = QString::fromLatin1(what);
}

bool writeFile(const QString& path, const QByteArray& data, QFileDevice::Permissions perms) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // Set while the file is still empty, so the key is not written under wider default permissions.
  f.setPermissions(perms);
  return f.write(data) == data.size();
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TestPki makeTestPki(const QString& caName, QString* error) {
  PkeyPtr caKey = newKey();
  PkeyPtr serverKey = newKey();
  // fail() returns void, so the comma sets the message and then yields the empty result.
  if (!caKey || !serverKey) return fail(error, "key generation failed"), TestPki{};
  X509Ptr ca = makeCert(caKey.get(), caName, nullptr, nullptr, true);
  if (!ca) return fail(error, "CA certificate failed"), TestPki{};
  X509Ptr server = makeCert(serverKey.get(), QStringLiteral("127.0.0.1"), ca.get(), caKey.get(), false);
  if (!server) return fail(error, "server certificate failed"), TestPki{};
  TestPki pki{certPem(ca.get()), certPem(server.get()), keyPem(serverKey.get())};
  // The result may be partly filled here, so callers test isNull() rather than single fields.
  if (pki.isNull()) fail(error, "PEM encoding failed");
  return pki;
}

bool writeTestPki(const TestPki& pki, const QString& dir, QString* error) {
  if (pki.isNull()) return fail(error, "nothing to write"), false;
  if (!QDir().mkpath(dir)) return fail(error, "cannot make the folder"), false;
  const auto pub = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
  const auto priv = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  if (!writeFile(dir + "/key.pem", pki.keyPem, priv) || !writeFile(dir + "/cert.pem", pki.certPem, pub) ||
      !writeFile(dir + "/ca.pem", pki.caPem, pub))
    return fail(error, "cannot write the PEM files"), false;
  return true;
}

TestPki readTestPki(const QString& dir) {
  TestPki pki{readFile(dir + "/ca.pem"), readFile(dir + "/cert.pem"), readFile(dir + "/key.pem")};
  // All or nothing: an empty or unreadable file discards the other two as well.
  return pki.isNull() ? TestPki{} : pki;
}

QSslConfiguration serverConfiguration(const TestPki& pki) {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setLocalCertificate(QSslCertificate(pki.certPem, QSsl::Pem));
  // The algorithm has to be named for QSslKey to parse the PEM, and must match the EC keys made
  // here.
  config.setPrivateKey(QSslKey(pki.keyPem, QSsl::Ec, QSsl::Pem));
  config.setPeerVerifyMode(QSslSocket::VerifyNone);  // servers do not ask clients for certificates
  return config;
}

void trustInProcess(const QByteArray& caPem) {
  // Works on a copy, so the extended CA list takes effect once it is set as the default again.
  // Sockets that already exist keep the configuration they have.
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.addCaCertificates(QSslCertificate::fromData(caPem, QSsl::Pem));
  QSslConfiguration::setDefaultConfiguration(config);
}

}  // namespace nbtest
