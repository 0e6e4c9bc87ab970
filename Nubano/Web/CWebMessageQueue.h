#pragma once
// The web view's worker: takes page calls in order on one thread, answers the client-description,
// link, login and token calls itself and turns the others into page-call messages for the view.
#include <QJsonObject>
#include <atomic>

#include "ovk/DMessageQueue.h"

namespace Web {

class IWebViewManager;

class CWebMessage : public ovk::DMessage {
 public:
  explicit CWebMessage(const QJsonObject& call) : ovk::DMessage(0), m_call(call) {}
  const QJsonObject& call() const { return m_call; }

 private:
  QJsonObject m_call;
};

class CWebMessageQueue : public ovk::DMessageQueue {
 public:
  CWebMessageQueue();
  ~CWebMessageQueue() override;

  void setManager(IWebViewManager* manager);
  void clearManager();

  // GUI thread. Starts the worker with the first call.
  void pushPageCall(const QJsonObject& call);
  // Ends the worker after the call in hand; calls still waiting are dropped. The view calls it
  // before it takes itself apart.
  void stopWorker();

 protected:
  void OnMessage(ovk::DMessage* message) override;

 private:
  void processMsg(const QJsonObject& call);
  void saveUserInfo(const QJsonObject& params);
  void saveMenuInfo(const QJsonObject& params);
  void clearUserInfo();
  void clearMenuInfo();
  void openExternalUrl(const QString& method, const QJsonObject& params);
  void dispatch(class CWebBaseMsg* message);

  std::atomic<IWebViewManager*> m_pManager{nullptr};
};

}  // namespace Web
