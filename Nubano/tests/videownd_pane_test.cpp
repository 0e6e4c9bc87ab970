// The video grid and its panes on the simulated media library, under an X display: layouts and
// auto split, the opening rules, player events on the GUI thread, the definition fall-back, record
// queries, stepping, talk conflicts and the library's objects at the end.
#include <QDateTime>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "CommonUI/VideoWnd/QPrivacyModeWndMask.h"
#include "CommonUI/VideoWnd/QVideoSurface.h"
#include "CommonUI/VideoWnd/QVideoWndStatusMask.h"
#include "QVideoMonitor.h"
#include "ovk/DPrintLog.h"
#include "window_fake_manager.h"
#include "videownd_support.h"

using namespace VideoTest;

namespace {

// Registered at namespace scope, so the call runs before main and therefore before RUN_ALL_TESTS,
// which sets the environments up. GoogleTest takes ownership of the object; the variable exists
// only to make the call happen and must not be deleted.
const auto* const g_folder = ::testing::AddGlobalTestEnvironment(new ProgramFolder);

// A grid of 16 windows showing `split`, as the play panel makes it.
std::unique_ptr<QVideoFrame> makeGrid(int split = 4, int frameId = 1, int windows = 16) {
  // The order matters: the windows exist before a split is asked for, because the layout applied
  // depends on how many there are (16 asked of 4 windows ends at layout index 1). The size is
  // fixed since the pane rectangles checked below are derived from it.
  auto frame = std::make_unique<QVideoFrame>(frameId);
  frame->resize(803, 604);
  frame->createWnds(windows);
  frame->setSplitCount(split);
  frame->show();
  return frame;
}

// Registers each device in the simulated library before its channel is handed out, so the list can
// be opened at once. Numbering restarts at 0 on each call: a second call with the same prefix
// names the same devices again, DEV0 first.
QList<ChannelInfo_t> scriptChannels(int n, const char* prefix = "DEV") {
  QList<ChannelInfo_t> list;
  for (int i = 0; i < n; ++i) {
    const std::string id = std::string(prefix) + std::to_string(i);
    Strevo::Testing::setDevice(device(id));
    list << channel(id);
  }
  return list;
}

QString today() { return QDate::currentDate().toString("yyyy-MM-dd"); }

// Reads the text as local time, as the day strings here are, and returns whole seconds. It stays
// 64-bit; callers that need the grid's int or unsigned seconds convert it themselves.
qint64 at(const QString& text) {
  return QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss").toSecsSinceEpoch();
}

// A listener that counts what reaches it.
class CountingListener : public IVideoWndListener {
 public:
  // Counts each call and, separately, those arriving on another thread than the application's. The
  // test reads the counters from the GUI thread, so an offThread of 0 also tells that the plain
  // ints were written there.
  void onVideoStatusNotify(VideoStatus_t) override {
    ++statuses;
    if (QThread::currentThread() != qApp->thread()) ++offThread;
  }
  void onVideoTalkStatusNotify(VideoTalkStatus_t) override { ++talks; }
  void drawOsd(HDC, HWND) override {}
  void onDeviceSignalNotify(int) override {}
  int statuses = 0;
  int talks = 0;
  int offThread = 0;
};

class VideoGrid : public LibraryTest {};

}  // namespace

// --- layouts ---

TEST_F(VideoGrid, FiveChannelsFromWindowTwoChooseTheEightWindowLayoutAndFillWindowsTwoToSix) {
  // Five channels from window 2 need windows 2 to 6, so seven windows at least; the grid goes from
  // four to the layout with eight. Window 7 stays empty and takes the selection, being the one
  // after the last filled.
  auto frame = makeGrid(4);
  // Attached after makeGrid, whose own setSplitCount must not be taken for the automatic split.
  // The first entry being 3 then shows that the grid went there directly, with no other layout
  // announced before it.
  QSignalSpy split(frame.get(), &QVideoFrame::sgnSplitWnd);
  frame->selectWnd(2);
  frame->openVideo(scriptChannels(5));
  EXPECT_EQ(frame->model()->layoutIndex(), 3);
  EXPECT_EQ(frame->model()->layoutWndCount(), 8);
  ASSERT_FALSE(split.isEmpty());
  EXPECT_EQ(split.first().first().toInt(), 3);
  for (int k = 0; k < 8; ++k) {
    const ChannelInfo_t c = frame->getVideoWndInfo(k).channelInfo;
    if (k >= 2 && k <= 6) {
      // Window k holds the channel k - 2, so DEV0 sits in window 2 and DEV4 in window 6: the order
      // of the list is kept.
      EXPECT_EQ(c.deviceId, QString("DEV%1").arg(k - 2)) << k;
      EXPECT_TRUE(waitPlaying(frame->model()->getWnd(k))) << k;
    } else {
      EXPECT_FALSE(c.valid) << k;
    }
  }
  EXPECT_EQ(frame->selectedWndIndex(), 7);
  EXPECT_EQ(calls("StartRealPlay").size(), 5);
}

TEST_F(VideoGrid, ChannelsBeyondTheFreeWindowsAreDropped) {
  // All 16 windows are shown already, so no larger layout can help. From window 10 there are 16 -
  // 10 = 6 places: DEV0 to DEV5 go into windows 10 to 15 and the other 14 channels are never
  // started. Window 9, before the selection, stays untouched.
  auto frame = makeGrid(16);
  frame->selectWnd(10);
  frame->openVideo(scriptChannels(20));
  EXPECT_EQ(frame->model()->layoutIndex(), 6);
  EXPECT_EQ(calls("StartRealPlay").size(), 6);
  EXPECT_EQ(frame->getVideoWndInfo(15).channelInfo.deviceId, "DEV5");
  EXPECT_FALSE(frame->getVideoWndInfo(9).channelInfo.valid);
  // The last window keeps the selection: there is no window after it.
  EXPECT_EQ(frame->selectedWndIndex(), 15);
}

TEST_F(VideoGrid, PanesFillTheirCellsAndADoubleClickShowsOneAlone) {
  auto frame = makeGrid(4);
  EXPECT_EQ(frame->contentRect(), QRectF(1, 1, 801, 601));
  CVideoFrame* m = frame->model();
  // The numbers agree with cells of 801 / 2 = 400.5 by 601 / 2 = 300.5, each pane one pixel inside
  // its cell: the second column starts at 1 + 400.5 + 1 = 402.5, cut to 402, and a pane is 400.5 -
  // 2 = 398.5, cut to 398, wide. Shown alone, the pane gets 801 - 2 = 799.
  EXPECT_EQ(m->getWnd(0)->geometry(), QRect(2, 2, 398, 298));
  EXPECT_EQ(m->getWnd(1)->geometry(), QRect(402, 2, 398, 298));
  EXPECT_EQ(m->getWnd(3)->geometry(), QRect(402, 302, 398, 298));
  EXPECT_TRUE(m->getWnd(4)->isHidden());
  QVideoWnd* w = m->getWnd(3);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers the event before it returns, so the selection can be checked on the next
  // line without running the event loop.
  QApplication::sendEvent(w, &press);
  EXPECT_EQ(frame->selectedWndIndex(), 3);
  QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &twice);
  EXPECT_EQ(m->visibleWndCount(), 1);
  EXPECT_EQ(w->geometry(), QRect(2, 2, 799, 599));
  EXPECT_TRUE(m->getWnd(0)->isHidden());
  // Opening several channels leaves the single view.
  frame->selectWnd(0);
  EXPECT_EQ(frame->selectedWndIndex(), 0);
  frame->openVideo(scriptChannels(2));
  EXPECT_EQ(m->visibleWndCount(), 4);
  // Two double clicks cancel out: the first shows this pane alone, the second brings the four
  // back. Checking only the end state is enough because the single view was checked above.
  QApplication::sendEvent(w, &twice);
  QApplication::sendEvent(w, &twice);
  EXPECT_EQ(m->visibleWndCount(), 4);
  // A right-button double click does nothing.
  QMouseEvent right(QEvent::MouseButtonDblClick, QPointF(10, 10), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(w, &right);
  EXPECT_EQ(m->visibleWndCount(), 4);
}

TEST_F(VideoGrid, AGridOfFourWindowsNeverAppliesALargerLayout) {
  // Asks for 16 windows where only 4 were created. The layout stays at index 1, both when it is
  // asked for directly and when nine channels are opened; four channels start and five are
  // dropped.
  auto frame = makeGrid(16, 1, 4);
  EXPECT_EQ(frame->model()->layoutIndex(), 1);
  frame->openVideo(scriptChannels(9));
  EXPECT_EQ(frame->model()->layoutIndex(), 1);
  EXPECT_EQ(calls("StartRealPlay").size(), 4);
}

// --- the opening rules ---

TEST_F(VideoGrid, AnOfflineChannelIsOnlyStoredAndItsRecordsAreQueried) {
  auto frame = makeGrid(4);
  // Set before openVideo, since it is the opening of an offline channel that triggers the query.
  frame->setWndOption(CVideoFrame::kOptionQueryOffline, true);
  QSignalSpy started(frame.get(), &QVideoFrame::sgnStartQueryRecordNotify);
  ChannelInfo_t offline = scriptChannels(1).first();
  offline.isOnline = 0;
  QVideoWnd* w = frame->model()->getWnd(0);
  // Taken before the open so that the later comparison shows that storing an offline channel
  // neither repaints the surface nor starts its loading display.
  const int paints = w->surface()->paintCount();
  frame->openVideo({offline});
  EXPECT_TRUE(calls("StartRealPlay").isEmpty());
  EXPECT_EQ(frame->getVideoWndInfo(0).channelInfo.deviceId, "DEV0");
  EXPECT_EQ(w->getVideoState(), 0);
  EXPECT_FALSE(w->surface()->isLoading());
  EXPECT_EQ(w->surface()->paintCount(), paints);
  ASSERT_EQ(started.size(), 1);
  // The third argument of the signal is the begin of the queried range: the query covers the
  // current day from midnight, although the caller named no day.
  EXPECT_EQ(started.first().at(2).toString(), today() + " 00:00:00");
  EXPECT_EQ(calls("QueryRecord").size(), 1);
  // Without the option nothing is queried.
  QVideoWnd* second = frame->model()->getWnd(1);
  EXPECT_EQ(second->startRealPlay(offline, QString()), QVideoWnd::kOpenOfflineStored);
}

TEST_F(VideoGrid, ASleepingLowPowerDeviceShowsTheWakingMaskAndPlays) {
  Strevo::Testing::Device d = device("LOWPOWER");
  d.lowPower = true;
  d.asleep = true;
  // The delay leaves a stretch in which the device is still waking. The checks up to the first
  // wait run without an event loop in between, so they see the pane as openVideo left it: mask up,
  // state 3, and the player already started once.
  d.wakeMs = 300;
  Strevo::Testing::setDevice(d);
  auto frame = makeGrid(4);
  ChannelInfo_t c = channel("LOWPOWER");
  // This ability is what brings the mask: the channel opened at the end of the test lacks it, and
  // the pane then has no mask at all.
  c.devAbility = "WORKMV1";
  c.parentIsOnline = 4;
  QVideoWnd* w = frame->model()->getWnd(0);
  frame->openVideo({c});
  ASSERT_NE(w->statusMask(), nullptr);
  EXPECT_EQ(w->statusMask()->statusMode(), QVideoWndStatusMask::kWaking);
  EXPECT_EQ(w->getVideoWndInfo().channelInfo.lowPowerState, 3);
  EXPECT_TRUE(w->getVideoWndInfo().channelInfo.lowPowerFlag);
  ASSERT_EQ(calls("StartRealPlay").size(), 1);
  ASSERT_TRUE(waitPlaying(w));
  // Once the device is awake the mask is kept and only changes its mode, while lowPowerState goes
  // from 3 to 0. A null mask is therefore not the sign of a finished wake-up.
  ASSERT_TRUE(nbtest::waitUntil([w] { return w->statusMask()->statusMode() == QVideoWndStatusMask::kSignalOnly; }));
  EXPECT_EQ(w->getVideoWndInfo().channelInfo.lowPowerState, 0);
  // A channel without the ability takes the mask away.
  Strevo::Testing::setDevice(device("PLAIN"));
  // openVideo fills from the selected window, and the earlier open may have moved the selection.
  // Choosing window 0 again makes the new channel replace the one that is playing there.
  frame->selectWnd(0);
  frame->openVideo({channel("PLAIN")});
  EXPECT_EQ(w->statusMask(), nullptr);
}

// --- player events ---

TEST_F(VideoGrid, PlayerEventsAreHandledOnTheGuiThread) {
  // Declared before the grid, so it is destroyed after it; a signal emitted while the grid is torn
  // down would still find the vector alive.
  std::vector<QThread*> threads;
  auto frame = makeGrid(4);
  // Connected without a context object, so the lambda runs directly on whichever thread emits the
  // signal. With a receiver in the GUI thread Qt would queue the call there and the check would
  // hold whatever thread emitted it.
  QObject::connect(frame.get(), &QVideoFrame::sgnWndVideoStatusNotify,
                   [&threads](int, int, VideoWndInfo_t) { threads.push_back(QThread::currentThread()); });
  frame->openVideo(scriptChannels(4));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(waitPlaying(frame->model()->getWnd(i)));
  ASSERT_TRUE(nbtest::waitUntil([&] { return threads.size() >= 4; }));
  for (QThread* t : threads) EXPECT_EQ(t, qApp->thread());
  // The controller itself calls its listener on the GUI thread.
  CountingListener listener;
  CVideoWnd controller(&listener, 0);
  QWidget surface;
  surface.resize(320, 180);
  surface.show();
  // The player draws into a native window, so the widget is shown and its handle passed on before
  // the channel is opened.
  controller.setSurfaceHandle(HWND(surface.winId()));
  ASSERT_EQ(controller.openRealVideo(channel("DEV0")), 0);
  ASSERT_TRUE(nbtest::waitUntil([&] { return listener.statuses >= 3; }));  // opening, size, playing
  EXPECT_EQ(listener.offThread, 0);
  // The surface is declared after the controller and so is destroyed before it. Stopping here ends
  // the playback while the window it draws into still exists.
  controller.stopVideo();
}

TEST_F(VideoGrid, NothingReachesAPaneAfterItIsDeleted) {
  auto frame = makeGrid(4);
  frame->openVideo(scriptChannels(4));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(waitPlaying(frame->model()->getWnd(i)));
  // Events the library holds, and events already handed to the GUI thread, for a grid that goes.
  Strevo::Testing::holdEvents(true);
  // Reports made by hand for panes about to go, next to those the library is holding. Nothing runs
  // the event loop between here and the reset of the grid.
  for (int i = 0; i < 4; ++i) frame->model()->getWnd(i)->controller()->NotifyVideoState(0, 4, "late", 0, 0, 0);
  frame->closeAllWnds();
  frame.reset();
  // Let go only after the grid is destroyed, so the held events come out when no pane is left to
  // take them. The spin that follows gives queued calls their chance to run, and the object counts
  // then show that no player or observer was left behind.
  Strevo::Testing::holdEvents(false);
  Strevo::Testing::releaseEvents();
  nbtest::spin(200);
  EXPECT_EQ(Strevo::Testing::liveObjects().players, 0);
  EXPECT_EQ(Strevo::Testing::liveObjects().mediaObservers, 0);

  // A controller deleted with events queued for it: its listener hears nothing.
  CountingListener listener;
  // Allocated with new so that the test picks the moment of deletion, while the listener lives on
  // and can still be asked what it heard.
  auto* controller = new CVideoWnd(&listener, 0);
  std::thread library([controller] {
    for (int i = 0; i < 50; ++i) controller->NotifyVideoState(0, 3, "", 0, 0, 0);
  });
  // After the join all 50 calls have returned, so what remains is only what they queued for the
  // GUI thread. As no event loop has run yet, the deletion meets them all still pending; a single
  // one delivered later would raise the count above 0.
  library.join();
  delete controller;
  nbtest::spin(100);
  EXPECT_EQ(listener.statuses, 0);
}

TEST_F(VideoGrid, EventsOfAReplacedPlayerNeverActOnItsSuccessor) {
  auto frame = makeGrid(4);
  frame->openVideo(scriptChannels(2));
  QVideoWnd* w = frame->model()->getWnd(0);
  ASSERT_TRUE(waitPlaying(w));
  // A stop report of the first player, from a library thread, still on its way to the GUI thread
  // when the pane opens the next channel.
  std::thread late([w] { w->controller()->NotifyVideoState(0, 4, "open timeout", 0, 0, 0); });
  // Joining does not run the event loop, so the report is still queued when the next line replaces
  // the player. It is then handled during waitPlaying, where it must be recognised as belonging to
  // the earlier player and ignored.
  late.join();
  frame->model()->openChannelInWnd(w, channel("DEV1"), true);
  ASSERT_TRUE(waitPlaying(w));
  nbtest::spin(300);
  EXPECT_EQ(w->getVideoState(), kPlaying);
  EXPECT_TRUE(w->surface()->text().isEmpty());
  // The same report for the player it belongs to does stop it.
  std::thread current([w] { w->controller()->NotifyVideoState(0, 4, "open timeout", 0, 0, 0); });
  current.join();
  ASSERT_TRUE(nbtest::waitUntil([w] { return w->getVideoState() == 0; }));
  EXPECT_EQ(w->surface()->text(), "Request timeout!");
}

TEST_F(VideoGrid, DefinitionFallsBackOnceThenShowsRequestTimeout) {
  Strevo::Testing::Device d = device("SUBONLY");
  // Only definition 1 fails on this device. The pane first opens with 1, then once more with 0,
  // which plays; the record keeps 0 as the definition in use and no error text is left on the
  // surface.
  d.channels[0].failDefinition1 = true;
  Strevo::Testing::setDevice(d);
  auto frame = makeGrid(4);
  QVideoWnd* w = frame->model()->getWnd(0);
  frame->openVideo({channel("SUBONLY")});
  ASSERT_TRUE(waitPlaying(w));
  const QStringList opens = calls("StartRealPlay");
  ASSERT_EQ(opens.size(), 2);
  EXPECT_TRUE(opens[0].contains(",1,")) << opens[0].toStdString();
  EXPECT_TRUE(opens[1].contains(",0,")) << opens[1].toStdString();
  EXPECT_EQ(w->getVideoWndInfo().channelInfo.definitionMode, 0);
  EXPECT_TRUE(w->surface()->text().isEmpty());

  Strevo::Testing::clearCallLog();
  Strevo::Testing::setDevice(device("GONE"));
  // The library has the device offline while the channel handed to the grid still lets the open go
  // ahead. Both tries fail, 1 and then 0, so the log shows exactly two starts and the text appears
  // only after the second.
  Strevo::Testing::setDeviceOnline("GONE", false);
  frame->selectWnd(1);
  QVideoWnd* second = frame->model()->getWnd(1);
  frame->openVideo({channel("GONE")});
  ASSERT_TRUE(nbtest::waitUntil([second] { return !second->surface()->text().isEmpty(); }, 15000));
  EXPECT_EQ(second->surface()->text(), "Request timeout!");
  EXPECT_EQ(calls("StartRealPlay").size(), 2);
}

TEST_F(VideoGrid, ADefinitionChangeReopensTheChannelWithoutFallingBack) {
  auto frame = makeGrid(4);
  frame->openVideo(scriptChannels(1));
  QVideoWnd* w = frame->model()->getWnd(0);
  ASSERT_TRUE(waitPlaying(w));
  // changeDefinition takes no window: it acts on the selected one.
  frame->selectWnd(0);
  Strevo::Testing::clearCallLog();
  EXPECT_EQ(frame->changeDefinition(1), 0);  // the same: nothing happens
  EXPECT_TRUE(calls("StartRealPlay").isEmpty());
  EXPECT_EQ(frame->changeDefinition(0), 0);
  ASSERT_EQ(calls("StartRealPlay").size(), 1);
  // One start, and with definition 0: the playing channel is reopened, not opened at the old
  // definition first.
  EXPECT_TRUE(calls("StartRealPlay").first().endsWith(",0,0)"));
  // No event loop has run since changeDefinition returned, so the flag is seen as that call left
  // it. A pending open here would let a failure lead to another try.
  EXPECT_FALSE(w->isOpenPending());
  EXPECT_EQ(w->getVideoWndInfo().channelInfo.definitionMode, 0);
  EXPECT_TRUE(w->getVideoWndInfo().channelInfo.valid);  // not reset
  ASSERT_TRUE(nbtest::waitUntil([w] { return w->getVideoState() == kPlaying; }));
}

// --- record queries ---

namespace {

Strevo::Testing::Segment span(const QString& begin, const QString& end) {
  Strevo::Testing::Segment s;
  s.begin = at(begin);
  s.end = at(end);
  return s;
}

// Same format as today(), which is also the form of the keys in the grid's record cache. Year
// first, the text sorts in date order, which the comparisons of key lists below rely on.
QString dayOffset(int days) { return QDate::currentDate().addDays(days).toString("yyyy-MM-dd"); }

// Asks for one whole day, to its last second. The last argument is that day's midnight in seconds;
// it decides under which day the answer is kept, independently of where the range begins.
void queryDay(QVideoFrame& frame, int window, const QString& day) {
  frame.startQueryRecord(window, 0, day + " 00:00:00", day + " 23:59:59", int(at(day + " 00:00:00")));
}

}  // namespace

TEST_F(VideoGrid, RecordAnswersReachOnlyTheAskingGridAndOnlyTheirDay) {
  Strevo::Testing::Device d = device("REC");
  // Three cases for a query about today that starts at 22:00 the evening before: a segment that
  // ends before midnight (dropped), one from 23:30 to 00:30 that crosses it (kept with its real
  // begin), and one wholly inside the day (kept).
  d.channels[0].deviceRecords = {span(dayOffset(-1) + " 22:00:00", dayOffset(-1) + " 23:00:00"),
                                 span(dayOffset(-1) + " 23:30:00", dayOffset(0) + " 00:30:00"),
                                 span(dayOffset(0) + " 10:00:00", dayOffset(0) + " 11:00:00")};
  Strevo::Testing::setDevice(d);
  // Two grids with different ids, 1 and 301, hold the same channel of the same device. Only the
  // requester id in the answer can tell them apart.
  auto live = makeGrid(4, 1);
  auto message = makeGrid(1, 301, 1);
  live->setWndChannelInfo(0, channel("REC"));
  message->setWndChannelInfo(0, channel("REC"));
  QSignalSpy liveAnswers(live.get(), &QVideoFrame::sgnEndQueryRecordNotify);
  QSignalSpy messageAnswers(message.get(), &QVideoFrame::sgnEndQueryRecordNotify);
  live->startQueryRecord(0, 0, dayOffset(-1) + " 22:00:00", dayOffset(0) + " 23:59:59", int(at(today() + " 00:00:00")));
  ASSERT_TRUE(nbtest::waitUntil([&] { return !liveAnswers.isEmpty(); }));
  // The asking grid has its answer; the extra time lets a stray one reach the other grid before
  // its spy is checked.
  nbtest::spin(200);
  EXPECT_TRUE(messageAnswers.isEmpty());
  const RecordQueryResult_t answer = liveAnswers.last().first().value<RecordQueryResult_t>();
  EXPECT_EQ(answer.requesterId, 1);
  EXPECT_TRUE(answer.newRecords);
  // The evening before the day is dropped up to the segment that reaches into it.
  ASSERT_EQ(answer.records.size(), 2u);
  EXPECT_EQ(answer.records[0].beginTime, dayOffset(-1) + " 23:30:00");
  EXPECT_EQ(live->getRecordQueryResult(0).keys(), QStringList({today()}));
  // 10:30 lies in the segment from 10:00 to 11:00, giving 0; the range from 12:00 to 13:00 touches
  // no segment, giving -2. Both are answered from the cached day, with no new query awaited.
  EXPECT_EQ(live->isTimeInRecord(0, unsigned(at(today() + " 10:30:00"))), 0);
  EXPECT_EQ(live->isRangeInRecord(0, unsigned(at(today() + " 12:00:00")), unsigned(at(today() + " 13:00:00"))), -2);
  EXPECT_TRUE(message->getRecordQueryResult(0).isEmpty());
  // The month answer names the window and grid of the last query of that channel.
  QSignalSpy liveMonths(live.get(), &QVideoFrame::sgnEndQueryRecordBitmapNotify);
  QSignalSpy messageMonths(message.get(), &QVideoFrame::sgnEndQueryRecordBitmapNotify);
  const QDate now = QDate::currentDate();
  live->queryRecordBitmap(0, now.year(), now.month());
  ASSERT_TRUE(nbtest::waitUntil([&] { return !liveMonths.isEmpty(); }));
  const QueryRecordBitmapResult_t month = liveMonths.first().first().value<QueryRecordBitmapResult_t>();
  EXPECT_EQ(month.year, now.year());
  EXPECT_EQ(month.month, now.month());
  // One character for each day of the month, the first at index 0: the 15th is found at index 14.
  // Today has records, so its character is 1.
  EXPECT_EQ(month.bitmap.size(), now.daysInMonth());
  EXPECT_EQ(month.bitmap.at(now.day() - 1), QChar('1'));
  nbtest::spin(100);
  EXPECT_TRUE(messageMonths.isEmpty());
}

TEST_F(VideoGrid, RecordAnswersInPartsMakeOneDayAndAFourthDayEvictsTheFarthest) {
  Strevo::Testing::Device d = device("PARTS");
  for (int h = 1; h <= 5; ++h)
    d.channels[0].deviceRecords.push_back(
        span(dayOffset(-3) + QString(" %1:00:00").arg(h, 2, 10, QChar('0')),
             dayOffset(-3) + QString(" %1:30:00").arg(h, 2, 10, QChar('0'))));
  for (int day = -2; day <= 0; ++day)
    d.channels[0].deviceRecords.push_back(span(dayOffset(day) + " 08:00:00", dayOffset(day) + " 09:00:00"));
  // Five segments at two per answer make three answers: 2 + 2 + 1. Only the first has newRecords
  // set and starts the day afresh; the later ones add to it, or the day would end with one segment
  // instead of five.
  d.segmentsPerAnswer = 2;
  Strevo::Testing::setDevice(d);
  auto frame = makeGrid(4);
  frame->setWndChannelInfo(0, channel("PARTS"));
  QSignalSpy answers(frame.get(), &QVideoFrame::sgnEndQueryRecordNotify);
  queryDay(*frame, 0, dayOffset(-3));
  // Waits for the answer marked as the last, since a plain wait for the first signal would look at
  // a day that is still incomplete.
  ASSERT_TRUE(nbtest::waitUntil([&] {
    return !answers.isEmpty() && answers.last().first().value<RecordQueryResult_t>().lastAnswer;
  }));
  ASSERT_EQ(answers.size(), 3);
  EXPECT_TRUE(answers[0].first().value<RecordQueryResult_t>().newRecords);
  EXPECT_FALSE(answers[1].first().value<RecordQueryResult_t>().newRecords);
  EXPECT_EQ(frame->getRecordQueryResult(0).value(dayOffset(-3)).records.size(), 5u);
  for (int day = -2; day <= 0; ++day) {
    // Cleared for each day, or the answer of the day before would end the wait at once. After the
    // third of these days four have been asked for, and the cache has let go of the one three days
    // back.
    answers.clear();
    queryDay(*frame, 0, dayOffset(day));
    ASSERT_TRUE(nbtest::waitUntil([&] { return !answers.isEmpty(); }));
  }
  EXPECT_EQ(frame->getRecordQueryResult(0).keys(), QStringList({dayOffset(-2), dayOffset(-1), dayOffset(0)}));
}

// --- stepping through a playback ---

TEST_F(VideoGrid, SteppingSeeksInsideASegmentAndReportsWhatItCannotReach) {
  const QString day = dayOffset(-1);
  Strevo::Testing::Device d = device("STEP");
  d.channels[0].deviceRecords = {span(day + " 10:00:00", day + " 11:00:00"), span(day + " 12:00:00", day + " 13:00:00")};
  Strevo::Testing::setDevice(d);
  auto frame = makeGrid(4);
  EXPECT_EQ(frame->stepPlayback(15), -1);  // nothing plays back
  ChannelInfo_t c = channel("STEP");
  // With this ability the recording is played by file and isPlayByTime gives 0. The next test
  // leaves it out and gets 1, which takes another path when stepping.
  c.devAbility = "PlaybackByFilename";
  frame->setWndChannelInfo(0, c);
  QSignalSpy answers(frame.get(), &QVideoFrame::sgnEndQueryRecordNotify);
  // Stepping finds its target among the cached segments, so the day must have been answered before
  // the first playback.
  queryDay(*frame, 0, day);
  ASSERT_TRUE(nbtest::waitUntil([&] { return !answers.isEmpty(); }));
  QVideoWnd* w = frame->model()->getWnd(0);
  // Waits for a frame time as well as the playing state, because a step counts from the frame
  // being shown and 0 would be no position. An ASSERT in here leaves only the lambda, not the
  // test.
  const auto playFrom = [&](const QString& t) {
    frame->openPlayback(0, int(at(day + " " + t)), int(at(day + " 13:00:00")));
    ASSERT_TRUE(nbtest::waitUntil([w] { return w->getVideoState() == kPlaying && w->getFrameTime() != 0; }));
    ASSERT_EQ(w->isPlayByTime(), 0);
  };
  playFrom("12:59:40");  // 20 s left in the day's last segment
  Strevo::Testing::clearCallLog();
  // 12:59:40 + 15 s = 12:59:55 is still before 13:00:00, so a seek in the open segment is enough.
  // From 12:59:50 the target would be 13:00:05, beyond the last known segment, which gives -2
  // below.
  EXPECT_EQ(frame->stepPlayback(15), 0);
  EXPECT_EQ(calls("Seek").size(), 1);
  playFrom("12:59:50");  // 10 s left, and the next day is not cached
  EXPECT_EQ(frame->stepPlayback(15), -2);
  playFrom("10:00:03");  // within the first 15 s of the day's first segment, the day before unknown
  Strevo::Testing::clearCallLog();
  EXPECT_EQ(frame->stepPlayback(-15), -3);
  // The failed step back asks for the records that were missing, so a later step can succeed once
  // the answer is in.
  EXPECT_EQ(calls("QueryRecord").size(), 1);
  playFrom("12:00:05");  // back from the second segment lands 10 s before the end of the first
  Strevo::Testing::clearCallLog();
  // Of the 15 s, 5 lead back to the begin of the segment at 12:00:00 and the other 10 count from
  // the end of the earlier one at 11:00:00, giving 10:59:50. The hour without records is not
  // counted.
  EXPECT_EQ(frame->stepPlayback(-15), 0);
  ASSERT_TRUE(nbtest::waitUntil([w] { return w->getVideoState() == kPlaying && w->getFrameTime() != 0; }));
  // Frames keep coming while the test waits, so the time may already be a little past the target;
  // hence the tolerance of 3 s.
  EXPECT_NEAR(double(w->getFrameTime()), double(at(day + " 10:59:50")), 3);
}

TEST_F(VideoGrid, SteppingAPlaybackByTimeSeeksFromTheSpanBegin) {
  const QString day = dayOffset(-1);
  Strevo::Testing::Device d = device("BYTIME");
  d.channels[0].deviceRecords = {span(day + " 10:00:00", day + " 11:00:00")};
  Strevo::Testing::setDevice(d);
  auto frame = makeGrid(4);
  // No ability is set and no records are queried: playing by time needs only the span given to
  // openPlayback, and stepping works without a cached day.
  frame->setWndChannelInfo(0, channel("BYTIME"));
  QVideoWnd* w = frame->model()->getWnd(0);
  frame->openPlayback(0, int(at(day + " 10:10:00")), int(at(day + " 11:00:00")));
  ASSERT_TRUE(waitPlaying(w));
  ASSERT_EQ(w->isPlayByTime(), 1);
  Strevo::Testing::clearCallLog();
  EXPECT_EQ(frame->stepPlayback(15), 0);
  EXPECT_EQ(calls("Seek").size(), 1);
  Strevo::Testing::clearCallLog();
  EXPECT_EQ(frame->stepPlayback(-15), 0);  // before the span: played again from there
  // A seek is measured from the begin of the span and cannot reach a time before it. So the step
  // starts a new playback by time, which is the single start counted below.
  EXPECT_TRUE(calls("Seek").isEmpty());
  EXPECT_EQ(calls("StartPlaybackByTime").size(), 1);
}

TEST_F(VideoGrid, FrameTimesKeepSixtyFourBits) {
  // A recording after 2038-01-19 03:14:07 UTC does not fit a signed 32-bit time.
  const qint64 begin = at("2040-06-01 10:00:00");
  Strevo::Testing::Device d = device("FUTURE");
  Strevo::Testing::Segment s;
  s.begin = begin;
  s.end = begin + 3600;
  d.channels[0].deviceRecords = {s};
  Strevo::Testing::setDevice(d);
  auto frame = makeGrid(4);
  frame->setWndChannelInfo(0, channel("FUTURE"));
  QVideoWnd* w = frame->model()->getWnd(0);
  // The grid's seconds are the library's unsigned ones carried in an int.
  frame->openPlayback(0, int(unsigned(begin)), int(unsigned(begin + 3600)));
  ASSERT_TRUE(waitPlaying(w));
  ASSERT_TRUE(nbtest::waitUntil([w] { return w->getFrameTime() != 0; }));
  // In UTC the begin is 2222157600, above the signed limit of 2147483647; carried in an int it
  // turns into -2072809696. The frame time must come back as the positive value, so it cannot
  // simply be widened from that int.
  EXPECT_GE(w->getFrameTime(), begin);
  // Compared by the hour, since the two reads may meet different frames.
  EXPECT_EQ(frame->getFrameTimes().first() / 3600, w->getFrameTime() / 3600);
  EXPECT_GT(frame->getFrameTimes().first(), qint64(INT32_MAX));
}

// --- talk and sound ---

TEST_F(VideoGrid, OneTalkAtATimeAndAStoppedPaneFreesIt) {
  auto frame = makeGrid(4);
  frame->openVideo(scriptChannels(2));
  CVideoFrame* m = frame->model();
  ASSERT_TRUE(waitPlaying(m->getWnd(0)));
  ASSERT_TRUE(waitPlaying(m->getWnd(1)));
  frame->selectWnd(0);
  ASSERT_EQ(frame->talkVideo(true), 0);
  // Starting a talk is confirmed by an event, so the flag is waited for. Stopping it further down
  // is checked directly after the call.
  ASSERT_TRUE(nbtest::waitUntil([&] { return frame->getVideoWndInfo(0).talking; }));
  frame->selectWnd(1);
  // Window 0 holds the talk, so window 1 is refused with -2, for its sound as well as for a talk
  // of its own.
  EXPECT_EQ(frame->talkVideo(true), -2);
  EXPECT_EQ(frame->openAudio(true), -2);
  EXPECT_EQ(m->getWnd(1)->talk(true), -2);  // the shared talk is busy, whoever asks
  // The first device goes away: its player stops by itself, then the pane closes, which must still
  // end the talk (the library keeps it running until it is stopped).
  Strevo::Testing::removeDevice("DEV0");
  ASSERT_TRUE(nbtest::waitUntil([&] { return m->getWnd(0)->getVideoState() != kPlaying; }, 10000));
  ASSERT_TRUE(nbtest::waitUntil([&] { return !frame->getVideoWndInfo(0).talking; }));
  // Succeeds only if the closing of window 0 really released the shared talk; the cleared flag
  // alone would not prove it.
  EXPECT_EQ(frame->talkVideo(true), 0);
  ASSERT_TRUE(nbtest::waitUntil([&] { return frame->getVideoWndInfo(1).talking; }));
  // Refused with -1 while window 1 talks. Once the talk has ended, the sound can be switched on
  // and closed normally.
  EXPECT_EQ(frame->closeAllAudio(true), -1);
  EXPECT_EQ(frame->talkVideo(false), 0);
  EXPECT_FALSE(frame->getVideoWndInfo(1).talking);
  EXPECT_EQ(frame->openAudio(true), 0);
  EXPECT_TRUE(frame->getVideoWndInfo(1).audioOn);
  EXPECT_EQ(frame->closeAllAudio(false), 0);
  EXPECT_FALSE(frame->getVideoWndInfo(1).audioOn);
}

TEST_F(VideoGrid, TheTalkObjectGoesWithItsLastUserAndNoObjectOutlivesTheGrid) {
  auto frame = makeGrid(4);
  frame->openVideo(scriptChannels(3));
  CVideoFrame* m = frame->model();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(waitPlaying(m->getWnd(i)));
  for (int i = 0; i < 2; ++i) {
    frame->selectWnd(i);
    ASSERT_EQ(frame->talkVideo(true), 0);
    ASSERT_TRUE(nbtest::waitUntil([&] { return frame->getVideoWndInfo(i).talking; }));
    ASSERT_EQ(frame->talkVideo(false), 0);
  }
  // Both panes have stopped talking, yet each keeps its reference to the shared talk object: a
  // reference lasts as long as the pane, not as long as the talk. The third pane has not talked
  // yet, so the count is 2 with 3 players.
  EXPECT_EQ(Strevo::Testing::liveObjects().talkRefs, 2);
  EXPECT_TRUE(Strevo::Testing::liveObjects().talkAlive);
  EXPECT_EQ(Strevo::Testing::liveObjects().players, 3);
  frame->selectWnd(2);
  ASSERT_EQ(frame->talkVideo(true), 0);  // deleted while it talks
  frame.reset();
  // Read straight after the reset, without running the event loop, so players, observers, drawing
  // threads and the talk must all be gone by the time the destructor returns. Three panes used the
  // talk, hence three calls to give it back.
  const Strevo::Testing::LiveObjects live = Strevo::Testing::liveObjects();
  EXPECT_EQ(live.talkRefs, 0);
  EXPECT_FALSE(live.talkAlive);
  EXPECT_EQ(live.players, 0);
  EXPECT_EQ(live.mediaObservers, 0);
  EXPECT_EQ(live.drawingThreads, 0);
  EXPECT_EQ(calls("UnitAudioTalk").size(), 3);
}

// --- the overlay's snapshot and the log ---

TEST_F(VideoGrid, TheOverlaySnapshotFollowsTheWindowRecord) {
  auto frame = makeGrid(4);
  frame->openVideo(scriptChannels(4));
  CVideoFrame* m = frame->model();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(waitPlaying(m->getWnd(i)));
  // While the players draw (and call the overlay on their threads), the GUI thread changes what
  // the overlay shows.
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 4; ++i) {
      QVideoWnd* w = m->getWnd(i);
      ASSERT_EQ(w->recordVideo(true), 0);
      // A copy of what the overlay shows, taken here right after the change. It must follow
      // recordVideo at once, in both directions, as no event loop runs in between.
      const OsdInfo_t osd = w->osdSnapshot();
      EXPECT_TRUE(osd.recording);
      EXPECT_EQ(osd.channelName, QString("DEV%1-0").arg(i));
      EXPECT_TRUE(osd.recordStartTime.isValid());
    }
    // Leaves recording on for a while so that the drawing threads read the snapshot between the
    // changes made on this thread.
    nbtest::spin(100);
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(m->getWnd(i)->recordVideo(false), 0);
      EXPECT_FALSE(m->getWnd(i)->osdSnapshot().recording);
    }
  }
  for (int i = 0; i < 4; ++i) EXPECT_GT(Strevo::Testing::drawnFrameCount(m->getWnd(i)->controller()->getSurfaceHandle()), 0);
}

TEST_F(VideoGrid, DevicePasswordsNeverReachTheLog) {
  // The sink may be called from the library's threads as well as from this one, so the list is
  // guarded. Both are declared ahead of the sink, which captures them by reference.
  std::mutex mutex;
  QStringList lines;
  ovk::DPrintLog::instance()->SetSink([&](const char*, int, const char*, const char*, int, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    lines << QString::fromStdString(text);
  });
  {
    // The inner block destroys the grid while the sink is still set, so lines written during
    // closing and destruction are gathered too. The offline device adds the lines of a failing
    // open.
    auto frame = makeGrid(4);
    QList<ChannelInfo_t> list = scriptChannels(2);
    Strevo::Testing::setDevice(device("GONE"));
    Strevo::Testing::setDeviceOnline("GONE", false);
    list << channel("GONE");
    frame->openVideo(list);
    ASSERT_TRUE(waitPlaying(frame->model()->getWnd(0)));
    frame->selectWnd(0);
    frame->recordVideo(true);
    frame->talkVideo(true);
    frame->snapshotVideo();
    nbtest::spin(500);
    frame->closeAllWnds();
  }
  // Must come before the list and the mutex go out of scope, or later log lines would write
  // through dangling references.
  ovk::DPrintLog::instance()->SetSink(nullptr);
  std::lock_guard<std::mutex> lock(mutex);
  for (const QString& line : lines) EXPECT_FALSE(line.contains("device-secret-pw")) << line.toStdString();
}

// --- the live-view placeholder ---

TEST_F(VideoGrid, TheLiveViewPlaceholderPassesThePageCallsToItsGrid) {
  QWidget window;
  window.resize(1280, 800);
  window.show();
  auto* live = new QVideoMonitor(&window);
  // Hidden from the start: it is the page's rectangle that shows the widget, and channels sent
  // before that are dropped.
  live->hide();
  WindowTest::FakeWebViewManager page;
  live->setWebViewManager(&page);
  EXPECT_EQ(page.methodsOf(live), QStringList({"SetWndRect", "OpenVideo", "CloseVideo", "NotifyDeviceStatus"}));
  const QList<ChannelInfo_t> channels = scriptChannels(2);
  // Builds the page's message from the same channels for any module, so the cases below differ
  // only in the module number and in whether the widget is visible.
  const auto openMsg = [&](int module) {
    auto m = WindowTest::message<Web::ChannelInfoMsg>("OpenVideo");
    m.module = module;
    for (const ChannelInfo_t& c : channels) {
      Web::ChannelInfo p;
      p.deviceID = c.deviceId;
      p.channelID = c.channelId;
      p.channelName = c.channelName;
      p.isOnline = 1;
      p.parentIsOnline = 1;
      m.channels.append(p);
    }
    return m;
  };
  auto early = openMsg(1);
  page.deliver(&early);  // the widget is not shown yet: dropped
  EXPECT_TRUE(calls("StartRealPlay").isEmpty());
  auto rect = WindowTest::message<Web::WndRectMsg>("SetWndRect");
  rect.module = 1;
  // The page sends fractions. The left edge 10.7 becomes 10 and the width is 800, which fits edges
  // cut to 10 and 810; cutting the difference of 799.5 would have given 799.
  rect.left = 10.7;
  rect.right = 810.2;
  rect.top = 40;
  rect.bottom = 640;
  page.deliver(&rect);
  EXPECT_EQ(live->geometry(), QRect(10, 40, 800, 600));
  EXPECT_TRUE(live->isVisible());
  // Module 200 is not the live view's: the same channels are ignored although the widget is now
  // visible, and module 1 then opens them.
  auto door = openMsg(200);
  page.deliver(&door);
  EXPECT_TRUE(calls("StartRealPlay").isEmpty());
  auto open = openMsg(1);
  page.deliver(&open);
  QVideoFrame* grid = live->videoFrame();
  ASSERT_TRUE(waitPlaying(grid->model()->getWnd(0)));
  ASSERT_TRUE(waitPlaying(grid->model()->getWnd(1)));
  EXPECT_TRUE(grid->getVideoWndInfo(1).channelInfo.valid);
  EXPECT_TRUE(nbtest::waitUntil([&] { return page.sent.contains("VideoStatusChanged"); }));
  auto close = WindowTest::message<Web::ChannelInfoMsg>("CloseVideo");
  close.module = 1;
  close.channels.append(open.channels.first());
  page.deliver(&close);
  EXPECT_EQ(grid->model()->getWnd(0)->getVideoState(), 0);
  EXPECT_TRUE(grid->getVideoWndInfo(0).channelInfo.valid);  // closed, the channel kept
  // Unlike CloseVideo, which stops the player and keeps the channel in its window, the status
  // "delete" empties the window's record.
  auto removed = WindowTest::message<Web::ChannelInfoMsg>("NotifyDeviceStatus");
  removed.status = "delete";
  removed.channels.append(open.channels.last());
  page.deliver(&removed);
  EXPECT_FALSE(grid->getVideoWndInfo(1).channelInfo.valid);
  auto* nine = live->findChild<QPushButton*>("VB_Split_9");
  ASSERT_NE(nine, nullptr);
  nine->click();
  EXPECT_EQ(grid->model()->layoutIndex(), 4);
  delete live;
  EXPECT_TRUE(page.registry.isEmpty());
}

int main(int argc, char** argv) {
  // Widgets and the GUI-thread checks need the application object, so it is made before the tests
  // run and outlives them all.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
