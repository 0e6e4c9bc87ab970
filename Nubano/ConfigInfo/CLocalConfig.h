#pragma once
// Deployment settings of an installation, read once from "./Localcfg.ini" and never written.
#include <QString>

namespace ConfigInfo {

struct UrlConfig {
  QString versionUrl;
  QString loginUrl;
  QString devListUrl;
  QString webDlgUrl;
  QString platformUrl;
};

struct TypeConfig {
  QString language;
  QString program;
};

struct ZVOpenConfig {
  QString host;
  int port = 443;
};

struct FlagConfig {
  bool webCacheFlag = false;
  bool logFlag = false;
};

class CLocalConfig {
 public:
  static CLocalConfig* getInstance();

  // Loads the given file (the instance reads "./Localcfg.ini").
  explicit CLocalConfig(const QString& path = QStringLiteral("./Localcfg.ini"));

  QString getVersionUrl() const { return m_urls.versionUrl; }
  QString getLoginUrl() const { return m_urls.loginUrl; }
  QString getDevListUrl() const { return m_urls.devListUrl; }
  QString getWebDlgUrl() const { return m_urls.webDlgUrl; }
  QString getPlatformUrl() const { return m_urls.platformUrl; }
  QString getLanguage() const { return m_types.language; }
  QString getProgramType() const { return m_types.program; }
  ZVOpenConfig getOpenApiAddress() const { return m_openApi; }
  bool isWebCacheClean() const { return m_flags.webCacheFlag; }
  // Changes the member only; the file keeps asking for the clean.
  void setWebCacheClean(bool clean) { m_flags.webCacheFlag = clean; }
  bool isLogToFile() const { return m_flags.logFlag; }
  QString getSkinPath() const { return m_skinPath; }
  QString getProgramTitle() const;

  // The built-in HTTPS origin of the service (no trailing "/").
  static QString builtInServiceAddress();

 private:
  QString m_skinPath;
  UrlConfig m_urls;
  TypeConfig m_types;
  ZVOpenConfig m_openApi;
  FlagConfig m_flags;
};

}  // namespace ConfigInfo
