#include "CommonUI/VideoWnd/QVideoWndStatusMask.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "CEventHub.h"
#include "SkinStyle.h"

namespace {
const int kCountDownMs = 900;
const int kWakeUpMs = 1000;
const int kWakeSeconds = 5;
const int kDimAlpha = 80;
}  // namespace

QVideoWndStatusMask::QVideoWndStatusMask(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  m_pText = new QLabel(this);
  m_pText->setAlignment(Qt::AlignCenter);
  m_pContinueButton = new QPushButton(tr("继续播放"), this);
  m_pContinueButton->setObjectName(QStringLiteral("stopSleepCountdownBtn"));
  m_pAwakenButton = new QPushButton(this);
  m_pAwakenButton->setObjectName(QStringLiteral("stopSleepBtn"));
  layout->addStretch();
  layout->addWidget(m_pText);
  layout->addWidget(m_pContinueButton, 0, Qt::AlignCenter);
  layout->addWidget(m_pAwakenButton, 0, Qt::AlignCenter);
  layout->addStretch();
  m_pContinueButton->hide();
  m_pAwakenButton->hide();
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  connect(CGlobalEvent::getInstance(), &CGlobalEvent::sgnSorvaneMainWidgetMove, this, &QVideoWndStatusMask::onMove);
  m_pCountDownTimer = new QTimer(this);
  m_pWakeUpTimer = new QTimer(this);
  connect(m_pCountDownTimer, &QTimer::timeout, this, &QVideoWndStatusMask::onCountDownTimeout);
  connect(m_pWakeUpTimer, &QTimer::timeout, this, &QVideoWndStatusMask::onWakeUpTimeout);
  connect(m_pAwakenButton, &QPushButton::clicked, this, &QVideoWndStatusMask::sgnClickAwakenDeviceBtn);
  connect(m_pContinueButton, &QPushButton::clicked, this, &QVideoWndStatusMask::sgnClickContinuePlayBtn);
  setObjectName(QStringLiteral("QVideoWndStatusMask"));
  applySkinStyleSheet(this);
}

QVideoWndStatusMask::~QVideoWndStatusMask() = default;

void QVideoWndStatusMask::showText(const QString& text, QWidget* button) {
  m_pText->setText(text);
  m_pText->setVisible(!text.isEmpty());
  m_pContinueButton->setVisible(button == m_pContinueButton);
  m_pAwakenButton->setVisible(button == m_pAwakenButton);
}

void QVideoWndStatusMask::setStatusMode(int mode, int seconds) {
  m_iSleepSeconds = seconds - 1;
  m_iWakeSeconds = seconds;
  m_iMode = mode;
  m_iAlpha = kDimAlpha;
  switch (mode) {
    case kAsleep:
      showText(tr("Device was sleeped,please click btn"), m_pAwakenButton);
      break;
    case kWillSleep:
      showText(tr("Device will sleep") + QStringLiteral("( %1S )").arg(m_iSleepSeconds), m_pContinueButton);
      stopTimers();
      m_pCountDownTimer->start(kCountDownMs);
      break;
    case kWaking:
      m_iWakeSeconds = kWakeSeconds;
      showText(tr("Device waking up") + QStringLiteral("( %1S )").arg(m_iWakeSeconds), nullptr);
      stopTimers();
      m_pWakeUpTimer->start(kWakeUpMs);
      break;
    case kSignalOnly:
      showText(QString(), nullptr);
      stopTimers();
      m_iAlpha = 0;
      break;
    default:
      break;
  }
  update();
}

void QVideoWndStatusMask::setSignalIntensity(int) {}

void QVideoWndStatusMask::stopTimers() {
  m_pCountDownTimer->stop();
  m_pWakeUpTimer->stop();
}

void QVideoWndStatusMask::onMove(const QPoint&) {
  if (isHidden() || !parentWidget()) return;
  move(parentWidget()->mapToGlobal(QPoint(0, 0)));
}

void QVideoWndStatusMask::onCountDownTimeout() {
  m_pCountDownTimer->stop();
  if (--m_iSleepSeconds <= 0) {
    m_iSleepSeconds = kWakeSeconds;
    emit sgnSleepCountDownTimeout();
    return;
  }
  showText(tr("Device will sleep") + QStringLiteral("( %1S )").arg(m_iSleepSeconds), m_pContinueButton);
  m_pCountDownTimer->start(kCountDownMs);
}

void QVideoWndStatusMask::onWakeUpTimeout() {
  m_pWakeUpTimer->stop();
  if (--m_iWakeSeconds <= 0) {
    m_iWakeSeconds = kWakeSeconds;
    emit sgnWakeUpCountDownTimeout();
    return;
  }
  showText(tr("Device waking up") + QStringLiteral("( %1S )").arg(m_iWakeSeconds), nullptr);
  m_pWakeUpTimer->start(kWakeUpMs);
}

void QVideoWndStatusMask::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, m_iAlpha));
}

void QVideoWndStatusMask::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
