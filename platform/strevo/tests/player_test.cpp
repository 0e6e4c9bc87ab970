// Live play: events, drawing thread, draw callback with its device context, StopPlay's promise.
#include <QColor>
#include <QPainter>
#include <atomic>
#include <chrono>

#include "StrevoTestSupport.h"
#include "win/Gdi.h"

namespace {

using namespace strevotest;
using Strevo::Testing::drawnFrameCount;
using Strevo::Testing::lastDrawnFrame;

// Drives live play against scripted devices and checks what a caller sees from outside: return
// codes, events, drawn frames and the draw callback. A test typically scripts a device, creates a
// player on a window handle, starts it and then polls. Polling is needed because StartRealPlay
// returns 0 once the request is accepted, while success or failure arrives later as an event on
// another thread. Events go to a recorder and frames are looked up by window, so two players can
// be told apart. Whatever a player calls back into, such as a DrawProbe, must outlive that player
// or its registration.
constexpr HWND kWindow = 0x5101;
constexpr HWND kOtherWindow = 0x5102;

// Paints a red square in the corner through the device context; records where it ran.
struct DrawProbe {
  std::atomic<int> calls{0};
  // This flag and contextValid start true and are only ever cleared, so a single bad call among
  // many stays visible at the end of the test.
  std::atomic<bool> offCallerThread{true};
  std::atomic<bool> contextValid{true};
  std::atomic<long> rectWidth{0};
  std::atomic<long> rectHeight{0};
  // Above zero exactly while a draw call is running; the stop test uses it to aim StopPlay into a
  // call and to prove that none is left afterwards.
  std::atomic<int> inside{0};
  std::atomic<int> sleepMs{0};
  // Taken when the probe is constructed, so the probe has to be created on the thread that drives
  // the player.
  std::thread::id caller = std::this_thread::get_id();
  // Static because it is registered as a plain function pointer; the probe itself comes back
  // through the user argument. Results go into atomics since the test thread reads them while
  // drawing continues.
  static void draw(int, HDC hdc, HWND hwnd, void* user) {
    auto* self = static_cast<DrawProbe*>(user);
    ++self->inside;
    if (std::this_thread::get_id() == self->caller) self->offCallerThread = false;
    QPainter* painter = win::PainterOf(hdc);
    RECT r;
    if (!painter || !GetWindowRect(hwnd, &r)) {
      self->contextValid = false;
    } else {
      self->rectWidth = r.right - r.left;
      self->rectHeight = r.bottom - r.top;
      // Covers pixels 0 to 7 both ways: the sample at (2, 2) turns red, while the one at (320,
      // 100) keeps the video picture.
      painter->fillRect(0, 0, 8, 8, Qt::red);
    }
    // Sleeps while inside is still raised, which widens the window in which a stop can meet a
    // running call.
    if (self->sleepMs) std::this_thread::sleep_for(std::chrono::milliseconds(self->sleepMs.load()));
    // Counted before inside drops, so a reader that sees inside back at 0 also sees the finished
    // call in calls.
    ++self->calls;
    --self->inside;
  }
};

class StrevoLive : public StrevoTest {};

// Follows one play from idle to drawn frames. The event list is checked for exact order and
// length; everything that depends on the drawing thread is polled first.
TEST_F(StrevoLive, OpensDrawsAndReportsInOrderFromTheLibrarysThread) {
  Strevo::Testing::setDevice(device("dev1"));
  VideoEvents& events = recorder();
  DrawProbe probe;
  auto* p = player(Strevo::PLAY_MODE_REAL, &events, kWindow);
  ASSERT_NE(p, nullptr);
  // Registered before the start so that the first frame already passes through the probe;
  // otherwise calls could lag behind the drawn frame count compared below.
  ASSERT_EQ(p->RegisterDrawFun(&DrawProbe::draw, &probe), 0);
  EXPECT_EQ(p->GetVideoState(), Strevo::VIDEO_STATE_IDLE);
  ASSERT_EQ(p->StartRealPlay("tok", "dev1", 1, 1, false), 0);
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_REAL_STATE, Strevo::VIDEO_STATE_PLAYING));
  EXPECT_EQ(p->GetVideoState(), Strevo::VIDEO_STATE_PLAYING);

  auto seen = events.events();
  // Exactly three: opening, size, playing. The size comes before the playing state, so a caller
  // knows the dimensions by the time play is reported.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].kind, Strevo::VIDEO_EVENT_REAL_STATE);
  EXPECT_EQ(seen[0].state, Strevo::VIDEO_STATE_OPENING);
  EXPECT_EQ(seen[1].kind, Strevo::VIDEO_EVENT_SIZE);
  EXPECT_EQ(seen[1].width, 640);
  EXPECT_EQ(seen[1].height, 360);
  EXPECT_EQ(seen[2].kind, Strevo::VIDEO_EVENT_REAL_STATE);
  EXPECT_FALSE(events.threads().count(std::this_thread::get_id()));

  ASSERT_TRUE(nbtest::waitUntil([&] { return drawnFrameCount(kWindow) >= 5; }));
  EXPECT_GE(probe.calls.load(), 5);
  EXPECT_TRUE(probe.offCallerThread);
  EXPECT_TRUE(probe.contextValid);
  EXPECT_EQ(probe.rectWidth, 640);
  EXPECT_EQ(probe.rectHeight, 360);
  QImage frame = lastDrawnFrame(kWindow);
  ASSERT_EQ(frame.size(), QSize(640, 360));
  EXPECT_EQ(QColor(frame.pixel(2, 2)), QColor(Qt::red));  // the overlay is in the drawn frame
  EXPECT_NE(QColor(frame.pixel(320, 100)), QColor(Qt::red));

  // Live frame times are the device's clock: now.
  const std::int64_t now = std::time(nullptr);
  // Both sides are whole seconds read at different moments, so a difference of up to 2 is
  // accepted.
  EXPECT_LE(std::llabs(p->GetFrameTime() - now), 2);
  EXPECT_TRUE(nbtest::waitUntil([&] { return p->GetFrameRate() > 0.0; }));
  EXPECT_EQ(p->GetPlayMode(), Strevo::PLAY_MODE_REAL);
  EXPECT_EQ(p->GetRecordBeginTime(), -1);
  EXPECT_FALSE(p->IsPlayByTime());
  // Frames are kept per window: drawing to kWindow must not show up under another handle.
  EXPECT_EQ(drawnFrameCount(kOtherWindow), 0);
  destroy(p);  // before the probe goes
}

// The fourth argument of StartRealPlay selects the stream: 0 gives 352x198 here, where 1 gives
// 640x360 in the test above.
TEST_F(StrevoLive, SubStreamHasItsOwnSize) {
  Strevo::Testing::setDevice(device("dev1"));
  VideoEvents& events = recorder();
  auto* p = player(Strevo::PLAY_MODE_REAL, &events, kWindow);
  ASSERT_EQ(p->StartRealPlay("tok", "dev1", 1, 0, false), 0);
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_SIZE, Strevo::VIDEO_STATE_PLAYING));
  for (const auto& e : events.events()) {
    // State events share the list, and their width and height are not what is being tested, so
    // they are skipped.
    if (e.kind == Strevo::VIDEO_EVENT_SIZE) {
      EXPECT_EQ(QSize(e.width, e.height), QSize(352, 198));
    }
  }
  // The size event can precede the first drawn frame, so the frame needs its own wait.
  ASSERT_TRUE(nbtest::waitUntil([&] { return !lastDrawnFrame(kWindow).isNull(); }));
  EXPECT_EQ(lastDrawnFrame(kWindow).size(), QSize(352, 198));
}

// Pins down the guarantee that lets a caller free its callback data after StopPlay: a running draw
// call is waited for, the drawing thread is gone, and events still queued are discarded. Five
// rounds on one player also show that the draw registration survives a stop.
TEST_F(StrevoLive, StopPlayReturnsOnlyWhenNoDrawCallOrEventCanFollow) {
  Strevo::Testing::setDevice(device("dev1"));
  VideoEvents& events = recorder();
  DrawProbe probe;
  probe.sleepMs = 30;  // the stop lands inside a draw call most of the time
  auto* p = player(Strevo::PLAY_MODE_REAL, &events, kWindow);
  p->RegisterDrawFun(&DrawProbe::draw, &probe);
  for (int round = 0; round < 5; ++round) {
    events.clear();
    ASSERT_EQ(p->StartRealPlay("tok", "dev1", 1, 1, false), 0);
    // Stopping before any draw call has begun would prove nothing, so wait until one is in
    // progress.
    ASSERT_TRUE(nbtest::waitUntil([&] { return probe.inside.load() > 0; }));
    // Holding must come before raising: the event then sits in the queue when StopPlay runs, which
    // is the case under test.
    Strevo::Testing::holdEvents(true);
    Strevo::Testing::raiseVideoEvent(p, Strevo::VIDEO_EVENT_CLOSED, 4, "", 0);  // held, then dropped
    ASSERT_EQ(p->StopPlay(), 0);
    EXPECT_EQ(probe.inside.load(), 0);
    EXPECT_EQ(Strevo::Testing::liveObjects().drawingThreads, 0);
    EXPECT_EQ(p->GetVideoState(), Strevo::VIDEO_STATE_IDLE);
    EXPECT_EQ(p->GetFrameTime(), 0);
    // Both counts are taken after StopPlay and before the release, so anything arriving late shows
    // up as a difference.
    const int calls = probe.calls.load();
    const size_t seen = events.count();
    Strevo::Testing::releaseEvents();
    // 120 ms leaves room for about four more draw calls of 30 ms each, had the drawing gone on.
    nbtest::spin(120);
    EXPECT_EQ(probe.calls.load(), calls);
    EXPECT_EQ(events.count(), seen);
    EXPECT_FALSE(events.has(Strevo::VIDEO_EVENT_CLOSED, 4));
  }
  destroy(p);
}

// Holding delays delivery only: the play still opens and draws, and the release hands over the
// queue in the order the events arose.
TEST_F(StrevoLive, HeldEventsArriveInOrderOnRelease) {
  Strevo::Testing::setDevice(device("dev1"));
  VideoEvents& events = recorder();
  auto* p = player(Strevo::PLAY_MODE_REAL, &events, kWindow);
  Strevo::Testing::holdEvents(true);
  ASSERT_EQ(p->StartRealPlay("tok", "dev1", 1, 1, false), 0);
  // Once frames are drawn, the opening, size and playing events are already waiting, so the one
  // raised next must come fourth.
  ASSERT_TRUE(nbtest::waitUntil([&] { return drawnFrameCount(kWindow) >= 3; }));
  Strevo::Testing::raiseVideoEvent(p, Strevo::VIDEO_EVENT_WILL_SLEEP, 3, "8005", 0);
  nbtest::spin(50);
  EXPECT_EQ(events.count(), 0u);
  Strevo::Testing::releaseEvents();
  ASSERT_TRUE(nbtest::waitUntil([&] { return events.count() == 4; }));
  auto seen = events.events();
  EXPECT_EQ(seen[0].state, Strevo::VIDEO_STATE_OPENING);
  EXPECT_EQ(seen[1].kind, Strevo::VIDEO_EVENT_SIZE);
  EXPECT_EQ(seen[2].state, Strevo::VIDEO_STATE_PLAYING);
  EXPECT_EQ(seen[3].kind, Strevo::VIDEO_EVENT_WILL_SLEEP);
  EXPECT_EQ(seen[3].message, "8005");
}

struct OpenFailure {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*script)(Strevo::Testing::Device&);
  int definition;
  bool lowPower;
  const char* message;
};

// An open that cannot succeed is still accepted with 0; the failure is reported as a STOPPED state
// event carrying the message, and PLAYING never appears.
TEST_F(StrevoLive, OpensThatFailStopWithOpenTimeout) {
  const OpenFailure cases[] = {
      {"offline", [](Strevo::Testing::Device& d) { d.online = false; }, 1, false, "open timeout"},
      {"definition 1 fails", [](Strevo::Testing::Device& d) { d.channels[0].failDefinition1 = true; }, 1, false,
       "open timeout"},
      {"asleep, no low-power flag", [](Strevo::Testing::Device& d) { d.asleep = true; }, 1, false, "open timeout"},
      {"unknown channel", [](Strevo::Testing::Device& d) { d.channels[0].channelId = 7; }, 1, false, "open timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from a fresh device in each pass, so the change made by one case does not carry over
    // into the next.
    Strevo::Testing::Device d = device("dev1");
    c.script(d);
    Strevo::Testing::setDevice(d);
    VideoEvents& events = recorder();
    auto* p = player(Strevo::PLAY_MODE_REAL, &events, kWindow);
    ASSERT_EQ(p->StartRealPlay("tok", "dev1", 1, c.definition, c.lowPower), 0);
    ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_REAL_STATE, Strevo::VIDEO_STATE_STOPPED));
    // The stop has to be the last event; anything reported after it would make this comparison
    // fail.
    EXPECT_EQ(events.events().back().message, c.message);
    EXPECT_EQ(p->GetVideoState(), Strevo::VIDEO_STATE_STOPPED);
    EXPECT_FALSE(events.has(Strevo::VIDEO_EVENT_REAL_STATE, Strevo::VIDEO_STATE_PLAYING));
    destroy(p);
  }
}

// Counterpart of the "definition 1 fails" case above: the same device setting, but definition 0 is
// unaffected by it.
TEST_F(StrevoLive, DefinitionZeroPlaysWhereDefinitionOneFails) {
  Strevo::Testing::Device d = device("dev1");
  d.channels[0].failDefinition1 = true;
  Strevo::Testing::setDevice(d);
  VideoEvents& events = recorder();
  auto* p = player(Strevo::PLAY_MODE_REAL, &events, kWindow);
  ASSERT_EQ(p->StartRealPlay("tok", "dev1", 1, 0, false), 0);
  EXPECT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_REAL_STATE, Strevo::VIDEO_STATE_PLAYING));
}

// Separates the two kinds of failure. An empty device id or a definition of 2 is refused at once
// by return code, whereas a well-formed but unknown id is accepted and times out through an event.
// The refusals leave the player usable for the next start.
TEST_F(StrevoLive, UnknownDeviceTimesOutAndBadArgumentsAreRefused) {
  VideoEvents& events = recorder();
  auto* p = player(Strevo::PLAY_MODE_REAL, &events, kWindow);
  EXPECT_EQ(p->StartRealPlay("tok", "", 1, 1, false), Strevo::STREVO_ERR_PARAM);
  EXPECT_EQ(p->StartRealPlay("tok", "dev1", 1, 2, false), Strevo::STREVO_ERR_PARAM);
  ASSERT_EQ(p->StartRealPlay("tok", "nobody", 1, 1, false), 0);
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_REAL_STATE, Strevo::VIDEO_STATE_STOPPED));
  EXPECT_EQ(events.events().back().message, "open timeout");

  auto* unbound = api()->CreateVideoPlay(Strevo::PLAY_MODE_REAL);
  // A zero window is refused and leaves the player unbound, which sets up the state error on the
  // next line.
  EXPECT_EQ(unbound->InitVideoPlay(0), Strevo::STREVO_ERR_PARAM);
  EXPECT_EQ(unbound->StartRealPlay("tok", "dev1", 1, 1, false), Strevo::STREVO_ERR_STATE);  // no window
  api()->DestroyVideoPlay(unbound);
}

// The player outlives UnitApi: starting it is refused while the API is down, and the same object
// works again after InitApi.
TEST_F(StrevoLive, NothingPlaysBeforeInitApiOrAfterUnitApi) {
  Strevo::Testing::setDevice(device("dev1"));
  VideoEvents& events = recorder();
  auto* p = player(Strevo::PLAY_MODE_REAL, &events, kWindow);
  api()->UnitApi();
  EXPECT_EQ(p->StartRealPlay("tok", "dev1", 1, 1, false), Strevo::STREVO_ERR_NOT_INIT);
  api()->InitApi("127.0.0.1", 18443, "", true);
  EXPECT_EQ(p->StartRealPlay("tok", "dev1", 1, 1, false), 0);
  EXPECT_EQ(p->StartRealPlay("tok", "dev1", 1, 1, false), Strevo::STREVO_ERR_STATE);  // one play at a time
}

TEST_F(StrevoLive, AnswerDelayAndWakingALowPowerDevice) {
  Strevo::Testing::Device d = device("dev1");
  d.lowPower = true;
  d.asleep = true;
  d.wakeMs = 150;
  d.openDelayMs = 100;
  Strevo::Testing::setDevice(d);
  VideoEvents& events = recorder();
  auto* p = player(Strevo::PLAY_MODE_REAL, &events, kWindow);
  // Read before the start so that the measured span covers the whole wake and open.
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(p->StartRealPlay("tok", "dev1", 1, 1, true), 0);
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_REAL_STATE, Strevo::VIDEO_STATE_PLAYING));
  // The two delays add up: 150 ms to wake plus 100 ms to answer gives at least 250 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
  // Awake now: a second open needs no low-power flag.
  VideoEvents& second = recorder();
  // Own recorder and own window, so the first player's PLAYING event cannot satisfy the wait for
  // the second.
  auto* q = player(Strevo::PLAY_MODE_REAL, &second, kOtherWindow);
  ASSERT_EQ(q->StartRealPlay("tok", "dev1", 1, 1, false), 0);
  EXPECT_TRUE(second.waitFor(Strevo::VIDEO_EVENT_REAL_STATE, Strevo::VIDEO_STATE_PLAYING));
}

// Walks through the sleep cycle: a warning after 100 ms, then a countdown of 1 second, then the
// close. A rewake during the countdown starts the cycle over; without one the countdown runs out.
TEST_F(StrevoLive, LowPowerDeviceWarnsThenSleepsUnlessWoken) {
  Strevo::Testing::Device d = device("dev1");
  d.lowPower = true;
  d.sleepAfterMs = 100;
  d.sleepCountdownSeconds = 1;
  Strevo::Testing::setDevice(d);
  VideoEvents& events = recorder();
  auto* p = player(Strevo::PLAY_MODE_REAL, &events, kWindow);
  ASSERT_EQ(p->StartRealPlay("tok", "dev1", 1, 1, true), 0);
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_WILL_SLEEP, Strevo::VIDEO_STATE_PLAYING));
  EXPECT_EQ(events.events().back().message, "8001");
  EXPECT_EQ(p->rewake(), 0);  // keeps it awake: a new warning comes after another sleepAfterMs
  // Drops the first warning; otherwise the next wait would be met by it at once.
  events.clear();
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_WILL_SLEEP, Strevo::VIDEO_STATE_PLAYING));
  // Shows that the countdown begun by the first warning was cancelled rather than left running.
  EXPECT_FALSE(events.has(Strevo::VIDEO_EVENT_CLOSED, Strevo::VIDEO_STATE_STOPPED));
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_CLOSED, Strevo::VIDEO_STATE_STOPPED));
  EXPECT_EQ(p->GetVideoState(), Strevo::VIDEO_STATE_STOPPED);
  // The device sleeps now: a live open without the low-power flag cannot wake it.
  p->StopPlay();
  events.clear();
  ASSERT_EQ(p->StartRealPlay("tok", "dev1", 1, 1, false), 0);
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_REAL_STATE, Strevo::VIDEO_STATE_STOPPED));
}

// Going offline and falling asleep end differently: offline puts the play back to OPENING until
// the device returns, while sleep closes it.
TEST_F(StrevoLive, DeviceOfflineDuringPlayReconnects) {
  Strevo::Testing::setDevice(device("dev1"));
  VideoEvents& events = recorder();
  auto* p = player(Strevo::PLAY_MODE_REAL, &events, kWindow);
  ASSERT_EQ(p->StartRealPlay("tok", "dev1", 1, 1, false), 0);
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_REAL_STATE, Strevo::VIDEO_STATE_PLAYING));
  // Without this the PLAYING event from the first open would satisfy the wait after the device
  // comes back online.
  events.clear();
  Strevo::Testing::setDeviceOnline("dev1", false);
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_REAL_RECONNECT, Strevo::VIDEO_STATE_OPENING));
  EXPECT_EQ(p->GetVideoState(), Strevo::VIDEO_STATE_OPENING);
  Strevo::Testing::setDeviceOnline("dev1", true);
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_REAL_STATE, Strevo::VIDEO_STATE_PLAYING));
  Strevo::Testing::setDeviceAsleep("dev1", true);
  EXPECT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_CLOSED, Strevo::VIDEO_STATE_STOPPED));
}

// The play is running here, so the state errors come from its live mode and not from a missing
// play. Audio controls stay available.
TEST_F(StrevoLive, LiveRefusesPlaybackControls) {
  Strevo::Testing::setDevice(device("dev1"));
  VideoEvents& events = recorder();
  auto* p = player(Strevo::PLAY_MODE_REAL, &events, kWindow);
  ASSERT_EQ(p->StartRealPlay("tok", "dev1", 1, 1, false), 0);
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_REAL_STATE, Strevo::VIDEO_STATE_PLAYING));
  EXPECT_EQ(p->Seek(10), Strevo::STREVO_ERR_STATE);
  EXPECT_EQ(p->Pause(), Strevo::STREVO_ERR_STATE);
  EXPECT_EQ(p->SetPlaySpeed(2), Strevo::STREVO_ERR_STATE);
  EXPECT_EQ(p->OpenAudio(), 0);
  EXPECT_EQ(p->CloseAudio(), 0);
}

// removeObserver has to wait for a delivery in progress, since a caller may free the observer as
// soon as it returns.
TEST_F(StrevoLive, ObserverRemovedDuringADeliveryIsNotCalledAfterRemoveReturns) {
  Strevo::Testing::setDevice(device("dev1"));
  struct Slow : Strevo::IVideoObserver {
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
    void NotifyVideoState(int, int, const char*, int, int, int) override {
      // Set first and cleared last, with the count in between: once inside is false again, the
      // delivery is complete and counted.
      inside = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ++calls;
      inside = false;
    }
  } slow;
  auto* p = api()->CreateVideoPlay(Strevo::PLAY_MODE_REAL);
  EXPECT_FALSE(p->addObserver(nullptr));
  EXPECT_TRUE(p->removeObserver(&slow));  // absent: harmless
  p->addObserver(&slow);
  p->InitVideoPlay(kWindow);
  ASSERT_EQ(p->StartRealPlay("tok", "dev1", 1, 1, false), 0);
  // Removal must start during the 100 ms sleep, or there would be no delivery for it to wait for.
  ASSERT_TRUE(nbtest::waitUntil([&] { return slow.inside.load(); }));
  EXPECT_TRUE(p->removeObserver(&slow));
  EXPECT_FALSE(slow.inside);
  const int calls = slow.calls;
  // The play goes on after the removal, and 200 ms is twice the length of one delivery, so a
  // further call would be counted.
  nbtest::spin(200);
  EXPECT_EQ(slow.calls.load(), calls);
  api()->DestroyVideoPlay(p);
}

// Two players but one drawing thread: only a started play has a thread. The zero counts at the end
// also show that the refused and failed creations left nothing behind.
TEST_F(StrevoLive, ObjectsAreCountedAndCreationCanFail) {
  Strevo::Testing::setDevice(device("dev1"));
  VideoEvents& events = recorder();
  auto* a = player(Strevo::PLAY_MODE_REAL, &events, kWindow);
  auto* b = player(Strevo::PLAY_MODE_PLAYBACK, &events, kOtherWindow);
  ASSERT_NE(b, nullptr);
  a->StartRealPlay("tok", "dev1", 1, 1, false);
  auto alive = Strevo::Testing::liveObjects();
  EXPECT_EQ(alive.players, 2);
  EXPECT_EQ(alive.drawingThreads, 1);
  EXPECT_EQ(api()->CreateVideoPlay(5), nullptr);
  Strevo::Testing::setCreateFails(true, false);
  EXPECT_EQ(api()->CreateVideoPlay(Strevo::PLAY_MODE_REAL), nullptr);
  destroy(a);
  destroy(b);
  alive = Strevo::Testing::liveObjects();
  EXPECT_EQ(alive.players, 0);
  EXPECT_EQ(alive.drawingThreads, 0);
}

// Forced results are used up one per call: the first start gets the device error and leaves the
// state idle, the second gets 0 and plays.
TEST_F(StrevoLive, ForcedResultsApplyToTheNextCallsInTurn) {
  Strevo::Testing::setDevice(device("dev1"));
  VideoEvents& events = recorder();
  auto* p = player(Strevo::PLAY_MODE_REAL, &events, kWindow);
  Strevo::Testing::failNext("StartRealPlay", {Strevo::STREVO_ERR_DEVICE, 0});
  EXPECT_EQ(p->StartRealPlay("tok", "dev1", 1, 1, false), Strevo::STREVO_ERR_DEVICE);
  EXPECT_EQ(p->GetVideoState(), Strevo::VIDEO_STATE_IDLE);
  EXPECT_EQ(p->StartRealPlay("tok", "dev1", 1, 1, false), 0);
  p->StopPlay();
  Strevo::Testing::failNext("StartRealPlay", {-6});
  // An empty list replaces what was queued, so the pending -6 is dropped and the next start
  // succeeds.
  Strevo::Testing::failNext("StartRealPlay", {});
  EXPECT_EQ(p->StartRealPlay("tok", "dev1", 1, 1, false), 0);
}

}  // namespace
