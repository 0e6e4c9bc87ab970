/*
 * Collects CA certificates from up to two PEM files and adds them to Qt's default SSL
 * configuration. The CNetWork constructor calls this before creating its access manager, so its
 * requests start from the extended default.
 */
#include "Common/CTrustStore.h"

#include <QFile>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>
#include <mutex>

#include "Common/NbLog.h"

namespace Common {

int loadTrustStoreFromEnvironment() {
  static std::once_flag once;
  static int added = 0;
  // Concurrent first callers wait here until the loading is done, so each returns the final count.
  std::call_once(once, [] {
    QStringList files;
    const QString configured =
        QSettings(QStringLiteral("./Localcfg.ini"), QSettings::IniFormat).value(QStringLiteral("Network/caFile")).toString();
    if (!configured.isEmpty()) files << configured;
    const QString env = QFile::decodeName(qgetenv("SSL_CERT_FILE"));
    if (!env.isEmpty() && !files.contains(env)) files << env;
    QList<QSslCertificate> certs;
    for (const QString& path : files) {
      const QList<QSslCertificate> found = QSslCertificate::fromPath(path, QSsl::Pem);
      if (found.isEmpty())
        NB_LOG(4, "Common::loadTrustStoreFromEnvironment", "no certificate in [%s]", qUtf8Printable(path));
      certs += found;
    }
    // With nothing found the default configuration stays untouched and the count stays 0.
    if (certs.isEmpty()) return;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(certs);
    QSslConfiguration::setDefaultConfiguration(config);
    added = certs.size();
  });
  return added;
}

}  // namespace Common
