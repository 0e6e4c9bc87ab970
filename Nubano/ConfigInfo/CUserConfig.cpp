/*
 * Keeps the user's settings in members and mirrors them in an INI file. Construction runs each
 * setting through loadOrComplete, which leaves the file with a full set of keys; after that the
 * getters are served from memory and the setters write through. Each write opens the file anew
 * from m_path, and the local QSettings object saves when it goes out of scope.
 */
#include "ConfigInfo/CUserConfig.h"

#include <QSettings>

#include "Common/LazyInstance.h"

namespace ConfigInfo {
namespace {
// Reads a key present in the file, or writes the member's default under it.
template <class T, class Conv>
void loadOrComplete(QSettings& ini, const char* key, T& member, Conv conv) {
  // INI values come back as text, so conv turns them into the member's type: "true" becomes true,
  // and number text that cannot be parsed becomes 0, not the default. For an absent zoomFactor the
  // member keeps 1.0 and 1.0 is written to the file.
  if (ini.contains(key)) {
    member = conv(ini.value(key, QVariant::fromValue(member)));
  } else {
    ini.setValue(key, QVariant::fromValue(member));
  }
}
bool toBool(const QVariant& v) { return v.toBool(); }
int toInt(const QVariant& v) { return v.toInt(); }
double toDouble(const QVariant& v) { return v.toDouble(); }
QString toText(const QVariant& v) { return v.toString(); }
}  // namespace

CUserConfig* CUserConfig::getInstance() { return Common::LazyInstance<CUserConfig>::get(); }

CUserConfig::CUserConfig(const QString& path) : m_path(path) {
  QSettings ini(m_path, QSettings::IniFormat);
  loadOrComplete(ini, "VideoShow/frameRate", m_videoShow.frameRate, toBool);
  loadOrComplete(ini, "VideoShow/channelName", m_videoShow.channelName, toBool);
  loadOrComplete(ini, "VideoShow/deviceName", m_videoShow.deviceName, toBool);
  loadOrComplete(ini, "VideoShow/ivsDraw", m_videoShow.ivsDraw, toBool);
  loadOrComplete(ini, "PicAccessInfo/Path", m_picturePath, toText);
  loadOrComplete(ini, "RecordConfig/RecPath", m_recordConfig.RecPath, toText);
  loadOrComplete(ini, "RecordConfig/RecType", m_recordConfig.RecType, toInt);
  loadOrComplete(ini, "Alarm/sound", m_alarm.sound, toBool);
  loadOrComplete(ini, "Alarm/linkDlg", m_alarm.linkDlg, toBool);
  loadOrComplete(ini, "Alarm/AlarmSuspendBall", m_alarm.suspendBall, toBool);
  loadOrComplete(ini, "AlarmSuspendBall/autoHide", m_suspendBall.autoHide, toBool);
  loadOrComplete(ini, "AlarmSuspendBall/topOnWindow", m_suspendBall.topOnWindow, toBool);
  loadOrComplete(ini, "WebInfo/IsDebug", m_webInfo.IsDebug, toBool);
  loadOrComplete(ini, "WebInfo/zoomFactor", m_webInfo.zoomFactor, toDouble);
  ini.sync();
}

void CUserConfig::setPicturePath(const QString& path) {
  // An unchanged path causes no file access.
  if (path == m_picturePath) return;
  m_picturePath = path;
  QSettings ini(m_path, QSettings::IniFormat);
  ini.setValue("PicAccessInfo/Path", m_picturePath);
}

void CUserConfig::setRecordConfig(const RecordConfig& config) {
  // RecordConfig's operator== decides whether anything is written; if just one field differs, both
  // keys are written again.
  if (config == m_recordConfig) return;
  m_recordConfig = config;
  QSettings ini(m_path, QSettings::IniFormat);
  ini.setValue("RecordConfig/RecPath", m_recordConfig.RecPath);
  ini.setValue("RecordConfig/RecType", m_recordConfig.RecType);
}

}  // namespace ConfigInfo
