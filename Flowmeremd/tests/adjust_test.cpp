/*
 * Checks how bit rate and frame rate follow network requests, first the step arithmetic of the
 * algorithms alone, then the whole path down to simulated encoders. An adjuster passes its
 * requests to the group manager, a process-wide instance whose thread weighs an increase against
 * the fidelity of other members before carrying it out. That thread works asynchronously, so the
 * tests poll for its effects, while joins, leaves and restores are checked as soon as they return.
 * The group manager outlives each test, so adjusters have to leave it before they are destroyed.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Component/Component.h"
#include "Manager/ConfigManager.h"
#include "Media/Testing.h"
#include "Media/VideoEncoder.h"
#include "encodeadjust/bpsadjustalg.h"
#include "encodeadjust/fpsadjustalg.h"
#include "encodeadjust/encodeadjust.h"
#include "encodeadjust/flmvideoencintra.h"
#include "encodeadjust/groupmanager.h"
#include "flmtest.h"

using namespace Velmora;
using namespace Velmora::Flowmere;

namespace {
// Value initialisation zeroes whatever EncodeArgs holds besides the two fields set here, so no
// test depends on leftover values.
EncodeArgs args(unsigned bps, unsigned fps = 25) {
  EncodeArgs a = {};
  a.BitRate = bps;
  a.FPS = fps;
  return a;
}

// Polls f about once a millisecond. ms counts the rounds, so a slow f makes the wait longer than
// ms milliseconds. The check after the loop catches a change during the last sleep, and with ms =
// 0 it is the only check.
template <class F>
bool eventually(F f, int ms = 3000) {
  for (int i = 0; i < ms; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return f();
}
}  // namespace

// Each block builds a new algorithm because the current value carries over from call to call. The
// second argument of increase and decrease is both input and output: it brings the encoder's
// present rate and, on AdjustChanged, takes the new one.
TEST(BitrateAlg, StepsTable) {
  CSharedOptions o(UserInfo{});
  // At the maximum: refused.
  {
    CBPSAdjustAlg a(&o);
    a.init(args(256), args(4096));
    EncodeArgs e = args(4096);
    EXPECT_EQ(a.increase(0, e), AdjustRefused);
  }
  // A decrease to 1024, then the first increase: 1024 + 3072/5 + 3840/50 = 1714.
  {
    CBPSAdjustAlg a(&o);
    a.init(args(256), args(4096));
    EncodeArgs e = args(4096);
    ASSERT_EQ(a.decrease(1057, e), AdjustChanged);  // 1057 * 31 / 32 = 1023
    e = args(1024);
    // Setting the same range again must not move the current value, which the next check still
    // finds at 1023.
    a.update(args(256), args(4096));
    // current is 1023 after the decrease; the step is from the current value.
    EXPECT_EQ(a.current(), 1023u);
    CBPSAdjustAlg b(&o);
    b.init(args(256), args(4096));
    EncodeArgs f = args(4096);
    ASSERT_EQ(b.decrease(1058, f), AdjustChanged);  // 1058 * 31 / 32 = 1024
    EXPECT_EQ(b.current(), 1024u);
    f = args(1024);
    EXPECT_EQ(b.increase(0, f), AdjustChanged);
    EXPECT_EQ(f.BitRate, 1714u);
  }
  // Increases the encoder does not take still move the current value (never past twice it).
  {
    CBPSAdjustAlg a(&o);
    a.init(args(100), args(4096));
    EncodeArgs e = args(4096);
    ASSERT_EQ(a.decrease(516, e), AdjustChanged);  // 516 * 31 / 32 = 499
    EncodeArgs high = args(4096);
    // From 499 the step gives 499 + 3597/5 + 3996/50 = 1297, cut to twice the current value, 998.
    // The encoder already reports 4096, so nothing is set, yet current() advances.
    EXPECT_EQ(a.increase(0, high), AdjustNoChange);
    EXPECT_EQ(a.current(), 998u);
  }
  // Decreases: hint x 31/32, not below the minimum; none when the target is not lower.
  struct Dec {
    unsigned hint, present;
    int result;
    unsigned rate;
  } decs[] = {{1000, 2000, AdjustChanged, 968}, {100, 2000, AdjustChanged, 256}, {3000, 2000, AdjustNoChange, 2000},
              {0xFFFFFFFFu, 2000, AdjustNoChange, 2000}};
  // With the 31/32 factor, 1000 gives 968; 100 gives 96, which is raised to the minimum 256; 3000
  // gives 2906, above the present 2000, so the rate stays as it was. The largest unsigned hint
  // must likewise leave 2000 alone.
  for (const Dec& d : decs) {
    CBPSAdjustAlg a(&o);
    a.init(args(256), args(4096));
    EncodeArgs e = args(d.present);
    EXPECT_EQ(a.decrease(d.hint, e), d.result) << d.hint;
    EXPECT_EQ(e.BitRate, d.rate) << d.hint;
  }
  // At the minimum: refused.
  {
    CBPSAdjustAlg a(&o);
    a.init(args(256), args(4096));
    EncodeArgs e = args(4096);
    // 10 * 31 / 32 is 9, so this first call lands on the minimum 256 and the same call after it
    // has nowhere lower to go.
    a.decrease(10, e);
    EXPECT_EQ(a.decrease(10, e), AdjustRefused);
    // Fidelity is the position within the range in percent: 256 is 0 and 4096 is 100. The second
    // restore finds the maximum already in place and reports no change.
    EXPECT_EQ(a.fidelity(), 0);
    EXPECT_EQ(a.restore(e), AdjustChanged);
    EXPECT_EQ(e.BitRate, 4096u);
    EXPECT_EQ(a.restore(e), AdjustNoChange);
    EXPECT_EQ(a.fidelity(), 100);
  }
}

// The step is multiplied by the number of increases in a row (x 1, x 2, x 3), while the cap of
// twice the current value holds each time. Starting as low as 125 makes the cap decide all three
// results.
TEST(BitrateAlg, ThirdIncreaseCappedAtTwiceCurrent) {
  CSharedOptions o(UserInfo{});
  CBPSAdjustAlg a(&o);
  a.init(args(100), args(4096));
  EncodeArgs e = args(4096);
  ASSERT_EQ(a.decrease(130, e), AdjustChanged);  // to 125
  ASSERT_EQ(a.current(), 125u);
  e = args(125);
  ASSERT_EQ(a.increase(0, e), AdjustChanged);  // 125 + 794 capped at 250
  EXPECT_EQ(e.BitRate, 250u);
  ASSERT_EQ(a.increase(0, e), AdjustChanged);  // (769 + 79) x 2 capped at 500
  EXPECT_EQ(e.BitRate, 500u);
  ASSERT_EQ(a.increase(0, e), AdjustChanged);  // (719 + 79) x 3 + 500 = 2894, capped at 1000
  EXPECT_EQ(e.BitRate, 1000u);
}

// With path memory on, each decrease stores the rate it leaves, and increases go back through the
// stored rates instead of computing a step.
TEST(BitrateAlg, PathMemoryReturnsAlongThePath) {
  CSharedOptions o(UserInfo{});
  unsigned ten = 10;
  ASSERT_TRUE(o.setAlgorithm(ALG_PATH_MEMORY, 1, &ten, 4));
  CBPSAdjustAlg a(&o);
  a.init(args(256), args(4096));
  EncodeArgs e = args(4096);
  ASSERT_EQ(a.decrease(2064, e), AdjustChanged);  // 4096 -> 1999
  const unsigned v = e.BitRate;
  // 1032 * 31 / 32 = 999, below the 1999 held in v, so a second rate is stored and the history
  // reads 4096, 1999, oldest first.
  ASSERT_EQ(a.decrease(1032, e), AdjustChanged);  // v -> lower
  EXPECT_EQ(a.history(), (std::vector<unsigned>{4096, v}));
  // The newest entry is used first: 999 returns to 1999, and the next increase to 4096.
  ASSERT_EQ(a.increase(0, e), AdjustChanged);
  EXPECT_EQ(e.BitRate, v);
  ASSERT_EQ(a.increase(0, e), AdjustChanged);
  EXPECT_EQ(e.BitRate, 4096u);
}

// The rates are unsigned, so a subtraction that went below zero would show up as a huge number.
// The upper bounds checked here would catch that.
TEST(BitrateAlg, LineStepRecoveryNeverWraps) {
  CSharedOptions o(UserInfo{});
  ASSERT_TRUE(o.setAlgorithm(ALG_LINESTEP_RECOVER, 1, nullptr, 0));
  CBPSAdjustAlg a(&o);
  a.init(args(256), args(4096));
  EncodeArgs e = args(4096);
  // A hint far above the present rate and one below the minimum: no wrapped comparison.
  ASSERT_EQ(a.decrease(100, e), AdjustChanged);
  // 100 * 31 / 32 = 96 is below the range, so the minimum 256 is what gets set.
  EXPECT_EQ(e.BitRate, 256u);
  EXPECT_LE(a.step(), 4096u);
  // The range shrinks under the value before the decrease: the step stays small.
  a.update(args(256), args(1000));
  // The encoder still reports 4096, above the new maximum of 1000. An increase must neither change
  // it nor carry the current value past 1000.
  e = args(4096);
  EXPECT_EQ(a.increase(0, e), AdjustNoChange);
  EXPECT_LE(a.current(), 1000u);
  // Now the present rate is at the bottom and the range is wide again, so the increase has to give
  // a real rise that stays within the maximum.
  e = args(256);
  a.update(args(256), args(4096));
  EXPECT_EQ(a.increase(0, e), AdjustChanged);
  EXPECT_LE(e.BitRate, 4096u);
  EXPECT_GT(e.BitRate, 256u);
}

// The frame rate has no steps of its own. The bit rate algorithm handles the request, and its
// fidelity is then mapped onto the range of frame rates.
TEST(FrameRateAlg, FollowsTheBrothersFidelity) {
  CSharedOptions o(UserInfo{});
  CFPSAdjustAlg a(&o, new CBPSAdjustAlg(&o));
  ASSERT_TRUE(a.init(args(256, 5), args(4096, 25)));
  EncodeArgs e = args(4096, 25);
  // 2247 * 31 / 32 = 2176, and (2176 - 256) / (4096 - 256) is 50 percent. Half of the way from 5
  // to 25 frames gives 15.
  ASSERT_EQ(a.decrease(2247, e), AdjustChanged);  // to 2176: fidelity 50
  EXPECT_EQ(e.BitRate, 2176u);
  EXPECT_EQ(a.fidelity(), 50);
  EXPECT_EQ(e.FPS, 15u);
  EXPECT_EQ(a.restore(e), AdjustChanged);
  EXPECT_EQ(e.FPS, 15u);  // restore leaves the frame rate to the preset
  // The algorithm's own value is back at 25 although the argument still says 15, so the two differ
  // until the preset is applied.
  EXPECT_EQ(a.current(), 25u);

  // Without a brother each of the five calls below logs the error once and falls back to a
  // refusal, or to a fidelity of 100.
  CFPSAdjustAlg alone(&o, nullptr);
  flmtest::LogCapture log;
  EXPECT_FALSE(alone.init(args(256, 5), args(4096, 25)));
  EXPECT_EQ(alone.increase(0, e), AdjustRefused);
  EXPECT_EQ(alone.decrease(0, e), AdjustRefused);
  EXPECT_EQ(alone.restore(e), AdjustRefused);
  EXPECT_EQ(alone.fidelity(), 100);
  EXPECT_EQ(log.count("m_brother != NULL field.", 2), 5);
}

namespace {
// A device with configuration manager, encoder components and an "Encode" table.
class Device : public ::testing::Test {
 protected:
  // Resetting the encoders before each test starts their set and restore counters at zero; the
  // tests compare those counters with exact values.
  void SetUp() override {
    Manager::registerLocalConfigManager();
    Media::registerSimulatedEncoders();
    Media::Testing::resetEncoders();
    setEncodeTable(256);
  }
  // Fills the table with eight equal channels, 0 to 7, each with a main format of 4096 at 25 fps.
  // The capabilities offer minRate and 8192, so the lower bound of the range comes from them and
  // the upper one from the table.
  void setEncodeTable(int minRate, Json::Value extra = Json::Value(Json::arrayValue)) {
    Json::Value video;
    video["BitRate"] = 4096;
    video["FPS"] = 25;
    Json::Value fmt;
    fmt["Video"] = video;
    Json::Value chn;
    // Appending to a member that does not exist yet makes jsoncpp turn the null value into an
    // array.
    chn["MainFormat"].append(fmt);
    chn["ExtraFormat"] = extra.empty() ? Json::Value(Json::arrayValue) : extra;
    // By default there is exactly one extra format, so stream 1 has an entry and stream 2 has
    // none.
    if (extra.empty()) chn["ExtraFormat"].append(fmt);
    Json::Value table(Json::arrayValue);
    for (int i = 0; i < 8; ++i) table.append(chn);
    int result = 0;
    configManager()->setConfig("Encode", table, result, 0);
    Json::Value caps(Json::arrayValue), cap;
    Json::Value capVideo;
    capVideo["BitRateOptions"].append(minRate);
    capVideo["BitRateOptions"].append(8192);
    Json::Value capFmt;
    capFmt["Video"] = capVideo;
    cap["MainFormat"].append(capFmt);
    cap["ExtraFormat"].append(capFmt);
    caps.append(cap);
    Media::Testing::setCaps(caps);
  }
  Manager::IConfigManager* configManager() {
    Component::IClient* client = nullptr;
    auto* f = dynamic_cast<Manager::IConfigManager::IFactory*>(Component::getComponentFactory(
        "ConfigManager", Component::ClassID::local, Component::ServerInfo::none, client));
    // The client comes back through the reference argument and is released here; the factory
    // pointer is used on its own afterwards.
    if (client) client->release();
    return f->create();
  }
};
}  // namespace

TEST_F(Device, EncoderRangeFromTableAndCaps) {
  auto enc = CFLMVideoEncIntra::get(0, 0);
  ASSERT_TRUE(enc);
  EncodeArgs lo = {}, hi = {};
  ASSERT_TRUE(enc->getFormatRange(lo, hi));
  EXPECT_EQ(lo.BitRate, 256u);
  EXPECT_EQ(lo.FPS, 1u);
  // The table's 4096 wins over the 8192 that the capabilities would allow.
  EXPECT_EQ(hi.BitRate, 4096u);
  EXPECT_EQ(hi.FPS, 25u);
  flmtest::LogCapture log;
  // Stream 4 is refused by its number, whereas stream 2 is a known stream whose entry is absent
  // from the table; the two log different errors.
  EXPECT_FALSE(CFLMVideoEncIntra::get(0, 4)->getFormatRange(lo, hi));
  EXPECT_EQ(log.count("UI[0:4]Unsupported stream:4", 2), 1);
  EXPECT_TRUE(CFLMVideoEncIntra::get(0, 1)->getFormatRange(lo, hi));
  EXPECT_FALSE(CFLMVideoEncIntra::get(0, 2)->getFormatRange(lo, hi));
  EXPECT_EQ(log.count("UI[0:2]table error.", 2), 1);
  // The same encoder object sees the new table, so the range is worked out on each call. The log
  // prints the frame rate before the bit rate, so min(1, 0) means a minimum bit rate of 0, which
  // makes the range invalid.
  setEncodeTable(0);
  EXPECT_FALSE(enc->getFormatRange(lo, hi));
  EXPECT_EQ(log.count("UI[0:0]min(1, 0),max(25, 4096).", 2), 1);
}

TEST_F(Device, BadlyTypedTablesAreRefusedNotThrown) {
  // Channel 1 reads the second element of the table, which is why the texts below put an empty
  // object or a copy in front of the bad entry.
  auto enc = CFLMVideoEncIntra::get(1, 0);
  ASSERT_TRUE(enc);
  EncodeArgs lo = {}, hi = {};
  const char* tables[] = {
      R"({"MainFormat": 1})",
      R"([{"MainFormat": [{"Video": {"BitRate": "4096", "FPS": 25}}]}, {"MainFormat": [{"Video": {"BitRate": "4096", "FPS": 25}}]}])",
      R"([{}, {"MainFormat": [{"Video": {"BitRate": -5, "FPS": 25}}]}])",
      R"([{}, {"MainFormat": [{"Video": 3}]}])",
      R"([{}, {"MainFormat": "x"}])",
      R"([{}, 7])",
  };
  for (const char* text : tables) {
    Json::Value table;
    // Values such as "4096" as a string, -5, or a number where an object belongs parse without
    // error. jsoncpp throws only when they are read as unsigned or indexed by name, so the types
    // have to be tested first.
    Json::Reader().parse(text, table);
    int result = 0;
    configManager()->setConfig("Encode", table, result, 0);
    // Starting from true makes a call that throws fail both checks, since ok is then never
    // assigned.
    bool ok = true;
    EXPECT_NO_THROW(ok = enc->getFormatRange(lo, hi)) << text;
    EXPECT_FALSE(ok) << text;
  }
  // Capabilities of the wrong shape.
  setEncodeTable(256);
  Json::Value caps;
  // The lower option is the string "256", while the table itself is valid again, so only the
  // capabilities can cause the refusal.
  Json::Reader().parse(R"([{"MainFormat": [{"Video": {"BitRateOptions": ["256", 8192]}}]}])", caps);
  Media::Testing::setCaps(caps);
  bool ok = true;
  EXPECT_NO_THROW(ok = enc->getFormatRange(lo, hi));
  EXPECT_FALSE(ok);
}

TEST_F(Device, TemporaryFormatKeepsOtherMembers) {
  Json::Value preset;
  preset["BitRate"] = 4096;
  preset["FPS"] = 25;
  preset["Resolution"] = "1920x1080";
  preset["Profile"] = 2;
  Media::Testing::setPresetFormat(2, 0, preset);
  auto enc = CFLMVideoEncIntra::get(2, 0);
  ASSERT_TRUE(enc);
  EncodeArgs a = {};
  ASSERT_TRUE(enc->getTemporaryFormat(a));
  EXPECT_EQ(a.BitRate, 4096u);
  a.BitRate = 1000;
  a.FPS = 12;
  // EncodeArgs carries only part of the format. The two rates must be merged into the encoder's
  // existing JSON, or resolution and profile would be lost.
  ASSERT_TRUE(enc->setTemporaryFormat(a));
  Json::Value now = Media::Testing::temporaryFormat(2, 0);
  EXPECT_EQ(now["BitRate"].asUInt(), 1000u);
  EXPECT_EQ(now["FPS"].asUInt(), 12u);
  EXPECT_EQ(now["Resolution"].asString(), "1920x1080");
  EXPECT_EQ(now["Profile"].asInt(), 2);
  Media::Testing::setRefusals(2, 0, Media::Testing::RefuseSet);
  flmtest::LogCapture log;
  EXPECT_FALSE(enc->setTemporaryFormat(a));
  EXPECT_EQ(log.count("UI[2:0]setTemporaryFormat failed.", 2), 1);
  Media::Testing::setRefusals(2, 0, 0);
  EXPECT_TRUE(enc->restorePresetFormat());
  EXPECT_EQ(Media::Testing::temporaryFormat(2, 0)["BitRate"].asUInt(), 4096u);
}

// Follows one adjuster through its life: rejected policies, joining the group, a decrease, an
// increase, a restore, an encoder that refuses, and the destruction that stops the thread.
TEST_F(Device, AdjusterLowersRaisesAndRestores) {
  CSharedOptions opts(UserInfo{3, 0, 1, {}});
  ASSERT_TRUE(CEncodeAdjust::ensureFactory());
  std::unique_ptr<CEncodeAdjust> ea(createObject<CEncodeAdjust>("CEncodeAdjust", &opts));
  ASSERT_TRUE(ea);
  flmtest::LogCapture log;
  // Neither 0 nor 2 is accepted as a policy, and an adjuster that has not joined leaves the thread
  // unstarted until setPolicy(1) succeeds.
  EXPECT_FALSE(ea->setPolicy(0));
  EXPECT_FALSE(ea->setPolicy(2));
  EXPECT_EQ(log.count("UI[3:0:1]policy:0x2", 2), 1);
  ASSERT_TRUE(ea->setPolicy(1));
  EXPECT_EQ(log.count("Get Local IFLMVideoEnc failed", 6), 1);
  EXPECT_TRUE(CGroupManager::instance().threadRunning());
  NetInfo down = {};
  down.method = NetMethodDecrease;
  down.bandwidth = 1000;
  ASSERT_TRUE(ea->notifyAdjust(down));
  // notifyAdjust only queues the request. The set counter shows when the group thread has reached
  // the encoder, with 1000 * 31 / 32 = 968.
  ASSERT_TRUE(eventually([] { return Media::Testing::setCount(3, 0) == 1; }));
  EXPECT_EQ(Media::Testing::temporaryFormat(3, 0)["BitRate"].asUInt(), 968u);
  NetInfo up = {};
  up.method = NetMethodIncrease;
  ASSERT_TRUE(ea->notifyAdjust(up));
  ASSERT_TRUE(eventually([] { return Media::Testing::setCount(3, 0) == 2; }));
  EXPECT_GT(Media::Testing::temporaryFormat(3, 0)["BitRate"].asUInt(), 968u);
  // restore() acts before it returns, so its effect is checked without polling.
  EXPECT_TRUE(ea->restore());
  EXPECT_EQ(Media::Testing::restoreCount(3, 0), 1);
  EXPECT_EQ(Media::Testing::temporaryFormat(3, 0)["BitRate"].asUInt(), 4096u);
  // An encoder that refuses: the adjustment ends, nothing retried.
  Media::Testing::setRefusals(3, 0, Media::Testing::RefuseGet);
  ASSERT_TRUE(ea->notifyAdjust(down));
  ASSERT_TRUE(eventually([&] { return log.count("UI[3:0:1]getTmpFormat failed.", 2) == 1; }));
  // Destroying the only member makes it leave, which ends the thread.
  ea.reset();
  EXPECT_FALSE(CGroupManager::instance().threadRunning());
}

// Both adjusters use channel 4, stream 0, and so one encoder, but have different uids. Restoring
// for one receiver would raise the rate for the other.
TEST_F(Device, RestoreOnlyWhenAloneOnTheStream) {
  CSharedOptions o1(UserInfo{4, 0, 1, {}}), o2(UserInfo{4, 0, 2, {}});
  std::unique_ptr<CEncodeAdjust> a(new CEncodeAdjust(&o1)), b(new CEncodeAdjust(&o2));
  ASSERT_TRUE(a->setPolicy(1));
  ASSERT_TRUE(b->setPolicy(9));
  NetInfo down = {};
  down.method = NetMethodDecrease;
  down.bandwidth = 500;
  a->notifyAdjust(down);
  ASSERT_TRUE(eventually([] { return Media::Testing::setCount(4, 0) == 1; }));
  // The result is true even though the encoder was left alone; only the restore counter tells the
  // two cases apart.
  EXPECT_TRUE(a->restore());
  EXPECT_EQ(Media::Testing::restoreCount(4, 0), 0);  // b shares the encoder
  b.reset();
  EXPECT_TRUE(a->restore());
  EXPECT_EQ(Media::Testing::restoreCount(4, 0), 1);
}

namespace {
// An adjuster with a fixed fidelity that records what the group thread gives it.
class Probe : public CEncodeAdjust {
 public:
  Probe(const CSharedOptions* o, int fidelity) : CEncodeAdjust(o), m_fidelity(fidelity) {}
  int fidelity() override { return m_fidelity; }
  // Records a copy of the request and then blocks the calling group thread while hold is set,
  // which lets a test keep that thread busy for as long as it needs.
  bool executeAdjust(NetInfo* info) override {
    std::unique_lock<std::mutex> lock(mutex);
    executed.push_back(*info);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [this] { return !hold; });
    return true;
  }
  // Guards executed, entered and hold once the group thread may be using the probe; cv announces
  // changes in both directions.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<NetInfo> executed;
  bool hold = false;
  bool entered = false;

 private:
  int m_fidelity;
};
}  // namespace

// Raising only the worst-off member keeps receivers of one source level. Decreases are not
// compared with the others and pass for any member.
TEST(GroupManager, IncreaseOnlyForTheLowestFidelity) {
  CSharedOptions o1(UserInfo{6, 0, 1, {}}), o2(UserInfo{6, 0, 2, {}}), o3(UserInfo{6, 0, 3, {}});
  Probe low(&o1, 40), high(&o2, 60), zero(&o3, 0);
  auto& gm = CGroupManager::instance();
  for (Probe* p : {&low, &high}) ASSERT_TRUE(gm.join(p->userInfo(), p));
  NetInfo up = {};
  up.method = NetMethodIncrease;
  EXPECT_TRUE(gm.testAdjust(low.userInfo(), &low, up));
  EXPECT_FALSE(gm.testAdjust(high.userInfo(), &high, up));
  // A fidelity of 0 counts as a real value, the lowest of all, so low loses its turn at 40 as soon
  // as this member joins.
  ASSERT_TRUE(gm.join(zero.userInfo(), &zero));
  EXPECT_TRUE(gm.testAdjust(zero.userInfo(), &zero, up));
  EXPECT_FALSE(gm.testAdjust(low.userInfo(), &low, up));
  NetInfo down = {};
  down.method = NetMethodDecrease;
  EXPECT_TRUE(gm.testAdjust(high.userInfo(), &high, down));
  flmtest::LogCapture log;
  // This uid never joined, so even a decrease is refused, with a log line naming the group that
  // was looked for.
  CSharedOptions stranger(UserInfo{6, 0, 99, {}});
  Probe s(&stranger, 10);
  EXPECT_FALSE(gm.testAdjust(s.userInfo(), &s, down));
  EXPECT_EQ(log.count("Uid group for channel:6, stream:0, uid:99, is inexistent.", 1), 1);
  for (Probe* p : {&low, &high, &zero}) EXPECT_TRUE(gm.leave(p->userInfo(), p));
  EXPECT_FALSE(gm.threadRunning());
  // Leaving a second time finds no membership and returns false.
  EXPECT_FALSE(gm.leave(low.userInfo(), &low));
}

TEST(GroupManager, OnlyTheLatestRequestSurvives) {
  CSharedOptions o1(UserInfo{7, 0, 1, {}}), o2(UserInfo{7, 1, 1, {}});
  Probe blocker(&o1, 50), target(&o2, 50);
  auto& gm = CGroupManager::instance();
  ASSERT_TRUE(gm.join(blocker.userInfo(), &blocker));
  ASSERT_TRUE(gm.join(target.userInfo(), &target));
  ASSERT_TRUE(gm.threadRunning());
  // Set before the request goes out, so the thread finds it on entering the probe.
  blocker.hold = true;
  NetInfo n = {};
  n.method = NetMethodDecrease;
  gm.notify(blocker.userInfo(), &blocker, n);
  {
    std::unique_lock<std::mutex> lock(blocker.mutex);
    // Waiting until the thread is inside the blocker ensures that its request has left the queue;
    // otherwise it could be counted among the pending ones below.
    ASSERT_TRUE(blocker.cv.wait_for(lock, std::chrono::seconds(3), [&] { return blocker.entered; }));
  }
  // Each request of the same adjuster replaces the one still waiting, so of 100, 200 and 300 only
  // 300 remains and the count is 1.
  for (unsigned bw : {100u, 200u, 300u}) {
    n.bandwidth = bw;
    gm.notify(target.userInfo(), &target, n);
  }
  EXPECT_EQ(gm.pendingCount(), 1u);
  {
    // Changing hold under the mutex keeps the waiting thread from missing it between testing the
    // condition and going to sleep.
    std::lock_guard<std::mutex> lock(blocker.mutex);
    blocker.hold = false;
  }
  blocker.cv.notify_all();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(target.mutex);
    return !target.executed.empty();
  }));
  {
    std::lock_guard<std::mutex> lock(target.mutex);
    ASSERT_EQ(target.executed.size(), 1u);
    EXPECT_EQ(target.executed[0].bandwidth, 300u);
  }
  // Leaving waits for the thread to finish with the adjuster; the last leave stops the thread.
  EXPECT_TRUE(gm.leave(blocker.userInfo(), &blocker));
  EXPECT_TRUE(gm.threadRunning());
  EXPECT_TRUE(gm.leave(target.userInfo(), &target));
  EXPECT_FALSE(gm.threadRunning());
  // Joining after the thread has stopped must start it again.
  ASSERT_TRUE(gm.join(target.userInfo(), &target));
  EXPECT_TRUE(gm.threadRunning());
  EXPECT_TRUE(gm.leave(target.userInfo(), &target));
}

namespace {
// Bandwidth stays 0 for increases and restores, which these tests send without a hint.
NetInfo request(int method, unsigned bandwidth = 0) {
  NetInfo n = {};
  n.method = method;
  n.bandwidth = bandwidth;
  return n;
}
}  // namespace

// A second policy replaces the algorithm, not the membership: the destructor's one leave must
// leave nothing behind, or a later increase test reads the destroyed adjuster.
TEST_F(Device, SecondPolicyKeepsOneMembership) {
  // The inner scope destroys the adjuster before the thread is checked. A membership left over
  // from the second setPolicy would keep the thread running.
  auto& gm = CGroupManager::instance();
  CSharedOptions alone(UserInfo{5, 0, 21, {}});
  {
    CEncodeAdjust ea(&alone);
    ASSERT_TRUE(ea.setPolicy(1));
    ASSERT_TRUE(ea.setPolicy(9));
    NetInfo down = request(NetMethodDecrease, 1000);
    ASSERT_TRUE(ea.notifyAdjust(down));
    ASSERT_TRUE(eventually([] { return Media::Testing::setCount(5, 0) == 1; }));
    EXPECT_TRUE(ea.restore());  // alone on its stream: the source group holds it once
    EXPECT_EQ(Media::Testing::restoreCount(5, 0), 1);
  }
  EXPECT_FALSE(gm.threadRunning());  // no group is left

  // Two streams of one receiver: one uid group. The first adjuster is set twice and destroyed;
  // the second one's increase test then sees only itself.
  CSharedOptions first(UserInfo{5, 0, 22, {}}), second(UserInfo{5, 1, 22, {}});
  std::unique_ptr<CEncodeAdjust> a(new CEncodeAdjust(&first)), b(new CEncodeAdjust(&second));
  ASSERT_TRUE(a->setPolicy(1));
  ASSERT_TRUE(a->setPolicy(1));
  ASSERT_TRUE(b->setPolicy(1));
  a.reset();
  // A leftover entry of the destroyed adjuster would be asked for its fidelity here.
  EXPECT_TRUE(gm.testAdjust(second.userInfo(), b.get(), request(NetMethodIncrease)));
  b.reset();
  EXPECT_FALSE(gm.threadRunning());
}

// Covers the same rule at the group manager itself: a repeated join succeeds but adds no second
// entry, so one leave is enough.
TEST(GroupManager, JoiningTwiceAddsOnce) {
  CSharedOptions o1(UserInfo{6, 1, 41, {}}), o2(UserInfo{6, 1, 42, {}});
  Probe low(&o1, 30), high(&o2, 60);
  auto& gm = CGroupManager::instance();
  ASSERT_TRUE(gm.join(low.userInfo(), &low));
  ASSERT_TRUE(gm.join(low.userInfo(), &low));
  ASSERT_TRUE(gm.join(high.userInfo(), &high));
  // Two members on the stream: no restore for either; after low's one leave, high is alone.
  EXPECT_FALSE(gm.testAdjust(high.userInfo(), &high, request(NetMethodRestore)));
  EXPECT_TRUE(gm.leave(low.userInfo(), &low));
  EXPECT_TRUE(gm.testAdjust(high.userInfo(), &high, request(NetMethodRestore)));
  // Had an entry of low with fidelity 30 stayed behind, high at 60 would be refused this increase.
  EXPECT_TRUE(gm.testAdjust(high.userInfo(), &high, request(NetMethodIncrease)));
  EXPECT_TRUE(gm.leave(high.userInfo(), &high));
  EXPECT_FALSE(gm.threadRunning());
}

// Adjusters of one receiver, each on its own stream and its own thread: while the group thread
// tests one's increase against the others' fidelity, their owners set policies, restore and
// notify. Meant for ThreadSanitizer; without it, it checks that everything leaves.
TEST_F(Device, AdjustersOfOneGroupOnSeveralThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::vector<std::unique_ptr<CSharedOptions>> opts;
  // The options are all created before the first thread starts, so the vector does not move while
  // the threads read it. Channels 4 to 7 end at the last entry of the eight-channel table.
  for (int i = 0; i < kThreads; ++i) opts.emplace_back(new CSharedOptions(UserInfo{4 + i, 1, 31, {}}));
  flmtest::LogCapture log;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&opts, i] {
      CEncodeAdjust ea(opts[static_cast<size_t>(i)].get());
      EXPECT_TRUE(ea.setPolicy(1));
      // The hints 600, 900, 1200 and 1500 give the members different fidelities, so that some
      // increases meet a lower member and are refused.
      NetInfo down = request(NetMethodDecrease, 600 + 300 * static_cast<unsigned>(i));
      NetInfo up = request(NetMethodIncrease);
      for (int r = 0; r < kRounds; ++r) {
        EXPECT_TRUE(ea.notifyAdjust(r % 3 == 0 ? down : up));
        // Waits at most about 20 ms and ignores the result; a request still queued is simply
        // replaced by the next one.
        eventually([] { return CGroupManager::instance().pendingCount() == 0; }, 20);  // let the thread at it
        if (r % 4 == 3) {
          EXPECT_TRUE(ea.restore());
        }
        if (r % 10 == 9) {
          // Alternates between the two policies: 9 in round 9, 1 in round 19, 9 again in round 29.
          // The algorithm is thus exchanged while the others may be asking for its fidelity.
          EXPECT_TRUE(ea.setPolicy(r % 20 == 9 ? 9 : 1));
        }
      }
      EXPECT_TRUE(ea.restore());
    });
  }
  for (auto& t : threads) t.join();
  // The thread did test increases against lower members, and the owners did restore.
  EXPECT_GT(log.count("try to 2 bitrate but failed"), 0);
  EXPECT_GT(log.count("restoreFormat."), 0);
  EXPECT_EQ(CGroupManager::instance().pendingCount(), 0u);
  EXPECT_FALSE(CGroupManager::instance().threadRunning());
}
