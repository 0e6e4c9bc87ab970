/*
 * Plays the devices behind the gateway's ability paths. A request's JSON body names a device,
 * whose record is looked up or created under one mutex, then changed or read according to the path
 * and wrapped in the common reply envelope. Tests reach the same records through set, get and
 * reset, so a state set there shows in the next answer, and a change made by a request shows in
 * get.
 */
#include "nbservice/DeviceAbilities.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "nbservice/GatewayServer.h"

namespace nbservice {
namespace {

const QByteArray kSirenStart = "/gateway/devicemanage/ability/setDeviceSirenStart";
const QByteArray kSirenStop = "/gateway/devicemanage/ability/setDeviceSirenStop";
const QByteArray kCameraStatus = "/gateway/devicemanage/ability/setDeviceCameraStatus";
const QByteArray kPrivacyStatus = "/gateway/devicemanage/ability/getDeviceCloseCameraStatus";
const QByteArray kPrivacyChange = "/gateway/devicemanage/ability/setDeviceCloseCameraStatus";
const QByteArray kSignal = "/gateway/devicemanage/lowPower/getSimSignalStrength";
// Copies the strings above, so it must stay below them: globals in one source file are initialized
// in order of definition.
const QByteArray kPaths[] = {kSirenStart, kSirenStop, kCameraStatus, kPrivacyStatus, kPrivacyChange, kSignal};

// Failures also travel with HTTP status 200; the client tells them apart by "code".
HttpReply envelope(const char* code, const char* message, const QJsonValue& data) {
  return HttpReply::json(200, QJsonObject{{"code", code}, {"errorMsg", message}, {"data", data}});
}

HttpReply success(const QJsonValue& data) { return envelope("0", "", data); }

// The shape follows the request: channels "1" and "2" with 30 seconds give two entries of time 30,
// while a body without "channels" gives a single time.
QJsonValue sirenData(const QJsonObject& body, int seconds) {
  if (!body.contains("channels")) return QJsonObject{{"time", seconds}};
  QJsonArray channels;
  for (const QJsonValue& c : body.value("channels").toArray())
    channels.append(QJsonObject{{"channelId", c.toString()}, {"time", seconds}});
  return QJsonObject{{"channels", channels}};
}

}  // namespace

QJsonObject DeviceAbility::toJson() const {
  QJsonObject channels;
  for (auto it = privacy.begin(); it != privacy.end(); ++it) channels.insert(QString::number(it.key()), it.value());
  return QJsonObject{{"deviceId", deviceId}, {"online", online},   {"sirenSeconds", sirenSeconds}, {"signal", signal},
                     {"sirenOn", sirenOn},   {"lightOn", lightOn}, {"privacy", channels}};
}

// Fields left out fall back to the defaults, not to the device's present state. Privacy keys are
// channel numbers written as text, because JSON keys are strings.
DeviceAbility DeviceAbility::fromJson(const QJsonObject& o) {
  DeviceAbility a;
  a.deviceId = o.value("deviceId").toString();
  a.online = o.value("online").toBool(true);
  a.sirenSeconds = o.value("sirenSeconds").toInt(a.sirenSeconds);
  a.signal = o.value("signal").toInt(a.signal);
  a.sirenOn = o.value("sirenOn").toBool();
  a.lightOn = o.value("lightOn").toBool();
  const QJsonObject channels = o.value("privacy").toObject();
  for (auto it = channels.begin(); it != channels.end(); ++it) a.privacy.insert(it.key().toInt(), it.value().toString());
  return a;
}

bool DeviceAbilities::handles(const QByteArray& path) {
  for (const QByteArray& p : kPaths)
    if (p == path) return true;
  return false;
}

HttpReply DeviceAbilities::answer(const HttpRequest& request) {
  const QJsonObject body = QJsonDocument::fromJson(request.body).object();
  const QString id = body.value("deviceId").toString();
  if (id.isEmpty()) return envelope("DM0001", "deviceId missing", QJsonValue::Null);
  // Held until the return, because device below refers to a record inside the map.
  QMutexLocker lock(&m_mutex);
  auto it = m_devices.find(id);
  if (it == m_devices.end()) {
    // Even a plain query stores a record for a new id, with the default state.
    it = m_devices.insert(id, DeviceAbility());
    it->deviceId = id;
  }
  DeviceAbility& device = it.value();
  // Comes before the path is looked at, so a device off line keeps its state unchanged.
  if (!device.online) return envelope("DM0003", "device off line", QJsonValue::Null);
  const int channel = body.value("channelId").toInt();
  if (request.path == kSirenStart || request.path == kSirenStop) {
    // The siren stays marked on until a stop request or a new state; sirenSeconds is only
    // reported, not timed here. A start answers 30 by default, a stop 0.
    device.sirenOn = request.path == kSirenStart;
    return success(sirenData(body, device.sirenOn ? device.sirenSeconds : 0));
  }
  if (request.path == kSignal) return success(QJsonObject{{"intensity", device.signal}});
  if (request.path == kPrivacyStatus) return success(QJsonObject{{"status", device.privacyOf(channel)}});
  // The light and the privacy mode share one path of the gateway; the privacy mode has one of its own.
  const QString kind = body.value("enableType").toString();
  // Whatever path was not matched above ends here, so callers should ask handles() first. The
  // enableType alone picks the change, on either path.
  const bool enable = body.value("enable").toBool();
  if (kind == QLatin1String("whiteLight")) {
    device.lightOn = enable;
  } else if (kind == QLatin1String("closeCamera")) {
    device.privacy.insert(channel, enable ? QStringLiteral("on") : QStringLiteral("off"));
  } else {
    return envelope("DM0002", "enableType unknown", QJsonValue::Null);
  }
  return success(QJsonValue::Null);
}

// Replaces the whole record, privacy channels included; nothing is merged with the earlier state.
void DeviceAbilities::set(const DeviceAbility& ability) {
  QMutexLocker lock(&m_mutex);
  m_devices.insert(ability.deviceId, ability);
}

// Returns a copy. An unknown id gets the defaults without being stored, and the id is filled in
// because a default record has none.
DeviceAbility DeviceAbilities::get(const QString& deviceId) const {
  QMutexLocker lock(&m_mutex);
  DeviceAbility a = m_devices.value(deviceId);
  a.deviceId = deviceId;
  return a;
}

void DeviceAbilities::reset() {
  QMutexLocker lock(&m_mutex);
  m_devices.clear();
}

}  // namespace nbservice
