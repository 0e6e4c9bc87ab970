/*
 * Stacks time axes under a calendar strip and shows a scrollable group of them, each with a number
 * and a channel name. Calls from the owner are addressed by row and passed on to that row's axis;
 * signals from the axes come back with their row added, and those of the calendar with the
 * selected row. The axes count in milliseconds and most of the bar's interface in whole seconds,
 * so times are converted on the way through. The rows exist after initUI; until then row
 * operations find no axis and do nothing. The first visible row, the selected row and the channel
 * count decide what relayout shows.
 */
#include "CommonUI/VideoPlay/QTimeProgressBar.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <algorithm>

#include "CommonUI/VideoPlay/ButtonLook.h"
#include "CommonUI/VideoPlay/CalendarWidget.h"
#include "SkinStyle.h"
#include "kxgui/KxGui.h"
#include "kxgui/KxVerScrollBar.h"

using KXGUI::KxTimeAxis;

namespace {

constexpr int kMinimumHeight = 160;
constexpr int kSingleRowMinimumHeight = 17;
constexpr int kSingleRowAxisHeight = 30;
constexpr int kCalendarHeight = 40;
// The pitch is one pixel more than the row height, which leaves a one-pixel gap between rows.
constexpr int kRowPitch = 30;
constexpr int kRowHeight = 29;
constexpr int kSerialWidth = 30;
constexpr int kChannelLeft = 30;
constexpr int kChannelWidth = 110;
constexpr int kAxisLeft = 140;
constexpr int kAxisRightMargin = 15;  // axis width = bar width - 155
constexpr int kScrollBarWidth = 15;
constexpr int kScrollBarRightInset = 10;
constexpr int kMarkerSize = 9;
// The marker begins two pixels above the first row, on the lower edge of the calendar, which is
// why relayout raises it above its siblings.
constexpr int kMarkerTop = 38;
constexpr int kChannelNameWidth = 120;
constexpr int kChannelNamePixelSize = 12;
// Out of 255, so the record colours are 40 percent opaque.
constexpr int kLevelAlpha = 102;
constexpr qint64 kMsPerSecond = 1000;
const char kSelectedProperty[] = "isSelected";
const char kChannelNameFamily[] = "Microsoft YaHei";
const char kMarkerStyle[] = "QLabel{ border-image:url(./skin/Tradeva/DustyBlue/record-axis.png);}";

// Windows shown by each layout index of the play panel's split chooser.
constexpr std::array<int, 7> kSplitChannelCount = {4, 4, 6, 8, 9, 16, 16};

// The record colours of the axes by skin: one pair (top, bottom) per level.
struct Rgb {
  int r, g, b;
};
struct LevelColors {
  int level;
  Rgb top;
  Rgb bottom;
};
struct SkinColors {
  const char* skin;
  std::array<LevelColors, 3> levels;
};
constexpr Rgb kTeal = {53, 213, 211};
constexpr Rgb kTealDark = {14, 190, 188};
constexpr SkinColors kSkinColors[] = {
    {"Builda/White", {{{0, kTeal, kTealDark}, {1, kTeal, kTealDark}, {2, kTeal, kTealDark}}}},
    {"Carrigo/White", {{{0, kTeal, kTealDark}, {1, kTeal, kTealDark}, {2, kTeal, kTealDark}}}},
    {"Tradeva/DustyBlue",
     {{{0, {244, 150, 128}, {244, 150, 128}}, {1, {108, 200, 243}, {24, 172, 238}}, {2, {187, 243, 189}, {105, 240, 174}}}}},
};
// Under any other skin only this level is given colours, and they are invalid.
constexpr int kOtherSkinLevel = 2;

QColor levelColor(const Rgb& c) { return QColor(c.r, c.g, c.b, kLevelAlpha); }

// The skin is read when an axis is created, and its colours go into that axis. A skin that is not
// in the table gets invalid colours for one level and leaves the others as the axis has them.
void applyLevelColors(KxTimeAxis* axis) {
  const QString skin = KXGUI::GetSkinVersion();
  for (const SkinColors& entry : kSkinColors) {
    if (skin != QLatin1String(entry.skin)) continue;
    for (const LevelColors& l : entry.levels) axis->InsertLevelColor(l.level, {levelColor(l.top), levelColor(l.bottom)});
    return;
  }
  axis->InsertLevelColor(kOtherSkinLevel, {QColor(), QColor()});
}

// The cast comes before the multiplication, because present-day seconds times 1000 do not fit into
// an int.
qint64 toMs(int seconds) { return qint64(seconds) * kMsPerSecond; }
// Drops the fraction of a second: 1999 ms becomes 1.
int toSeconds(qint64 ms) { return int(ms / kMsPerSecond); }
QDateTime toDateTime(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms); }

}  // namespace

// Creates just the calendar and its connections. The rows, the scroll bar and the marker wait for
// initUI, so code that can run earlier, such as relayout from a resize, has to accept null
// pointers.
QTimeProgressBar::QTimeProgressBar(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_StyledBackground);
  setObjectName(QStringLiteral("QTimeProgressBar"));
  applySkinStyleSheet(this);
  m_pCalendar = new CalendarWidget(this);
  connect(m_pCalendar, &CalendarWidget::sgncalendarBarTimeChanged, this, &QTimeProgressBar::OnCalendarbarTimeChanged);
  connect(m_pCalendar, &CalendarWidget::sgncalendarPopDialogTimeChanged, this,
          &QTimeProgressBar::OnCalendarPopDialogTimeChanged);
  connect(m_pCalendar, &CalendarWidget::sgnStartRealPlay, this, &QTimeProgressBar::OnStartRealPlay);
  connect(m_pCalendar, &CalendarWidget::sgnStartYearMonthChanged, this, &QTimeProgressBar::onStartYearMonthChanged);
  connect(m_pCalendar, &CalendarWidget::SgnCalendarShow, this, &QTimeProgressBar::onCalendarShow);
  setMinimumHeight(kMinimumHeight);
}

QTimeProgressBar::~QTimeProgressBar() = default;

void QTimeProgressBar::initUI(int rowCount) {
  // The hidden labels exist in this mode too, because setRowSelected uses a row's labels whenever
  // the row has an axis. The scroll bar and the marker are not created, so their users test for
  // null.
  if (m_bSingleRowMode) {
    m_iRowCount = 1;
    m_rows[0].axis = createAxis();
    m_rows[0].serial = new QLabel(this);
    m_rows[0].channel = new QLabel(this);
    m_rows[0].serial->hide();
    m_rows[0].channel->hide();
    return;
  }
  // The rows live in a fixed array; a count of 0 becomes 1, and one above kMaxRows is cut to it.
  m_iRowCount = std::clamp(rowCount, 1, kMaxRows);
  for (int i = 0; i < m_iRowCount; ++i) {
    Row& row = m_rows[size_t(i)];
    row.axis = createAxis();
    row.axis->setProperty(kSelectedProperty, false);
    row.serial = new QLabel(QString::number(i + 1), this);
    row.serial->setAlignment(Qt::AlignCenter);
    row.serial->setObjectName(QStringLiteral("serialLabel"));
    row.serial->setProperty(kSelectedProperty, false);
    row.channel = new QLabel(this);
    row.channel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row.channel->setObjectName(QStringLiteral("channelLabel"));
    row.channel->setProperty(kSelectedProperty, false);
  }
  // Gives the bar a marked row from the start, before selectChannel is first called.
  for (QWidget* w : {static_cast<QWidget*>(m_rows[0].axis), static_cast<QWidget*>(m_rows[0].serial),
                     static_cast<QWidget*>(m_rows[0].channel)})
    w->setProperty(kSelectedProperty, true);

  m_pScrollBar = new KXGUI::KxVerScrollBar(this);
  m_pScrollBar->setOrientation(Qt::Vertical);
  m_pScrollBar->setFixedWidth(kScrollBarWidth);
  connect(m_pScrollBar, &QScrollBar::valueChanged, this, &QTimeProgressBar::OnVerticalScrollBarChanged);
  m_pScrollBar->setPageStep(1);
  // Nothing can be scrolled until onSplitWnd tells how many channels there are.
  m_pScrollBar->setMaximum(0);

  m_pAxisMarker = new QLabel(this);
  m_pAxisMarker->setFixedSize(kMarkerSize, kMarkerSize);
  m_pAxisMarker->setStyleSheet(QLatin1String(kMarkerStyle));
  relayout();
}

KxTimeAxis* QTimeProgressBar::createAxis() {
  auto* axis = new KxTimeAxis(this);
  // The axis starts out covering the present local day. Tomorrow's midnight is built from the date
  // rather than by adding 24 hours, so it is also right on days when the clocks change.
  const qint64 today = QDateTime(QDate::currentDate(), QTime(0, 0)).toMSecsSinceEpoch();
  const qint64 tomorrow = QDateTime(QDate::currentDate().addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
  axis->Init(today, tomorrow, true);
  connect(axis, &KxTimeAxis::sgnTimeDbClicked, this, &QTimeProgressBar::OnProgressDoubleClicked);
  connect(axis, &KxTimeAxis::sgnPlayIndicatorValueChanged, this, &QTimeProgressBar::OnPlayIndicatorValueChanged);
  connect(axis, &KxTimeAxis::sgnProgressBarBeyondOneDay, this, &QTimeProgressBar::OnProgressBarBeyondOneDay);
  connect(axis, &KxTimeAxis::sgnMouseMove, this, &QTimeProgressBar::OnMouseMove);
  connect(axis, &KxTimeAxis::sgnMouseLeave, this, &QTimeProgressBar::OnMouseLeave);
  connect(axis, &KxTimeAxis::sgnMaskInterval, this, &QTimeProgressBar::OnMaskInterval);
  connect(axis, &KxTimeAxis::sgnMousePress, this, &QTimeProgressBar::OnPress);
  connect(axis, &KxTimeAxis::sgnMouseRelease, this, &QTimeProgressBar::OnRelease);
  // Registers the type under the short name "Interval", by which Qt can look it up when a signal's
  // argument has to be copied for a queued call.
  qRegisterMetaType<KXGUI::Interval>("Interval");
  connect(axis, &KxTimeAxis::sgnCutInterval, this, &QTimeProgressBar::onSelectBorn);
  applyLevelColors(axis);
  return axis;
}

// Gives null for an index out of range as well as for a row that initUI did not create. The row
// operations rely on this as their one check.
KxTimeAxis* QTimeProgressBar::axis(int row) const {
  return row >= 0 && row < kMaxRows ? m_rows[size_t(row)].axis : nullptr;
}
QLabel* QTimeProgressBar::serialLabel(int row) const {
  return row >= 0 && row < kMaxRows ? m_rows[size_t(row)].serial : nullptr;
}
QLabel* QTimeProgressBar::channelLabel(int row) const {
  return row >= 0 && row < kMaxRows ? m_rows[size_t(row)].channel : nullptr;
}

// A negative channel means the topmost visible row: with row 4 at the top, -1 addresses row 4.
KxTimeAxis* QTimeProgressBar::axisOf(int ch) const { return axis(ch < 0 ? m_iFirstVisibleRow : ch); }

// ---- row operations ----

void QTimeProgressBar::setTimeRange(int ch, const QDateTime& start, const QDateTime& end) {
  if (KxTimeAxis* a = axisOf(ch)) a->Init(start.toMSecsSinceEpoch(), end.toMSecsSinceEpoch(), true);
}

void QTimeProgressBar::insertLevelColor(int ch, int level, const QVector<QColor>& colors) {
  if (KxTimeAxis* a = axisOf(ch)) a->InsertLevelColor(level, colors);
}

void QTimeProgressBar::clearColor(int ch, int level) {
  if (KxTimeAxis* a = axisOf(ch)) a->ClearColor(level);
}

// With keep set the call changes nothing.
void QTimeProgressBar::clearColor(int ch, int level, bool keep) {
  if (!keep) clearColor(ch, level);
}

// Returns -1 if the row has no axis, otherwise 0. The times are seconds since 1970 and become
// milliseconds here.
int QTimeProgressBar::insertRecord(int ch, int type, int startSeconds, int endSeconds) {
  KxTimeAxis* a = axisOf(ch);
  if (!a) return -1;
  a->InsertTimeInterval(type, KXGUI::Interval(toMs(startSeconds), toMs(endSeconds)));
  return 0;
}

void QTimeProgressBar::clearRecords(int ch) {
  if (KxTimeAxis* a = axisOf(ch)) a->ClearTimeList(-1);
}

void QTimeProgressBar::insertIntelligentInterval(int ch, int type, int startSeconds, int endSeconds) {
  if (KxTimeAxis* a = axisOf(ch)) a->InsertIntelligentInterval(type, KXGUI::Interval(toMs(startSeconds), toMs(endSeconds)));
}

void QTimeProgressBar::clearIntelligentIntervals(int ch) {
  if (KxTimeAxis* a = axisOf(ch)) a->ClearIntelligentInterval();
}

void QTimeProgressBar::insertSummaryIntervals(int ch, int type, int level,
                                              const QList<KXGUI::SummaryInterval>& intervals) {
  if (KxTimeAxis* a = axisOf(ch)) a->InsertSummaryIntervalList(type, level, intervals);
}

void QTimeProgressBar::clearSummaryIntervals(int ch) {
  if (KxTimeAxis* a = axisOf(ch)) a->ClearSummaryList();
}

// A row without an axis gives 0, which QRecordVideoPlay::syncCalendarToWindow takes for a window
// without a position.
qint64 QTimeProgressBar::getPlayIndicatorTime(int ch) const {
  const KxTimeAxis* a = axisOf(ch);
  return a ? a->GetPlayIndicatorTime() : 0;
}

void QTimeProgressBar::updatePlayIndicator(int ch, const QDateTime& time) {
  if (KxTimeAxis* a = axisOf(ch)) a->UpdatePlayIndicator(time.toMSecsSinceEpoch());
}

void QTimeProgressBar::setTimeAxisScale(int ch, int scale) {
  if (KxTimeAxis* a = axisOf(ch)) a->SetTimeAxisScale(scale);
}

bool QTimeProgressBar::setQueryStartTime(int ch, const QDateTime& time) {
  KxTimeAxis* a = axisOf(ch);
  if (!a) return false;
  a->SetQueryStartTime(time.toMSecsSinceEpoch());
  return true;
}

bool QTimeProgressBar::setOperMode(int ch, KXGUI::ModeType_e mode) {
  KxTimeAxis* a = axisOf(ch);
  if (!a) return false;
  // The axis leaves its present mode first, so that one mode is not entered on top of another.
  a->ExitOperMode();
  a->EnterOperMode(mode);
  return true;
}

void QTimeProgressBar::setChannelName(int ch, const QString& name) {
  // Applies the same rule as axisOf, but needs the row number itself to reach the label.
  const int row = ch < 0 ? m_iFirstVisibleRow : ch;
  QLabel* label = axis(row) ? channelLabel(row) : nullptr;
  if (!label) return;
  QFont measured = font();
  measured.setFamily(QLatin1String(kChannelNameFamily));
  measured.setPixelSize(kChannelNamePixelSize);
  // The text is shortened by the widths of the fixed font set up above, not by those of the
  // label's own font. The tool tip keeps the full name.
  label->setText(QFontMetrics(measured).elidedText(name, Qt::ElideRight, kChannelNameWidth));
  label->setToolTip(name);
}

// ---- bar operations ----

void QTimeProgressBar::setRowSelected(int row, bool selected) {
  // An axis implies both labels, since initUI creates the three together, so this one check covers
  // the whole row.
  if (!axis(row)) return;
  const Row& r = m_rows[size_t(row)];
  ButtonLook::setLook(r.serial, kSelectedProperty, selected);
  ButtonLook::setLook(r.channel, kSelectedProperty, selected);
  ButtonLook::setLook(r.axis, kSelectedProperty, selected);
  r.axis->forceUpdate();
}

void QTimeProgressBar::selectChannel(int row) {
  if (row < 0 || row >= kMaxRows) return;
  // The old row is unmarked before the new one is marked. In the reverse order, selecting the row
  // that is already selected would leave it unmarked.
  setRowSelected(m_iSelectedRow, false);
  setRowSelected(row, true);
  m_iSelectedRow = row;
  // Scrolls no further than needed: a row above the visible ones becomes the top row, one below
  // becomes the bottom row, and one already in view moves nothing. Were four rows visible, row 9
  // would make 9 - 3 = 6 the top row, so that rows 6 to 9 show.
  if (row < m_iFirstVisibleRow) {
    m_iFirstVisibleRow = row;
  } else if (row < m_iFirstVisibleRow + kVisibleRows) {
    return;
  } else {
    m_iFirstVisibleRow = row - (kVisibleRows - 1);
  }
  // The member already holds the new top row, so when the scroll bar reports that value,
  // OnVerticalScrollBarChanged sees no change and does not lay out the rows a second time.
  if (m_pScrollBar) m_pScrollBar->setSliderPosition(m_iFirstVisibleRow);
  relayout();
}

void QTimeProgressBar::setFirstVisibleRow(int row) {
  if (row < 0 || row >= kMaxRows) return;
  m_iFirstVisibleRow = row;
  relayout();
}

void QTimeProgressBar::exitOperModeAll() {
  // Covers the whole array, including places that initUI left empty.
  for (const Row& r : m_rows) {
    if (r.axis) r.axis->ExitOperMode();
  }
}

void QTimeProgressBar::resetToToday() {
  const QDateTime today(QDate::currentDate(), QTime(0, 0));
  for (int i = 0; i < m_iRowCount; ++i) {
    KxTimeAxis* a = axis(i);
    if (!a) continue;
    // Each row goes back to the present day, without records or a name. The calendar loses its
    // record marks but keeps its current day.
    a->Init(today.toMSecsSinceEpoch(), today.addDays(1).toMSecsSinceEpoch(), true);
    clearRecords(i);
    setChannelName(i, QString());
  }
  clearRecordDates();
}

// Has to be called before initUI, which reads the mode to decide which widgets to create.
void QTimeProgressBar::setSingleRowMode() {
  m_bSingleRowMode = true;
  setMinimumHeight(kSingleRowMinimumHeight);
  if (m_pCalendar) m_pCalendar->hide();  // the one row has no calendar above it
}

void QTimeProgressBar::setCalendarDate(const QDateTime& time) {
  if (m_pCalendar) m_pCalendar->setDate(time.date());
}

QDate QTimeProgressBar::currentDate() const { return m_pCalendar ? m_pCalendar->currentDate() : QDate::currentDate(); }

void QTimeProgressBar::setRecordDate(int year, int month, int day, bool hasRecord) {
  if (m_pCalendar) m_pCalendar->setRecordDate(year, month, day, hasRecord);
}

void QTimeProgressBar::clearRecordDates() {
  if (m_pCalendar) m_pCalendar->clearRecordDates();
}

void QTimeProgressBar::setDayStatus(const QDate& day, bool loading) {
  if (m_pCalendar) m_pCalendar->setDayStatus(day, loading);
}

void QTimeProgressBar::clearDayStatus() {
  if (m_pCalendar) m_pCalendar->clearDayStatus();
}

// Finds the row whose axis is the given object. In single-row mode the answer is 0 for any sender,
// even null; otherwise -1 says that the object is not one of the axes.
int QTimeProgressBar::channelOfSender(const QObject* sender) const {
  if (m_bSingleRowMode) return 0;
  for (int i = 0; i < kMaxRows; ++i) {
    if (sender && m_rows[size_t(i)].axis == sender) return i;
  }
  return -1;
}

// ---- layout ----

void QTimeProgressBar::relayout() {
  const int w = width();
  if (m_bSingleRowMode) {
    if (KxTimeAxis* a = axis(0)) {
      a->setGeometry(0, 0, w, kSingleRowAxisHeight);
      a->show();
    }
    return;
  }
  // Moves down for visible rows alone, so the top row sits right under the calendar whatever its
  // number: the visible rows lie at 40, 70, 100 and so on.
  int y = kCalendarHeight;
  for (int i = 0; i < m_iRowCount; ++i) {
    const Row& r = m_rows[size_t(i)];
    if (!r.axis) continue;
    // A row shows if it lies in the scrolled group and also belongs to a channel of the present
    // split. With six channels and row 4 on top, rows 4 and 5 are the last to show.
    const bool visible = i >= m_iFirstVisibleRow && i < m_iFirstVisibleRow + kVisibleRows && i < m_iChannelCount;
    if (!visible) {
      r.serial->hide();
      r.channel->hide();
      r.axis->hide();
      continue;
    }
    m_pCalendar->setGeometry(0, 0, w, kCalendarHeight);
    r.serial->setGeometry(0, y, kSerialWidth, kRowHeight);
    r.channel->setGeometry(kChannelLeft, y, kChannelWidth, kRowHeight);
    // The axis takes what the labels on the left and the margin on the right leave free: at a bar
    // width of 1000 it is 845 wide.
    r.axis->setGeometry(kAxisLeft, y, w - kAxisLeft - kAxisRightMargin, kRowHeight);
    r.serial->show();
    r.channel->show();
    r.axis->show();
    y += kRowPitch;
  }
  if (m_pScrollBar) m_pScrollBar->setGeometry(w - kScrollBarRightInset, kCalendarHeight, kScrollBarWidth, height() - kCalendarHeight);
  if (m_pAxisMarker) {
    // Centres the marker on the axes, not on the bar. At a width of 1000 that is 140 + 845 / 2 - 9
    // / 2 = 140 + 422 - 4 = 558, which puts its middle pixel at 562.
    m_pAxisMarker->setGeometry(kAxisLeft + (w - kAxisLeft - kAxisRightMargin) / 2 - kMarkerSize / 2, kMarkerTop, kMarkerSize, kMarkerSize);
    m_pAxisMarker->raise();
  }
}

void QTimeProgressBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void QTimeProgressBar::mouseReleaseEvent(QMouseEvent* event) {
  // A release that reaches the bar itself has no axis as its sender, so the row reported is -1, or
  // 0 in single-row mode.
  if (event->button() == Qt::RightButton) emit sgnProgressBarRightClicked(channelOfSender(nullptr));
  QWidget::mouseReleaseEvent(event);
}

void QTimeProgressBar::onSplitWnd(int layoutIndex) {
  // Ignores an index outside 0 to 6, and does nothing without a scroll bar, as in single-row mode
  // or before initUI.
  if (!m_pScrollBar || layoutIndex < 0 || layoutIndex >= int(kSplitChannelCount.size())) return;
  m_iChannelCount = kSplitChannelCount[size_t(layoutIndex)];
  // The largest scroll value puts the last channel on the bottom row. Layout 3 has 8 channels, so
  // its maximum is 8 - kVisibleRows.
  m_pScrollBar->setMaximum(m_iChannelCount - kVisibleRows);
  m_pScrollBar->setPageStep(1);
}

// ---- the axes' and the calendar's signals, raised again ----

void QTimeProgressBar::OnProgressDoubleClicked(qint64 t) { emit sgnProgressBarDoubleClicked(senderRow(), toSeconds(t)); }

// A moved indicator is reported as a seek, to which QRecordVideoPlay answers by selecting the
// row's window and playing from that time.
void QTimeProgressBar::OnPlayIndicatorValueChanged(qint64 time) {
  emit sgnProgressBarSeekVideo(senderRow(), toSeconds(time));
}

// Passes on both ends of the range the axis reports; QRecordVideoPlay queries the day of the first
// one.
void QTimeProgressBar::OnProgressBarBeyondOneDay(qint64 starTime, qint64 endTime) {
  emit sgnProgressBarQueryRecord(senderRow(), toSeconds(starTime), toSeconds(endTime));
}

void QTimeProgressBar::OnMouseMove(qint64 time) { emit sgnProgressBarMouseMove(senderRow(), toSeconds(time)); }

void QTimeProgressBar::OnMouseLeave() { emit sgnProgressBarMouseLeave(senderRow()); }

void QTimeProgressBar::OnMaskInterval(qint64 tmStart, qint64 tmEnd) {
  QDateTime start = toDateTime(tmStart);
  QDateTime end = toDateTime(tmEnd);
  emit sgnProgressBarMaskVideo(senderRow(), start, end);
}

void QTimeProgressBar::OnPress(qint64 iPressTime, qint64 iMidTime) {
  QDateTime press = toDateTime(iPressTime);
  QDateTime mid = toDateTime(iMidTime);
  emit sgnProgressBarPress(senderRow(), press, mid);
}

void QTimeProgressBar::OnRelease(qint64 iReleaseTime, qint64 iMidTime) {
  QDateTime release = toDateTime(iReleaseTime);
  QDateTime mid = toDateTime(iMidTime);
  emit sgnProgressBarRelease(senderRow(), release, mid);
}

void QTimeProgressBar::OnVerticalScrollBarChanged(int value) {
  // A value that selectChannel has just set itself ends here, so the rows are laid out once.
  if (value == m_iFirstVisibleRow) return;
  m_iFirstVisibleRow = value;
  relayout();
}

// The calendar serves the rows in common and names none, so its signals are reported for the
// selected row.
void QTimeProgressBar::OnCalendarbarTimeChanged(QDateTime date) {
  emit sgnProgressBarCalendarBarTimeChanged(m_iSelectedRow, date);
}

void QTimeProgressBar::OnCalendarPopDialogTimeChanged(QDateTime date) {
  emit sgnProgressBarCalendarPopDialogTimeChanged(m_iSelectedRow, date);
}

void QTimeProgressBar::OnStartRealPlay() { emit sgnStartRealPlay(m_iSelectedRow); }

// The axis's interval is in milliseconds and is reported in whole seconds, each end cut down by
// itself.
void QTimeProgressBar::onSelectBorn(const KXGUI::Interval& interval) {
  emit sgnSelectBorn(senderRow(), toSeconds(interval.start), toSeconds(interval.end));
}

// The month concerns the calendar rather than a row, so none is added. The owner answers through
// setRecordDate, which carries the marks back to the calendar.
void QTimeProgressBar::onStartYearMonthChanged(int year, int month) { emit sgnStartYearMonthChanged(year, month); }

void QTimeProgressBar::onCalendarShow() { emit SgnCalendarShow(); }
