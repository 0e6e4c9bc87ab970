#pragma once
// The web view as the rest of the program sees it: the listener registry and the notifications
// to the page.
#include <QString>

#include "Web/WebRecords.h"

namespace Web {

class CWebBaseMsg;
class IWebListener;

class IWebViewManager {
 public:
  virtual void addWebListener(QString method, IWebListener* listener) = 0;
  virtual void removeWebListener(IWebListener* listener) = 0;
  virtual void removeWebMethod(QString method) = 0;
  // Called on the page-call queue's thread; the message reaches the listeners on the GUI thread.
  virtual void dispatchWebMessage(CWebBaseMsg* message) = 0;
  // Callable from the page-call queue's thread too.
  virtual void replyClientInfo() = 0;
  virtual void notifyMenuClicked(const QString& menuCode, const QString& menuPath) = 0;
  virtual void notifyFullScreen(bool fullScreen) = 0;
  virtual void notifyVideoStatusChanged(const Web::PlayWndInfo& info) = 0;
  virtual void notifyPlayWndSelected(const Web::PlayWndInfo& info) = 0;
  virtual void notifyRemoteOpenDoor() = 0;
  virtual void notifySendFileData(const channelSnapShotInfo_t& info) = 0;
  virtual void notifyReplyMessageNotify(const QString& messageId) = 0;
  virtual void notifyRightClickCloseApp() = 0;
  virtual void notifyWebP2pState(int state) = 0;
  virtual void notifyPrivacyPolicyVersionUpdate() = 0;
};

}  // namespace Web
