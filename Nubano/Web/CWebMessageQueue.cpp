/*
 * Works through page calls on a worker thread, between pushPageCall on the GUI thread and the view
 * manager's dispatchWebMessage. processMsg compares the method name with the calls it handles
 * itself, which reply, open a link or change the login and menu data held by CBaseInfo; what is
 * left goes to the parser. The manager pointer is atomic because it is set from outside the
 * worker. Whoever destroys the manager has to stop the worker first.
 */
#include "Web/CWebMessageQueue.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QMetaObject>
#include <QUrl>

#include "Common/CNetWorkSignature.h"
#include "Common/LogRedact.h"
#include "Common/NbLog.h"
#include "ConfigInfo/CBaseInfo.h"
#include "ConfigInfo/CUserConfig.h"
#include "Web/CWebBaseMsg.h"
#include "Web/CWebMsgParser.h"
#include "Web/IWebViewManager.h"
#include "Web/WebSafety.h"

namespace Web {
namespace {
CWebBaseMsg* plainMessage(const QString& method) {
  auto* msg = new CWebBaseMsg;
  msg->setMethod(method);
  return msg;
}
}  // namespace

CWebMessageQueue::CWebMessageQueue() : ovk::DMessageQueue(1, 1024) {}

// Stop here, while the members OnMessage uses still exist.
CWebMessageQueue::~CWebMessageQueue() { Stop(); }

void CWebMessageQueue::setManager(IWebViewManager* manager) { m_pManager.store(manager); }

// Affects later loads only: a dispatch that has already read the pointer goes on using it, so this
// does not replace stopWorker.
void CWebMessageQueue::clearManager() { m_pManager.store(nullptr); }

void CWebMessageQueue::pushPageCall(const QJsonObject& call) {
  // The test and the start are two separate steps, which is one reason to push from a single
  // thread.
  if (!IsRunning()) Start();
  ovk::DRef<CWebMessage> message(new CWebMessage(call));
  PushMsg(message.get());
}

void CWebMessageQueue::stopWorker() { Stop(); }

void CWebMessageQueue::OnMessage(ovk::DMessage* message) {
  // Messages of another type are ignored.
  if (auto* m = dynamic_cast<CWebMessage*>(message)) processMsg(m->call());
}

// Hands the message over to the manager, or deletes it when there is none. The pointer is loaded
// once, so the test and the call see the same value. A null message, from an unknown method, may
// take either way, as deleting null does nothing.
void CWebMessageQueue::dispatch(CWebBaseMsg* message) {
  IWebViewManager* manager = m_pManager.load();
  if (manager) {
    manager->dispatchWebMessage(message);
  } else {
    delete message;
  }
}

void CWebMessageQueue::processMsg(const QJsonObject& call) {
  // A missing or mistyped key gives an empty name or an empty object; an empty name matches no
  // branch and ends as a null message.
  const QString method = call.value(QLatin1String("method")).toString();
  const QJsonObject params = call.value(QLatin1String("params")).toObject();
  NB_LOG(4, "Web::CWebMessageQueue::processMsg", "processMsg =%s \n",
         Common::redactText(method, 64).toLocal8Bit().constData());
  IWebViewManager* manager = m_pManager.load();
  auto* baseInfo = ConfigInfo::CBaseInfo::getInstance();

  if (method == QLatin1String("WebInited") || method == QLatin1String("GetClientInfo")) {
    if (manager) manager->replyClientInfo();
    return;
  }
  if (method == QLatin1String("NotifyLoginSucc")) {
    saveUserInfo(params);
    saveMenuInfo(params);
    // Set after the user and menu data are stored and before the message goes out, so a receiver
    // that sees the login finds its data in place.
    baseInfo->setLoggedIn(true);
    dispatch(plainMessage(method));
    return;
  }
  if (method == QLatin1String("NotifyLoginOut")) {
    clearUserInfo();
    clearMenuInfo();
    baseInfo->setLoggedIn(false);
    dispatch(plainMessage(method));
    return;
  }
  // One call gives two messages: the nested call clears the login data and dispatches
  // "NotifyLoginOut", then "CloseApp" follows.
  if (method == QLatin1String("CloseApp")) {
    // The page leaves without logging out first.
    processMsg(QJsonObject{{"method", "NotifyLoginOut"}, {"params", QJsonObject()}});
    dispatch(plainMessage(method));
    return;
  }
  if (method == QLatin1String("MinSize")) {
    dispatch(plainMessage(method));
    return;
  }
  if (method == QLatin1String("OpenUrl") || method == QLatin1String("OpenUrlByBrowserDialog")) {
    openExternalUrl(method, params);
    return;
  }
  if (method == QLatin1String("NotifyRequestZuvToken")) {
    // The token channel lives on the GUI thread; do not wait for it.
    QMetaObject::invokeMethod(baseInfo, "requestZuvToken", Qt::QueuedConnection);
    return;
  }
  // Replaces the login data and the signature salt; the menus and the logged-in flag stay as they
  // are.
  if (method == QLatin1String("UserInfoModify")) {
    saveUserInfo(params);
    dispatch(plainMessage(method));
    return;
  }
  // Unknown names yield a null message, which the view ignores.
  dispatch(parsePageCall(method, params, ConfigInfo::CUserConfig::getInstance()->getWebInfo().zoomFactor));
}

// Answers both link methods in the same way; the name only serves the log. A refused link is
// logged in redacted form and the page gets no reply.
void CWebMessageQueue::openExternalUrl(const QString& method, const QJsonObject& params) {
  const QString text = params.value(QLatin1String("url")).toString();
  const QUrl url(text, QUrl::TolerantMode);
  // Only web links go to the browser: no local files, shares or other handlers.
  if (!isBrowserUrl(url)) {
    NB_LOG(6, "Web::CWebMessageQueue::openExternalUrl", "%s refused url[%s]",
           method.toLocal8Bit().constData(), Common::redactText(text).toLocal8Bit().constData());
    return;
  }
  QDesktopServices::openUrl(url);
}

void CWebMessageQueue::saveUserInfo(const QJsonObject& params) {
  const ConfigInfo::LoginInfo_t info = ConfigInfo::LoginInfo_t::fromPageJson(params);
  // Without a "salt" key this sets an empty text, so a "UserInfoModify" call has to bring the salt
  // again to keep it.
  Common::setSignatureSalt(params.value(QLatin1String("salt")).toString());
  ConfigInfo::CBaseInfo::getInstance()->setLoginInfo(info);
}

// Adds the page's menus without clearing earlier ones, which happens at logout. If "menuList" is
// not an array, nothing is added.
void CWebMessageQueue::saveMenuInfo(const QJsonObject& params) {
  const QJsonValue list = params.value(QLatin1String("menuList"));
  if (!list.isArray()) return;
  auto* baseInfo = ConfigInfo::CBaseInfo::getInstance();
  for (const QJsonValue& v : list.toArray()) {
    const QJsonObject o = v.toObject();
    ConfigInfo::MenuInfo_t menu;
    menu.menuName = o.value(QLatin1String("menuName")).toString();
    menu.menuPath = o.value(QLatin1String("menuPath")).toString();
    menu.menuNavigation = o.value(QLatin1String("menuNavigation")).toBool();
    // Set for each entry, even one that is not an object and so has an empty name and path.
    menu.isValid = true;
    baseInfo->addMenuInfo(menu);
    NB_LOG(4, "Web::CWebMessageQueue::saveMenuInfo", "strMenuName =%s,strMenuPath =%s\n",
           menu.menuName.toLocal8Bit().constData(), menu.menuPath.toLocal8Bit().constData());
  }
}

void CWebMessageQueue::clearUserInfo() { ConfigInfo::CBaseInfo::getInstance()->resetLoginInfo(); }

void CWebMessageQueue::clearMenuInfo() { ConfigInfo::CBaseInfo::getInstance()->clearMenuInfos(); }

}  // namespace Web
