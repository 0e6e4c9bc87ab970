/*
 * Builds the bar's icon, title and buttons and turns mouse input into actions on the top-level
 * window around it. One slot serves the three buttons: it minimizes and maximizes by itself but
 * merely signals a close, so the receiver decides what closing means. Dragging is handed to the
 * window system. The maximize button's look follows the window's real state through the event
 * filter, not the click that asked for the change.
 */
#include "TitleBar.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QWindow>

TitleBar::TitleBar(QWidget* parent) : QWidget(parent) {
  setFixedHeight(40);
  m_pIconLabel = new QLabel(this);
  m_pIconLabel->setFixedSize(20, 19);
  m_pIconLabel->setScaledContents(true);
  m_pTitleLabel = new QLabel(this);
  m_pTitleLabel->setObjectName(QStringLiteral("whiteLabel"));
  // The title takes the spare width, which keeps the buttons at the right edge.
  m_pTitleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  m_pMinimizeButton = new QPushButton(this);
  m_pMinimizeButton->setObjectName(QStringLiteral("minimizeButton"));
  m_pMaximizeButton = new QPushButton(this);
  m_pMaximizeButton->setObjectName(QStringLiteral("maximizeButton"));
  m_pCloseButton = new QPushButton(this);
  m_pCloseButton->setObjectName(QStringLiteral("closeButton"));
  for (QPushButton* button : {m_pMinimizeButton, m_pMaximizeButton, m_pCloseButton}) {
    button->setFixedSize(27, 27);
    connect(button, &QPushButton::clicked, this, &TitleBar::onClicked);
  }
  m_pMinimizeButton->setToolTip(tr("Minimize"));
  m_pMaximizeButton->setToolTip(tr("Maximize"));
  m_pCloseButton->setToolTip(tr("Close"));

  auto* layout = new QHBoxLayout(this);
  layout->addSpacing(15);
  layout->addWidget(m_pIconLabel);
  layout->addSpacing(5);
  layout->addWidget(m_pTitleLabel);
  layout->addWidget(m_pMinimizeButton);
  layout->addSpacing(5);
  layout->addWidget(m_pMaximizeButton);
  layout->addWidget(m_pCloseButton);
  layout->setSpacing(0);
  layout->setContentsMargins(5, 0, 10, 0);
}

TitleBar::~TitleBar() = default;

// A value without a case, such as MinMax | MinOnly = 3, returns early and leaves the three buttons
// as they were.
void TitleBar::setButtonType(int type) {
  switch (type) {
    case MinMax: m_pMinimizeButton->setVisible(true); m_pMaximizeButton->setVisible(true); break;
    case MinOnly: m_pMinimizeButton->setVisible(true); m_pMaximizeButton->setVisible(false); break;
    case MaxOnly: m_pMinimizeButton->setVisible(false); m_pMaximizeButton->setVisible(true); break;
    case NoMinMax: m_pMinimizeButton->setVisible(false); m_pMaximizeButton->setVisible(false); break;
    default: return;
  }
  m_pCloseButton->setVisible(true);
}

void TitleBar::setTitleText(const QString& text) { m_pTitleLabel->setText(text); }

void TitleBar::setTitleIcon(const QString& path) { m_pIconLabel->setPixmap(QIcon(path).pixmap(20, 12)); }

void TitleBar::onClicked() {
  QWidget* window = this->window();
  if (!window->isTopLevel()) return;
  // Outside a signal sender() is null, so calling the slot directly does nothing.
  QObject* button = sender();
  if (button == m_pMinimizeButton) {
    window->showMinimized();
  } else if (button == m_pMaximizeButton) {
    window->isMaximized() ? window->showNormal() : window->showMaximized();
  } else if (button == m_pCloseButton) {
    emit SgnCloseWindow();
  }
}

void TitleBar::updateMaximize() {
  const bool maximized = window()->isMaximized();
  m_pMaximizeButton->setToolTip(maximized ? tr("Restore") : tr("Maximize"));
  m_pMaximizeButton->setProperty("maximizeProperty", maximized ? "restore" : "maximize");
  // Qt does not apply property selectors of a style sheet again when a dynamic property changes.
  // Taking the style off and putting it back makes it read the new value.
  m_pMaximizeButton->style()->unpolish(m_pMaximizeButton);
  m_pMaximizeButton->style()->polish(m_pMaximizeButton);
}

// Takes effect once the bar is installed as an event filter on its window; events of other objects
// go to the base class.
bool TitleBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window() && (event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange)) {
    updateMaximize();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
  QWidget* window = this->window();
  // windowHandle() is null until the window has a native counterpart, and the move needs one.
  if (event->button() == Qt::LeftButton && window->isTopLevel() && window->windowHandle()) {
    // A widget that still holds the mouse would compete with the window system for the pointer
    // during the move.
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    window->windowHandle()->startSystemMove();
  }
  QWidget::mousePressEvent(event);
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
  QWidget* window = this->window();
  if (window->isTopLevel()) window->isMaximized() ? window->showNormal() : window->showMaximized();
  QWidget::mouseDoubleClickEvent(event);
}
