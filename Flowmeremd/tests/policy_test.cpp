/*
 * Exercises a single policy: its frame queue, the delay statistics taken at key frames, the drop
 * methods, and the bitrate adjustment built on them. Most tests set a manual clock, push a frame
 * stamped with that same time, and read the result from state(), the queue sizes or a recorder.
 * Queueing delay is the age of what is still queued, so popping or leaving frames in place is how
 * a test chooses between a healthy and a congested link. Statistics are evaluated when a level-1
 * frame arrives more than statSlot after the slot began. The last test runs on the system clock
 * with three threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Flowmere/FLMManager.h"
#include "Tessel/Error.h"
#include "Tessel/Testing.h"
#include "Tessel/Time.h"
#include "fakeadjust.h"
#include "flmmanagerimp.h"
#include "flmpolicyimp.h"
#include "flmtest.h"

using namespace Velmora;
using namespace Velmora::Flowmere;
using flmtest::frame;
using flmtest::FramePtr;

namespace {
// The clock is process-wide, so TearDown must hand it back to the system before other tests run.
// The manual clock counts microseconds while frame times are milliseconds, hence the factor of
// 1000 in push.
class Policy : public ::testing::Test {
 protected:
  void SetUp() override { Tessel::Testing::useManualClock(1000000); }
  void TearDown() override {
    Tessel::Testing::useSystemClock();
    CFLMManagerImp::instance().setLogLevel(0x11);
  }

  // Moves the clock to t ms and pushes a frame stamped t.
  int push(IFLMPolicy& p, int level, int len, uint64_t t) {
    // The clock moves before the push because pushFrame compares the current time with the stamps
    // of queued frames.
    Tessel::Testing::setClock(t * 1000);
    FramePtr f = frame(level, len, t);
    return p.pushFrame(f);
  }
  int popAll(IFLMPolicy& p) {
    int n = 0;
    FramePtr f;
    while (p.popFrame(f) == 0) ++n;
    return n;
  }
  // Builds the policy without joining it to the manager, so its capacity does not depend on other
  // streams.
  std::unique_ptr<CFLMPolicyImp> make(const FLMConfig& cfg, int strategy = 0) {
    std::unique_ptr<CFLMPolicyImp> p(new CFLMPolicyImp(UserInfo{1, 0, 5, {}}));
    EXPECT_EQ(p->config(cfg), 0);
    p->setBufferStrategy(static_cast<BufferStrategy>(strategy));
    return p;
  }
  // A resumeSlot of 8000 equals the default maxDelay, the smallest value that the configuration
  // check accepts with this flag.
  static FLMConfig adjustCfg(int resumeSlot = 8000) {
    FLMConfig c = g_configDefault;
    c.policy = PolicyAdjustBitrate;
    c.resumeSlot = resumeSlot;
    c.adjustMethod = 0;
    return c;
  }
  // Must stay declared before adjustFactory: members are built in declaration order and the
  // factory is given this log.
  flmtest::AdjustLog adjustLog;
  flmtest::FakeAdjust::Factory adjustFactory{adjustLog};
};

// Stores a copy of each report, so later changes to the NetInfo passed in do not show. The proc is
// bound to this object, which therefore has to stay at its address while it is registered. The uid
// 5 is the one make() gives its policies.
struct NetInfoRecorder {
  std::vector<NetInfo> seen;
  void onNetInfo(const UserInfo& ui, NetInfo& info) {
    EXPECT_EQ(ui.uid, 5);
    seen.push_back(info);
  }
  IFLMPolicy::NetInfoProc proc() { return IFLMPolicy::NetInfoProc(&NetInfoRecorder::onNetInfo, this); }
};
}  // namespace

TEST_F(Policy, CreateTakesDefaultConfiguration) {
  auto p = IFLMPolicy::create(UserInfo{0, 1, 2, {}});
  ASSERT_TRUE(p);
  FLMConfig cfg;
  p->getConfig(cfg);
  EXPECT_EQ(std::memcmp(&cfg, &g_configDefault, sizeof cfg), 0);
  // No slot has been measured yet, so this is the starting value and not a rate.
  EXPECT_EQ(p->getFps(), 25);
  UserInfo ui;
  p->getUserInfo(ui);
  EXPECT_EQ(ui.stream, 1);
  EXPECT_FALSE(IFLMPolicy::getDftEncodeCfg());
  auto p2 = IFLMPolicy::create(UserInfo{}, Memory::TSharedPtr<IEncodeConfig>());
  EXPECT_TRUE(p2);
  int in = -1, out = -1;
  p->getIOBitrate(in, out);
  EXPECT_EQ(in, 0);
  EXPECT_EQ(out, 0);
}

TEST_F(Policy, InterfaceDefaultsFollowNotImplementedRule) {
  struct Bare : IFLMPolicy {};
  // Bare overrides nothing, so the calls reach the interface defaults. They return a neutral value
  // and set the last error; the error is zeroed before each call so that an earlier one cannot
  // satisfy the check.
  Bare b;
  FramePtr f;
  Tessel::setLastError(0);
  EXPECT_EQ(b.pushFrame(f), -1);
  EXPECT_EQ(Tessel::getLastError(), 0x10030010u);
  Tessel::setLastError(0);
  EXPECT_EQ(b.frameDelay(), 0u);
  EXPECT_EQ(Tessel::getLastError(), 0x10030010u);
  Tessel::setLastError(0);
  EXPECT_EQ(b.getUserData(), nullptr);
  EXPECT_EQ(Tessel::getLastError(), 0x10030010u);
  Tessel::setLastError(0);
  b.reset();
  EXPECT_EQ(Tessel::getLastError(), 0x10030010u);
  Tessel::setLastError(0);
  EXPECT_FALSE(b.rev_func9());
  EXPECT_EQ(Tessel::getLastError(), 0x10030010u);
}

TEST_F(Policy, ProcRegistrationRules) {
  auto p = make(g_configDefault);
  int calls = 0;
  IFLMPolicy::SyncProc first([&](FramePtr&, IFLMPolicy::ILockHelper&, const UserInfo&) { return ++calls; });
  IFLMPolicy::SyncProc second([&](FramePtr&, IFLMPolicy::ILockHelper&, const UserInfo&) { return 0; });
  // There is room for one sync proc. A second is refused until an empty proc clears the first.
  EXPECT_EQ(p->setSyncProc(first), 0);
  EXPECT_EQ(p->setSyncProc(second), -1);
  // The proc returns 1 here, yet pushFrame still reports 0.
  EXPECT_EQ(push(*p, 1, 10, 1000), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(p->setSyncProc(IFLMPolicy::SyncProc()), 0);
  EXPECT_EQ(p->setSyncProc(second), 0);

  NetInfoRecorder recs[9];
  // Success returns the number of procs now registered, up to 8. A repeat gives -2, a full table
  // -3 and removal of an unknown proc -1. proc() builds a new object on each call, so repeats are
  // recognised by target and not by address.
  EXPECT_EQ(p->setNetInfoProc(recs[0].proc(), true), 1);
  EXPECT_EQ(p->setNetInfoProc(recs[0].proc(), true), -2);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(p->setNetInfoProc(recs[i].proc(), true), i + 1);
  EXPECT_EQ(p->setNetInfoProc(recs[8].proc(), true), -3);
  EXPECT_EQ(p->setNetInfoProc(recs[8].proc(), false), -1);
  EXPECT_EQ(p->setNetInfoProc(recs[3].proc(), false), 7);
  EXPECT_EQ(p->setNetInfoProc(recs[8].proc(), true), 8);
  flmtest::LogCapture log;
  EXPECT_EQ(p->setNetInfoProc(IFLMPolicy::NetInfoProc(), true), -1);
  EXPECT_EQ(log.count("!proc.empty() field.", 2), 1);
}

TEST_F(Policy, PushProcReplacesTheQueue) {
  auto p = make(g_configDefault);
  ASSERT_EQ(push(*p, 1, 10, 1000), 0);
  int supplied = 0;
  p->setPushProc(IFLMPolicy::PushProc([&](FramePtr& f) {
    f = frame(2, 77, 0);
    return ++supplied;
  }));
  p->setPushProc(IFLMPolicy::PushProc([](FramePtr&) { return -1; }));  // ignored: one is set
  FramePtr f;
  // While a push proc is set, popFrame returns the proc's own result and frame. The 10-byte frame
  // stays queued and comes out once the proc is cleared.
  EXPECT_EQ(p->popFrame(f), 1);
  EXPECT_EQ(f->length(), 77);
  EXPECT_EQ(p->frameSize(0), 1);
  p->setPushProc(IFLMPolicy::PushProc());
  EXPECT_EQ(p->popFrame(f), 0);
  EXPECT_EQ(f->length(), 10);
  p->setPushProc(IFLMPolicy::PushProc([](FramePtr& out) {
    out.reset();
    return 0;
  }));
  EXPECT_EQ(p->popFrame(f), -1);  // an empty frame is a failure
}

TEST_F(Policy, PlainBufferingRefusesWithoutDropping) {
  FLMConfig cfg = g_configDefault;
  cfg.policy = 0;
  cfg.maxDataLength = 1;  // 1024 bytes
  auto p = make(cfg);
  ASSERT_EQ(push(*p, 3, 600, 1000), 0);
  // Adds bit 0x4 to the usual 0x11 so that the buffer-full line is logged.
  CFLMManagerImp::instance().setLogLevel(0x15);
  flmtest::LogCapture log;
  // 600 of 1024 bytes are used, so 424 are idle and another 600 do not fit. With policy 0 even a
  // level-1 frame may not push out older ones, and the refusal does not mark congestion.
  EXPECT_EQ(push(*p, 1, 600, 1040), -1);
  EXPECT_EQ(log.count("Buffer full, Framelevel:1, Framelength:600,bufferIdle:424(byte),bufferUsed:600(byte)"), 1);
  EXPECT_EQ(p->frameSize(0), 1);
  EXPECT_EQ(p->frameSize(3), 1);
  EXPECT_FALSE(p->state().congestion);
}

TEST_F(Policy, SetAlgorithmForms) {
  auto p = make(g_configDefault);
  // The short form does not switch this option on, unlike ALG_SVC_FIRST below.
  p->setAlgorithm(ALG_LINEADJUST);
  EXPECT_FALSE(p->options().test(ALG_LINEADJUST));
  p->setAlgorithm(ALG_SVC_FIRST);
  EXPECT_TRUE(p->options().test(ALG_SVC_FIRST));
  unsigned v = 4;
  // The value is passed by address with its size in bytes. With 4, levels 1 and 4 count as
  // reference levels and 3 does not.
  EXPECT_EQ(p->setAlgorithm(ALG_LGOP_REFI, 1, &v, 4), 0);
  EXPECT_TRUE(p->isRefLevel(4));
  EXPECT_TRUE(p->isRefLevel(1));
  EXPECT_FALSE(p->isRefLevel(3));
  EXPECT_EQ(p->setAlgorithm(static_cast<Algorithm>(9), 1, nullptr, 0), -1);
}

TEST_F(Policy, SyncProcCanReleaseThePolicyMutex) {
  auto p = make(g_configDefault);
  std::atomic<int> seenInside{-1};
  p->setSyncProc(IFLMPolicy::SyncProc([&](FramePtr&, IFLMPolicy::ILockHelper& lock, const UserInfo&) {
    // The proc is called with the policy mutex held. Without this unlock, frameSize in the other
    // thread would wait for the mutex while join waits for that thread, and neither would end.
    lock.unlock();
    // Another thread gets in while the helper holds the mutex open.
    std::thread t([&] { seenInside = p->frameSize(0); });
    t.join();
    // Taken again before returning, since pushFrame goes on under the mutex it held when it called
    // the proc.
    lock.lock();
    return 0;
  }));
  ASSERT_EQ(push(*p, 1, 10, 1000), 0);
  // The count is 1 because the frame is already queued when the proc runs.
  EXPECT_EQ(seenInside.load(), 1);
}

TEST_F(Policy, ConfigMakesAdjusterAndRefusalsKeepOldConfig) {
  auto p = make(g_configDefault);
  FLMConfig bad = g_configDefault;
  // 9000 is above the default maxDelay of 8000, so the check refuses it before an adjuster is
  // made.
  bad.threshold = 9000;
  flmtest::LogCapture log;
  EXPECT_EQ(p->config(bad), -1);
  EXPECT_EQ(log.count("checkFLMConfig(config) field.", 2), 1);
  ASSERT_EQ(p->config(adjustCfg()), 0);
  EXPECT_EQ(adjustLog.created, 1);
  EXPECT_EQ(adjustLog.lastFlags, 0x1);
  FLMConfig fps = adjustCfg();
  fps.policy = PolicyAdjustFps | PolicyDropFrame;
  ASSERT_EQ(p->config(fps), 0);
  EXPECT_EQ(adjustLog.created, 2);
  EXPECT_EQ(adjustLog.restores, 1);  // the old adjuster is restored and deleted
  EXPECT_EQ(adjustLog.deleted, 1);
  EXPECT_EQ(adjustLog.lastFlags, 0x109);
  // The configuration itself is valid here, but the adjuster turns it down. The policy must then
  // keep what it had, so resumeSlot stays 8000 and not 9000.
  adjustLog.refusePolicy = true;
  FLMConfig next = adjustCfg(9000);
  EXPECT_EQ(p->config(next), -1);
  FLMConfig now;
  p->getConfig(now);
  EXPECT_EQ(now.resumeSlot, 8000);
  adjustLog.refusePolicy = false;
  ASSERT_EQ(p->config(adjustCfg()), 0);
  p.reset();
  // Deletions match creations even though one attempt was refused on the way, so no adjuster is
  // left behind.
  EXPECT_EQ(adjustLog.deleted, adjustLog.created);
  EXPECT_EQ(adjustLog.restores, 3);  // the destructor restores with AdjustMethod 0
}

TEST_F(Policy, ForeignFactoryUnderTheNameFailsConfig) {
  struct Other : ISimpleFactory {};
  Other other;
  // The fixture's factory has to give up the name before another can be registered under it. Both
  // steps are undone at the end, in reverse, so the fixture is torn down in the state it was
  // built.
  adjustFactory.removeFactory("CEncodeAdjust");
  ASSERT_TRUE(other.addFactory("CEncodeAdjust"));
  // Succeeds because the default policy needs no adjuster; the lookup by name happens when
  // adjustCfg() is applied.
  auto p = make(g_configDefault);
  flmtest::LogCapture log;
  EXPECT_EQ(p->config(adjustCfg()), -1);
  EXPECT_EQ(log.count("UI[1:0:5]createObject<CEncodeAdjust> failed.", 2), 1);
  other.removeFactory("CEncodeAdjust");
  adjustFactory.addFactory("CEncodeAdjust");
}

TEST_F(Policy, FirstKeyFrameOnlyStartsTheSlot) {
  auto p = make(g_configDefault);
  ASSERT_EQ(push(*p, 1, 1000, 1000), 0);
  for (int i = 1; i < 50; ++i) ASSERT_EQ(push(*p, 3, 1000, 1000 + i * 40), 0);
  EXPECT_EQ(p->getFps(), 25);
  ASSERT_EQ(push(*p, 1, 1000, 2999), 0);  // 1999 ms: not more than StatSlot
  EXPECT_EQ(p->getFps(), 25);
  // 2001 ms have passed, so this frame closes the slot. It is not counted itself: the window holds
  // the first key frame, 49 others and the one at 2999, and 51 * 1000 / 2001 gives 25.
  ASSERT_EQ(push(*p, 1, 1000, 3001), 0);
  EXPECT_EQ(p->getFps(), 25);  // 51 frames over 2001 ms
  int in = 0, out = 0;
  p->getIOBitrate(in, out);
  // Bytes become kilobits per second in integer steps: 408000 bits over 2001 ms is 203898 per
  // second, and dividing by 1024 gives 199. The output is 0 because nothing was popped.
  EXPECT_EQ(in, 51 * 1000 * 8 * 1000 / 2001 / 1024);
  EXPECT_EQ(out, 0);
}

TEST_F(Policy, NetLevelsAndDecreaseAtSlots) {
  // The first frame stays queued, so the gap is also the delay at the second one. 1500 does not
  // end a slot. Past the threshold of 2000 the level is 2, from the midpoint (2000 + 8000) / 2 =
  // 5000 it is 3, and from maxDelay, 8000, it is 4.
  struct Case {
    uint64_t gap;
    int netLevel;
    bool congestion;
    bool decrease;
  } cases[] = {{1500, 0, false, false}, {2001, 2, true, true}, {3000, 2, true, true},
               {5000, 3, true, true},   {8000, 4, true, true}, {9000, 4, true, true}};
  for (const Case& c : cases) {
    // The log belongs to the fixture and outlives each case's policy, so it is emptied to count
    // this case alone.
    adjustLog.notified.clear();
    auto p = make(adjustCfg());
    NetInfoRecorder rec;
    p->setNetInfoProc(rec.proc(), true);
    ASSERT_EQ(push(*p, 1, 10000, 1000), 0);
    ASSERT_EQ(push(*p, 1, 10000, 1000 + c.gap), 0);
    auto s = p->state();
    EXPECT_EQ(s.netLevel, c.netLevel) << c.gap;
    EXPECT_EQ(s.congestion, c.congestion) << c.gap;
    ASSERT_EQ(rec.seen.size(), c.decrease ? 1u : 0u) << c.gap;
    if (c.decrease) {
      EXPECT_EQ(rec.seen[0].method, NetMethodDecrease);
      EXPECT_EQ(rec.seen[0].delay, c.gap);
      EXPECT_EQ(rec.seen[0].bandwidth, 0u);
      ASSERT_EQ(adjustLog.notified.size(), 1u);
      EXPECT_EQ(adjustLog.notified[0].method, NetMethodDecrease);
    }
  }
}

TEST_F(Policy, NotifyOnlyRoleLeavesTheAdjusterAlone) {
  FLMConfig cfg = adjustCfg();
  cfg.adjustMethod = 0x101;  // low byte 1: callbacks only
  auto p = make(cfg);
  NetInfoRecorder rec;
  p->setNetInfoProc(rec.proc(), true);
  ASSERT_EQ(push(*p, 1, 10000, 1000), 0);
  // A delay of 8000 ms reaches the highest level, so a decrease is certain to be due and the empty
  // adjuster log shows the role at work.
  ASSERT_EQ(push(*p, 1, 10000, 9000), 0);
  EXPECT_EQ(rec.seen.size(), 1u);
  EXPECT_TRUE(adjustLog.notified.empty());
}

TEST_F(Policy, DropOnlyPolicyNeverBuildsNetInfo) {
  auto p = make(g_configDefault);
  NetInfoRecorder rec;
  p->setNetInfoProc(rec.proc(), true);
  // Steps of 2500 ms exceed statSlot, so each key frame after the first ends a slot. The queue
  // grows until 20000 and is drained from then on, which covers both congested and recovered
  // slots.
  for (uint64_t t = 1000; t < 60000; t += 2500) {
    ASSERT_EQ(push(*p, 1, 1000, t), 0);
    if (t > 20000) popAll(*p);
  }
  EXPECT_TRUE(rec.seen.empty());
}

TEST_F(Policy, RealtimeKeyFrameClearsQueuedVideo) {
  auto p = make(g_configDefault, BufferStrategyRealtime);
  ASSERT_EQ(push(*p, 1, 100, 1000), 0);
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(push(*p, 3, 100, 1000 + 40 * i), 0);
  ASSERT_EQ(push(*p, -11, 10, 1210), 0);
  ASSERT_EQ(p->frameSize(0), 7);
  // The slot finds 2200 ms of video queued: congested; the key frame first clears the six.
  ASSERT_EQ(push(*p, 1, 100, 3200), 0);
  EXPECT_TRUE(p->state().congestion);
  EXPECT_EQ(p->frameSize(0), 2);
  EXPECT_EQ(p->frameSize(1), 1);
  EXPECT_EQ(p->frameSize(-11), 1);
  // Counts the clearing as one drop, not the six frames it removed. The level -11 frame is not
  // video and stays.
  EXPECT_EQ(p->state().countDrop, 1u);
}

TEST_F(Policy, DefaultMethodByQueuedKeyFrames) {
  // The last column includes the new key frame. With four keys queued all 20 frames go, leaving 1.
  // With three or two, as many frames stay as there were keys, plus the new one. With one key all
  // five stay, giving 6, unless SVC first is set, when two of them go and 4 remain.
  struct Case {
    int keys;
    bool svcFirst;
    int videoLeft;
  } cases[] = {{4, false, 1}, {3, false, 4}, {2, false, 3}, {1, false, 6}, {1, true, 4}};
  for (const Case& c : cases) {
    auto p = make(g_configDefault);
    if (c.svcFirst) p->setAlgorithm(ALG_SVC_FIRST);
    // keys groups of: key, two level-3, two level-5, spread over less than one slot.
    uint64_t t = 1000;
    for (int g = 0; g < c.keys; ++g) {
      ASSERT_EQ(push(*p, 1, 100, t), 0);
      for (int l : {3, 3, 5, 5}) ASSERT_EQ(push(*p, l, 100, t += 10), 0);
      t += 10;
    }
    // The key frame at the slot sees 2100 ms queued: congestion, then the drop method runs.
    ASSERT_EQ(push(*p, 1, 100, 3100), 0);
    EXPECT_TRUE(p->state().congestion);
    EXPECT_EQ(p->frameSize(0), c.videoLeft) << c.keys << " svc " << c.svcFirst;
  }
}

TEST_F(Policy, FluencyDropsOnlyPastTheTop) {
  FLMConfig cfg = g_configDefault;
  cfg.maxDelay = 3000;
  auto p = make(cfg, BufferStrategyFluency);
  ASSERT_EQ(push(*p, 1, 100, 1000), 0);
  ASSERT_EQ(push(*p, 3, 100, 1010), 0);
  ASSERT_EQ(push(*p, 1, 100, 3500), 0);  // slot: 2500 ms, congested, not past the top
  EXPECT_EQ(p->frameSize(0), 3);
  ASSERT_EQ(push(*p, 3, 100, 3510), 0);
  // Only 600 ms have passed since the slot ended at 3500, so dropping does not wait for a slot: a
  // key frame arriving while congestion is set is enough.
  ASSERT_EQ(push(*p, 1, 100, 4100), 0);  // 3100 ms > top: everything above level 0 goes
  EXPECT_EQ(p->frameSize(0), 1);
  EXPECT_EQ(p->state().countDrop, 1u);
}

TEST_F(Policy, CongestionClearsWhenDelayIsBackToNormal) {
  auto p = make(g_configDefault, BufferStrategyRealtime);
  ASSERT_EQ(push(*p, 1, 100, 1000), 0);
  ASSERT_EQ(push(*p, 3, 100, 1040), 0);
  // 2100 ms of delay sets congestion, and the realtime method clears the two older frames before
  // this one is queued.
  ASSERT_EQ(push(*p, 1, 100, 3100), 0);
  ASSERT_TRUE(p->state().congestion);
  popAll(*p);  // the sender caught up
  ASSERT_EQ(push(*p, 3, 100, 5100), 0);
  // 2100 ms after the last slot began, and the oldest queued frame is 100 ms old, below the
  // threshold of 2000.
  ASSERT_EQ(push(*p, 1, 100, 5200), 0);  // slot with 100 ms queued
  EXPECT_FALSE(p->state().congestion);
  // Later key frames keep what is queued.
  ASSERT_EQ(push(*p, 3, 100, 5240), 0);
  ASSERT_EQ(push(*p, 1, 100, 5300), 0);
  // Had congestion still been set, the key frame at 5300 would have cleared the queue and left 1.
  EXPECT_EQ(p->frameSize(0), 4);
  // A failed reservation marks congestion; reset clears it.
  FLMConfig small = g_configDefault;
  small.maxDataLength = 1;
  ASSERT_EQ(p->config(small), 0);
  // 2000 bytes cannot fit in a capacity of 1024. Unlike the policy 0 case, a refusal under the
  // drop policy marks congestion.
  EXPECT_EQ(push(*p, 5, 2000, 5310), -1);
  EXPECT_TRUE(p->state().congestion);
  p->reset();
  EXPECT_FALSE(p->state().congestion);
  EXPECT_EQ(p->frameSize(0), 0);
}

TEST_F(Policy, FutureFrameTimesAreNoDelay) {
  auto p = make(adjustCfg());
  NetInfoRecorder rec;
  p->setNetInfoProc(rec.proc(), true);
  ASSERT_EQ(push(*p, 1, 100, 50000), 0);
  // A producer whose clock jumped back: the queued frame lies in the future.
  ASSERT_EQ(push(*p, 3, 100, 40000), 0);
  ASSERT_EQ(push(*p, 1, 100, 10000), 0);  // the slot restarts at the earlier time
  // Ends a 2001 ms slot while the frame stamped 50000 is still queued. An unsigned 12001 - 50000
  // would wrap to an enormous delay and force a decrease, so a stamp in the future must count as
  // 0.
  ASSERT_EQ(push(*p, 1, 100, 12001), 0);
  EXPECT_EQ(p->state().netLevel, 0);
  for (auto& n : rec.seen) EXPECT_NE(n.method, NetMethodDecrease);
}

namespace {
// Drives one statistics slot per call: a key frame at t with the video queue d ms old; the
// input window holds the previous slot's key frame, the output window what was reported.
struct SlotDriver {
  // Held by reference, so the driver must not outlive the policy.
  CFLMPolicyImp& p;
  uint64_t t = 100000;
  void slot(uint64_t delay, int inBytes, int outBytes) {
    Tessel::Testing::setClock(t * 1000);
    p.reportSent(0);  // the output counts reported bytes only
    if (delay > 0) {
      // Pushed before the key frame so that the delay is already there when the slot is evaluated.
      // Its zero length adds no input bytes, and level 2 does not end a slot.
      FramePtr old = frame(2, 0, t - delay);
      ASSERT_EQ(p.pushFrame(old), 0);
    }
    FramePtr key = frame(1, inBytes, t);
    ASSERT_EQ(p.pushFrame(key), 0);
    FramePtr f;
    // Empties the queue so that the next slot sees only the delay it asks for.
    while (p.popFrame(f) == 0) {
    }
    // Comes after the evaluation, so these bytes fall into the window that the next slot measures.
    p.reportSent(static_cast<uint64_t>(outBytes));
    // One more than the statSlot of 2000, because a slot ends only when more than that has passed.
    t += 2001;
  }
};
}  // namespace

TEST_F(Policy, ResumeCoefGrowsOnRepeatedFallsAtOneRate) {
  auto p = make(adjustCfg(8000));
  NetInfoRecorder rec;
  p->setNetInfoProc(rec.proc(), true);
  SlotDriver d{*p};
  d.slot(0, 100000, 50000);  // starts the slot
  auto methods = [&] {
    std::vector<int> m;
    for (auto& n : rec.seen) m.push_back(n.method);
    return m;
  };
  // Feeds slots without delay until one report arrives, and requires it to be an increase.
  // maxSlots bounds the loop if none comes.
  auto quietUntilRise = [&](int maxSlots, int out) {
    const size_t before = rec.seen.size();
    for (int i = 0; i < maxSlots && rec.seen.size() == before; ++i) d.slot(0, 100000, out);
    ASSERT_EQ(rec.seen.size(), before + 1);
    ASSERT_EQ(rec.seen.back().method, NetMethodIncrease);
  };
  d.slot(8000, 100000, 50000);  // fall
  ASSERT_EQ(methods(), std::vector<int>{1});
  EXPECT_EQ(p->state().resumeCoef, 1u);
  for (uint32_t coef = 2; coef <= 4; ++coef) {
    // slot() has already advanced t, so the slot just run was at t - 2001.
    const uint64_t fallAt = d.t - 2001;
    quietUntilRise(20, 50000);
    // The wait before the rise was ResumeSlot x the coefficient.
    EXPECT_GE(d.t - 2001 - fallAt, 8000u * (coef - 1));
    // A rise can come only at a slot, so it may be late by less than one. For coefficient 2 the
    // wait of 16000 ends after 8 slots, at 16008.
    EXPECT_LT(d.t - 2001 - fallAt, 8000u * (coef - 1) + 2001);
    d.slot(8000, 100000, 50000);  // fall at the same output rate
    EXPECT_EQ(p->state().resumeCoef, coef);
  }
  // A fall after a rise at a clearly different output rate starts again at 1 (each window
  // measures what the slot before reported).
  quietUntilRise(30, 10000);
  // The output is now about 39 kbit/s against about 195 at the earlier falls, so this does not
  // count as a repeat.
  d.slot(8000, 100000, 10000);
  EXPECT_EQ(rec.seen.back().method, NetMethodDecrease);
  EXPECT_EQ(p->state().resumeCoef, 1u);
  // A quiet slot right after a rise also sets it back to 1.
  quietUntilRise(10, 10000);
  d.slot(8000, 100000, 10000);
  EXPECT_EQ(p->state().resumeCoef, 2u);
  quietUntilRise(20, 10000);
  d.slot(0, 100000, 10000);
  EXPECT_EQ(p->state().resumeCoef, 1u);
}

TEST_F(Policy, DecreaseIgnoredRestartsTheIncreaseWait) {
  for (bool svcFirst : {false, true}) {
    auto p = make(adjustCfg(8000));
    if (svcFirst) p->setAlgorithm(ALG_SVC_FIRST);
    NetInfoRecorder rec;
    p->setNetInfoProc(rec.proc(), true);
    SlotDriver d{*p};
    flmtest::LogCapture log;
    CFLMManagerImp::instance().setLogLevel(0x11);
    d.slot(0, 100000, 100000);
    // in <= out, or (SVC first) in and out within 10 percent: no decrease.
    d.slot(8000, 100000, svcFirst ? 95000 : 100000);
    EXPECT_TRUE(rec.seen.empty());
    EXPECT_EQ(log.count("Decrease ignored", 4), 1);
    // The wait must run from here. Counted from the first slot at 100000 it would end at 108004,
    // only 6003 ms after this slot at 102001.
    const uint64_t ignoredAt = d.t - 2001;
    while (rec.seen.empty() && d.t < ignoredAt + 20000) d.slot(0, 100000, 100000);
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].method, NetMethodIncrease);
    EXPECT_GE(d.t - 2001 - ignoredAt, 8000u);
  }
}

TEST_F(Policy, OutputMeterCountsReportedBytes) {
  auto p = make(g_configDefault);
  ASSERT_EQ(push(*p, 1, 50000, 1000), 0);
  FramePtr f;
  ASSERT_EQ(p->popFrame(f), 0);  // counted as popped: nothing reported yet
  p->reportSent(1000);           // from now on only what the sender reports
  ASSERT_EQ(push(*p, 1, 50000, 1500), 0);
  ASSERT_EQ(p->popFrame(f), 0);
  ASSERT_EQ(push(*p, 1, 50000, 3001), 0);
  int in = 0, out = 0;
  p->getIOBitrate(in, out);
  // The window holds the first pop of 50000 bytes and the 1000 reported. The second pop is left
  // out because reporting had begun by then, while the input counts both frames, so it is larger.
  EXPECT_EQ(out, (50000 + 1000) * 8 * 1000 / 2001 / 1024);
  EXPECT_GT(in, out);
}

TEST_F(Policy, DumpPrintsStateQueueAndOptions) {
  auto p = make(adjustCfg());
  flmtest::LogCapture log;
  p->dump(0);
  EXPECT_EQ(log.count("|- Policy(AdjustBitrate):YES"), 1);
  EXPECT_EQ(log.count("|- Policy(DropFrame)    :NO"), 1);
  EXPECT_EQ(log.count("|- bufferStrategy    :Default"), 1);
  EXPECT_EQ(log.count("|- threshReal        :50"), 1);
  // Halfway between the default threshold of 2000 and maxDelay of 8000.
  EXPECT_EQ(log.count("|- threshMed         :5000"), 1);
  EXPECT_EQ(log.count("|- threshCD          :2"), 1);
  EXPECT_EQ(log.count("flmstat policy frame queue info"), 1);
  EXPECT_EQ(log.count("flmstat  policy Algorithm info"), 1);
}

// A producer, a sender and a console thread share one policy. The equal totals at the end need
// every accepted frame to reach the sender: one dropped by the policy would count as pushed but
// not as popped.
TEST(PolicyThreads, ProducerSenderAndConsoleTogether) {
  auto p = IFLMPolicy::create(UserInfo{9, 0, 1, {}});
  auto* imp = dynamic_cast<CFLMPolicyImp*>(p.get());
  // Joined so that setBufferSize and setStreamAlgorithm in the console thread reach this policy
  // while frames are moving.
  ASSERT_EQ(CFLMManagerImp::instance().join(imp), 0);
  std::atomic<bool> done{false};
  std::atomic<int> pushed{0}, popped{0};
  std::thread producer([&] {
    for (int i = 0; i < 5000; ++i) {
      const int level = i % 25 == 0 ? 1 : (i % 3 == 0 ? -11 : 3);
      FramePtr f = frame(level, 1000, Tessel::CTime::getCurrentMilliSecond());
      if (p->pushFrame(f) == 0) ++pushed;
    }
    done = true;
  });
  std::thread sender([&] {
    FramePtr f;
    // done is read before the queue size. It is set after the last push, so seeing it true and
    // then an empty queue means that no frame can follow.
    while (!done || p->frameSize(0) > 0) {
      if (p->popFrame(f) == 0) {
        ++popped;
        imp->reportSent(static_cast<uint64_t>(f->length()));
      }
    }
  });
  std::thread console([&] {
    flmtest::LogCapture log;
    while (!done) {
      p->dump(0);
      int in, out;
      p->getIOBitrate(in, out);
      // 64 MiB is far above the 5000 * 1000 bytes pushed in total, so resizing does not itself
      // force frames out.
      CFLMManagerImp::instance().setBufferSize(64 * 1024);
      CFLMManagerImp::instance().setStreamAlgorithm(9, 0, ALG_SVC_FIRST, 1, 0);
      p->frameDelay();
    }
  });
  producer.join();
  sender.join();
  console.join();
  EXPECT_EQ(pushed.load(), popped.load());
  EXPECT_EQ(p->frameSize(0), 0);
  EXPECT_EQ(CFLMManagerImp::instance().leave(imp), 0);
  // There is no fixture here to restore the shared budget.
  CFLMManagerImp::instance().setBufferSize(100 * 1024);
}
