#pragma once
// The client's identity in "./clientInfo.ini" (GB18030): name, installed version and the accepted
// privacy-policy version, the only value ever written.
#include <QString>

namespace ConfigInfo {

class CClientInfo {
 public:
  static CClientInfo* getInstance();

  explicit CClientInfo(const QString& path = QStringLiteral("./clientInfo.ini"));

  QString getName() const { return m_name; }
  QString getVersion() const { return m_version; }
  QString getPrivacyPolicyVersion() const { return m_privacyPolicyVersion; }
  // An empty text does nothing; any other is stored and written, also when unchanged.
  void setPrivacyPolicyVersion(const QString& version);

 private:
  QString m_path;
  QString m_name;
  QString m_version;
  QString m_privacyPolicyVersion;
};

}  // namespace ConfigInfo
