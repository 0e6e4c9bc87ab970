/*
 * Stacks a close button and a centred hint in the middle of the widget, held there by expanding
 * spacers, and passes a click on the button on as a signal of its own. When the main widget
 * reports a move, a shown mask is put back over its parent's top-left corner.
 */
#include "CommonUI/VideoWnd/QPrivacyModeWndMask.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "CEventHub.h"
#include "SkinStyle.h"

QPrivacyModeWndMask::QPrivacyModeWndMask(QWidget* parent) : QWidget(parent) {
  resize(400, 209);
  setWindowTitle(QStringLiteral("Form"));
  auto* layout = new QGridLayout(this);
  layout->setObjectName(QStringLiteral("gridLayout"));
  m_pCloseButton = new QPushButton(this);
  m_pCloseButton->setObjectName(QStringLiteral("closePrivacyModeBtn"));
  m_pCloseButton->setFixedSize(50, 50);
  m_pLabel = new QLabel(this);
  m_pLabel->setObjectName(QStringLiteral("label"));
  m_pLabel->setAlignment(Qt::AlignCenter);
  layout->addItem(new QSpacerItem(145, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
  layout->addItem(new QSpacerItem(144, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
  layout->addItem(new QSpacerItem(20, 66, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 1);
  layout->addItem(new QSpacerItem(20, 66, QSizePolicy::Minimum, QSizePolicy::Expanding), 3, 1);
  layout->addWidget(m_pCloseButton, 1, 1);
  layout->addWidget(m_pLabel, 2, 0, 1, 3);
  // A tool window is top-level although it has a parent: it is not clipped to the pane, it is
  // positioned in screen coordinates, and it does not follow the pane by itself, hence the move
  // signal connected below.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  connect(m_pCloseButton, &QPushButton::clicked, this, &QPrivacyModeWndMask::sgnClickPrivacyModeCloseBtn);
  connect(CGlobalEvent::getInstance(), &CGlobalEvent::sgnSorvaneMainWidgetMove, this, &QPrivacyModeWndMask::onMove);
  m_pLabel->setText(tr("closePrivacyMode"));
  setObjectName(QStringLiteral("QPrivacyModeWndMask"));
  applySkinStyleSheet(this);
}

void QPrivacyModeWndMask::onMove(const QPoint&) {
  // A hidden mask is not moved, so its position may be stale; whoever shows it has to place it
  // first.
  if (isHidden() || !parentWidget()) return;
  move(parentWidget()->mapToGlobal(QPoint(0, 0)));
}

void QPrivacyModeWndMask::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
