/*
 * Lays a frameless, translucent window over a video pane and switches it between four stacked
 * panels, one for each status mode. setStatusMode is the entry point: it stores the mode and the
 * counters, fills in the text, shows one panel, arms the timer of a countdown mode and repaints. A
 * timer tick stops its timer, lowers its counter and then either arms the timer again or emits the
 * signal that the countdown has ended. Button clicks go out as signals, and the mask never changes
 * its own mode. The timer scale is shared by all masks of the process.
 */
#include "CommonUI/VideoWnd/QVideoWndStatusMask.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "CEventHub.h"
#include "SkinStyle.h"

namespace {
// A sleep tick is shorter than a second, so this countdown runs ahead of the seconds it shows:
// from 4 down to the end takes 4 x 900 ms = 3.6 s.
const int kCountDownMs = 900;
const int kWakeUpMs = 1000;
// Start value of the waking countdown, and also what both counters go back to when they run out.
const int kWakeSeconds = 5;
// Alpha out of 255, so about 31 percent black.
const int kDimAlpha = 80;
const int kWideMask = 300;
// Read each time a tick is armed, so a running countdown takes up a new scale with its next tick.
double g_timerScale = 1.0;

// Signal levels by intensity: the first level whose floor the intensity reaches, from the top.
const int kSignalFloors[] = {80, 60, 40, 20, 1};

// Sizes that change together with the width of the mask; resizeEvent picks one set.
struct SizeSet {
  const char* font;
  QSize awaken;
  QSize keepWatching;
  QSize signal;
};
const SizeSet kWide{"font: 12pt;", QSize(40, 40), QSize(100, 30), QSize(26, 18)};
const SizeSet kNarrow{"font: 9pt;", QSize(30, 30), QSize(60, 30), QSize(13, 10)};

QSpacerItem* expandingH(int w = 40, int h = 20) {
  return new QSpacerItem(w, h, QSizePolicy::Expanding, QSizePolicy::Minimum);
}
QSpacerItem* expandingV(int w = 20, int h = 40) {
  return new QSpacerItem(w, h, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

QWidget* panel(QWidget* parent, const char* name) {
  auto* w = new QWidget(parent);
  w->setObjectName(QLatin1String(name));
  return w;
}

// A grid that centres one widget (or a column of two) between expanding spacers.
QGridLayout* centringGrid(QWidget* owner, const char* name, bool tight) {
  auto* grid = new QGridLayout(owner);
  grid->setObjectName(QLatin1String(name));
  if (tight) grid->setSpacing(0);
  grid->setContentsMargins(0, 0, 0, 0);
  // Rows 0 and 4 and columns 0 and 2 stretch, which leaves column 1 of rows 1 to 3 for the
  // content.
  grid->addItem(expandingV(), 0, 1);
  grid->addItem(expandingH(), 1, 0);
  grid->addItem(expandingH(), 1, 2);
  grid->addItem(expandingV(), 4, 1);
  return grid;
}

// Adding the button to the row makes the holder its parent, whichever parent it was built with.
QWidget* buttonHolder(QWidget* parent, const char* name, const char* layoutName, QPushButton* button) {
  QWidget* holder = panel(parent, name);
  auto* row = new QHBoxLayout(holder);
  row->setObjectName(QLatin1String(layoutName));
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(button, 0, Qt::AlignCenter);
  return holder;
}

}  // namespace

// Zero, negative and NaN scales fall back to 1.0, so scaled never turns a wait negative.
void QVideoWndStatusMask::setTimerScale(double scale) { g_timerScale = scale > 0 ? scale : 1.0; }

// With a scale of 0.01 a 900 ms tick becomes 9 ms.
int QVideoWndStatusMask::scaled(int ms) { return int(std::lround(ms * g_timerScale)); }

QVideoWndStatusMask::QVideoWndStatusMask(QWidget* parent) : QWidget(parent) {
  // Has to come first: the connections below need the buttons it creates.
  setupForm();
  setAttribute(Qt::WA_TranslucentBackground);
  // Qt::Tool makes this a top-level window although it has a parent, so it does not follow the
  // pane by itself and onMove has to place it in screen coordinates.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  connect(CGlobalEvent::getInstance(), &CGlobalEvent::sgnSorvaneMainWidgetMove, this, &QVideoWndStatusMask::onMove);
  m_pCountDownTimer = new QTimer(this);
  m_pWakeUpTimer = new QTimer(this);
  connect(m_pCountDownTimer, &QTimer::timeout, this, &QVideoWndStatusMask::onCountDownTimeout);
  connect(m_pWakeUpTimer, &QTimer::timeout, this, &QVideoWndStatusMask::onWakeUpTimeout);
  connect(m_pStopSleepBtn, &QPushButton::clicked, this, &QVideoWndStatusMask::sgnClickAwakenDeviceBtn);
  connect(m_pStopSleepCountdownBtn, &QPushButton::clicked, this, &QVideoWndStatusMask::sgnClickContinuePlayBtn);
  setObjectName(QStringLiteral("QVideoWndStatusMask"));
  applySkinStyleSheet(this);
}

QVideoWndStatusMask::~QVideoWndStatusMask() = default;

void QVideoWndStatusMask::setupForm() {
  setWindowTitle(tr("Form"));
  resize(400, 438);
  auto* stack = new QVBoxLayout(this);
  stack->setObjectName(QStringLiteral("verticalLayout_3"));
  stack->setSpacing(0);
  stack->setContentsMargins(0, 0, 0, 0);

  m_pSleepStatusWidget = panel(this, "sleepStatusWidget");
  QGridLayout* sleepGrid = centringGrid(m_pSleepStatusWidget, "gridLayout", true);
  m_pStopSleepBtn = new QPushButton(m_pSleepStatusWidget);
  m_pStopSleepBtn->setObjectName(QStringLiteral("stopSleepBtn"));
  m_pStopSleepBtn->setFixedSize(40, 40);
  sleepGrid->addWidget(buttonHolder(m_pSleepStatusWidget, "widget", "horizontalLayout", m_pStopSleepBtn), 1, 1);
  m_pSleepStatusLab = new QLabel(m_pSleepStatusWidget);
  m_pSleepStatusLab->setObjectName(QStringLiteral("sleepStatusLab"));
  m_pSleepStatusLab->setFixedHeight(30);
  m_pSleepStatusLab->setFont(QFont(QStringLiteral("Microsoft YaHei"), 20));
  m_pSleepStatusLab->setAlignment(Qt::AlignCenter);
  // Spans all three columns, so the text may be wider than the button's column.
  sleepGrid->addWidget(m_pSleepStatusLab, 2, 0, 1, 3);

  m_pWakeUpWidget = panel(this, "wakeUpWidget");
  QGridLayout* wakeGrid = centringGrid(m_pWakeUpWidget, "gridLayout_3", false);
  // The text is a placeholder; showWakeCount replaces it before the panel is shown.
  m_pWakeUpCountdownLab = new QLabel(tr("TextLabel"), m_pWakeUpWidget);
  m_pWakeUpCountdownLab->setObjectName(QStringLiteral("wakeUpCountdownLab"));
  m_pWakeUpCountdownLab->setAlignment(Qt::AlignCenter);
  wakeGrid->addWidget(m_pWakeUpCountdownLab, 1, 1);

  m_pSleepCountdownWidget = panel(this, "sleepCountdownWidget");
  QGridLayout* countGrid = centringGrid(m_pSleepCountdownWidget, "gridLayout_2", true);
  m_pSleepCountdownLab = new QLabel(m_pSleepCountdownWidget);
  m_pSleepCountdownLab->setObjectName(QStringLiteral("sleepCountdownLab"));
  m_pSleepCountdownLab->setMaximumHeight(30);
  m_pSleepCountdownLab->setAlignment(Qt::AlignCenter);
  countGrid->addWidget(m_pSleepCountdownLab, 1, 1);
  m_pStopSleepCountdownBtn = new QPushButton(tr("继续播放"), m_pSleepCountdownWidget);
  m_pStopSleepCountdownBtn->setObjectName(QStringLiteral("stopSleepCountdownBtn"));
  m_pStopSleepCountdownBtn->setMaximumWidth(80);
  countGrid->addWidget(buttonHolder(m_pSleepCountdownWidget, "widget_2", "horizontalLayout_2", m_pStopSleepCountdownBtn),
                       2, 1);

  m_pDeviceSignal = panel(this, "deviceSignal");
  auto* signalColumn = new QVBoxLayout(m_pDeviceSignal);
  signalColumn->setObjectName(QStringLiteral("verticalLayout"));
  signalColumn->setSpacing(0);
  signalColumn->setContentsMargins(4, 4, 0, 0);
  QWidget* signalRow = panel(m_pDeviceSignal, "widget_3");
  auto* row = new QHBoxLayout(signalRow);
  row->setObjectName(QStringLiteral("horizontalLayout_3"));
  row->setSpacing(0);
  row->setContentsMargins(0, 0, 0, 0);
  m_pBtnDeviceSignal = new QPushButton(signalRow);
  m_pBtnDeviceSignal->setObjectName(QStringLiteral("btnDeviceSignal"));
  m_pBtnDeviceSignal->setFixedSize(26, 18);
  m_pBtnDeviceSignal->setProperty("DeviceSignal", 0);
  row->addWidget(m_pBtnDeviceSignal);
  row->addItem(new QSpacerItem(361, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  signalColumn->addWidget(signalRow);
  signalColumn->addItem(expandingV());

  // Hidden widgets take no room in the stack, so the one panel that showPanel leaves visible fills
  // the mask. All four stay hidden until setStatusMode picks one.
  for (QWidget* p : {m_pSleepStatusWidget, m_pWakeUpWidget, m_pSleepCountdownWidget, m_pDeviceSignal}) {
    stack->addWidget(p);
    p->hide();
  }
}

void QVideoWndStatusMask::showPanel(QWidget* shown) {
  for (QWidget* p : {m_pSleepStatusWidget, m_pWakeUpWidget, m_pSleepCountdownWidget, m_pDeviceSignal})
    p->setVisible(p == shown);
}

void QVideoWndStatusMask::showSleepCount() {
  m_pSleepCountdownLab->setText(tr("Device will sleep") + QStringLiteral("( %1S )").arg(m_iSleepSeconds));
}

void QVideoWndStatusMask::showWakeCount() {
  m_pWakeUpCountdownLab->setText(tr("Device waking up") + QStringLiteral("( %1S )").arg(m_iWakeSeconds));
}

// With kWillSleep and seconds = 5 the label starts at 4 and goes on to 3, 2 and 1; the fourth tick
// reaches 0 and emits sgnSleepCountDownTimeout.
void QVideoWndStatusMask::setStatusMode(int mode, int seconds) {
  m_iSleepSeconds = seconds - 1;
  m_iWakeSeconds = seconds;
  m_iMode = mode;
  m_iAlpha = kDimAlpha;
  switch (mode) {
    case kAsleep:
      m_pSleepStatusLab->setText(tr("Device was sleeped,please click btn"));
      showPanel(m_pSleepStatusWidget);
      break;
    case kWillSleep:
      showSleepCount();
      showPanel(m_pSleepCountdownWidget);
      stopTimers();
      m_pCountDownTimer->start(scaled(kCountDownMs));
      break;
    case kWaking:
      // The caller's seconds are not used here: the label starts at 5 and the end comes with the
      // fifth tick.
      m_iWakeSeconds = kWakeSeconds;
      showWakeCount();
      showPanel(m_pWakeUpWidget);
      stopTimers();
      m_pWakeUpTimer->start(scaled(kWakeUpMs));
      break;
    case kSignalOnly:
      showPanel(m_pDeviceSignal);
      stopTimers();
      // Replaces the dimming set above, so the video shows through at full brightness.
      m_iAlpha = 0;
      break;
    default:
      break;
  }
  update();
}

void QVideoWndStatusMask::setSignalIntensity(int intensity) {
  int level = 0;
  // An intensity of 65 misses the floor 80 and reaches 60 at i = 1, which gives level 5 - 1 = 4.
  // From 80 up the level is 5; at 0 or below no floor is reached and it stays 0.
  for (int i = 0; i < int(std::size(kSignalFloors)) && level == 0; ++i)
    if (intensity >= kSignalFloors[i]) level = int(std::size(kSignalFloors)) - i;
  m_pBtnDeviceSignal->setProperty("DeviceSignal", level);
  // Style sheet rules that select on a dynamic property are not evaluated again when the property
  // changes, so the button has to be polished anew.
  m_pBtnDeviceSignal->style()->polish(m_pBtnDeviceSignal);
  m_pBtnDeviceSignal->update();
}

void QVideoWndStatusMask::stopTimers() {
  m_pCountDownTimer->stop();
  m_pWakeUpTimer->stop();
}

// The signal's point is ignored: the position comes from the parent's top left corner. A hidden
// mask keeps its old position.
void QVideoWndStatusMask::onMove(const QPoint&) {
  if (isHidden() || !parentWidget()) return;
  move(parentWidget()->mapToGlobal(QPoint(0, 0)));
}

void QVideoWndStatusMask::onCountDownTimeout() {
  m_pCountDownTimer->stop();
  if (--m_iSleepSeconds <= 0) {
    // The timer is stopped and the counter reset before the signal goes out, because a directly
    // connected slot may call setStatusMode and start a new countdown. Nothing after the emit may
    // overwrite that.
    m_iSleepSeconds = kWakeSeconds;
    emit sgnSleepCountDownTimeout();
    return;
  }
  showSleepCount();
  m_pCountDownTimer->start(scaled(kCountDownMs));
}

// Works like onCountDownTimeout, but with its own counter and ticks of a full second.
void QVideoWndStatusMask::onWakeUpTimeout() {
  m_pWakeUpTimer->stop();
  if (--m_iWakeSeconds <= 0) {
    m_iWakeSeconds = kWakeSeconds;
    emit sgnWakeUpCountDownTimeout();
    return;
  }
  showWakeCount();
  m_pWakeUpTimer->start(scaled(kWakeUpMs));
}

void QVideoWndStatusMask::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, m_iAlpha));
}

void QVideoWndStatusMask::resizeEvent(QResizeEvent* event) {
  // A width of exactly 300 already counts as wide. The style sheet font set below takes precedence
  // over the one given through setFont in setupForm.
  const SizeSet& sizes = width() >= kWideMask ? kWide : kNarrow;
  for (QWidget* w : std::initializer_list<QWidget*>{m_pSleepStatusLab, m_pSleepCountdownLab, m_pWakeUpCountdownLab,
                                                    m_pStopSleepCountdownBtn})
    w->setStyleSheet(QLatin1String(sizes.font));
  m_pStopSleepBtn->setFixedSize(sizes.awaken);
  m_pStopSleepCountdownBtn->setFixedSize(sizes.keepWatching);
  m_pBtnDeviceSignal->setFixedSize(sizes.signal);
  QWidget::resizeEvent(event);
}
