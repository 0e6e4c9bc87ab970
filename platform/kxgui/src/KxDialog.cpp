/*
 * Builds a frameless dialog with its own title bar above a central widget, and takes over what a
 * window manager's frame would offer: showing the title, dragging and closing. The close button,
 * plain Escape and a close request from the window system all end in OnCloseBtmClicked. Mouse
 * events on the title bar reach the dialog through an event filter, which keeps the drag state
 * from press to release.
 */
#include "kxgui/KxDialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace KXGUI {
namespace {
const int kTitleBarHeight = 36;
const int kCloseButtonSize = 24;
}  // namespace

KxDialog::KxDialog(QWidget* parent, int flags) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  m_pTitleBar = new QWidget(this);
  m_pTitleBar->setObjectName(QStringLiteral("KxDialogTitleBar"));
  m_pTitleBar->setFixedHeight(kTitleBarHeight);
  m_pTitleBar->setAttribute(Qt::WA_StyledBackground);
  m_pTitleBar->installEventFilter(this);
  m_pTitle = new QLabel(m_pTitleBar);
  m_pTitle->setObjectName(QStringLiteral("KxDialogTitle"));
  auto* bar = new QHBoxLayout(m_pTitleBar);
  bar->setContentsMargins(12, 0, 6, 0);
  bar->addWidget(m_pTitle, 1);
  if (flags & CloseButton) {
    m_pCloseButton = new QPushButton(QStringLiteral("\u00d7"), m_pTitleBar);
    m_pCloseButton->setObjectName(QStringLiteral("KxDialogCloseBtn"));
    m_pCloseButton->setFixedSize(kCloseButtonSize, kCloseButtonSize);
    m_pCloseButton->setFlat(true);
    // Without focus the button stays out of the tab order, and a click on it leaves the focus
    // where it was.
    m_pCloseButton->setFocusPolicy(Qt::NoFocus);
    connect(m_pCloseButton, &QPushButton::clicked, this, [this] { OnCloseBtmClicked(); });
    bar->addWidget(m_pCloseButton);
  }
  m_pCentral = new QWidget(this);
  m_pCentral->setObjectName(QStringLiteral("KxDialogCentralWidget"));
  m_pCentral->setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_pTitleBar);
  layout->addWidget(m_pCentral, 1);
}

KxDialog::~KxDialog() = default;

void KxDialog::OnCloseBtmClicked() { reject(); }

void KxDialog::changeEvent(QEvent* event) {
  // The frame has no caption, so setWindowTitle becomes visible only through this label.
  if (event->type() == QEvent::WindowTitleChange) m_pTitle->setText(windowTitle());
  QDialog::changeEvent(event);
}

void KxDialog::closeEvent(QCloseEvent* event) {
  // The window system's close is the user's: it may be refused like the close button.
  if (event->spontaneous()) {
    // A close event starts out accepted, which would hide the window whatever OnCloseBtmClicked
    // decides. A close() from code is not spontaneous and takes the QDialog path below.
    event->ignore();
    OnCloseBtmClicked();
    return;
  }
  QDialog::closeEvent(event);
}

void KxDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    OnCloseBtmClicked();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool KxDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_pTitleBar) return QDialog::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      m_bDragging = mouse->button() == Qt::LeftButton;
      // Distance from the frame's corner to the pointer: a press at (500, 310) on a frame at (480,
      // 300) gives (20, 10), so a move to (530, 320) puts the frame at (510, 310).
      m_dragOffset = mouse->globalPos() - frameGeometry().topLeft();
      return m_bDragging;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (m_bDragging && (mouse->buttons() & Qt::LeftButton)) move(mouse->globalPos() - m_dragOffset);
      return m_bDragging;
    }
    case QEvent::MouseButtonRelease:
      m_bDragging = false;
      return false;
    default:
      return QDialog::eventFilter(watched, event);
  }
}

}  // namespace KXGUI
