#pragma once
// Receives the page's login, menu and window calls and turns them into listener calls for the
// tool bar widget; drives the login holder's cloud token.
#include <QString>

#include "ITopToolBarListener.h"
#include "Web/IWebListener.h"

namespace Web {
class IWebViewManager;
}

class CTopToolBar final : public Web::IWebListener {
 public:
  explicit CTopToolBar(ITopToolBarListener* listener);
  ~CTopToolBar();

  void setWebViewManager(Web::IWebViewManager* manager);
  void onRPCCall(Web::CWebBaseMsg* message) override;
  // Tells the page the window's full-screen state.
  void notifyFullScreen(bool fullScreen);

  QString currentMenu() const { return m_strCurrentMenu; }

 private:
  ITopToolBarListener* m_pListener;
  Web::IWebViewManager* m_pWebViewManager = nullptr;
  QString m_strCurrentMenu;
};
