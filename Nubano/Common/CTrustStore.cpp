#include "Common/CTrustStore.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <mutex>

#include "Common/NbLog.h"

namespace Common {

int loadTrustStoreFromEnvironment() {
  static std::once_flag once;
  static int added = 0;
  std::call_once(once, [] {
    const QString path = QFile::decodeName(qgetenv("SSL_CERT_FILE"));
    if (path.isEmpty()) return;
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(path, QSsl::Pem);
    if (certs.isEmpty()) {
      NB_LOG(4, "Common::loadTrustStoreFromEnvironment", "no certificate in SSL_CERT_FILE [%s]", qUtf8Printable(path));
      return;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(certs);
    QSslConfiguration::setDefaultConfiguration(config);
    added = certs.size();
  });
  return added;
}

}  // namespace Common
