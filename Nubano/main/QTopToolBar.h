#pragma once
// The native strip over the top of the page: drags the frameless window, toggles full screen on a
// double click, and raises the page's login, menu and window calls as signals of the main window.
#include <QPoint>
#include <QWidget>

#include "ITopToolBarListener.h"

class CTopToolBar;
namespace Web {
class IWebViewManager;
}

class QTopToolBar : public QWidget, public ITopToolBarListener {
  Q_OBJECT
 public:
  explicit QTopToolBar(QWidget* parent = nullptr);
  ~QTopToolBar() override;

  void setWebViewManager(Web::IWebViewManager* manager);

  void loginStateChanged(bool loggedIn) override;
  void switchMenu(QString previousMenu, QString newMenu) override;
  void closeMenu(QString menu) override;
  void closeApp() override;
  void minSize() override;
  void setFullScreen(bool fullScreen) override;

  bool isFullScreenOn() const { return m_bFullScreen; }

 signals:
  void sgnFullScreen(bool bEnable);
  void sgnMinSize();
  void sgnClose();
  void sgnMove(const QPoint& offset);
  void sgnMenuChange(const QString& previousMenu, const QString& newMenu);
  void sgnMenuClose(const QString& menu);
  void sgnHelp();
  void sgnLogout();

 public slots:
  void onClickCloseBtn();
  void onClickMinBtn();
  void onClickFullScreen();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_bFullScreen = false;
  bool m_bPressed = false;
  QPoint m_ptLastGlobal;
  CTopToolBar* m_pTopToolBar;
};
