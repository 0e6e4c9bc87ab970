/*
 * Sends the query and the change as two separate requests and turns whatever comes back into one
 * report to the listener. Each request carries a tag made of its name, device and channel. The
 * network callbacks use the name to find the request object, which collects the data and decides
 * the outcome. Device and channel are then compared with m_channel, so a late answer for an
 * earlier channel ends its request but is not reported.
 */
#include "CommonUI/VideoWnd/CDevicePrivacyModeManager.h"

#include "Common/CNetWorkTag.h"
#include "Common/NbLog.h"

namespace {

const char kGetName[] = "getDevicePrivacyMode";
const char kSetName[] = "setDevicePrivacyMode";
const char kGetPath[] = "/gateway/devicemanage/ability/getDeviceCloseCameraStatus";
const char kSetPath[] = "/gateway/devicemanage/ability/setDeviceCloseCameraStatus";
const char kSuccess[] = "0";
const char kFailed[] = "-1";
const char kOn[] = "on";
const char kOff[] = "off";

struct CodeMessage {
  const char* code;
  const char* message;
};
const CodeMessage kCodeMessages[] = {
    {"DM0003", QT_TRANSLATE_NOOP("CDevicePrivacyModeManager", "device off line,require fail")},
    {"DM0004", QT_TRANSLATE_NOOP("CDevicePrivacyModeManager", "The account is invalid")},
};
const char kOtherMessage[] = QT_TRANSLATE_NOOP("CDevicePrivacyModeManager", "require fail");

// Codes outside the table, including an empty one, get the general failure text. DM0003, for
// example, gives the off-line message.
QString messageOf(const QString& code) {
  for (const CodeMessage& m : kCodeMessages)
    if (code == QLatin1String(m.code)) return CDevicePrivacyModeManager::tr(m.message);
  return CDevicePrivacyModeManager::tr(kOtherMessage);
}

}  // namespace

CDevicePrivacyModeManager::CDevicePrivacyModeManager(IDevicePrivacyModeManagerListener* listener, int wndIndex)
    : m_pListener(listener), m_iWndIndex(wndIndex) {}

// The request channels go with the manager, so no reply reaches it afterwards.
CDevicePrivacyModeManager::~CDevicePrivacyModeManager() = default;

void CDevicePrivacyModeManager::queryPrivacyMode(const ChannelInfo_t& channel) {
  // The channel must be stored first: the request body and the tag are both built from m_channel.
  m_channel = channel;
  getDevicePrivacyMode();
}

void CDevicePrivacyModeManager::getDevicePrivacyMode() {
  m_getRequest.post(tag(kGetName), kGetPath,
                    QJsonObject{{"deviceId", m_channel.deviceId}, {"enableType", "closeCamera"}, {"channelId", m_channel.channelId}});
}

void CDevicePrivacyModeManager::setDevicePrivacyMode(bool enable) {
  m_setRequest.post(tag(kSetName), kSetPath,
                    QJsonObject{{"deviceId", m_channel.deviceId},
                                {"channelId", m_channel.channelId},
                                {"enableType", "closeCamera"},
                                {"enable", enable}});
}

// The tag fixes the channel at the time of sending, so the answer can still be told apart after
// m_channel has moved on.
QString CDevicePrivacyModeManager::tag(const char* name) const {
  return Common::joinRequestTag(QLatin1String(name), m_channel.deviceId, QString::number(m_channel.channelId));
}

// Looks at the name only, so that an answer for an earlier channel still reaches its request
// object. A tag with another name gives null, which the callbacks ignore.
Common::CDeviceRequest* CDevicePrivacyModeManager::requestOf(const QString& tag) {
  const QString name = Common::splitRequestTag(tag).name;
  if (name == QLatin1String(kGetName)) return &m_getRequest;
  if (name == QLatin1String(kSetName)) return &m_setRequest;
  return nullptr;
}

void CDevicePrivacyModeManager::report(const QString& code, const QString& message, const QString& status) {
  // A manager made without a listener still runs its requests but reports nothing.
  if (!m_pListener) return;
  DevicePrivacyModeStatus_t result;
  result.code = code;
  result.message = message;
  result.status = status;
  m_pListener->onDevicePrivacyModeNotify(result);
}

void CDevicePrivacyModeManager::handleReply(const QString& tag, const QJsonObject& reply) {
  const Common::RequestTag t = Common::splitRequestTag(tag);
  // Only the channel asked about last: an answer for an earlier channel would open or close the
  // wrong video.
  if (!t.valid || t.deviceId != m_channel.deviceId || t.channel != QString::number(m_channel.channelId)) return;
  // A code that is missing or not a string reads as empty. It then differs from "0" and is treated
  // as a failure.
  const QString code = reply.value("code").toString();
  // Checked before the code, because a rejected token is reported with the fixed code -1 whatever
  // code the reply has.
  if (reply.value("error").toString() == QLatin1String("invalid_token"))
    return report(kFailed, tr("The account is invalid"), kOff);
  const bool query = t.name == QLatin1String(kGetName);
  // A failed query reports off, while a refused change reports on, because the device's camera is
  // then still closed. DM0004 on a change gives that code, its account message and "on".
  if (code != QLatin1String(kSuccess)) return report(code, messageOf(code), query ? kOff : kOn);
  // The gateway's own status text is passed on; it is empty when the reply has no data object or
  // no status in it.
  if (query) return report(code, QString(), reply.value("data").toObject().value("status").toString());
  report(code, reply.value("errorMsg").toString(), kOff);
}

void CDevicePrivacyModeManager::onClickPrivacyModeCloseBtn() { setDevicePrivacyMode(false); }

void CDevicePrivacyModeManager::onNetWorkDataCallBack(QByteArray data, QString tag) {
  if (Common::CDeviceRequest* request = requestOf(tag)) request->onData(data);
}

void CDevicePrivacyModeManager::onNetWorkRawHeaderCallBack(QList<QPair<QByteArray, QByteArray>>, QString) {}

void CDevicePrivacyModeManager::onNetWorkFinished(QString tag) {
  Common::CDeviceRequest* request = requestOf(tag);
  QJsonObject reply;
  // Only an Answer outcome is reported from here, and requests that are not this manager's are
  // skipped.
  if (request && request->onFinished(&reply) == Common::CDeviceRequest::Outcome::Answer) handleReply(tag, reply);
}

// A time-out or transport error ends the request with a result, so the pane stops waiting.
void CDevicePrivacyModeManager::onNetWorkError(int code, QString text, QString tag) {
  Common::CDeviceRequest* request = requestOf(tag);
  if (!request) return;
  QJsonObject reply;
  // An error may still leave a usable reply, which is handled like a normal one. Ignored ends here
  // without a report, and Failure goes on to the log and the report below.
  switch (request->onError(code, &reply)) {
    case Common::CDeviceRequest::Outcome::Answer:
      return handleReply(tag, reply);
    case Common::CDeviceRequest::Outcome::Failure:
      break;
    case Common::CDeviceRequest::Outcome::Ignored:
      return;
  }
  NB_LOG(6, "CDevicePrivacyModeManager::onNetWorkError", "[%d] [%s] [%s]", code, qUtf8Printable(text),
         qUtf8Printable(tag));
  const Common::RequestTag t = Common::splitRequestTag(tag);
  // The same channel check as in handleReply: a failure for an earlier channel is logged but must
  // not change what the pane shows now.
  if (t.deviceId != m_channel.deviceId || t.channel != QString::number(m_channel.channelId)) return;
  report(kFailed,
         text == QLatin1String("onNetWorkTimeOut") ? tr("NetWorkTimeOut request fail!") : tr("require fail"), kOff);
}
