#pragma once
// The device abilities that the stand-in gateway answers for the video panes: siren, white light,
// SIM signal strength and privacy mode (the closed camera), each device with a state of its own.
// All are POSTs, bearer and signature checked like every gateway POST; replies are
// {"code", "errorMsg", "data"}:
//   /gateway/devicemanage/ability/setDeviceSirenStart   {"deviceId", "clientLocalTime", "channels"?}
//        "data": {"time": sirenSeconds}, or with "channels" in the request
//        {"channels": [{"channelId": "<n>", "time": sirenSeconds}, ...]} for each channel asked
//   /gateway/devicemanage/ability/setDeviceSirenStop    the same body; time 0
//   /gateway/devicemanage/ability/setDeviceCameraStatus {"deviceId", "enableType", "enable", "channelId"?}
//        "whiteLight" switches the light, "closeCamera" the privacy mode of "channelId"; "data": null
//   /gateway/devicemanage/ability/setDeviceCloseCameraStatus {"deviceId", "channelId", "enableType", "enable"}
//        the privacy mode of "channelId" ("enableType" "closeCamera"); "data": null
//   /gateway/devicemanage/ability/getDeviceCloseCameraStatus {"deviceId", "enableType", "channelId"}
//        "data": {"status": "on" | "off"}
//   /gateway/devicemanage/lowPower/getSimSignalStrength {"deviceId"}  "data": {"intensity": signal}
// A device off line answers "DM0003" ("device off line"); a request without "deviceId" "DM0001".
// Any device is known, with the default state until a test or the web page sets one. Chunked
// replies, replies that never come and other codes are scripted on the gateway (/_control/script).
//
// Control: POST /_control/ability with the fields of DeviceAbility as JSON ("deviceId", "online",
// "sirenSeconds", "signal", "sirenOn", "lightOn", "privacy": {"<channel>": "on" | "off"});
// GET /_control/ability?deviceId=<id> the device's state; reset brings the defaults back.
#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QString>

namespace nbservice {

struct HttpRequest;
struct HttpReply;

struct DeviceAbility {
  QString deviceId;
  bool online = true;
  int sirenSeconds = 30;
  int signal = 75;
  bool sirenOn = false;
  bool lightOn = false;
  QMap<int, QString> privacy;  // channel -> "on" / "off"; a channel not in it is "off"

  QString privacyOf(int channel) const { return privacy.value(channel, QStringLiteral("off")); }
  QJsonObject toJson() const;
  static DeviceAbility fromJson(const QJsonObject& o);
};

class DeviceAbilities {
 public:
  static bool handles(const QByteArray& path);
  // The answer to a request on one of the paths above (already admitted by the gateway).
  HttpReply answer(const HttpRequest& request);

  void set(const DeviceAbility& ability);
  DeviceAbility get(const QString& deviceId) const;
  void reset();

 private:
  mutable QMutex m_mutex;
  QMap<QString, DeviceAbility> m_devices;
};

}  // namespace nbservice
