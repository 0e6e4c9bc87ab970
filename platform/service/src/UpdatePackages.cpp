/*
 * Builds a signed update package in memory and serves it through the gateway server. A key is
 * loaded or made and signs an installer script; script, signature and random filler are zipped,
 * and three routes hand out the zip, the installer and the signature. The public key goes to the
 * state folder, if there is one, and to the caller, so that a client can verify the signature.
 * When the package is to be announced the server must already be listening, as its port becomes
 * part of the URL.
 */
#include "nbservice/UpdatePackages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRandomGenerator>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <memory>

#include "nbservice/GatewayServer.h"

namespace nbservice {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// Used for the zip entries and the routes alike, so the signature is found under the same name
// plus ".sig".
const char kInstallerName[] = "NubanoSetup.exe";

// A shell script in spite of its file name. Each run adds a line to installer-ran.txt beside it,
// which shows that the client started it.
QByteArray installerScript() {
  return "#!/bin/sh\n"
         "# Stand-in installer of the Nubano client: records that it ran, and with which event loop setting.\n"
         "here=$(cd \"$(dirname \"$0\")\" && pwd)\n"
         "echo \"installer ran: $(date -u +%FT%TZ) args=$# noglib=${QT_NO_GLIB:-}\" >> \"$here/installer-ran.txt\"\n"
         "echo \"NubanoSetup: installer ran in $here\"\n";
}

// The publisher key of the state folder, made on first use; in memory without a folder.
Key publisherKey(const QString& stateDir, QString* error) {
  const QString path = stateDir.isEmpty() ? QString() : QDir(stateDir).filePath("publisher-key.pem");
  if (!path.isEmpty()) {
    QFile file(path);
    // A file that cannot be opened or parsed falls through to a new key, which then overwrites it.
    if (file.open(QIODevice::ReadOnly)) {
      const QByteArray pem = file.readAll();
      // The BIO reads straight from pem without copying, so pem has to outlive it.
      BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
      Key key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
      BIO_free(bio);
      if (key) return key;
    }
  }
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) {
    if (error) *error = "cannot make the publisher key";
    return nullptr;
  }
  if (!path.isEmpty()) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher is given, so the key is stored unencrypted; that is why the file is limited to its
    // owner before the bytes are written.
    PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    // data points into the BIO's own memory and is valid only until BIO_free() below.
    const long len = BIO_get_mem_data(bio, &data);
    QDir().mkpath(stateDir);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
      file.write(data, len);
    }
    BIO_free(bio);
  }
  return key;
}

QByteArray publicBase64(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  // With a null pointer OpenSSL allocates the buffer itself, so it must be released with
  // OPENSSL_free().
  const int len = i2d_PUBKEY(key, &der);
  if (len <= 0) return QByteArray();
  const QByteArray out = QByteArray(reinterpret_cast<const char*>(der), len).toBase64();
  OPENSSL_free(der);
  return out;
}

// Signs in two calls: the first, without a buffer, asks for the largest possible size, the second
// writes the signature. Empty on failure.
QByteArray sign(EVP_PKEY* key, const QByteArray& data) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t len = 0;
  QByteArray sig;
  const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
  if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
      EVP_DigestSign(ctx, nullptr, &len, in, data.size()) == 1) {
    sig.resize(int(len));
    if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len, in, data.size()) == 1)
      sig.resize(int(len));
    else
      sig.clear();
  }
  EVP_MD_CTX_free(ctx);
  return sig;
}

QByteArray makeZip(const QList<QPair<QString, QByteArray>>& entries) {
  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  {
    // The inner block ends the archive's life before the buffer is read. close() writes the zip
    // directory, without which the data is no valid archive.
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate)) return QByteArray();
    for (const auto& entry : entries) {
      QuaZipFile file(&zip);
      if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first))) return QByteArray();
      file.write(entry.second);
      file.close();
    }
    zip.close();
    if (zip.getZipError() != 0) return QByteArray();
  }
  return buffer.data();
}

// A chunk size of 0 or less sends the body whole with its length. Otherwise it is cut up: 150000
// bytes at 65536 give 65536, 65536 and 18928.
HttpReply binary(const QByteArray& body, int chunk) {
  HttpReply reply;
  reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
  if (chunk <= 0) {
    reply.body = body;
    return reply;
  }
  for (int at = 0; at < body.size(); at += chunk) reply.chunks.append(body.mid(at, chunk));
  // At 64 KiB per chunk, 2 MiB make 32 chunks and so take about 1.3 seconds.
  reply.chunkDelayMs = 40;
  return reply;
}

}  // namespace

bool addUpdatePackages(GatewayServer& server, const QString& stateDir, bool announce, UpdatePackages* made,
                       QString* error) {
  Key key = publisherKey(stateDir, error);
  if (!key) return false;
  UpdatePackages p;
  p.installer = installerScript();
  p.installerSignature = sign(key.get(), p.installer);
  p.publicKeyBase64 = publicBase64(key.get());
  // Incompressible filler, so that the download takes a moment to watch.
  QByteArray filler(2 * 1024 * 1024, Qt::Uninitialized);
  // The range is counted in 32-bit words; 2 MiB divides evenly by 4, so no byte stays
  // uninitialised.
  QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(filler.data()), filler.size() / 4);
  p.zip = makeZip({{kInstallerName, p.installer},
                   {QString(kInstallerName) + ".sig", p.installerSignature},
                   {"data/", QByteArray()},
                   {"data/filler.bin", filler}});
  // The helpers report failure by an empty result, and all of them are checked here, before any
  // route is added.
  if (p.zip.isEmpty() || p.installerSignature.isEmpty() || p.publicKeyBase64.isEmpty()) {
    if (error) *error = "cannot make the update packages";
    return false;
  }
  if (!stateDir.isEmpty()) {
    QFile pub(QDir(stateDir).filePath("publisher.pub"));
    if (pub.open(QIODevice::WriteOnly | QIODevice::Truncate)) pub.write(p.publicKeyBase64 + "\n");
  }
  // The handlers run long after this call returns, so they capture their own copies.
  const QByteArray zip = p.zip, installer = p.installer, signature = p.installerSignature;
  server.addRoute("GET", "/packages/Client_V9.zip", [zip](const HttpRequest&) { return binary(zip, 64 * 1024); });
  server.addRoute("GET", QByteArray("/packages/") + kInstallerName,
                  [installer](const HttpRequest&) { return binary(installer, 0); });
  server.addRoute("GET", QByteArray("/packages/") + kInstallerName + ".sig",
                  [signature](const HttpRequest&) { return binary(signature, 0); });
  if (announce) {
    server.setVersionData(QJsonObject{{"version", "V1.000.9.1.R"},
                                      {"filesize", QString::number(p.zip.size())},
                                      {"url", server.httpsBase() + "/packages/Client_V9.zip"},
                                      {"leastVersion", "V1.000.0.0.R"},
                                      {"desc", "Stand-in release V1.000.9.1.R\n- signed installer\n- progress to watch"},
                                      {"privacyPolicyVersion", "1"}});
  }
  // Filled only on success; callers without use for the package pass null.
  if (made) *made = p;
  return true;
}

}  // namespace nbservice
