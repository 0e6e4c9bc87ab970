#pragma once
// A web view manager without a page: keeps the listener registry and records what would be sent
// to the page, so that listeners can be driven with made-up page calls.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "Web/CWebBaseMsg.h"
#include "Web/IWebListener.h"
#include "Web/IWebViewManager.h"

namespace WindowTest {

class FakeWebViewManager : public Web::IWebViewManager {
 public:
  void addWebListener(QString method, Web::IWebListener* listener) override { registry.append({method, listener}); }
  void removeWebListener(Web::IWebListener* listener) override {
    for (int i = registry.size() - 1; i >= 0; --i)
      if (registry.at(i).second == listener) registry.removeAt(i);
  }
  void removeWebMethod(QString method) override {
    for (int i = registry.size() - 1; i >= 0; --i)
      if (registry.at(i).first == method) registry.removeAt(i);
  }
  void dispatchWebMessage(Web::CWebBaseMsg* message) override { deliver(message); }
  void replyClientInfo() override { sent << "ReplyClientInfo"; }
  void notifyMenuClicked(const QString& code, const QString& path) override { sent << "MenuClicked:" + code + "," + path; }
  void notifyFullScreen(bool on) override { sent << QString("FullScreen:%1").arg(on ? "true" : "false"); }
  void notifyVideoStatusChanged(const Web::PlayWndInfo&) override { sent << "VideoStatusChanged"; }
  void notifyPlayWndSelected(const Web::PlayWndInfo&) override { sent << "PlayWndSelected"; }
  void notifyRemoteOpenDoor() override { sent << "RemoteOpenDoor"; }
  void notifySendFileData(const channelSnapShotInfo_t&) override { sent << "SendFileData"; }
  void notifyReplyMessageNotify(const QString& id) override { sent << "ReplyMessageNotify:" + id; }
  void notifyRightClickCloseApp() override { sent << "RightClickCloseAPP"; }
  void notifyWebP2pState(int state) override { sent << QString("WebP2pState:%1").arg(state); }
  void notifyPrivacyPolicyVersionUpdate() override { sent << "NotifyPrivacyPolicyVersionUpdate"; }

  // Hands the message to every listener of its method, the most recent registration first.
  void deliver(Web::CWebBaseMsg* message) {
    const auto entries = registry;
    for (int i = entries.size() - 1; i >= 0; --i)
      if (entries.at(i).first == message->getMethod()) entries.at(i).second->onRPCCall(message);
  }
  QStringList methodsOf(Web::IWebListener* listener) const {
    QStringList methods;
    for (const auto& e : registry)
      if (e.second == listener) methods << e.first;
    return methods;
  }

  QList<QPair<QString, Web::IWebListener*>> registry;
  QStringList sent;
};

// Page-call messages as the page-call queue would make them.
template <class Msg>
Msg message(const char* method) {
  Msg m;
  m.setMethod(QString::fromLatin1(method));
  return m;
}
inline Web::MenuMsg menuMessage(const char* method, const QString& path) {
  auto m = message<Web::MenuMsg>(method);
  m.menuPath = path;
  return m;
}

}  // namespace WindowTest
