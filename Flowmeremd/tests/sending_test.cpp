/*
 * Exercises the sending side from the bottom up: first the pacing and budget arithmetic and the
 * slot timing as plain calls, then whole channels served by the pool's threads. A channel test
 * pushes frames into a policy, a CStreamChannel takes them out, and a Sink callback decides how
 * many bytes count as sent. The pool behind CAssistance is one process-wide object, so the Pool
 * fixture destroys it around each test and puts its settings back. A channel starts only once it
 * has a send callback and the pool is initialised. What the pool threads achieve is polled for,
 * with the sink's mutex held for each look.
 */
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "Flowmere/Assistance.h"
#include "Flowmere/StreamChannel.h"
#include "Manager/ConfigManager.h"
#include "Tessel/Testing.h"
#include "Tessel/Time.h"
#include "flmmanagerimp.h"
#include "flmpolicyimp.h"
#include "flmtest.h"
#include "streamchannel/assistance.h"
#include "streamchannel/channelhandler.h"
#include "streamchannel/constrain.h"
#include "streamchannel/streamchannel.h"
#include "streamchannel/uniform.h"

using namespace Velmora;
using namespace Velmora::Flowmere;
using flmtest::frame;
using flmtest::FramePtr;

namespace {
// Zeroes the struct first, so a field not set here is 0. The bitrate is in kbps of 1024 bits and
// the delay in milliseconds: the expected values below work out with 2048 x 1024 bit/s and 200,000
// us.
HandleParam param(int bitrate, int delay, int ctrl = BitrateCtrlCBR) {
  HandleParam p = {};
  p.alg = FlowControlByBitrate;
  p.bitrate = bitrate;
  p.delay = delay;
  p.sliceSize = 1400;
  p.bitrateCtrl = ctrl;
  return p;
}
// Polls f until it holds. The limit counts tries, not elapsed time, and a sleep may last longer
// than asked, so the wait can exceed ms milliseconds. Predicates here often lock the sink's mutex,
// so the caller must not hold it.
template <class F>
bool eventually(F f, int ms = 5000) {
  for (int i = 0; i < ms; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last look after the final sleep, so a result that arrives during it still counts.
  return f();
}
}  // namespace

TEST(Uniform, TargetsAndQuota) {
  CUniformStrategy u;
  // 2048 x 1024 x 1.2 = 2,516,582 bit/s, and a 20 ms interval of that carries 2,516,582 / 8 / 50 =
  // 6291 bytes.
  u.setHdlItem(param(2048, 200, BitrateCtrlVBR));
  EXPECT_EQ(u.target(), 2516582u);  // x 1.2 whatever the control
  EXPECT_EQ(u.bytesPerInterval(), 6291u);
  FramePtr f = frame(1, 100000, 0);
  // At 6291 bytes per 20,000 us, 100,000 bytes need 317,914 us, longer than the 200,000 us delay,
  // so the quota grows by that ratio.
  ASSERT_EQ(u.push(f, 0, 0), 0);
  EXPECT_EQ(u.quota(), 9999u);  // 6291 x 317914 / 200000
  EXPECT_EQ(u.config(UserInfo{}, 1000, 400), 0);
  EXPECT_EQ(u.target(), 1433600u);  // VBR: the measured rate x 1.4
  EXPECT_EQ(u.intervalUs(), 20000u);  // 400 us is kept out
  EXPECT_EQ(u.config(UserInfo{}, -1, 20000), -1);
  CUniformStrategy cbr;
  cbr.setHdlItem(param(1000, 200));
  // CBR follows the measured rate too, but keeps the factor 1.2 where VBR takes 1.4: 2000 x 1024 x
  // 1.2 = 2,457,600.
  cbr.config(UserInfo{}, 2000, 40000);
  EXPECT_EQ(cbr.target(), uint64_t(2000 * 1024 * 1.2));
  EXPECT_EQ(cbr.intervalUs(), 40000u);
  // The capture has to exist before setHdlItem, which logs the fallback for the unknown control 7.
  flmtest::LogCapture log;
  CUniformStrategy odd;
  odd.setHdlItem(param(1000, 200, 7));
  EXPECT_EQ(log.count("unkown m_bitrateCtrl[7], default as BitrateCtrlCBR.", 3), 1);
}

// The phase depends on time, so the clock is moved by hand: in phase 0 a pop hands out all that is
// queued, and 7 s later, in phase 2, only the quota.
TEST(Uniform, WarmUpThenPacingWithCarry) {
  Tessel::Testing::useManualClock(50000000);
  CUniformStrategy u;
  u.setHdlItem(param(800, 200));
  u.config(UserInfo{}, 800, 20000);
  FramePtr f = frame(1, 30000, 0);
  ASSERT_EQ(u.push(f, 30000, 0), 0);
  // With flag 0 the bytes are added to the next allowance: 30,000 queued + 500 carried = 30,500
  // from the first pop.
  u.adjust(500, 0);
  EXPECT_EQ(u.carry(), 500);
  bool more = false;
  int bytes = 0;
  u.pop(more, bytes);
  EXPECT_EQ(u.phase(), 0);
  EXPECT_EQ(bytes, 30000 + 500);  // warming up: the whole frame and the carry at once
  Tessel::Testing::advanceClock(7000 * 1000);
  ASSERT_EQ(u.push(f, 30000, 0), 0);
  EXPECT_EQ(u.phase(), 2);
  u.pop(more, bytes);
  // The first pop used up the 500 carried bytes, so this one returns the bare quota.
  EXPECT_EQ(uint64_t(bytes), u.quota());
  EXPECT_LT(bytes, 30000);
  // Neither a zero nor a negative count moves the carry.
  u.adjust(0, 0);
  u.adjust(-5, 1);
  EXPECT_EQ(u.carry(), 0);
  // With flag 1 the 100 bytes are a debt against the next pop. The same flag given to
  // CConstrain::adjust has the opposite effect: it adds to the budget.
  u.adjust(100, 1);
  int next = 0;
  u.pop(more, next);
  EXPECT_EQ(uint64_t(next), u.quota() - 100);  // sent beyond the allowance comes off
  u.clear();
  EXPECT_EQ(u.phase(), 0);
  Tessel::Testing::useSystemClock();
}

// A bitrate of 0 must still yield a positive allowance, otherwise a queued frame would never be
// sent.
TEST(Uniform, ZeroTargetStillPaces) {
  CUniformStrategy u;
  u.setHdlItem(param(0, 200));
  EXPECT_GT(u.bytesPerInterval(), 0u);
  FramePtr f = frame(1, 10000, 0);
  ASSERT_EQ(u.push(f, 0, 0), 0);
  EXPECT_GT(u.quota(), 0u);
}

TEST(Constrain, BudgetPerWindow) {
  CConstrain c;
  // The budget in bytes is 8000 x 1024 / 8 x 500 / 1000 = 512,000. For 4,000,000 kbps the bits per
  // second alone, 4,096,000,000, no longer fit a signed 32-bit integer.
  EXPECT_EQ(c.init(8000, 500), 512000);
  EXPECT_EQ(c.init(4000000, 500), 256000000);  // far beyond 32-bit intermediate products
  c.init(8000, 500);
  int bytes = 600000;
  // request() trims its first argument in place. This call opens the window at 10,000 ms and
  // spends all of it, so the call at 10,100 gets 0.
  c.request(bytes, 10000);
  EXPECT_EQ(bytes, 512000);
  bytes = 1000;
  c.request(bytes, 10100);
  EXPECT_EQ(bytes, 0);
  c.adjust(2000, 1);  // a short send gives bytes back
  bytes = 5000;
  c.request(bytes, 10200);
  EXPECT_EQ(bytes, 2000);
  bytes = 600000;
  // 501 ms after the window opened, a new one starts with the full budget.
  c.request(bytes, 10501);
  EXPECT_EQ(bytes, 512000);
  // Without init there is no budget, and a request passes through untouched.
  CConstrain none;
  bytes = 99;
  none.request(bytes, 1);
  EXPECT_EQ(bytes, 99);
}

TEST(SendThreads, GridAndResync) {
  // The time is rounded down to a whole 10,000 us slot, then thread 1 of 4 is shifted by 1 x
  // 10,000 / 4 = 2500 us, which spreads the threads over the slot.
  EXPECT_EQ(CChannelHandler::gridStart(1234567, 10000, 1, 4), 1230000u + 2500u);
  // With pass 1 the wait runs to two slots after the grid start: 1,000,000 + 2 x 10,000 -
  // 1,000,000 = 20,000 us.
  int pass = 1;
  uint64_t next = CChannelHandler::gridStart(1000000, 10000, 0, 2);
  // On time: the next grid point.
  EXPECT_EQ(CChannelHandler::nextWait(pass, next, 1000000, 10000, 0, 2), 20000);
  // 300 ms late: a new grid, one full slot.
  pass = 1;
  EXPECT_EQ(CChannelHandler::nextWait(pass, next, 1000000 + 300000, 10000, 0, 2), 10000);
  EXPECT_EQ(pass, 0);
  // Hours of running: still exact.
  pass = 1;
  // Ten hours are 36,000,000,000 us, well past 32 bits. Two slots less the 5000 us already gone
  // leave 15,000.
  next = 10ull * 3600 * 1000000;
  EXPECT_EQ(CChannelHandler::nextWait(pass, next, next + 5000, 10000, 0, 2), 15000);
}

namespace {
// Gives each test a stopped pool. TearDown destroys the pool before it resets the mode, because
// setThreadMode on a running pool only warns that the system has already launched.
class Pool : public ::testing::Test {
 protected:
  void SetUp() override {
    Manager::registerLocalConfigManager();
    CAssistanceImp::instance().destroy();
  }
  void TearDown() override {
    CAssistanceImp::instance().destroy();
    CAssistance::setThreadMode(ThreadModeSlot);
    CAssistance::setUniformMode(MODE_NORMAL);
    CAssistance::setThread(64, 0);
    CAssistance::setSlot(10);
    Tessel::Testing::setProcessorCount(0);
  }
  // The same singleton that the static CAssistance calls drive; the tests use it to look inside.
  CAssistanceImp& pool = CAssistanceImp::instance();
};

// A sink for the send callback: records bytes, answers as told.
struct Sink {
  // Guards the fields below: pool threads run onSend while the test reads the totals and scripts
  // the answers.
  std::mutex mutex;
  std::vector<int> offers;
  std::vector<int> answers;  // consumed front first; empty: take everything offered
  long long bytes = 0;
  int calls = 0;
  int onSend(FramePtr& f, int n, bool, const UserInfo&) {
    std::lock_guard<std::mutex> l(mutex);
    ++calls;
    offers.push_back(n);
    int r = n;
    // A scripted answer is returned as it is, even if negative or larger than the offer, which
    // lets a test play a failing or misbehaving sender.
    if (!answers.empty()) {
      r = answers.front();
      answers.erase(answers.begin());
    }
    if (r > 0) bytes += r;
    return r;
  }
  // Binds this object by pointer, so the sink must outlive the channel; the tests declare it first
  // so that it is destroyed last.
  CStreamChannel::SendProc proc() { return CStreamChannel::SendProc(&Sink::onSend, this); }
};

ChannelInfo info(int hdl = HdlNone, int send = SendModeNormal, int bandwidth = 0, int src = SrcModeRT) {
  ChannelInfo i = {};
  i.hdlPolicy = hdl;
  i.srcMode = src;
  i.bandwidth = bandwidth;
  i.sendMode = send;
  return i;
}
// The tests pass different channel numbers, which lets them recognise their own log lines, such as
// chn:40,stream:0. The default configuration is copied before the change, so the global one stays
// as it was.
Memory::TSharedPtr<IFLMPolicy> plainPolicy(int channel) {
  auto p = IFLMPolicy::create(UserInfo{channel, 0, 1, {}});
  FLMConfig cfg = g_configDefault;
  cfg.policy = 0;
  p->config(cfg);
  return p;
}
}  // namespace

TEST_F(Pool, ThreadCountsAndPlacement) {
  // An argument of zero or less gives two threads per processor (4 processors and -2: 8), and 1 is
  // raised to 2. The slotted and the paced set each get that number.
  struct Case {
    unsigned cpus;
    int arg;
    size_t threads;
  } cases[] = {{1, 0, 2}, {4, -2, 8}, {4, 1, 2}, {3, 5, 5}};
  for (const Case& c : cases) {
    Tessel::Testing::setProcessorCount(c.cpus);
    ASSERT_EQ(CAssistance::init(c.arg), 0);
    EXPECT_EQ(pool.slottedCount(), c.threads);
    EXPECT_EQ(pool.pacedCount(), c.threads);
    EXPECT_EQ(CAssistance::destroy(), 0);
    EXPECT_EQ(CAssistance::destroy(), -1);
  }
  CAssistance::setThreadMode(ThreadModeSelect);
  // Select mode adds one thread after the four slotted ones, at index 4, which is where the
  // SrcModeFL channel is looked for below.
  ASSERT_EQ(CAssistance::init(4), 0);
  EXPECT_EQ(pool.slottedCount(), 5u);
  // Two warnings are expected: one from setThreadMode and one from the second init. Both calls
  // still return 0.
  flmtest::LogCapture log;
  EXPECT_EQ(CAssistance::setThreadMode(ThreadModeSlot), 0);
  EXPECT_EQ(CAssistance::init(4), 0);
  EXPECT_EQ(log.count("System has already launched!", 3), 2);
  // A SrcModeFL channel goes to the select thread; others to the least loaded slotted thread.
  Sink sink;
  std::vector<Memory::TSharedPtr<CStreamChannel>> chans;
  for (int i = 0; i < 3; ++i) {
    auto p = plainPolicy(20 + i);
    auto c = CStreamChannel::create(p);
    ASSERT_EQ(c->config(info(HdlNone, 0, 0, i == 0 ? SrcModeFL : SrcModeRT), sink.proc()), 0);
    ASSERT_EQ(c->start(c), 0);
    chans.push_back(c);
  }
  EXPECT_EQ(pool.slottedChannels(4), 1);
  EXPECT_EQ(pool.slottedChannels(0), 1);
  EXPECT_EQ(pool.slottedChannels(1), 1);
  EXPECT_EQ(pool.channelAmount(), 3);
  for (auto& c : chans) c->close();
}

// Paced channels are packed, not balanced: thread 0 takes six before thread 1 gets the seventh,
// unlike the slotted threads, which share theirs out.
TEST_F(Pool, PacedPlacementFillsSixFirst) {
  ASSERT_EQ(CAssistance::init(2), 0);
  Sink sink;
  std::vector<Memory::TSharedPtr<CStreamChannel>> chans;
  for (int i = 0; i < 7; ++i) {
    auto p = plainPolicy(30 + i);
    auto c = CStreamChannel::create(p);
    // Comes before config, which warns if the uniform strategy is asked for while no uniform
    // parameters are set.
    ASSERT_EQ(c->setHdlItem(param(1000, 200)), 0);
    ASSERT_EQ(c->config(info(HdlUniform), sink.proc()), 0);
    ASSERT_EQ(c->start(c), 0);
    chans.push_back(c);
  }
  EXPECT_EQ(pool.pacedChannels(0), 6);
  EXPECT_EQ(pool.pacedChannels(1), 1);
  for (auto& c : chans) c->close();
  EXPECT_TRUE(eventually([&] { return pool.channelAmount() == 0; }));
}

TEST_F(Pool, SlotClampAndLiveChange) {
  // Slots are held between 1 and 40 ms: 0 becomes 1 and 100 becomes 40.
  CAssistance::setSlot(0);
  AssistanceSettings s;
  pool.settings(s);
  EXPECT_EQ(s.slotMs, 1);
  CAssistance::setSlot(100);
  pool.settings(s);
  EXPECT_EQ(s.slotMs, 40);
  ASSERT_EQ(CAssistance::init(2), 0);
  EXPECT_EQ(pool.slottedSlotUs(0), 10000);  // a slot set before init stays in the settings
  // On a running pool the change reaches every slotted thread at once, here 20 ms = 20,000 us on
  // both.
  CAssistance::setSlot(20);
  EXPECT_EQ(pool.slottedSlotUs(0), 20000);
  EXPECT_EQ(pool.slottedSlotUs(1), 20000);
}

TEST_F(Pool, TransmitTableRegisteredAndChecked) {
  // init is what registers the FlowmarkTransmit table and its check, so the lookup has to follow
  // it.
  ASSERT_EQ(CAssistance::init(2), 0);
  Component::IClient* client = nullptr;
  auto* f = dynamic_cast<Manager::IConfigManager::IFactory*>(Component::getComponentFactory(
      "ConfigManager", Component::ClassID::local, Component::ServerInfo::none, client));
  if (client) client->release();
  ASSERT_NE(f, nullptr);
  Manager::IConfigManager* cm = f->create();
  Json::Value t;
  ASSERT_TRUE(cm->getConfig("FlowmarkTransmit", t));
  EXPECT_EQ(t["Rtsp"]["SliceSize"].asInt(), 1472);
  EXPECT_EQ(t["NVXP"]["ReTransit"]["Value"].asInt(), 500);
  EXPECT_EQ(t["GB28181ForTcp"]["FlowControl"]["Coefficient"].asInt(), 0);
  struct Case {
    const char* group;
    std::vector<const char*> path;
    Json::Value value;
    const char* message;
  } cases[] = {
      {"NVXP", {"NVXPForTcp", "FlowControl", "Coefficient"}, -1, "verifyFlowmarkTransmitConfig nvxp is failed!"},
      {"RTSP", {"Rtsp", "SliceSize"}, 0, "verifyFlowmarkTransmitConfig RTSP is failed!"},
      {"RTSP", {"Rtsp", "FlowControl", "Coefficient"}, 101, "RTSP is failed!"},
      {"GB", {"GB28181", "MaxSize"}, "1400", "gb28181 is failed!"},
      {"GB", {"GB28181ForTcp", "FlowControl"}, 5, "gb28181 is failed!"},
      {"NVXP", {"NVXP", "ReTransit", "Value"}, 1.5, "nvxp is failed!"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy of the valid table and replaces one leaf, so the refusal
    // can come only from that leaf. A Coefficient of 0 is fine, as the defaults show, but a
    // SliceSize of 0 is not.
    Json::Value cand = CAssistanceImp::defaultTransmitTable();
    Json::Value* v = &cand;
    for (size_t i = 0; i + 1 < c.path.size(); ++i) v = &(*v)[c.path[i]];
    (*v)[c.path.back()] = c.value;
    flmtest::LogCapture log;
    int result = 0;
    // JsonCpp throws when the text "1400" is read as an integer or the number 5 is indexed like an
    // object, while asInt() would quietly turn 1.5 into 1. The check therefore has to look at
    // types before it reads values.
    EXPECT_NO_THROW(CAssistanceImp::verifyFlowmarkTransmitCfg(cand, result));
    EXPECT_EQ(result, 0x20) << c.message;
    EXPECT_EQ(log.count(c.message, 2), 1) << c.message;
    result = 0;
    // The manager refuses the same candidate, so a bad table never replaces the stored one.
    EXPECT_FALSE(cm->setConfig("FlowmarkTransmit", cand, result, 0x100));
  }
  int result = 0;
  CAssistanceImp::verifyFlowmarkTransmitCfg(CAssistanceImp::defaultTransmitTable(), result);
  EXPECT_EQ(result, 0);
  Json::Value notObject = 3;
  CAssistanceImp::verifyFlowmarkTransmitCfg(notObject, result);
  EXPECT_EQ(result, 0x20);
}

TEST_F(Pool, ChannelLifecycle) {
  Sink sink;
  auto p = plainPolicy(40);
  auto c = CStreamChannel::create(p);
  auto other = CStreamChannel::create(p);
  flmtest::LogCapture log;
  EXPECT_EQ(c->start(c), -1);
  EXPECT_EQ(log.count("chn:40,stream:0, consume proc is empty!", 2), 1);
  EXPECT_EQ(c->config(info(), CStreamChannel::SendProc()), -1);
  ASSERT_EQ(c->config(info(HdlUniform), sink.proc()), 0);
  EXPECT_EQ(log.count("please use setHdlItem set uniform alg, current alg[0]", 3), 1);
  // start takes the channel's own shared pointer; one to another channel is refused, even if both
  // share a policy.
  EXPECT_EQ(c->start(other), -1);
  EXPECT_EQ(log.count("different object!", 2), 1);
  EXPECT_EQ(c->pause(), -1);
  // The pool is not set up: the channel is refused and says so.
  EXPECT_EQ(c->start(c), -1);
  EXPECT_EQ(log.count("Please initialize Assistance first", 1), 1);
  ASSERT_EQ(CAssistance::init(2), 0);
  EXPECT_EQ(c->start(c), 0);
  EXPECT_EQ(c->start(c), 0);
  EXPECT_EQ(log.count("This channel already started!", 3), 1);
  EXPECT_EQ(c->pause(), 0);
  EXPECT_EQ(c->pause(), -1);
  // Pushed while paused, so that the restart has something stale to throw away.
  auto f = frame(1, 100, 0);
  ASSERT_EQ(p->pushFrame(f), 0);
  EXPECT_EQ(c->start(c), 0);  // resuming empties the policy
  EXPECT_EQ(p->frameSize(0), 0);
  EXPECT_EQ(c->close(), 0);
  EXPECT_EQ(c->close(), -1);
  // Returns 0 although the channel stays closed: the return value alone does not tell that a
  // channel runs, the state does.
  EXPECT_EQ(c->start(c), 0);
  EXPECT_EQ(log.count("assert This channel already closed!", 1), 1);
  EXPECT_EQ(c->internal()->state(), StreamStateClosed);
  // The refusals below use the second channel, as the first is closed for good.
  ChannelInfo bad = info();
  bad.bandwidth = -1;
  EXPECT_EQ(other->config(bad, sink.proc()), -1);
  HandleParam hp = param(1000, 200);
  hp.alg = 1;
  EXPECT_EQ(other->setHdlItem(hp), -1);
  hp = param(1000, 200);
  hp.sliceSize = 0;
  EXPECT_EQ(other->setHdlItem(hp), -1);
  Memory::TSharedPtr<IFLMPolicy> none;
  EXPECT_FALSE(CStreamChannel::create(none));
}

TEST_F(Pool, SocketsAndWriteInterest) {
  auto p = plainPolicy(41);
  auto c = CStreamChannel::create(p);
  ChannelState st;
  bool write = true;
  EXPECT_EQ(c->internal()->getState(10, st, write), -1);
  int a[] = {7}, b[] = {9};
  // Sockets add up over calls instead of replacing each other. Before the first one, getState has
  // nothing to report and returns -1.
  c->attachSock(a, 1);
  c->attachSock(b, 1);
  EXPECT_EQ(c->internal()->getState(10, st, write), StreamStateCreated);
  EXPECT_EQ(st.sockCount, 2);
  EXPECT_EQ(st.socks, (std::vector<int>{7, 9}));
  EXPECT_FALSE(write);  // nothing to send: no interest, even for SrcModeFL
  auto f = frame(1, 100, 0);
  ASSERT_EQ(p->pushFrame(f), 0);
  c->internal()->getState(10, st, write);
  EXPECT_TRUE(write);
}

namespace {
// A channel driven by hand: running, but its pool thread never gets to it (the pool is stopped
// right after the start, which leaves the channel as configured and running for the test).
struct HandChannel {
  // Declared before the channel, hence destroyed after it, since the channel's callback points
  // here.
  Sink sink;
  Memory::TSharedPtr<IFLMPolicy> policy;
  Memory::TSharedPtr<CStreamChannel> chan;
  explicit HandChannel(int channel, const ChannelInfo& ci, const HandleParam* hp = nullptr) {
    policy = plainPolicy(channel);
    chan = CStreamChannel::create(policy);
    if (hp) chan->setHdlItem(*hp);
    chan->config(ci, sink.proc());
  }
  // The comma drops handle()'s own result and returns the state it wrote; the left side is
  // complete before state is read.
  int pass() {
    int state = 0;
    // handle() runs one step only while running; the test sets it running by hand.
    return chan->internal()->handle(state), state;
  }
};
}  // namespace

TEST_F(Pool, FilterAndFlowControlSteps) {
  // The pool serves nobody: the pass is called by hand on a channel that the test starts and
  // whose thread is the only one (a select-mode thread that sees no sockets and never sends).
  CAssistance::setThreadMode(ThreadModeSelect);
  ASSERT_EQ(CAssistance::init(2), 0);
  HandChannel h(43, info(HdlNone, 0, 0, SrcModeFL));
  ASSERT_EQ(h.chan->start(h.chan), 0);  // on the select thread: no sockets, never served
  {
    std::lock_guard<std::mutex> l(h.sink.mutex);
    // One pass takes the first three answers: the offers are 40,000, 39,000 and 38,000 bytes, and
    // the frame's offset ends at 3000. The fourth answer must stay unused.
    h.sink.answers = {1000, 1000, 1000, 0};
  }
  auto f = frame(1, 40000, 0);
  ASSERT_EQ(h.policy->pushFrame(f), 0);
  EXPECT_EQ(h.pass(), StreamStateRunning);
  EXPECT_EQ(h.sink.calls, 3);  // 40000 / 16384 + 1 tries
  EXPECT_EQ(h.sink.offers[0], 40000);
  EXPECT_EQ(h.sink.offers[1], 39000);
  EXPECT_EQ(f->seek(0), 3000);
  // 0: nothing sent, the frame stays; then more than offered: an error, the frame is dropped.
  {
    std::lock_guard<std::mutex> l(h.sink.mutex);
    h.sink.answers = {0, 1 << 20};
  }
  h.pass();
  h.pass();
  EXPECT_EQ(f->seek(0), 3000);  // the offset never left the frame
  auto g = frame(1, 500, 0);
  ASSERT_EQ(h.policy->pushFrame(g), 0);
  h.pass();
  EXPECT_EQ(g->seek(0), 500);  // the next frame is sent
  // -1 drops the frame.
  auto d = frame(1, 800, 0), e = frame(1, 300, 0);
  ASSERT_EQ(h.policy->pushFrame(d), 0);
  ASSERT_EQ(h.policy->pushFrame(e), 0);
  {
    std::lock_guard<std::mutex> l(h.sink.mutex);
    h.sink.answers = {-1};
  }
  // The first pass drops d on the -1 and the second sends e. The test's own pointers keep both
  // frames alive, so their offsets can still be read.
  h.pass();
  h.pass();
  EXPECT_EQ(d->seek(0), 0);
  EXPECT_EQ(e->seek(0), 300);
  h.chan->close();
}

TEST_F(Pool, PacedAndWindowedSendingNeverStalls) {
  ASSERT_EQ(CAssistance::init(2), 0);
  // The window allows 800 kbps (51,200 bytes per 500 ms); warm-up hands out whole frames, which
  // the window trims: the trimmed bytes go back to the pacing and every frame still completes.
  struct TimedSink : Sink {
    std::vector<std::pair<uint64_t, int>> sends;
    int onTimed(FramePtr& f, int n, bool limited, const UserInfo& ui) {
      const int r = onSend(f, n, limited, ui);
      // Taken only after onSend has released the same mutex: std::mutex is not recursive, so
      // locking before that call would deadlock.
      std::lock_guard<std::mutex> l(mutex);
      if (r > 0) sends.push_back({Tessel::CTime::getCurrentMilliSecond(), r});
      return r;
    }
  } sink;
  {
    std::lock_guard<std::mutex> l(sink.mutex);
    sink.answers = {-1};  // the first frame fails: dropped, its allowance given back
  }
  auto p = plainPolicy(45);
  auto c = CStreamChannel::create(p);
  ASSERT_EQ(c->setHdlItem(param(100, 200)), 0);
  ASSERT_EQ(c->config(info(HdlUniform | HdlConstrain, 0, 800),
                       CStreamChannel::SendProc(&TimedSink::onTimed, &sink)),
            0);
  ASSERT_EQ(c->start(c), 0);
  long long pushed = 0;
  for (int i = 0; i < 6; ++i) {
    // Only the first frame has level 1. It meets the scripted -1, so its 20,000 bytes are left out
    // of the expected total of 5 x 20,000.
    auto f = frame(i == 0 ? 1 : 3, 20000, Tessel::CTime::getCurrentMilliSecond());
    ASSERT_EQ(p->pushFrame(f), 0);
    if (i > 0) pushed += 20000;
  }
  EXPECT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> l(sink.mutex);
    return sink.bytes == pushed;
  }, 8000));
  c->close();
  std::lock_guard<std::mutex> l(sink.mutex);
  // No 500 ms window carried more than the budget (windows start at a send).
  for (size_t a = 0; a < sink.sends.size(); ++a) {
    long long inWindow = 0;
    for (size_t b = a; b < sink.sends.size() && sink.sends[b].first - sink.sends[a].first <= 500; ++b)
      inWindow += sink.sends[b].second;
    // A stretch of 500 ms that begins mid-window can touch the next window too, hence twice the
    // budget.
    EXPECT_LE(inWindow, 2 * 51200) << a;  // two adjacent windows at most
  }
  // 100,000 bytes need a second window (the first opened with the refused send, a moment earlier).
  EXPECT_GE(sink.sends.back().first - sink.sends.front().first, 450u);
}

TEST_F(Pool, EndToEndThroughThePoolThreads) {
  ASSERT_EQ(CAssistance::init(2), 0);
  // Set after init so that it reaches the running threads: at 1 ms a slot, 200 frames need about
  // 200 ms instead of two seconds.
  CAssistance::setSlot(1);  // unpaced channels send one frame per slot
  struct Case {
    int hdl;
    int send;
  } cases[] = {{HdlNone, SendModeNormal}, {HdlUniform, SendModeNormal}, {HdlNone, SendModeSync}, {HdlConstrain, 0}};
  int channel = 50;
  for (const Case& cs : cases) {
    Sink sink;
    auto p = plainPolicy(channel++);
    auto c = CStreamChannel::create(p);
    // 100,000 kbps is far more than the load: a 500 ms window holds 6,400,000 bytes, while the 200
    // frames total at most 219,900.
    HandleParam hp = param(100000, 200);
    if (cs.hdl & HdlUniform) {
      ASSERT_EQ(c->setHdlItem(hp), 0);
    }
    ASSERT_EQ(c->config(info(cs.hdl, cs.send, 100000), sink.proc()), 0);
    ASSERT_EQ(c->start(c), 0);
    long long pushed = 0;
    for (int i = 0; i < 200; ++i) {
      auto f = frame(i % 25 == 0 ? 1 : 3, 1000 + i, Tessel::CTime::getCurrentMilliSecond());
      // Only accepted frames count, otherwise the wait would be for bytes that never entered the
      // queue.
      if (p->pushFrame(f) == 0) pushed += 1000 + i;
    }
    EXPECT_TRUE(eventually([&] {
      std::lock_guard<std::mutex> l(sink.mutex);
      return sink.bytes == pushed;
    })) << cs.hdl << " " << cs.send;
    EXPECT_EQ(c->close(), 0);
  }
  // A closed channel may still be counted for a moment, so the dump has to wait until the amount
  // is 0.
  EXPECT_TRUE(eventually([&] { return pool.channelAmount() == 0; }));
  flmtest::LogCapture log;
  EXPECT_EQ(pool.dump(-1, -1), 0);
  EXPECT_EQ(log.count("- ChannelAmount     :0", 4), 1);
}

TEST_F(Pool, RefusedRealtimePriorityStillServes) {
  // Set before init, so that the refusal is already in force whenever a pool thread asks for its
  // priority.
  Tessel::Testing::refuseRealtime(true);
  CAssistance::setThread(127, 1);
  ASSERT_EQ(CAssistance::init(2), 0);
  // Opened after init: the single warning counted below appears once the channel is being served,
  // not while the pool is set up.
  flmtest::LogCapture log;
  Sink sink;
  auto p = plainPolicy(60);
  auto c = CStreamChannel::create(p);
  ASSERT_EQ(c->config(info(), sink.proc()), 0);
  ASSERT_EQ(c->start(c), 0);
  auto f = frame(1, 700, 0);
  ASSERT_EQ(p->pushFrame(f), 0);
  EXPECT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> l(sink.mutex);
    return sink.bytes == 700;
  }));
  EXPECT_EQ(log.count("realtime priority 127 refused", 3), 1);
  c->close();
  // The refusal is static state and would otherwise carry over into later tests.
  Tessel::Testing::refuseRealtime(false);
}

TEST_F(Pool, DestroyTellsChannelsAndTheyStartAgain) {
  ASSERT_EQ(CAssistance::init(2), 0);
  Sink sink;
  auto p = plainPolicy(61);
  auto c = CStreamChannel::create(p);
  ASSERT_EQ(c->config(info(), sink.proc()), 0);
  ASSERT_EQ(c->start(c), 0);
  flmtest::LogCapture log;
  // Destroying the pool does not close its channels: a running one falls back to the created
  // state, keeps its policy and callback, and needs only a new init and start.
  ASSERT_EQ(CAssistance::destroy(), 0);
  EXPECT_EQ(log.count("chn:61,stream:0, the send pool stopped", 3), 1);
  EXPECT_EQ(c->internal()->state(), StreamStateCreated);
  ASSERT_EQ(CAssistance::init(2), 0);
  ASSERT_EQ(c->start(c), 0);
  auto f = frame(1, 300, 0);
  ASSERT_EQ(p->pushFrame(f), 0);
  EXPECT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> l(sink.mutex);
    return sink.bytes == 300;
  }));
  c->close();
}
