/*
 * Holds the user's settings as small structs whose member initialisers double as the defaults that
 * the constructor writes for missing keys. The getters hand out copies, so a change reaches the
 * object and its file only through a setter.
 */
#pragma once
// The user's settings in "./Config.ini": completed with defaults on load, written back by the setters.
#include <QString>

namespace ConfigInfo {

struct RecordConfig {
  QString RecPath;
  int RecType = 0;
  // setRecordConfig skips the write when this returns true, so a field added to the struct must be
  // compared here as well or its changes are dropped.
  bool operator==(const RecordConfig& o) const { return RecPath == o.RecPath && RecType == o.RecType; }
  bool operator!=(const RecordConfig& o) const { return !(*this == o); }
};

struct WebInfo {
  double zoomFactor = 1.0;
  bool IsDebug = false;
};

struct VideoShowConfig {
  bool frameRate = false;
  bool channelName = false;
  bool deviceName = false;
  bool ivsDraw = false;
};

struct AlarmConfig {
  bool sound = true;
  bool linkDlg = true;
  bool suspendBall = true;
};

struct SuspendBallConfig {
  bool autoHide = true;
  bool topOnWindow = true;
};

class CUserConfig {
 public:
  static CUserConfig* getInstance();

  // Loads and completes the given file (the instance uses "./Config.ini").
  explicit CUserConfig(const QString& path = QStringLiteral("./Config.ini"));

  QString getPicturePath() const { return m_picturePath; }
  void setPicturePath(const QString& path);
  RecordConfig getRecordConfig() const { return m_recordConfig; }
  void setRecordConfig(const RecordConfig& config);
  WebInfo getWebInfo() const { return m_webInfo; }
  bool isWebDebug() const { return m_webInfo.IsDebug; }

 private:
  // Kept because the setters reopen the file under this path.
  QString m_path;
  VideoShowConfig m_videoShow;
  QString m_picturePath;
  RecordConfig m_recordConfig;
  AlarmConfig m_alarm;
  SuspendBallConfig m_suspendBall;
  WebInfo m_webInfo;
};

}  // namespace ConfigInfo
