/*
 * Checks how three settings classes read, default and write their ini files. Each test has its own
 * temporary directory, where it prepares a file or leaves it absent, builds the settings object on
 * that path and compares the getters with what is expected. What reached the file is checked
 * separately: by raw bytes, through a second QSettings, or by deleting the file and seeing whether
 * a setter brings it back. The local configuration and client information leave a missing file
 * missing on construction, while the user configuration fills in absent keys at once.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCodec>

#include "ConfigInfo/CClientInfo.h"
#include "ConfigInfo/CLocalConfig.h"
#include "ConfigInfo/CUserConfig.h"

using namespace ConfigInfo;

namespace {
// The QFile goes out of scope on return, which flushes and closes it, so a settings object can
// open the returned path straight away.
QString writeFile(const QTemporaryDir& dir, const char* name, const QByteArray& text) {
  const QString path = dir.filePath(name);
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(text);
  return path;
}
QByteArray readFile(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}
}  // namespace

TEST(LocalConfig, DefaultsWithoutFileAndNothingWritten) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Localcfg.ini");
  CLocalConfig cfg(path);
  const QString base = CLocalConfig::builtInServiceAddress();
  EXPECT_EQ(cfg.getProgramType(), "Sorvane");
  EXPECT_EQ(cfg.getSkinPath(), "Tradeva/DustyBlue");
  EXPECT_EQ(cfg.getLanguage(), "zh");
  EXPECT_EQ(cfg.getLoginUrl(), base + "/#/login?isFromC=1");
  // The double slash belongs to the expected address, as the comparison is exact.
  EXPECT_EQ(cfg.getVersionUrl(), base + "/gateway//membership/appVersion/getVersion/9");
  EXPECT_EQ(cfg.getDevListUrl(), base + "/gateway/device/zuvenna/deviceList");
  EXPECT_EQ(cfg.getWebDlgUrl(), base + "/#/noPage");
  EXPECT_EQ(cfg.getPlatformUrl(), base);
  EXPECT_EQ(cfg.getOpenApiAddress().port, 443);
  EXPECT_FALSE(cfg.isWebCacheClean());
  EXPECT_FALSE(cfg.isLogToFile());
  EXPECT_FALSE(QFile::exists(path));
}

TEST(LocalConfig, PlatformUrlAloneLeavesOtherDefaultsAndFileUnchanged) {
  QTemporaryDir dir;
  const QByteArray text =
      "[URL]\nplatformUrl=https://gw.example.test\n[ZVOpen]\nport=abc\n[Flag]\nWebCacheFlag=true\nlogFlag=0\n";
  const QString path = writeFile(dir, "Localcfg.ini", text);
  CLocalConfig cfg(path);
  EXPECT_EQ(cfg.getPlatformUrl(), "https://gw.example.test");
  EXPECT_EQ(cfg.getVersionUrl(), CLocalConfig::builtInServiceAddress() + "/gateway//membership/appVersion/getVersion/9");
  // The key is present but "abc" is no number, which gives 0; the 443 of the test above is for an
  // absent key.
  EXPECT_EQ(cfg.getOpenApiAddress().port, 0);
  EXPECT_TRUE(cfg.isWebCacheClean());
  EXPECT_FALSE(cfg.isLogToFile());
  // The flag changes in the object alone: the byte comparison below fails if the setter touches
  // the file.
  cfg.setWebCacheClean(false);
  EXPECT_FALSE(cfg.isWebCacheClean());
  EXPECT_EQ(readFile(path), text);
}

TEST(UserConfig, FirstRunWritesAllFourteenDefaults) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Config.ini");
  CUserConfig cfg(path);
  QSettings ini(path, QSettings::IniFormat);
  const struct { const char* key; QVariant value; } rows[] = {
      {"VideoShow/frameRate", false},       {"VideoShow/channelName", false},
      {"VideoShow/deviceName", false},      {"VideoShow/ivsDraw", false},
      {"PicAccessInfo/Path", QString()},    {"RecordConfig/RecPath", QString()},
      {"RecordConfig/RecType", 0},          {"Alarm/sound", true},
      {"Alarm/linkDlg", true},              {"Alarm/AlarmSuspendBall", true},
      {"AlarmSuspendBall/autoHide", true},  {"AlarmSuspendBall/topOnWindow", true},
      {"WebInfo/IsDebug", false},           {"WebInfo/zoomFactor", 1.0},
  };
  EXPECT_EQ(ini.allKeys().size(), 14);
  for (const auto& row : rows) {
    // A missing key would read back as an empty string, the same as the two empty path defaults,
    // so presence is checked first.
    ASSERT_TRUE(ini.contains(row.key)) << row.key;
    // An ini file holds text, so both sides are compared as strings: false as "false", 0 as "0",
    // 1.0 as "1".
    EXPECT_EQ(ini.value(row.key).toString(), row.value.toString()) << row.key;
  }
  EXPECT_DOUBLE_EQ(cfg.getWebInfo().zoomFactor, 1.0);
  EXPECT_FALSE(cfg.isWebDebug());
}

TEST(UserConfig, MissingKeyIsAddedOthersKept) {
  QTemporaryDir dir;
  const QString path = writeFile(dir, "Config.ini",
                                 "[PicAccessInfo]\nPath=/data/pics\n[WebInfo]\nIsDebug=true\n[RecordConfig]\nRecType=2\n");
  CUserConfig cfg(path);
  EXPECT_EQ(cfg.getPicturePath(), "/data/pics");
  EXPECT_TRUE(cfg.isWebDebug());
  EXPECT_EQ(cfg.getRecordConfig().RecType, 2);
  QSettings ini(path, QSettings::IniFormat);
  EXPECT_EQ(ini.value("WebInfo/zoomFactor").toDouble(), 1.0);
  EXPECT_EQ(ini.value("PicAccessInfo/Path").toString(), "/data/pics");
}

TEST(UserConfig, SettersWriteOnlyOnChange) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Config.ini");
  CUserConfig cfg(path);
  cfg.setPicturePath("/p/Picture");
  EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("PicAccessInfo/Path").toString(), "/p/Picture");
  // With the file gone, a write of any kind would create it again, so its absence shows that the
  // setter did nothing.
  ASSERT_TRUE(QFile::remove(path));
  cfg.setPicturePath("/p/Picture");  // unchanged: nothing written
  EXPECT_FALSE(QFile::exists(path));

  // RecType 0 is already the default, so the changed path alone must be enough to trigger the
  // write.
  RecordConfig rec{"/p/Record", 0};
  cfg.setRecordConfig(rec);
  QSettings ini(path, QSettings::IniFormat);
  EXPECT_EQ(ini.value("RecordConfig/RecPath").toString(), "/p/Record");
  EXPECT_EQ(ini.value("RecordConfig/RecType").toInt(), 0);
  ASSERT_TRUE(QFile::remove(path));
  cfg.setRecordConfig(rec);
  EXPECT_FALSE(QFile::exists(path));
}

TEST(ClientInfo, DefaultsWithoutFileNothingCreated) {
  QTemporaryDir dir;
  const QString path = dir.filePath("clientInfo.ini");
  CClientInfo info(path);
  EXPECT_EQ(info.getVersion(), "V1.001.0000000.0.R");
  EXPECT_EQ(info.getPrivacyPolicyVersion(), "V1.000.0000000.0.R");
  EXPECT_EQ(info.getName(), "Sorvane");
  EXPECT_FALSE(QFile::exists(path));
  // An empty version is not stored, so the missing file stays missing.
  info.setPrivacyPolicyVersion("");
  EXPECT_FALSE(QFile::exists(path));
}

TEST(ClientInfo, Gb18030NameReadsAndPolicyIsWrittenEvenWhenEqual) {
  QTemporaryDir dir;
  QTextCodec* gb = QTextCodec::codecForName("GB18030");
  ASSERT_NE(gb, nullptr);
  const QString name = QString::fromUtf8("云视通客户端");
  // The name is stored as GB18030 bytes with CRLF line ends, so reading it as UTF-8 would not give
  // the expected text.
  const QString path = writeFile(dir, "clientInfo.ini",
                                 "[CLIENTINFO]\r\nname=" + gb->fromUnicode(name) +
                                     "\r\nversion=V1.001.0000005.0.R\r\nprivacyPolicyVersion=V1.000.0000002.0.R\r\n");
  CClientInfo info(path);
  EXPECT_EQ(info.getName(), name);
  EXPECT_EQ(info.getVersion(), "V1.001.0000005.0.R");
  info.setPrivacyPolicyVersion("V1.000.0000002.0.R");
  const QByteArray written = readFile(path);
  // Compared as encoded bytes, since the rewrite must keep the name in GB18030 and not just keep
  // it readable.
  EXPECT_TRUE(written.contains(gb->fromUnicode(name))) << written.constData();
  EXPECT_TRUE(written.contains("privacyPolicyVersion=V1.000.0000002.0.R"));
  // Unlike the user configuration's setters, this one writes an equal value too, so the deleted
  // file must come back.
  QFile::remove(path);
  info.setPrivacyPolicyVersion("V1.000.0000002.0.R");  // equal value: still written
  EXPECT_TRUE(QFile::exists(path));
}
