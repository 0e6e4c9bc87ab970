/*
 * Turns notification calls with typed arguments into compact JSON text for the page. Each notify
 * method only fills a parameter object; send wraps it in the common envelope, takes a fresh id and
 * hands the text to the sink, so the transport is known in one place alone. The id counter is
 * shared by all notifiers in the process, which keeps ids distinct when several exist.
 */
#include "Web/CWebNotifier.h"

#include <QJsonDocument>
#include <atomic>

#include "ConfigInfo/CClientInfo.h"
#include "SysInfo.h"

namespace Web {

// fetch_add returns the value before the addition, so the first call reads 0 and returns 1.
// Relaxed order is enough because callers need only distinct numbers; the counter publishes no
// other data.
int nextNotifyId() {
  static std::atomic<int> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

QJsonObject buildRpcEnvelope(const QString& method, bool async, bool result, int id) {
  QJsonObject o;
  o.insert(QStringLiteral("result"), result);
  // Only -1 draws from the counter. Another id, 0 included, is used as given and leaves the
  // counter where it was.
  o.insert(QStringLiteral("id"), id == -1 ? nextNotifyId() : id);
  o.insert(QStringLiteral("async"), async);
  o.insert(QStringLiteral("method"), method);
  return o;
}

QString toJsonText(const QJsonObject& object) {
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// For FullScreen with true as the first notification the text is
// {"async":false,"id":1,"method":"FullScreen","params":{"bFullScreen":true},"result":true}, since
// QJsonObject keeps its keys sorted whatever the order of insertion. The id is used up even when
// there is no sink to take the text.
void CWebNotifier::send(const char* method, const QJsonObject& params) {
  QJsonObject envelope = buildRpcEnvelope(QLatin1String(method), false, true, -1);
  envelope.insert(QStringLiteral("params"), params);
  if (m_sink) m_sink(toJsonText(envelope));
}

void CWebNotifier::replyClientInfo(const ClientDescription& info) {
  send("ReplyClientInfo", {{"macAddr", info.macAddr},
                           {"version", info.version},
                           {"sysVersion", info.sysVersion},
                           {"sysBit", info.sysBit}});
}

void CWebNotifier::notifyMenuClicked(const QString& menuCode, const QString& menuPath) {
  send("MenuClicked", {{"menuCode", menuCode}, {"menuPath", menuPath}});
}

void CWebNotifier::notifyFullScreen(bool fullScreen) { send("FullScreen", {{"bFullScreen", fullScreen}}); }

void CWebNotifier::notifyVideoStatusChanged(const Web::PlayWndInfo& info) {
  send("VideoStatusChanged", {{"wndID", info.wndID},
                              {"deviceID", info.channel.deviceId},
                              {"channelID", info.channel.channelId},
                              {"shopCode", info.channel.shopCode},
                              {"definitionMode", info.channel.definitionMode},
                              {"module", info.module},
                              {"status", info.status}});
}

void CWebNotifier::notifyPlayWndSelected(const Web::PlayWndInfo& info) {
  // JSON keys are case sensitive, and this set differs from that of VideoStatusChanged (deviceId,
  // videoStatus), so the two cannot share one builder.
  send("PlayWndSelected", {{"wndID", info.wndID},
                           {"deviceId", info.channel.deviceId},
                           {"channelID", info.channel.channelId},
                           {"shopCode", info.channel.shopCode},
                           {"shopName", info.channel.shopName},
                           {"module", info.module},
                           {"videoStatus", info.status}});
}

// Empty braces still produce "params":{}, so the member is present in notifications without data
// too.
void CWebNotifier::notifyRemoteOpenDoor() { send("RemoteOpenDoor", {}); }

void CWebNotifier::notifySendFileData(const channelSnapShotInfo_t& info) {
  send("SendFileData", {{"fileData", info.fileData}, {"DeviceId", info.deviceId}, {"ChannelId", info.channelId}});
}

void CWebNotifier::notifyReplyMessageNotify(const QString& messageId) {
  send("ReplyMessageNotify", {{"messageID", messageId}});
}

void CWebNotifier::notifyRightClickCloseApp() { send("RightClickCloseAPP", {}); }

void CWebNotifier::notifyWebP2pState(int state) { send("WebP2pState", {{"state", state}}); }

void CWebNotifier::notifyPrivacyPolicyVersionUpdate() { send("NotifyPrivacyPolicyVersionUpdate", {}); }

ClientDescription currentClientDescription() {
  ClientDescription d;
  d.version = ConfigInfo::CClientInfo::getInstance()->getVersion();
  d.macAddr = getMacAddress();
  d.sysBit = getSystemBits();
  d.sysVersion = getWindowsVersionName();
  return d;
}

}  // namespace Web
