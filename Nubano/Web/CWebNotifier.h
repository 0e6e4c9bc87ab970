#pragma once
// Builds the notifications for the page: the fixed envelope with an id from one process-wide
// counter, the "params" of each notification, as compact JSON text handed to a sink.
#include <QJsonObject>
#include <QString>
#include <functional>

#include "Web/WebRecords.h"

namespace Web {

// The next notification id: 1 for the first, shared by every thread that notifies.
int nextNotifyId();

// "result", "id" (the next counter value when id is -1), "async", "method".
QJsonObject buildRpcEnvelope(const QString& method, bool async, bool result, int id);
QString toJsonText(const QJsonObject& object);

// What "ReplyClientInfo" tells the page about this client.
struct ClientDescription {
  QString macAddr;
  QString version;
  QString sysVersion;
  int sysBit = 32;
};
// Gathers the values at the moment of the call: the client version, then the hardware address,
// the bitness and the Windows version name.
ClientDescription currentClientDescription();

class CWebNotifier {
 public:
  using Sink = std::function<void(const QString& text)>;
  explicit CWebNotifier(Sink sink) : m_sink(std::move(sink)) {}

  void replyClientInfo(const ClientDescription& info);
  void notifyMenuClicked(const QString& menuCode, const QString& menuPath);
  void notifyFullScreen(bool fullScreen);
  void notifyVideoStatusChanged(const Web::PlayWndInfo& info);
  void notifyPlayWndSelected(const Web::PlayWndInfo& info);
  void notifyRemoteOpenDoor();
  void notifySendFileData(const channelSnapShotInfo_t& info);
  void notifyReplyMessageNotify(const QString& messageId);
  void notifyRightClickCloseApp();
  void notifyWebP2pState(int state);
  void notifyPrivacyPolicyVersionUpdate();

 private:
  void send(const char* method, const QJsonObject& params);
  Sink m_sink;
};

}  // namespace Web
