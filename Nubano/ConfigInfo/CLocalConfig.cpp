/*
 * Fills the deployment settings in two passes: built-in defaults first, then whatever the INI file
 * names. The constructor does all the reading, so a change to the file shows only in an instance
 * built later. The built-in service address is the stem of every default URL.
 */
#include "ConfigInfo/CLocalConfig.h"

#include <QCoreApplication>
#include <QSettings>

#include "Common/LazyInstance.h"

namespace ConfigInfo {

CLocalConfig* CLocalConfig::getInstance() { return Common::LazyInstance<CLocalConfig>::get(); }

QString CLocalConfig::builtInServiceAddress() { return QStringLiteral(NB_SERVICE_ADDRESS); }

CLocalConfig::CLocalConfig(const QString& path) {
  const QString base = builtInServiceAddress();
  m_skinPath = QStringLiteral("Tradeva/DustyBlue");
  m_urls.versionUrl = base + "/gateway//membership/appVersion/getVersion/9";
  m_urls.loginUrl = base + "/#/login?isFromC=1";
  m_urls.devListUrl = base + "/gateway/device/zuvenna/deviceList";
  m_urls.webDlgUrl = base + "/#/noPage";
  m_urls.platformUrl = base;
  m_types.language = QStringLiteral("zh");
  m_types.program = QStringLiteral("Sorvane");
  m_openApi.host = QStringLiteral(NB_OPENAPI_HOST);
  m_openApi.port = 443;

  // Read only: QSettings writes nothing unless a value is set.
  QSettings ini(path, QSettings::IniFormat);
  // Each member is passed as its own fallback, so an absent key keeps the default set above, while
  // a key that is present wins even with an empty value. With no port key the port stays 443; a
  // port that is not a number becomes 0 through toInt.
  m_urls.versionUrl = ini.value("URL/versionUrl", m_urls.versionUrl).toString();
  m_urls.loginUrl = ini.value("URL/loginUrl", m_urls.loginUrl).toString();
  m_urls.devListUrl = ini.value("URL/zvDevListUrl", m_urls.devListUrl).toString();
  m_urls.webDlgUrl = ini.value("URL/webDlgUrl", m_urls.webDlgUrl).toString();
  m_urls.platformUrl = ini.value("URL/platformUrl", m_urls.platformUrl).toString();
  m_types.language = ini.value("Type/language", m_types.language).toString();
  m_types.program = ini.value("Type/program", m_types.program).toString();
  m_openApi.host = ini.value("ZVOpen/host", m_openApi.host).toString();
  m_openApi.port = ini.value("ZVOpen/port", m_openApi.port).toInt();
  m_flags.webCacheFlag = ini.value("Flag/WebCacheFlag", m_flags.webCacheFlag).toBool();
  m_flags.logFlag = ini.value("Flag/logFlag", m_flags.logFlag).toBool();
  m_skinPath = ini.value("Skin/path", m_skinPath).toString();
}

// The program name is the lookup text, so a name with no translation in the "QObject" context
// comes back unchanged.
QString CLocalConfig::getProgramTitle() const {
  const QByteArray source = m_types.program.toUtf8();
  return QCoreApplication::translate("QObject", source.constData());
}

}  // namespace ConfigInfo
