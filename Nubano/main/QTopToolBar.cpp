/*
 * Turns page calls and mouse input on the bar into signals, with the page's close, minimize and
 * full-screen calls taking the same path as the buttons' slots. onClickFullScreen flips
 * m_bFullScreen, then tells both the signal's receivers and the page. A drag lives between press
 * and release, with m_ptLastGlobal as its last known point.
 */
#include "QTopToolBar.h"

#include <QMouseEvent>

#include "CTopToolBar.h"
#include "SkinStyle.h"
#include "WindowChrome.h"

QTopToolBar::QTopToolBar(QWidget* parent) : QWidget(parent) {
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setAutoFillBackground(true);
  setCursor(Qt::SizeAllCursor);
  setObjectName(QStringLiteral("QTopToolBar"));
  applySkinStyleSheet(this);
  m_pTopToolBar = new CTopToolBar(this);
}

QTopToolBar::~QTopToolBar() {
  // Destruction counts as a logout: sgnLogout goes out here, while the connections still exist.
  loginStateChanged(false);
  delete m_pTopToolBar;
}

void QTopToolBar::setWebViewManager(Web::IWebViewManager* manager) { m_pTopToolBar->setWebViewManager(manager); }

void QTopToolBar::loginStateChanged(bool loggedIn) {
  if (!loggedIn) emit sgnLogout();
}

void QTopToolBar::switchMenu(QString previousMenu, QString newMenu) { emit sgnMenuChange(previousMenu, newMenu); }
void QTopToolBar::closeMenu(QString menu) { emit sgnMenuClose(menu); }
void QTopToolBar::closeApp() { onClickCloseBtn(); }
void QTopToolBar::minSize() { onClickMinBtn(); }

void QTopToolBar::setFullScreen(bool fullScreen) {
  // Stores the opposite because onClickFullScreen flips it: true stores false, flips to true and
  // announces true. The announcement therefore goes out even when the state was already the
  // requested one.
  m_bFullScreen = !fullScreen;
  onClickFullScreen();
}

void QTopToolBar::onClickCloseBtn() { emit sgnClose(); }
void QTopToolBar::onClickMinBtn() { emit sgnMinSize(); }

void QTopToolBar::onClickFullScreen() {
  m_bFullScreen = !m_bFullScreen;
  emit sgnFullScreen(m_bFullScreen);
  m_pTopToolBar->notifyFullScreen(m_bFullScreen);
}

void QTopToolBar::mousePressEvent(QMouseEvent* event) {
  m_bPressed = true;
  m_ptLastGlobal = event->globalPos();
  QWidget::mousePressEvent(event);
}

void QTopToolBar::mouseMoveEvent(QMouseEvent* event) {
  if (m_bPressed && (event->buttons() & Qt::LeftButton)) {
    if (m_bFullScreen) {
      // A full-screen window stays where it is; the drag ends here.
      m_bPressed = false;
    } else {
      emit sgnMove(event->globalPos() - m_ptLastGlobal);
      // Offsets run from the last event, not from the press: x 100, 105, 112 sends 5, then 7.
      // Without this line the second would be 12.
      m_ptLastGlobal = event->globalPos();
    }
  }
  QWidget::mouseMoveEvent(event);
}

void QTopToolBar::mouseReleaseEvent(QMouseEvent* event) {
  m_bPressed = false;
  QWidget::mouseReleaseEvent(event);
}

void QTopToolBar::mouseDoubleClickEvent(QMouseEvent*) { onClickFullScreen(); }

void QTopToolBar::paintEvent(QPaintEvent*) { paintStyledBackground(this); }
