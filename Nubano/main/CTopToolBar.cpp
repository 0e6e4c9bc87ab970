/*
 * Dispatches the page's calls by method name to the tool bar listener, reading the login state
 * from the CBaseInfo singleton and keeping the last menu path here. The name also decides which
 * message type a static_cast assumes, so name and type must stay paired. setWebViewManager
 * registers the names and the destructor withdraws the listener, so the manager must live until
 * then.
 */
#include "CTopToolBar.h"

#include "ConfigInfo/CBaseInfo.h"
#include "Web/CWebBaseMsg.h"
#include "Web/IWebViewManager.h"

namespace {
const char* const kMethods[] = {"NotifyLoginSucc", "UserInfoModify", "NotifySwitchMenu", "CloseMenu",
                                "NotifyLoginOut",  "CloseApp",       "MinSize",          "FullScreen"};
}

CTopToolBar::CTopToolBar(ITopToolBarListener* listener) : m_pListener(listener) {}

CTopToolBar::~CTopToolBar() {
  m_pListener = nullptr;
  if (m_pWebViewManager) m_pWebViewManager->removeWebListener(this);
}

void CTopToolBar::setWebViewManager(Web::IWebViewManager* manager) {
  if (!manager) return;
  m_pWebViewManager = manager;
  for (const char* method : kMethods) manager->addWebListener(QString::fromLatin1(method), this);
}

void CTopToolBar::onRPCCall(Web::CWebBaseMsg* message) {
  if (!message) return;
  const QString method = message->getMethod();
  ConfigInfo::CBaseInfo* holder = ConfigInfo::CBaseInfo::getInstance();
  if (method == "NotifyLoginSucc") {
    // The token request comes before isLoggedIn is read, so the listener gets the state as it
    // stands after that call.
    holder->requestZuvToken();
    if (m_pListener) m_pListener->loginStateChanged(holder->isLoggedIn());
  } else if (method == "NotifySwitchMenu") {
    if (!m_pListener) return;
    const QString next = static_cast<Web::MenuMsg*>(message)->menuPath;
    // The old path must go out before it is overwritten: going from A to B calls switchMenu(A, B),
    // and the first switch passes an empty previous menu.
    m_pListener->switchMenu(m_strCurrentMenu, next);
    m_strCurrentMenu = next;
  } else if (method == "CloseMenu") {
    if (m_pListener) m_pListener->closeMenu(static_cast<Web::MenuMsg*>(message)->menuPath);
  } else if (method == "NotifyLoginOut") {
    if (!m_pListener) return;
    // Cleared first, so that isLoggedIn is read with the token already gone.
    holder->setZuvToken(QString());
    m_pListener->loginStateChanged(holder->isLoggedIn());
  } else if (method == "CloseApp") {
    if (m_pListener) m_pListener->closeApp();
  } else if (method == "MinSize") {
    if (m_pListener) m_pListener->minSize();
  } else if (method == "FullScreen") {
    if (m_pListener) m_pListener->setFullScreen(static_cast<Web::FullScreenMsg*>(message)->bFullScreen);
  }
}

void CTopToolBar::notifyFullScreen(bool fullScreen) {
  if (m_pWebViewManager) m_pWebViewManager->notifyFullScreen(fullScreen);
}
