// The record playback panel on the simulated media library, in a real window under Xvfb: a
// scripted camera with record segments on the days around today, the panel's record queries by
// purpose with their day windows, playback from the time bar and the calendar, the play indicator
// following the position every second, "No Video Record" as a desktop notification, the loading
// marks of querying days and the calendar's marks per month; and a picture of the screen.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QWindow>
#include <memory>
#include <string>
#include <vector>

#include "CommonUI/VideoPlay/CDateItem.h"
#include "CommonUI/VideoPlay/CalendarWidget.h"
#include "CommonUI/VideoPlay/QRecordCalenderBar.h"
#include "CommonUI/VideoPlay/QRecordVideoPlay.h"
#include "CommonUI/VideoPlay/QTimeProgressBar.h"
#include "CommonUI/VideoPlay/QVideoPlay.h"
#include "CommonUI/VideoWnd/QVideoFrame.h"
#include "CommonUI/VideoWnd/QVideoWnd.h"
#include "kxgui/KxDateTimeCalendar.h"
#include "kxgui/KxVerScrollBar.h"
#include "nbtesttls/EventLoop.h"
#include "strevo/IStrevo.h"
#include "strevo/Testing.h"
#include "videoplay_support.h"
#include "videownd_support.h"
#include "window_notifier.h"

using Strevo::Testing::Segment;
using nbtest::waitUntil;

namespace {

const char kCamera[] = "cam1";
constexpr int kPlaying = Strevo::VIDEO_STATE_PLAYING;
constexpr int kPanelWidth = 1280;
constexpr int kPanelHeight = 720;

// The program folder; the media library is shut down at the end as the main window does.
const auto* const g_folder = ::testing::AddGlobalTestEnvironment(new VideoPlayTest::ProgramFolder);

qint64 at(const QDate& d, int h, int m, int s = 0) { return QDateTime(d, QTime(h, m, s)).toSecsSinceEpoch(); }
QString text(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds).toString("yyyy-MM-dd HH:mm:ss"); }

const QDate kToday = QDate::currentDate();
const QDate kD1 = kToday.addDays(-1);  // records through the day
const QDate kD2 = kToday.addDays(-2);  // one record, from 23:50 into the next day
const QDate kD3 = kToday.addDays(-3);  // no record
const QDate kLastMonth = QDate(kToday.year(), kToday.month(), 1).addMonths(-1).addDays(14);

std::vector<Segment> cameraRecords() {
  std::vector<Segment> records = {
      {at(kLastMonth, 12, 0), at(kLastMonth, 13, 0), 0},
      {at(kD2, 23, 50), at(kD1, 0, 20), 0},
      {at(kD1, 8, 0), at(kD1, 9, 0), 0},
      {at(kD1, 10, 0), at(kD1, 12, 0), 0},
      {at(kD1, 23, 30), at(kD1, 23, 59, 30), 0},
  };
  // Today from just after midnight until two minutes ago, at most 40 minutes.
  const qint64 todayEnd = std::min(QDateTime::currentSecsSinceEpoch() - 120, at(kToday, 0, 40));
  if (todayEnd > at(kToday, 0, 1)) records.push_back({at(kToday, 0, 0, 5), todayEnd, 0});
  return records;
}
bool todayHasRecords() { return QDateTime::currentSecsSinceEpoch() - 120 > at(kToday, 0, 1); }

// The scripted camera: its channels numbered from 0 and named "cam1-<n>", each with the records.
Strevo::Testing::Device camera(int channels = 1) {
  Strevo::Testing::Device d = VideoTest::device(kCamera, channels);
  for (Strevo::Testing::Channel& c : d.channels) c.deviceRecords = cameraRecords();
  return d;
}
ChannelInfo_t channel(int n = 0) { return VideoTest::channel(kCamera, n); }
QString channelName(int n) { return QStringLiteral("cam1-%1").arg(n); }
using VideoTest::calls;

// The library's calls so far, one a line, for failure messages.
std::string callLogText() {
  std::string all;
  for (const std::string& c : Strevo::Testing::callLog()) all += c + "\n";
  return all;
}

// "QueryRecord(wnd,cloud,device,begin,end,***,channel,purpose,queryTime,requester,...)" split.
struct LoggedQuery {
  int wnd = -1;
  QString begin;
  QString end;
  int purpose = -1;
  qint64 queryTime = 0;
};
std::vector<LoggedQuery> queries() {
  std::vector<LoggedQuery> out;
  for (const QString& c : calls("QueryRecord(")) {
    const QStringList a = c.mid(int(strlen("QueryRecord(")), c.size() - int(strlen("QueryRecord(")) - 1).split(',');
    if (a.size() < 9) continue;
    out.push_back({a[0].toInt(), a[3], a[4], a[7].toInt(), a[8].toLongLong()});
  }
  return out;
}

// The begin argument of each playback start: "StartPlaybackByFile(source,***,device,begin,end,n)"
// or "StartPlaybackByTime(source,***,device,channel,begin,end)".
std::vector<qint64> playbackStarts() {
  std::vector<qint64> out;
  for (const QString& c : calls("StartPlaybackBy"))
    out.push_back(c.section(',', c.startsWith("StartPlaybackByTime") ? 4 : 3).section(',', 0, 0).toLongLong());
  return out;
}

// The notification program for the whole run, with a log of what it was asked to show.
std::unique_ptr<WindowTest::NotifierProcess> g_notifier;

class RecordPlayback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_notifier = std::make_unique<WindowTest::NotifierProcess>(
        QDir(VideoPlayTest::ProgramFolder::folder()).filePath("notify.log"), false);
    ASSERT_TRUE(g_notifier->waitListening());
  }
  static void TearDownTestSuite() { g_notifier.reset(); }

  void SetUp() override {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != "xcb") GTEST_SKIP() << "needs the X display";
    Strevo::Testing::reset();
    Strevo::IStrevo::GetInstance()->InitApi("127.0.0.1", 18443, "", true);
    Strevo::Testing::setDevice(camera(16));
    noticesBefore = notices();
    panel = std::make_unique<QRecordVideoPlay>(QVideoPlay::kModeLiveView);
    panel->resize(kPanelWidth, kPanelHeight);
    panel->move(20, 20);
    panel->show();
    ASSERT_TRUE(waitUntil([&] { return panel->windowHandle() && panel->windowHandle()->isExposed(); }));
  }
  void TearDown() override {
    panel.reset();
    Strevo::Testing::holdEvents(false);
    Strevo::Testing::releaseEvents();
    nbtest::spin(20);
  }

  QVideoPlay* play() const { return panel->videoPlay(); }
  QTimeProgressBar* bar() const { return panel->timeBar(); }
  QVideoWnd* wnd(int i) const { return play()->videoFrame()->model()->getWnd(i); }
  CalendarWidget* calendar() const { return bar()->calendar(); }
  QRecordCalenderBar* strip() const { return calendar()->dayStrip(); }

  // Opens channel n into window n (the grid moves its selection on to the next window), waits
  // until it plays live and its default record query (today's) has ended, and selects it.
  void openLive(int n = 0) {
    const size_t before = queries().size();
    play()->selectWnd(n);
    panel->openVideo({channel(n)});
    ASSERT_TRUE(waitUntil([&] { return wnd(n)->getVideoState() == kPlaying; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return queries().size() > before && panel->queryingDays(n).empty(); }));
    play()->selectWnd(n);
    ASSERT_TRUE(waitUntil([&] { return bar()->selectedChannel() == n; }));
  }
  // The day as the user chooses it: a press on its cell in the strip (which holds the current
  // month), else the calendar's own report of a chosen day.
  void chooseDay(const QDate& d) {
    for (CDateItem* item : strip()->items()) {
      if (item->date() != d) continue;
      VideoPlayTest::click(item, QPoint(5, 5));
      return;
    }
    calendar()->calendarBarTimeChanged(d);
  }
  bool waitPlaybackFrom(qint64 begin, int timeoutMs = 10000) {
    return waitUntil(
        [&] {
          const auto starts = playbackStarts();
          return !starts.empty() && starts.back() == begin && wnd(0)->getVideoState() == kPlaying &&
                 wnd(0)->getVideoWndInfo().playMode == 1;
        },
        timeoutMs);
  }
  static int notices() { return int(g_notifier->logged("text").size()); }
  QStringList newNotices() const {
    QStringList texts;
    const QList<QJsonObject> all = g_notifier->logged("text");
    for (int i = noticesBefore; i < all.size(); ++i) texts << all[i].value("text").toString();
    return texts;
  }
  bool waitNotice(const QString& expected) {
    KXGUI::Testing::flushMessageNotify(3000);
    return waitUntil([&] { return newNotices().contains(expected); });
  }
  // Whether the row's axis shows a record at the second t (its colour, not the background).
  bool axisShowsRecordAt(int row, qint64 t) {
    KXGUI::KxTimeAxis* axis = bar()->axis(row);
    const qint64 centre = axis->GetPlayIndicatorTime();
    bar()->updatePlayIndicator(row, QDateTime::fromSecsSinceEpoch(t));
    const QImage image = VideoPlayTest::grab(axis);
    const QColor here = image.pixelColor(axis->width() / 2 + 3, axis->height() * 2 / 3);
    bar()->updatePlayIndicator(row, QDateTime::fromMSecsSinceEpoch(centre));
    return here.red() > 0x50;  // the skin's record colour is a light salmon over a dark blue
  }

  std::unique_ptr<QRecordVideoPlay> panel;
  int noticesBefore = 0;
};

}  // namespace

TEST_F(RecordPlayback, SixteenRowsUnderTheGridTheLiveWindowNamedOnItsRow) {
  EXPECT_EQ(play()->geometry(), QRect(0, 0, kPanelWidth, kPanelHeight - 160));
  EXPECT_EQ(bar()->geometry(), QRect(0, kPanelHeight - 160, kPanelWidth, 160));
  EXPECT_EQ(bar()->rowCount(), 16);
  const CVideoFrame* grid = play()->videoFrame()->model();
  for (int key : {0, 1, 2}) EXPECT_TRUE(grid->wndOption(key)) << key;
  EXPECT_EQ(grid->visibleWndCount(), 4);
  openLive();
  EXPECT_EQ(bar()->channelLabel(0)->text(), channelName(0));
  EXPECT_EQ(bar()->channelLabel(0)->toolTip(), channelName(0));
  EXPECT_EQ(bar()->currentDate(), kToday);
  EXPECT_FALSE(panel->isPositionTimerRunning()) << "live video only";
}

TEST_F(RecordPlayback, ADaysQueryRunsFrom22OfTheDayBefore) {
  openLive();
  // The live window's own query is today's.
  const LoggedQuery live = queries().front();
  EXPECT_EQ(live.begin, text(at(kD1, 22, 0)));
  EXPECT_EQ(live.end, text(at(kToday, 23, 59, 59)));
  EXPECT_EQ(live.purpose, 0);
  chooseDay(kD1);
  ASSERT_TRUE(waitUntil([&] { return queries().size() == 2; })) << callLogText();
  const LoggedQuery chosen = queries().back();
  EXPECT_EQ(chosen.wnd, 0);
  EXPECT_EQ(chosen.begin, text(at(kD2, 22, 0)));
  EXPECT_EQ(chosen.end, text(at(kD1, 23, 59, 59)));
  EXPECT_EQ(chosen.purpose, 2);
  EXPECT_EQ(chosen.queryTime, at(kD1, 0, 0));
  // The segment that began at 23:50 the day before is in the day's window and on its axis.
  ASSERT_TRUE(waitPlaybackFrom(at(kD1, 0, 0)));
  EXPECT_TRUE(axisShowsRecordAt(0, at(kD2, 23, 55)));
  EXPECT_TRUE(axisShowsRecordAt(0, at(kD1, 10, 30)));
  EXPECT_FALSE(axisShowsRecordAt(0, at(kD1, 9, 30)));
}

TEST_F(RecordPlayback, TomorrowIsQueriedAndTheDayAfterIsRefusedAtOnce) {
  openLive();
  const size_t before = queries().size();
  panel->onProgressBarCalendarBarTimeChanged(0, QDateTime(kToday.addDays(1), QTime(0, 0)));
  ASSERT_TRUE(waitUntil([&] { return queries().size() == before + 1; }));
  EXPECT_EQ(queries().back().begin, text(at(kToday, 22, 0)));
  panel->onProgressBarCalendarBarTimeChanged(0, QDateTime(kToday.addDays(2), QTime(0, 0)));
  EXPECT_TRUE(waitNotice("No Video Record"));
  EXPECT_EQ(queries().size(), before + 1) << "no query for the day after tomorrow";
  EXPECT_TRUE(waitUntil([&] { return wnd(0)->getVideoState() != kPlaying; }));
}

TEST_F(RecordPlayback, PurposeZeroOnlyShowsTheRecordsOfADayTheAxisReaches) {
  openLive();
  // A drag of the axis into the day before (an unloaded day) asks for its records.
  KXGUI::KxTimeAxis* axis = bar()->axis(0);
  bar()->updatePlayIndicator(0, QDateTime(kToday, QTime(0, 30)));
  const size_t before = queries().size();
  const QPoint from(axis->width() / 2, 10);
  VideoPlayTest::mouse(axis, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  VideoPlayTest::mouse(axis, QEvent::MouseMove, from + QPoint(400, 0), Qt::NoButton, Qt::LeftButton);
  VideoPlayTest::mouse(axis, QEvent::MouseButtonRelease, from + QPoint(400, 0), Qt::LeftButton, Qt::NoButton);
  ASSERT_TRUE(waitUntil([&] {
    for (const LoggedQuery& q : queries())
      if (q.purpose == 0 && q.queryTime == at(kD1, 0, 0)) return true;
    return false;
  }));
  const std::vector<LoggedQuery> all = queries();
  const auto dayBefore = std::find_if(all.begin() + long(before), all.end(),
                                      [](const LoggedQuery& q) { return q.queryTime == at(kD1, 0, 0); });
  ASSERT_NE(dayBefore, all.end());
  EXPECT_EQ(dayBefore->begin, text(at(kD2, 22, 0)));
  EXPECT_EQ(dayBefore->end, text(at(kD1, 23, 59, 59)));
  ASSERT_TRUE(waitUntil([&] { return panel->queryingDays(0).empty(); }));
  EXPECT_TRUE(axisShowsRecordAt(0, at(kD1, 11, 0)));
  // The seek of the drag went to a time without record: that is reported, as the user asked to
  // play; the purpose-0 answers themselves never notify.
  nbtest::spin(300);
  for (const QString& n : newNotices()) EXPECT_EQ(n, "No Video Record");
  // A purpose-0 query of a day without records changes nothing but the loading mark.
  const int noticesNow = int(newNotices().size());
  const int state = wnd(0)->getVideoState();
  panel->onProgressBarQueryRecord(0, int(at(kD3, 0, 0)), int(at(kD3, 23, 59, 59)));
  ASSERT_TRUE(waitUntil([&] { return panel->queryingDays(0).empty() && queries().back().queryTime == at(kD3, 0, 0); }));
  nbtest::spin(300);
  EXPECT_EQ(int(newNotices().size()), noticesNow);
  EXPECT_EQ(wnd(0)->getVideoState(), state);
}

TEST_F(RecordPlayback, PurposeOnePlaysFromTheSeekedTimeOnceItsDayIsIn) {
  openLive();
  KXGUI::KxTimeAxis* axis = bar()->axis(0);
  bar()->updatePlayIndicator(0, QDateTime(kD1, QTime(10, 20)));
  const QPoint from(axis->width() / 2, 10);
  QSignalSpy seeks(bar(), &QTimeProgressBar::sgnProgressBarSeekVideo);
  VideoPlayTest::mouse(axis, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  VideoPlayTest::mouse(axis, QEvent::MouseMove, from - QPoint(8, 0), Qt::NoButton, Qt::LeftButton);
  VideoPlayTest::mouse(axis, QEvent::MouseButtonRelease, from - QPoint(8, 0), Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(seeks.count(), 1);
  const qint64 target = seeks[0][1].toLongLong();
  ASSERT_GT(target, at(kD1, 10, 20));
  ASSERT_LT(target, at(kD1, 11, 0));
  // The day was not cached: a purpose-1 query of its window, then playback from the seeked time.
  ASSERT_TRUE(waitPlaybackFrom(target));
  const std::vector<LoggedQuery> all = queries();
  const auto purposeOne = std::find_if(all.begin(), all.end(), [](const LoggedQuery& q) { return q.purpose == 1; });
  ASSERT_NE(purposeOne, all.end());
  EXPECT_EQ(purposeOne->queryTime, target);
  EXPECT_EQ(purposeOne->begin, text(at(kD2, 22, 0)));
  EXPECT_TRUE(waitUntil([&] { return panel->isPositionTimerRunning(); }));
  // A seek to a cached time without record closes the window and says so.
  panel->onOnProgressBarSeekVideo(0, int(at(kD1, 9, 30)));
  EXPECT_TRUE(waitNotice("No Video Record"));
  EXPECT_TRUE(waitUntil([&] { return wnd(0)->getVideoState() != kPlaying; }));
}

TEST_F(RecordPlayback, PurposeThreeIsHandledLikeOne) {
  openLive();
  const qint64 t = at(kD1, 11, 15);
  play()->queryRecord(0, 3, text(at(kD2, 22, 0)), text(at(kD1, 23, 59, 59)), uint(t));
  EXPECT_TRUE(waitPlaybackFrom(t));
}

TEST_F(RecordPlayback, PurposeTwoPlaysTheChosenDayFromItsMidnight) {
  openLive();
  QSignalSpy selected(panel.get(), &QRecordVideoPlay::sgnWndVideoStatusNotify);
  chooseDay(kD1);
  ASSERT_TRUE(waitPlaybackFrom(at(kD1, 0, 0))) << callLogText();
  const QStringList starts = calls("StartPlaybackBy");
  EXPECT_TRUE(starts.back().contains(QString::number(at(kD1, 23, 59, 59)))) << starts.back().toStdString();
  EXPECT_EQ(strip()->currentDate(), kD1);
  EXPECT_GT(selected.count(), 0) << "the window's reports are raised again";
}

// A day whose records the window has already: chosen again, it plays, whether the play panel
// answers from its cache (a past day) or queries again (today).
TEST_F(RecordPlayback, ChoosingACachedDayPlaysIt) {
  openLive();
  chooseDay(kD1);
  ASSERT_TRUE(waitPlaybackFrom(at(kD1, 0, 0)));
  chooseDay(kD3);  // another day first: a press on the current day reports nothing
  ASSERT_TRUE(waitNotice("No Video Record"));
  ASSERT_TRUE(waitUntil([&] { return panel->queryingDays(0).empty(); }));
  const size_t queriesBefore = queries().size();
  chooseDay(kD1);
  ASSERT_TRUE(waitPlaybackFrom(at(kD1, 0, 0))) << "a cached past day";
  EXPECT_EQ(queries().size(), queriesBefore) << "answered from the cache";
  if (!todayHasRecords()) GTEST_SKIP() << "too close after midnight for records of today";
  chooseDay(kToday);  // cached by the live window's query, queried again
  // Played from the day's first record, which starts just after its midnight.
  EXPECT_TRUE(waitPlaybackFrom(at(kToday, 0, 0, 5))) << "today, queried again\n" << callLogText();
  EXPECT_EQ(queries().size(), queriesBefore + 1);
}

TEST_F(RecordPlayback, ADayWithoutRecordsSaysNoVideoRecord) {
  openLive();
  chooseDay(kD3);
  EXPECT_TRUE(waitNotice("No Video Record"));
  EXPECT_TRUE(waitUntil([&] { return wnd(0)->getVideoState() != kPlaying; }));
  EXPECT_TRUE(playbackStarts().empty());
  EXPECT_TRUE(panel->queryingDays(0).empty());
  // The axis shows the chosen day.
  EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(bar()->getPlayIndicatorTime(0)).date(), kD3);
}

TEST_F(RecordPlayback, LoadingMarksShowTheSelectedWindowsRunningQueries) {
  openLive();
  openLive(1);
  play()->selectWnd(0);
  Strevo::Testing::holdEvents(true);
  chooseDay(kD1);
  ASSERT_TRUE(waitUntil([&] { return panel->queryingDays(0) == std::set<QDate>{kD1}; }));
  auto loading = [&](const QDate& d) {
    for (const CDateItem* item : strip()->items())
      if (item->date() == d) return item->isLoading();
    return false;
  };
  if (kD1.month() == kToday.month()) {
    EXPECT_TRUE(loading(kD1));
  }
  // Another window's selection shows its own (none), and back again.
  play()->selectWnd(1);
  EXPECT_TRUE(waitUntil([&] { return bar()->selectedChannel() == 1; }));
  EXPECT_FALSE(loading(kD1));
  play()->selectWnd(0);
  EXPECT_TRUE(waitUntil([&] { return bar()->selectedChannel() == 0; }));
  if (kD1.month() == kToday.month()) {
    EXPECT_TRUE(loading(kD1));
  }
  // The answer ends the query and its mark.
  Strevo::Testing::releaseEvents();
  EXPECT_TRUE(waitUntil([&] { return panel->queryingDays(0).empty(); }));
  EXPECT_FALSE(loading(kD1));
}

// A query that never ends (no answer, or the library refused it) does not keep its day loading.
TEST_F(RecordPlayback, ADayQueryThatNeverEndsLosesItsMarkAfterTheTimeOut) {
  openLive();
  panel->setDayQueryTimeout(500);
  Strevo::Testing::holdEvents(true);
  chooseDay(kD1);
  ASSERT_TRUE(waitUntil([&] { return panel->queryingDays(0) == std::set<QDate>{kD1}; }));
  nbtest::spin(200);
  EXPECT_FALSE(panel->queryingDays(0).empty()) << "not before the time-out";
  EXPECT_TRUE(waitUntil([&] { return panel->queryingDays(0).empty(); }, 3000));
  Strevo::Testing::releaseEvents();

  Strevo::Testing::failNext("QueryRecord", {Strevo::STREVO_ERR_DEVICE});
  chooseDay(kD3);
  ASSERT_TRUE(waitUntil([&] { return panel->queryingDays(0) == std::set<QDate>{kD3}; }));
  EXPECT_TRUE(waitUntil([&] { return panel->queryingDays(0).empty(); }, 3000));
}

TEST_F(RecordPlayback, AFailedAnswerEndsItsDaysQuery) {
  openLive();
  Strevo::Testing::setDeviceOnline(kCamera, false);
  chooseDay(kD1);
  EXPECT_TRUE(waitUntil([&] { return !queries().empty() && queries().back().purpose == 2 && panel->queryingDays(0).empty(); }));
  EXPECT_TRUE(waitNotice("No Video Record"));
}

TEST_F(RecordPlayback, SixteenChannelRowsScrollWithTheSelectedWindow) {
  QList<ChannelInfo_t> all;
  for (int n = 0; n < 16; ++n) all << channel(n);
  panel->openVideo(all);
  ASSERT_TRUE(waitUntil([&] { return bar()->channelCount() == 16; }));
  EXPECT_EQ(bar()->scrollBar()->maximum(), 12);
  ASSERT_TRUE(waitUntil(
      [&] {
        for (int n = 0; n < 16; ++n)
          if (bar()->channelLabel(n)->text() != channelName(n)) return false;
        return true;
      },
      20000));
  QSignalSpy selections(panel.get(), &QRecordVideoPlay::sgnWndSelectedNotify);
  struct Step {
    int select;
    int firstVisible;
  };
  for (const Step& step : {Step{0, 0}, Step{10, 7}, Step{2, 2}, Step{4, 2}}) {
    play()->selectWnd(step.select);
    ASSERT_TRUE(waitUntil([&] { return bar()->selectedChannel() == step.select; })) << step.select;
    EXPECT_EQ(bar()->firstVisibleRow(), step.firstVisible) << step.select;
    EXPECT_TRUE(bar()->axis(step.select)->isVisible());
    EXPECT_FALSE(bar()->axis(step.firstVisible + 4)->isVisible());
    EXPECT_EQ(selections.back()[0].toInt(), step.select) << "raised again with the window";
  }
  bar()->scrollBar()->setValue(12);
  EXPECT_TRUE(bar()->axis(15)->isVisible());
  EXPECT_FALSE(bar()->axis(2)->isVisible());
}

TEST_F(RecordPlayback, ThePlayIndicatorFollowsThePositionEverySecond) {
  openLive();
  const qint64 liveFrom = QDateTime::currentSecsSinceEpoch();
  openLive(1);  // live beside: its indicator is set to now when it plays; it has no frame time
  const qint64 liveTo = QDateTime::currentSecsSinceEpoch();
  play()->selectWnd(0);
  chooseDay(kD1);
  ASSERT_TRUE(waitPlaybackFrom(at(kD1, 0, 0)));
  ASSERT_TRUE(waitUntil([&] { return panel->isPositionTimerRunning(); }));
  std::vector<qint64> seen;
  for (int tick = 0; tick < 3; ++tick) {
    const qint64 before = bar()->getPlayIndicatorTime(0);
    ASSERT_TRUE(waitUntil([&] { return bar()->getPlayIndicatorTime(0) != before; }, 2500)) << tick;
    seen.push_back(bar()->getPlayIndicatorTime(0) / 1000);
    const QList<qint64> frames = play()->getFrameTimes();
    EXPECT_LE(std::abs(frames[0] - seen.back()), 1) << "the indicator shows the frame time";
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(seen.back()).date(), kD1);
    EXPECT_EQ(bar()->currentDate(), kD1) << "the calendar follows the selected window";
  }
  EXPECT_GT(seen.back(), seen.front());
  const qint64 live = bar()->getPlayIndicatorTime(1) / 1000;
  EXPECT_GE(live, liveFrom) << "the live window's indicator stands where it began playing";
  EXPECT_LE(live, liveTo);
  // A window without video (frame time 0) keeps its indicator where it is.
  const qint64 idle = bar()->getPlayIndicatorTime(5);
  nbtest::spin(1200);
  EXPECT_EQ(bar()->getPlayIndicatorTime(5), idle);
}

TEST_F(RecordPlayback, TheCalendarMarksTheDaysWithRecordsMonthByMonth) {
  openLive();
  KXGUI::KxDateTimeCalendar* button = calendar()->popupCalendar();
  button->click();
  auto* view = button->findChild<KXGUI::KxMonthView*>("KxCalendarStartView");
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(waitUntil([&] { return view->isVisible(); }));
  std::set<QDate> withRecords;
  for (const Segment& s : cameraRecords()) {
    for (QDate d = QDateTime::fromSecsSinceEpoch(s.begin).date(); d <= QDateTime::fromSecsSinceEpoch(s.end - 1).date();
         d = d.addDays(1))
      withRecords.insert(d);
  }
  auto expectMonth = [&](int year, int month) {
    const QDate first(year, month, 1);
    ASSERT_TRUE(waitUntil([&] {
      for (const QDate& d : withRecords)
        if (d.year() == year && d.month() == month && !VideoPlayTest::markedInMonthView(view, d)) return false;
      return true;
    })) << year << "-" << month;
    for (int i = 0; i < first.daysInMonth(); ++i) {
      const QDate d = first.addDays(i);
      EXPECT_EQ(VideoPlayTest::markedInMonthView(view, d), withRecords.count(d) == 1) << d.toString().toStdString();
    }
  };
  expectMonth(kToday.year(), kToday.month());
  VideoPlayTest::click(view, view->previousMonthRect().center());
  expectMonth(kLastMonth.year(), kLastMonth.month());
  const QStringList bitmaps = calls("QueryRecordBitmap(");
  ASSERT_EQ(bitmaps.size(), 2);
  EXPECT_TRUE(bitmaps[1].endsWith(QStringLiteral(",%1,%2)").arg(kLastMonth.year()).arg(kLastMonth.month())));
  view->window()->hide();
}

TEST_F(RecordPlayback, ThePagesOperationsReachTheirWindows) {
  openLive();
  QSignalSpy resets(play(), &QVideoPlay::sgnWndResetNotify);
  panel->onDeviceStatusChanged(channel(0), "online");
  nbtest::spin(200);
  EXPECT_EQ(wnd(0)->getVideoState(), kPlaying);
  panel->onDeviceStatusChanged(channel(0), "offline");
  EXPECT_TRUE(waitUntil([&] { return wnd(0)->getVideoState() != kPlaying; }));
  EXPECT_TRUE(wnd(0)->getVideoWndInfo().channelInfo.valid) << "closed, the channel kept";
  panel->onDeviceStatusChanged(channel(0), "delete");
  EXPECT_TRUE(waitUntil([&] { return !wnd(0)->getVideoWndInfo().channelInfo.valid; }));
  EXPECT_GE(resets.count(), 1);
  panel->applyPrivacyModeChange(nullptr);  // nothing to apply
  DevicePrivacyModeChange_t change;
  change.deviceID = kCamera;
  change.channelID = -1;
  change.status = "off";
  panel->applyPrivacyModeChange(&change);
}

// A segment whose time text is not a time is left out; the others still show. (Read as seconds, an
// unreadable begin would become -1: a record from 1970 up to the segment's end.)
TEST_F(RecordPlayback, ASegmentWithAnUnreadableTimeIsLeftOut) {
  openLive();
  RecordQueryResult_t day;
  day.wndIndex = 0;
  day.queryTime = int(at(kD3, 0, 0));
  day.result = 3;
  day.answerNo = 1;
  day.lastAnswer = true;
  RecordInfo_t badBegin;
  badBegin.beginTime = QStringLiteral("2O24-O5-1O 25:00:00");
  badBegin.endTime = text(at(kD3, 2, 0));
  RecordInfo_t badEnd;
  badEnd.beginTime = text(at(kD3, 4, 0));
  badEnd.endTime = QStringLiteral("tomorrow");
  RecordInfo_t good;
  good.beginTime = text(at(kD3, 20, 0));
  good.endTime = text(at(kD3, 21, 0));
  day.records = {badBegin, badEnd, good};
  wnd(0)->addDayRecords(kD3.toString("yyyy-MM-dd"), day);
  panel->onEndQueryRecordNotify(day);
  EXPECT_TRUE(axisShowsRecordAt(0, at(kD3, 20, 30)));
  EXPECT_FALSE(axisShowsRecordAt(0, at(kD3, 1, 0)));
  EXPECT_FALSE(axisShowsRecordAt(0, at(kD3, 5, 0)));
  EXPECT_FALSE(axisShowsRecordAt(0, at(kD3, 22, 0)));
}

// A query answered in parts whose last part is empty found records all the same: its day's mark
// goes, and a purpose-1 query plays from its time. (Read as "nothing found", it would close the
// window and say "No Video Record".)
TEST_F(RecordPlayback, AnEmptyLastPartAfterEarlierPartsCountsAsFound) {
  openLive();
  const qint64 t = at(kD1, 10, 30);
  panel->onStartQueryRecordNotify(0, QRecordVideoPlay::kPlayFromTime, text(at(kD2, 22, 0)));
  panel->onStartQueryRecordNotify(0, QRecordVideoPlay::kPlayFromTime, text(t));
  ASSERT_EQ(panel->queryingDays(0), (std::set<QDate>{kD2, kD1}));
  RecordQueryResult_t first;
  first.wndIndex = 0;
  first.queryTime = int(t);
  first.purpose = QRecordVideoPlay::kPlayFromTime;
  first.result = 1;
  first.answerNo = 1;
  first.lastAnswer = false;
  RecordInfo_t r;
  r.beginTime = text(at(kD1, 10, 0));
  r.endTime = text(at(kD1, 12, 0));
  first.records = {r};
  first.newRecords = true;
  wnd(0)->addDayRecords(kD1.toString("yyyy-MM-dd"), first);
  panel->onEndQueryRecordNotify(first);
  EXPECT_EQ(panel->queryingDays(0), (std::set<QDate>{kD2, kD1})) << "not before the last part";
  RecordQueryResult_t last = first;
  last.result = 0;
  last.answerNo = 2;
  last.lastAnswer = true;
  last.records.clear();
  last.newRecords = false;
  wnd(0)->addDayRecords(kD1.toString("yyyy-MM-dd"), last);
  panel->onEndQueryRecordNotify(last);
  EXPECT_EQ(panel->queryingDays(0), std::set<QDate>{kD2}) << "only the query's own day";
  EXPECT_TRUE(waitPlaybackFrom(t)) << callLogText();
  nbtest::spin(300);
  EXPECT_TRUE(newNotices().isEmpty()) << newNotices().join(", ").toStdString();
}

// A window whose indicator reads 1970 (it never showed a time) puts today on the calendar when it
// is selected; any other window puts its indicator's day there.
TEST_F(RecordPlayback, SelectingAWindowPutsItsDayOnTheCalendarOrTodayForNone) {
  openLive();
  bar()->setTimeRange(2, QDateTime(kD3, QTime(0, 0)), QDateTime(kD3, QTime(23, 59, 59)));
  bar()->updatePlayIndicator(2, QDateTime(kD3, QTime(9, 0)));
  play()->selectWnd(2);
  ASSERT_TRUE(waitUntil([&] { return bar()->selectedChannel() == 2; }));
  EXPECT_EQ(bar()->currentDate(), kD3);
  const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0));
  bar()->setTimeRange(3, epoch, epoch.addDays(1));
  bar()->updatePlayIndicator(3, epoch.addSecs(12 * 3600));
  ASSERT_EQ(QDateTime::fromMSecsSinceEpoch(bar()->getPlayIndicatorTime(3)).date(), epoch.date());
  play()->selectWnd(3);
  ASSERT_TRUE(waitUntil([&] { return bar()->selectedChannel() == 3; }));
  EXPECT_EQ(bar()->currentDate(), kToday);
}

// A picture of the whole screen (ImageMagick's import reads what the X server shows), kept as a
// test artefact; empty when it could not be taken.
static QString shoot(const QString& name) {
  const QString dir = qEnvironmentVariable("NB_ARTEFACT_DIR", QDir::tempPath());
  QDir().mkpath(dir);
  const QString png = QDir(dir).filePath(name);
  QProcess shot;
  shot.start(QStandardPaths::findExecutable("import"), {"-window", "root", png});
  if (!shot.waitForFinished(15000) || shot.exitCode() != 0) return QString();
  printf("screenshot: %s\n", qPrintable(png));
  return png;
}

// What a person sees: a record of the day before playing in the first window, its segments on the
// first row, the month calendar open with the days that have records marked.
TEST_F(RecordPlayback, ScreenshotOfARecordPlaying) {
  if (QStandardPaths::findExecutable("import").isEmpty()) GTEST_SKIP() << "no ImageMagick import";
  openLive();
  openLive(1);
  play()->selectWnd(0);
  chooseDay(kD1);
  ASSERT_TRUE(waitPlaybackFrom(at(kD1, 0, 0)));
  panel->onOnProgressBarSeekVideo(0, int(at(kD1, 10, 30)));
  ASSERT_TRUE(waitPlaybackFrom(at(kD1, 10, 30)));
  nbtest::spin(2500);  // a few position ticks
  ASSERT_FALSE(shoot("record-playback-bar.png").isEmpty());  // the rows' names uncovered
  KXGUI::KxDateTimeCalendar* button = calendar()->popupCalendar();
  button->click();
  auto* view = button->findChild<KXGUI::KxMonthView*>("KxCalendarStartView");
  ASSERT_TRUE(waitUntil([&] { return view->isVisible() && VideoPlayTest::markedInMonthView(view, kD1.month() == kToday.month() ? kD1 : kToday); }));
  nbtest::spin(500);
  const QString png = shoot("record-playback-panel.png");
  ASSERT_FALSE(png.isEmpty());
  const QImage image(png);
  ASSERT_FALSE(image.isNull());
  // The first row's axis shows a record under its indicator (10:30 lies in 10:00-12:00).
  KXGUI::KxTimeAxis* axis = bar()->axis(0);
  const QColor under = image.pixelColor(axis->mapToGlobal(QPoint(axis->width() / 2 + 4, axis->height() * 2 / 3)));
  EXPECT_GT(under.red(), 0x50) << qPrintable(under.name());
  view->window()->hide();
}

int main(int argc, char** argv) {
  PlayPanelTest::prepareProgram();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
