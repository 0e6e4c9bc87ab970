/*
 * Turns gestures on the time bar into calls on the play panel, and the play panel's notifications
 * into changes on the time bar; the two children meet here, apart from one direct connection for
 * the split layout. A record query goes out with a purpose and a query time, and the answer's
 * purpose decides whether its records are just drawn or also start playback. Between the start
 * notice and the last answer, a query's day is kept per window, which feeds the calendar's loading
 * marks and is ended by a time-out if no last answer comes. A second timer moves the play
 * indicators once a playback window plays. Window index and time bar row are the same number
 * throughout.
 */
#include "CommonUI/VideoPlay/QRecordVideoPlay.h"

#include <QTimer>
#include <algorithm>

#include "Common/NbLog.h"
#include "CommonUI/VideoPlay/DaysInMonthTable.h"
#include "CommonUI/VideoPlay/QTimeProgressBar.h"
#include "CommonUI/VideoPlay/QVideoPlay.h"
#include "CommonUI/VideoPlay/RecordTimeText.h"
#include "kxgui/KxMessageNotify.h"

namespace {

constexpr int kLogWarning = 4;
const char kTimeFormat[] = "yyyy-MM-dd HH:mm:ss";
const char kDayFormat[] = "yyyy-MM-dd";
const char kOffline[] = "offline";
const char kDelete[] = "delete";
constexpr int kPlaying = 3;
constexpr int kLiveMode = 0;
constexpr int kPlaybackMode = 1;
// Grid options the panel turns on, in this order: the selection border, a default record query
// when an open finds the channel offline, and one when a live window plays.
constexpr int kWndOptions[] = {0, 2, 1};

QDateTime fromSeconds(qint64 t) { return QDateTime::fromSecsSinceEpoch(t); }
// Times pass between the panel, the play panel and the time bar as whole seconds since 1970,
// mostly in an int, which reaches into January 2038.
int toSeconds(const QDateTime& t) { return int(t.toTime_t()); }
QDateTime atTime(const QDate& day, int h, int m, int s) { return QDateTime(day, QTime(h, m, s)); }

// The query window of a day: from 22:00:00 the day before to 23:59:59 of the day.
QString windowBegin(const QDate& day) { return atTime(day.addDays(-1), 22, 0, 0).toString(QLatin1String(kTimeFormat)); }
// For 10 March the pair runs from 9 March 22:00:00 to 10 March 23:59:59. The window touches two
// dates, so the day that is meant travels separately, as the query time.
QString windowEnd(const QDate& day) { return atTime(day, 23, 59, 59).toString(QLatin1String(kTimeFormat)); }

// These purposes resume at the exact query time through onProgressBarDbClicked. A chosen day takes
// another path in onEndQueryRecordNotify and plays with a fixed end.
bool playsFromTime(int purpose) {
  return purpose == QRecordVideoPlay::kPlayFromTime || purpose == QRecordVideoPlay::kPlayFromTimeAlso;
}

void notifyNoRecord() {
  KXGUI::KxSingleton<KXGUI::KxMessageNotify>::Instance().AddTextNotification(QRecordVideoPlay::tr("No Video Record"));
}

}  // namespace

// Builds the play panel before the time bar and connects each as soon as it is set up. Slots of
// the play panel's signals therefore test m_timeBar, which is still null while the first group of
// connections is made.
QRecordVideoPlay::QRecordVideoPlay(int mode, QWidget* parent) : QWidget(parent) {
  m_timer = new QTimer(this);
  connect(m_timer, &QTimer::timeout, this, &QRecordVideoPlay::onTimeOut);
  // Single shot, because scheduleDayQueryTimeout computes a new delay for the oldest running query
  // each time it is called.
  m_pDayQueryTimer = new QTimer(this);
  m_pDayQueryTimer->setSingleShot(true);
  connect(m_pDayQueryTimer, &QTimer::timeout, this, &QRecordVideoPlay::onDayQueryTimeout);
  // Must run before the first query starts, since the start times in m_dayQueryStarted are
  // readings of this clock and are compared with later readings of it.
  m_clock.start();

  m_videoPlay = new QVideoPlay(mode, kWindowCount, kInitialWindows, this);
  for (int key : kWndOptions) m_videoPlay->setWndOption(key, true);
  m_videoPlay->show();
  connect(m_videoPlay, &QVideoPlay::sgnWndVideoStatusNotify, this, &QRecordVideoPlay::onWndVideoStatusNotify);
  connect(m_videoPlay, &QVideoPlay::sgnWndSelectedNotify, this, &QRecordVideoPlay::onWndSelectedNotify);
  connect(m_videoPlay, &QVideoPlay::sgnBeforeOpenNewVideo, this, &QRecordVideoPlay::onBeforeOpenNewVideo);
  connect(m_videoPlay, &QVideoPlay::sgnStartQueryRecordNotify, this, &QRecordVideoPlay::onStartQueryRecordNotify);
  connect(m_videoPlay, &QVideoPlay::sgnEndQueryRecordNotify, this, &QRecordVideoPlay::onEndQueryRecordNotify);
  connect(m_videoPlay, &QVideoPlay::sgnEndQueryRecordBitmapNotify, this,
          &QRecordVideoPlay::onEndQueryRecordBitmapNotify);
  connect(m_videoPlay, &QVideoPlay::sgnRecordTypeChangeNotify, this, &QRecordVideoPlay::onRecordTypeChangeNotify);
  connect(m_videoPlay, &QVideoPlay::sgnWndResetNotify, this, &QRecordVideoPlay::onWndResetNotify);

  m_timeBar = new QTimeProgressBar(this);
  // One row is made per window, so that a window index can be passed to the time bar as a row
  // without translation.
  m_timeBar->initUI(kWindowCount);
  m_timeBar->show();
  connect(m_timeBar, &QTimeProgressBar::sgnProgressBarSeekVideo, this, &QRecordVideoPlay::onOnProgressBarSeekVideo);
  connect(m_timeBar, &QTimeProgressBar::sgnProgressBarQueryRecord, this, &QRecordVideoPlay::onProgressBarQueryRecord);
  connect(m_timeBar, &QTimeProgressBar::sgnProgressBarCalendarBarTimeChanged, this,
          &QRecordVideoPlay::onProgressBarCalendarBarTimeChanged);
  // The signal is picked by its parameter list, here a row and a date with time.
  connect(m_timeBar,
          QOverload<int, QDateTime>::of(&QTimeProgressBar::sgnProgressBarCalendarPopDialogTimeChanged), this,
          &QRecordVideoPlay::onProgressBarCalendarPopDialogTimeChanged);
  connect(m_timeBar, &QTimeProgressBar::sgnStartRealPlay, this, &QRecordVideoPlay::onStartRealPlay);
  connect(m_timeBar, &QTimeProgressBar::sgnStartYearMonthChanged, this, &QRecordVideoPlay::onStartYearMonthChanged);
  connect(m_timeBar, &QTimeProgressBar::SgnCalendarShow, this, &QRecordVideoPlay::onCalendarShow);

  // The split layout needs nothing from this panel, so it goes straight to the time bar, which
  // adapts its number of rows.
  connect(m_videoPlay, &QVideoPlay::sgnSplitWnd, m_timeBar, &QTimeProgressBar::onSplitWnd);
}

// The position timer is stopped and deleted first and its pointer nulled, which
// isPositionTimerRunning tests. The day-query timer is a child object and goes with the base
// class.
QRecordVideoPlay::~QRecordVideoPlay() {
  if (m_timer->isActive()) m_timer->stop();
  delete m_timer;
  m_timer = nullptr;
  // The children go with the base widget, after this panel's part: what they raise while they go
  // must not reach it.
  disconnect(m_videoPlay, nullptr, this, nullptr);
  disconnect(m_timeBar, nullptr, this, nullptr);
}

bool QRecordVideoPlay::isPositionTimerRunning() const { return m_timer && m_timer->isActive(); }

// Returns a copy, so the caller can keep it while queries end. An index outside 0 to 15 and a
// window that has had no query yet both give an empty set.
std::set<QDate> QRecordVideoPlay::queryingDays(int wnd) const {
  return isWindow(wnd) && m_queryingDays[size_t(wnd)] ? *m_queryingDays[size_t(wnd)] : std::set<QDate>();
}

// ---- the live-view page's operations ----

void QRecordVideoPlay::openVideo(QList<ChannelInfo_t> channels) {
  if (m_videoPlay) m_videoPlay->openVideo(channels);
}

void QRecordVideoPlay::closeChannels(QList<ChannelInfo_t> channels) {
  if (m_videoPlay) m_videoPlay->closeChannels(channels);
}

void QRecordVideoPlay::removeChannels(QList<ChannelInfo_t> channels) {
  if (m_videoPlay) m_videoPlay->removeChannels(channels);
}

void QRecordVideoPlay::onDeviceStatusChanged(ChannelInfo_t channel, QString status) {
  if (!m_videoPlay) return;
  if (status == QLatin1String(kOffline)) closeChannels({channel});
  if (status == QLatin1String(kDelete)) removeChannels({channel});
}

void QRecordVideoPlay::applyPrivacyModeChange(DevicePrivacyModeChange_t* change) {
  if (m_videoPlay && change) m_videoPlay->applyPrivacyModeChange(*change);
}

// ---- window events ----

bool QRecordVideoPlay::isSelected(int wnd) const { return m_videoPlay && wnd == m_videoPlay->selectedWndIndex(); }

// The row and the calendar follow the window before the selection is passed on. The loading marks
// come last and depend on a fresh isSelected test, because a listener of the signal may have
// selected another window meanwhile; the marks on the strip belong to the selected window.
void QRecordVideoPlay::onWndSelectedNotify(int wnd, int value, VideoWndInfo_t info) {
  if (m_timeBar) m_timeBar->selectChannel(wnd);
  syncCalendarToWindow(wnd);
  emit sgnWndSelectedNotify(wnd, value, info);
  if (isSelected(wnd) && isWindow(wnd)) showQueryingDays(m_queryingDays[size_t(wnd)]);
}

void QRecordVideoPlay::onWndVideoStatusNotify(int wnd, int status, VideoWndInfo_t info) {
  if (m_timeBar) {
    m_timeBar->setChannelName(wnd, info.channelInfo.channelName);
    if (info.playMode == kLiveMode && status == kPlaying) {
      m_timeBar->clearRecords(wnd);
      // The indicator has to be set before syncCalendarToWindow, which reads the calendar's day
      // back from it.
      m_timeBar->updatePlayIndicator(wnd, QDateTime::currentDateTime());
      syncCalendarToWindow(wnd);
    }
  }
  // Starting a running QTimer begins its interval anew, so the test keeps a second playback window
  // from delaying the tick. Once started, the timer runs until the destructor.
  if (info.playMode == kPlaybackMode && status == kPlaying && m_timer && !m_timer->isActive())
    m_timer->start(kPositionTickMs);
  emit sgnWndVideoStatusNotify(wnd, status, info);
}

// Empties the row before another video opens in the window, so that segments of the previous
// channel do not stay under the new one.
void QRecordVideoPlay::onBeforeOpenNewVideo(int wnd) {
  if (m_timeBar) m_timeBar->clearRecords(wnd);
}

void QRecordVideoPlay::onWndResetNotify(int wnd) {
  if (m_timeBar) m_timeBar->clearRecords(wnd);
}

void QRecordVideoPlay::onTimeOut() {
  if (!m_videoPlay) return;
  const QList<qint64> times = m_videoPlay->getFrameTimes();
  const int selected = m_videoPlay->selectedWndIndex();
  for (int i = 0; i < times.size() && m_timeBar; ++i) {
    // The position in the list is the window index. A time of zero or less leaves that window's
    // indicator where it stands.
    if (times[i] <= 0) continue;
    const QDateTime at = fromSeconds(times[i]);
    m_timeBar->updatePlayIndicator(i, at);
    // The calendar is shared by the windows, so it follows the selected one's playback, for
    // instance across midnight.
    if (i == selected) m_timeBar->setCalendarDate(at);
  }
}

// ---- record queries ----

void QRecordVideoPlay::queryDayOf(int wnd, int purpose, int t) {
  // Callers have checked m_videoPlay. The day comes from t, but t itself is passed as the query
  // time, so that the answer can lead back to the exact second and not just to the day.
  const QDate day = fromSeconds(t).date();
  m_videoPlay->queryRecord(wnd, purpose, windowBegin(day), windowEnd(day), uint(t));
}

// Takes the date in front of the first space as the querying day. The end of the query finds the
// entry again by the local date of the answer's queryTime, so both must name the same day for the
// mark to go before the time-out.
void QRecordVideoPlay::onStartQueryRecordNotify(int wnd, int purpose, QString time) {
  if (!isWindow(wnd)) return;
  const QDate day = QDate::fromString(time.section(QLatin1Char(' '), 0, 0), QLatin1String(kDayFormat));
  std::optional<std::set<QDate>>& days = m_queryingDays[size_t(wnd)];
  if (!days) days.emplace();
  days->insert(day);
  // Inserting a day that is already there replaces its start time, so a repeated query of the same
  // day gets the full time-out again.
  m_dayQueryStarted[size_t(wnd)].insert(day, m_clock.elapsed());
  scheduleDayQueryTimeout();
  if (isSelected(wnd)) showQueryingDays(days);
}

// Handles one answer of a query that may bring several. An answer with records redraws the row and
// may start the chosen day. A last answer then ends the query in one of two ways: with records, or
// after earlier answers, it ends quietly; as a first answer without records it is the "no record"
// case. So an empty last answer with answerNo 3 raises no notice, while one with answerNo 1 does,
// unless the purpose is kShowRecords.
void QRecordVideoPlay::onEndQueryRecordNotify(RecordQueryResult_t answer) {
  const int wnd = answer.wndIndex;
  const int t = answer.queryTime;
  const int p = answer.purpose;
  const bool hasRecords = answer.result > 0;
  if (hasRecords) {
    refreshWindowRecords(wnd);
    // A chosen day plays once its records are in: when they are new to the window, and also when
    // the window had them already (today, queried again, or a cached day answered at once).
    const bool chosen = isWindow(wnd) && m_chosenDay[size_t(wnd)] == t && t != 0;
    if (p == kPlayChosenDay && (answer.newRecords || chosen) && m_videoPlay) {
      // Cleared before playback is requested, so that a later answer for the same day without new
      // records does not start it over.
      if (isWindow(wnd)) m_chosenDay[size_t(wnd)] = 0;
      // The end is the last second of t's own day: a t of 10 March 00:00:00 plays to 10 March
      // 23:59:59. The two hours before midnight that the query also covers are drawn but not part
      // of this playback.
      const QDateTime end = QDateTime::fromString(fromSeconds(t).toString(QLatin1String(kDayFormat)) + " 23:59:59",
                                                  QLatin1String(kTimeFormat));
      // Any result but 0 means that playback did not start, and the window is closed with the
      // notice.
      if (m_videoPlay->playbackByTime(wnd, uint(t), uint(toSeconds(end))) != 0) closeWithoutRecord(wnd);
    }
  }
  // The last answer ends the choice even if nothing played. A choice with a different time is left
  // alone, because the user may have picked another day while this query was running.
  if (answer.lastAnswer && isWindow(wnd) && m_chosenDay[size_t(wnd)] == t) m_chosenDay[size_t(wnd)] = 0;
  if (answer.lastAnswer && (hasRecords || answer.answerNo > 1)) {
    finishDayQuery(wnd, t);
    // With the records in, the playback that led to this query is requested again at the same
    // second.
    if (playsFromTime(p)) onProgressBarDbClicked(wnd, t);
    return;
  }
  if (answer.lastAnswer) {
    finishDayQuery(wnd, t);
    // A query that was just to fill the axis must not close a window that may be playing.
    if (p == kShowRecords) return;
    closeWithoutRecord(wnd);
    const QDate day = fromSeconds(t).date();
    // The empty day is shown from its own midnight, not from 22:00 of the day before. If a certain
    // time was asked for, the indicator is then put there, and the cached records are drawn last.
    if (m_timeBar) m_timeBar->setTimeRange(wnd, atTime(day, 0, 0, 0), atTime(day, 23, 59, 59));
    if (playsFromTime(p) && m_timeBar) m_timeBar->updatePlayIndicator(wnd, fromSeconds(t));
    refreshWindowRecords(wnd);
  }
}

void QRecordVideoPlay::onEndQueryRecordBitmapNotify(QueryRecordBitmapResult_t answer) {
  if (!m_timeBar) return;
  // The character at position i stands for day i + 1: a bitmap that begins with "0110" marks days
  // 2 and 3 and unmarks days 1 and 4.
  for (int i = 0; i < answer.bitmap.size(); ++i)
    m_timeBar->setRecordDate(answer.year, answer.month, i + 1, answer.bitmap[i] == QLatin1Char('1'));
}

// Empties the selected window's row and then treats the calendar's current day as newly chosen, so
// that it is queried again and plays if records come back. The new type itself is not used here.
void QRecordVideoPlay::onRecordTypeChangeNotify(int) {
  if (!m_videoPlay || !m_timeBar) return;
  const QDate d = m_timeBar->currentDate();
  const int wnd = m_videoPlay->selectedWndIndex();
  m_timeBar->clearRecords(wnd);
  onProgressBarCalendarBarTimeChanged(wnd, atTime(d, 0, 0, 0));
}

// The day of the start time is queried, and the end is ignored. The purpose kShowRecords keeps the
// window's playback as it is.
void QRecordVideoPlay::onProgressBarQueryRecord(int wnd, int start, int) {
  if (m_videoPlay) queryDayOf(wnd, kShowRecords, start);
}

void QRecordVideoPlay::onProgressBarCalendarBarTimeChanged(int wnd, QDateTime day) {
  const QDateTime begin = atTime(day.date().addDays(-1), 22, 0, 0);
  const QDateTime end = atTime(day.date(), 23, 59, 59);
  if (m_timeBar) {
    // The row gets its new range and the records already cached before the query goes out, so it
    // need not stay blank until the answer.
    m_timeBar->setTimeRange(wnd, begin, end);
    refreshWindowRecords(wnd);
  }
  if (!m_videoPlay) return;
  // The test looks at the day before the chosen one. If today is the 10th, choosing the 11th gives
  // the 10th and is still queried, while the 12th gives the 11th and is refused with the notice.
  if (begin.date() > QDate::currentDate()) {
    closeWithoutRecord(wnd);
    return;
  }
  // Before the query: a cached day is answered inside the call.
  if (isWindow(wnd)) m_chosenDay[size_t(wnd)] = toSeconds(day);
  // The query time must equal the value put into m_chosenDay, since the answer is matched by
  // comparing the two.
  m_videoPlay->queryRecord(wnd, kPlayChosenDay, begin.toString(QLatin1String(kTimeFormat)),
                           end.toString(QLatin1String(kTimeFormat)), uint(toSeconds(day)));
}

// Unmarks every day of the month before asking for its bitmap. The answer sets as many days as it
// has characters, so without this step old marks could remain on the days it does not cover, or on
// the whole month if no answer comes.
void QRecordVideoPlay::onStartYearMonthChanged(int year, int month) {
  if (m_timeBar) {
    const int days = DaysInMonthTable::instance().daysInMonth(year, month);
    for (int day = 1; day <= days; ++day) m_timeBar->setRecordDate(year, month, day, false);
  }
  if (m_videoPlay) m_videoPlay->queryRecordBitmap(m_videoPlay->selectedWndIndex(), year, month);
}

// Opening the calendar counts as a change to the month of the current day, which fetches that
// month's marks afresh.
void QRecordVideoPlay::onCalendarShow() {
  if (!m_timeBar) return;
  const QDate d = m_timeBar->currentDate();
  onStartYearMonthChanged(d.year(), d.month());
}

// ---- playback ----

void QRecordVideoPlay::onProgressBarDbClicked(int iWndIndex, int iTime) {
  if (!m_videoPlay) return;
  // A result of 0 means that playback runs and nothing else is needed. With -1 the day is queried
  // first, and its last answer calls this method again with the same time; -2 closes the window
  // with the notice. For any result but 0 the indicator already moves to the requested time.
  const int rc = m_videoPlay->playbackFromTime(iWndIndex, uint(iTime));
  if (rc == 0) return;
  if (m_timeBar) m_timeBar->updatePlayIndicator(iWndIndex, fromSeconds(iTime));
  if (rc == -1) queryDayOf(iWndIndex, kPlayFromTime, iTime);
  if (rc == -2) closeWithoutRecord(iWndIndex);
}

void QRecordVideoPlay::onOnProgressBarSeekVideo(int wnd, int t) {
  if (!m_videoPlay) return;
  // Selected first, so that a query started by the next call shows its loading mark on the
  // calendar, which is limited to the selected window.
  m_videoPlay->selectWnd(wnd);
  onProgressBarDbClicked(wnd, t);
}

void QRecordVideoPlay::onStartRealPlay(int wnd) {
  if (m_videoPlay) m_videoPlay->reopenVideo(wnd);
}

void QRecordVideoPlay::onProgressBarCalendarPopDialogTimeChanged(int wnd, QDateTime t) {
  if (!m_videoPlay) return;
  m_videoPlay->selectWnd(wnd);
  // The window is closed before the new playback is requested. Unlike a day picked on the strip, a
  // time from the dialog plays from that time, not through the chosen-day query.
  m_videoPlay->closeWnd(wnd);
  onProgressBarDbClicked(wnd, toSeconds(t));
  // Set last, because announcing a selection runs syncCalendarToWindow, which puts the calendar on
  // the window's old indicator time.
  if (m_timeBar) m_timeBar->setCalendarDate(t);
}

void QRecordVideoPlay::closeWithoutRecord(int wnd) {
  if (m_videoPlay) m_videoPlay->closeWnd(wnd);
  notifyNoRecord();
}

// ---- helpers ----

void QRecordVideoPlay::refreshWindowRecords(int wnd) {
  if (!m_timeBar || !m_videoPlay) return;
  // Redraws the row from the window's whole cache rather than adding the latest answer. Clearing
  // first makes repeated calls harmless: a segment that was drawn before does not appear twice.
  const QMap<QString, RecordQueryResult_t> cache = m_videoPlay->getRecordQueryResult(wnd);
  m_timeBar->clearRecords(wnd);
  RecordTimeText reader;
  for (const RecordQueryResult_t& day : cache) {
    for (const RecordInfo_t& r : day.records) {
      const std::optional<qint64> begin = reader.seconds(r.beginTime);
      const std::optional<qint64> end = reader.seconds(r.endTime);
      // One unreadable time drops its own segment with a warning; the others are still drawn.
      if (!begin || !end) {
        NB_LOG(kLogWarning, "QRecordVideoPlay::refreshWindowRecords", "window %d: segment %s..%s is not a time, left out",
               wnd, qPrintable(r.beginTime), qPrintable(r.endTime));
        continue;
      }
      m_timeBar->insertRecord(wnd, 0, int(*begin), int(*end));
    }
  }
}

void QRecordVideoPlay::syncCalendarToWindow(int wnd) {
  if (!m_timeBar) return;
  m_timeBar->exitOperModeAll();
  QDateTime at = QDateTime::fromMSecsSinceEpoch(m_timeBar->getPlayIndicatorTime(wnd));
  // A row without an axis reports 0, a time at the start of 1970. Such a date means that the
  // window has no position yet, and the calendar goes to the present day.
  if (!at.isValid() || at.date() == QDate(1970, 1, 1)) at = QDateTime::currentDateTime();
  m_timeBar->setCalendarDate(at);
}

void QRecordVideoPlay::showQueryingDays(const std::optional<std::set<QDate>>& days) {
  if (!m_timeBar) return;
  // The marks on the strip belong to one window at a time, so those of the window shown before are
  // removed first. A window without any query yet then leaves the strip unmarked.
  m_timeBar->clearDayStatus();
  if (!days) return;
  for (const QDate& d : *days) m_timeBar->setDayStatus(d, true);
}

void QRecordVideoPlay::finishDayQuery(int wnd, int t) { finishDay(wnd, fromSeconds(t).date()); }

// Common end of a day's query, for the last answer and the time-out alike; it keeps the set of
// days and the start times in step. The timer is not touched: if it was set for this day,
// onDayQueryTimeout finds nothing due and sets it for the next oldest query.
void QRecordVideoPlay::finishDay(int wnd, const QDate& day) {
  if (!isWindow(wnd)) return;
  std::optional<std::set<QDate>>& days = m_queryingDays[size_t(wnd)];
  if (days) days->erase(day);
  m_dayQueryStarted[size_t(wnd)].remove(day);
  if (isSelected(wnd)) showQueryingDays(days);
}

// One timer for every window's running day queries: it fires when the oldest is due.
void QRecordVideoPlay::scheduleDayQueryTimeout() {
  qint64 oldest = -1;
  for (const auto& started : m_dayQueryStarted) {
    for (qint64 at : started)
      if (oldest < 0 || at < oldest) oldest = at;
  }
  if (oldest < 0) {
    m_pDayQueryTimer->stop();
    return;
  }
  // A query started at 5000 ms with a time-out of 30000 ms, looked at when the clock shows 12000
  // ms, leaves 23000 ms. A query already overdue gives 0, and the timer fires at the next pass of
  // the event loop.
  const qint64 due = oldest + m_iDayQueryTimeoutMs - m_clock.elapsed();
  m_pDayQueryTimer->start(int(std::max<qint64>(due, 0)));
}

void QRecordVideoPlay::onDayQueryTimeout() {
  const qint64 now = m_clock.elapsed();
  for (int wnd = 0; wnd < kWindowCount; ++wnd) {
    // Iterates over a copy, because finishDay removes entries from the member map during the loop.
    const QMap<QDate, qint64> started = m_dayQueryStarted[size_t(wnd)];
    for (auto it = started.begin(); it != started.end(); ++it) {
      if (now - it.value() < m_iDayQueryTimeoutMs) continue;
      NB_LOG(kLogWarning, "QRecordVideoPlay::onDayQueryTimeout", "window %d: the record query of %s did not end",
             wnd, qPrintable(it.key().toString(QLatin1String(kDayFormat))));
      finishDay(wnd, it.key());
    }
  }
  // Sets the timer for the oldest query still running, or stops it if none is left.
  scheduleDayQueryTimeout();
}

void QRecordVideoPlay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QRect r = rect();
  if (m_videoPlay) m_videoPlay->setGeometry(r.left(), r.top(), r.width(), r.height() - kTimeBarHeight);
  // QRect::bottom() is top plus height minus 1, hence the minus 1 here. At a height of 600 the
  // play panel takes rows 0 to 439, and the bar starts at 599 - 159 = 440, with no gap or overlap.
  if (m_timeBar) m_timeBar->setGeometry(r.left(), r.bottom() - (kTimeBarHeight - 1), r.width(), kTimeBarHeight);
}
