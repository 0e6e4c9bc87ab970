/*
 * Loads the client's name, version and privacy policy version from a GB18030 INI file and writes
 * back only the last of them.
 */
#include "ConfigInfo/CClientInfo.h"

#include <QSettings>

#include "Common/LazyInstance.h"
#include "ConfigInfo/CLocalConfig.h"

namespace ConfigInfo {

CClientInfo* CClientInfo::getInstance() { return Common::LazyInstance<CClientInfo>::get(); }

CClientInfo::CClientInfo(const QString& path) : m_path(path) {
  // Set before reading, because each value is its own fallback when the file or key is missing.
  m_name = CLocalConfig::getInstance()->getProgramTitle();
  m_version = QStringLiteral("V1.001.0000000.0.R");
  m_privacyPolicyVersion = QStringLiteral("V1.000.0000000.0.R");
  QSettings ini(m_path, QSettings::IniFormat);
  ini.setIniCodec("GB18030");
  m_name = ini.value("CLIENTINFO/name", m_name).toString();
  m_version = ini.value("CLIENTINFO/version", m_version).toString();
  m_privacyPolicyVersion = ini.value("CLIENTINFO/privacyPolicyVersion", m_privacyPolicyVersion).toString();
}

void CClientInfo::setPrivacyPolicyVersion(const QString& version) {
  // An empty version is ignored, so neither the member nor the file is blanked.
  if (version.isEmpty()) return;
  m_privacyPolicyVersion = version;
  QSettings ini(m_path, QSettings::IniFormat);
  ini.setIniCodec("GB18030");
  ini.setValue("CLIENTINFO/privacyPolicyVersion", m_privacyPolicyVersion);
}

}  // namespace ConfigInfo
