#pragma once
// What the page's login, menu and window calls become for the tool bar widget.
#include <QString>

class ITopToolBarListener {
 public:
  virtual void loginStateChanged(bool loggedIn) = 0;
  virtual void switchMenu(QString previousMenu, QString newMenu) = 0;
  virtual void closeMenu(QString menu) = 0;
  virtual void closeApp() = 0;
  virtual void minSize() = 0;
  virtual void setFullScreen(bool fullScreen) = 0;

 protected:
  ~ITopToolBarListener() = default;
};
