/*
 * Checks how the process-wide CFLMManagerImp splits one byte budget among streams, validates
 * configurations and passes global settings to new policies. A policy enters the split through
 * join and is taken out through leave; policies with the same channel and stream count as one
 * stream and get the same share. The manager is a singleton whose settings outlive a test, so the
 * fixture writes the defaults back afterwards. Results are read from return codes, policy state
 * snapshots and captured log lines.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Flowmere/FLMManager.h"
#include "Manager/Console.h"
#include "Memory/Packet.h"
#include "flmmanagerimp.h"
#include "flmpolicyimp.h"
#include "flmtest.h"
#include "log.h"

using namespace Velmora;
using namespace Velmora::Flowmere;

namespace {
// Before any test makes the manager: a device with a 300 MiB packet pool and a console.
const int g_setup = [] {
  // Runs as a static initialiser, ahead of main, so the pool size is fixed before a test body can
  // touch the manager.
  Memory::CPacketManager::instance()->setBufferSize(300ull << 20);
  Manager::registerLocalConsole();
  return 0;
}();

// The caller owns the policy, while join hands the manager a bare pointer. Tests that join a
// policy therefore call leave before its unique_ptr ends.
std::unique_ptr<CFLMPolicyImp> policy(int channel, int stream, int uid = 0) {
  return std::unique_ptr<CFLMPolicyImp>(new CFLMPolicyImp(UserInfo{channel, stream, uid, {}}));
}

class FlmManager : public ::testing::Test {
 protected:
  void TearDown() override {
    // The argument is in kilobytes: 100 * 1024 KB is the 100 MiB that the budget test expects at
    // its start.
    CFLMManagerImp::instance().setBufferSize(100 * 1024);
    CFLMManagerImp::instance().setFLMConfig(g_configDefault);
    CFLMManagerImp::instance().setBufferStrategy(0);
    CFLMManagerImp::instance().setLogLevel(0x11);
  }
  CFLMManagerImp& mgr = CFLMManagerImp::instance();
};
}  // namespace

TEST_F(FlmManager, PresetsAreTheDefault) {
  const FLMConfig d = {0x100, 8000, 0, 2000, 2000, 20000, 0, {}};
  // Compares all 64 bytes, so the tail zeroed by {} has to match too.
  for (const FLMConfig* c : {&g_configDefault, &g_configFluency, &g_configQuality, &g_configRealtime})
    EXPECT_EQ(std::memcmp(c, &d, sizeof d), 0);
  static_assert(sizeof(FLMConfig) == 64, "sixteen words");
  static_assert(sizeof(NetInfo) == 64, "sixteen words");
  static_assert(sizeof(UserInfo) == 32, "eight words");
}

TEST_F(FlmManager, BudgetFromPacketManagerSharedPerStream) {
  ASSERT_EQ(mgr.bufferSize(), 100ull << 20);
  // a and b differ in uid alone, so they form one stream and c another. 100 MiB over two streams
  // is 50 MiB, and a and b each see that full share.
  auto a = policy(0, 0, 1), b = policy(0, 0, 2), c = policy(1, 0, 1);
  EXPECT_EQ(mgr.join(a.get()), 0);
  EXPECT_EQ(mgr.join(b.get()), 0);
  EXPECT_EQ(mgr.join(c.get()), 0);
  EXPECT_EQ(mgr.streamCount(), 2u);
  for (auto* p : {a.get(), b.get(), c.get()}) EXPECT_EQ(p->state().capacity, 50ull << 20);
  // Leaving one of two policies of a stream changes no budget.
  EXPECT_EQ(mgr.leave(b.get()), 0);
  EXPECT_EQ(mgr.streamCount(), 2u);
  EXPECT_EQ(mgr.singleBufferSize(), 50ull << 20);
  // The stream's last policy leaves: the rest share again.
  EXPECT_EQ(mgr.leave(a.get()), 0);
  EXPECT_EQ(c->state().capacity, 100ull << 20);
  EXPECT_EQ(mgr.leave(a.get()), -1);
  EXPECT_EQ(mgr.leave(c.get()), 0);
  // With no stream left, the single share is the whole budget.
  EXPECT_EQ(mgr.singleBufferSize(), 100ull << 20);
  flmtest::LogCapture log;
  EXPECT_EQ(mgr.join(nullptr), -1);
  EXPECT_EQ(mgr.leave(nullptr), -1);
  EXPECT_EQ(log.count("policy != NULL field.", 2), 2);
}

TEST_F(FlmManager, SetBufferSizeResharesAndDropsOldestGroups) {
  std::vector<std::unique_ptr<CFLMPolicyImp>> ps;
  for (int ch = 0; ch < 4; ++ch) {
    ps.push_back(policy(ch, 0));
    ASSERT_EQ(mgr.join(ps.back().get()), 0);
  }
  // The first stream holds 300 KB in three groups.
  unsigned long long t = 1000;
  for (int g = 0; g < 3; ++g) {
    // A group is one level-1 frame and three level-3 frames of 25600 bytes, 102400 bytes in all.
    for (int l : {1, 3, 3, 3}) {
      auto f = flmtest::frame(l, 25600, t += 40);
      ASSERT_EQ(ps[0]->pushFrame(f), 0);
    }
  }
  // 1024 KB over four streams is 262144 bytes each. The first stream holds 307200, so one group
  // has to go, which leaves 204800 bytes in 8 frames.
  ASSERT_EQ(mgr.setBufferSize(1024), 0);
  for (auto& p : ps) EXPECT_EQ(p->state().capacity, 262144u);
  EXPECT_EQ(ps[0]->frameSize(0), 8);  // the oldest group went
  EXPECT_EQ(ps[0]->frameSize(1), 2);
  // A budget of 4 GiB and more stays exact.
  ASSERT_EQ(mgr.setBufferSize(8u * 1024 * 1024), 0);
  EXPECT_EQ(mgr.bufferSize(), 8ull << 30);
  EXPECT_EQ(ps[1]->state().capacity, 2ull << 30);
  for (auto& p : ps) mgr.leave(p.get());
}

TEST_F(FlmManager, FixedMaxDataLengthKeepsItsOwnBudget) {
  auto p = policy(5, 1);
  FLMConfig cfg = g_configDefault;
  // A non-zero maxDataLength, in kilobytes, fixes the capacity at 512 * 1024 = 524288 bytes.
  // Neither the share given by join nor the later 2048 KB budget may replace it.
  cfg.maxDataLength = 512;
  ASSERT_EQ(p->config(cfg), 0);
  EXPECT_EQ(p->state().capacity, 512u * 1024);
  ASSERT_EQ(mgr.join(p.get()), 0);
  mgr.setBufferSize(2048);
  EXPECT_EQ(p->state().capacity, 512u * 1024);
  mgr.leave(p.get());
}

// With (channel << 32) | stream, a stream of -1 extends to 64 one bits and hides the channel, so
// {0, -1}, {-1, -1} and {1, -1} would share a key.
TEST_F(FlmManager, StreamKeysNeverCollide) {
  // Pairs that a packed 64-bit key with a sign-extended stream would merge.
  const std::pair<int, int> keys[] = {{0, -1}, {-1, -1}, {-1, 0}, {1, -1}, {0, 0}, {0x7fffffff, 5}, {-0x80000000, 5}};
  std::vector<std::unique_ptr<CFLMPolicyImp>> ps;
  for (auto& k : keys) {
    ps.push_back(policy(k.first, k.second));
    ASSERT_EQ(mgr.join(ps.back().get()), 0);
  }
  EXPECT_EQ(mgr.streamCount(), 7u);
  EXPECT_EQ(mgr.setStreamBufferStrategy(0, -1, 2), 0);
  EXPECT_EQ(ps[0]->state().dropMethod, 2);
  EXPECT_EQ(ps[1]->state().dropMethod, 0);
  EXPECT_EQ(ps[2]->state().dropMethod, 0);
  EXPECT_EQ(mgr.setStreamBufferStrategy(9, 9, 2), -1);
  for (auto& p : ps) EXPECT_EQ(mgr.leave(p.get()), 0);
  EXPECT_EQ(mgr.streamCount(), 0u);
}

TEST_F(FlmManager, CheckFLMConfigRefusals) {
  // threshold must lie strictly between 0 and maxDelay, and a statSlot of 1000 is accepted where
  // 999 is not. With flags 0x1 and 0x8 resumeSlot may not be below maxDelay; with 0x100 alone even
  // 0 passes.
  struct Case {
    uint32_t policy;
    int maxDelay, threshold, statSlot, resumeSlot;
    bool ok;
    const char* warning;
  } cases[] = {
      {0x100, 8000, 8000, 2000, 20000, false, "Unbefitting param,maxQueueDelay:8000 threshold:8000, statSlot2000"},
      {0x100, 8000, 0, 2000, 20000, false, "Unbefitting param,maxQueueDelay:8000 threshold:0, statSlot2000"},
      {0x100, 8000, 2000, 999, 20000, false, "statSlot999"},
      {0x1, 8000, 2000, 2000, 5000, false, "Unbefitting param,resumeSlot:5000 maxQueueDelay:8000"},
      {0x8, 8000, 2000, 2000, 7999, false, "resumeSlot:7999"},
      {0x100, 8000, 2000, 2000, 0, true, nullptr},
      {0x1, 8000, 2000, 1000, 8000, true, nullptr},
      {0, -5, -10, 5000, 0, false, "threshold:-10"},
  };
  for (const Case& c : cases) {
    FLMConfig cfg = g_configDefault;
    cfg.policy = c.policy;
    cfg.maxDelay = c.maxDelay;
    cfg.threshold = c.threshold;
    cfg.statSlot = c.statSlot;
    cfg.resumeSlot = c.resumeSlot;
    flmtest::LogCapture log;
    EXPECT_EQ(checkFLMConfig(cfg), c.ok);
    EXPECT_EQ(mgr.setFLMConfig(cfg), c.ok ? 0 : -1);
    if (!c.ok) {
      // The warning appears twice, from the direct check and from the check inside setFLMConfig.
      // The error line counted next comes from setFLMConfig alone.
      EXPECT_EQ(log.count(c.warning, 3), 2) << c.warning;
      EXPECT_EQ(log.count("checkFLMConfig(config) field.", 2), 1);
    }
  }
  FLMConfig now;
  // The final row is refused, so the configuration accepted before it has to survive.
  mgr.getConfig(now);
  EXPECT_EQ(now.policy, 0x1u);  // the last accepted one
}

TEST_F(FlmManager, NewPoliciesTakeTheGlobalSettings) {
  FLMConfig cfg = g_configDefault;
  cfg.threshold = 1000;
  cfg.maxDelay = 3000;
  ASSERT_EQ(CFLMManager::instance().setFLMConfig(cfg), 0);
  ASSERT_EQ(CFLMManager::instance().setBufferStrategy(BufferStrategyRealtime), 0);
  auto p = IFLMPolicy::create(UserInfo{2, 0, 0, {}});
  FLMConfig got;
  p->getConfig(got);
  EXPECT_EQ(got.threshold, 1000);
  auto* imp = dynamic_cast<CFLMPolicyImp*>(p.get());
  ASSERT_NE(imp, nullptr);
  EXPECT_EQ(imp->state().dropMethod, 2);
  EXPECT_EQ(imp->state().threshCD, 4u);
  // The middle threshold is halfway between threshold and maxDelay: (1000 + 3000) / 2 = 2000.
  EXPECT_EQ(imp->state().threshMed, 2000u);
}

TEST_F(FlmManager, TraceMaskSwitchesGroups) {
  auto p = IFLMPolicy::create(UserInfo{3, 0, 0, {}});
  flmtest::LogCapture log;
  // This bit turns on the per-frame push and pop lines, which name the policy by channel, stream
  // and uid.
  CFLMManager::instance().setLogLevel(0x10000);
  EXPECT_EQ(traceMask().load(), 0x10000);
  auto f = flmtest::frame(1, 100, 1000, 42);
  ASSERT_EQ(p->pushFrame(f), 0);
  ASSERT_EQ(p->popFrame(f), 0);
  EXPECT_EQ(log.count("UI[3:0:0]push level:1, size:100, seq:42", 4), 1);
  EXPECT_EQ(log.count("UI[3:0:0]pop level:1, size:100, seq:42", 4), 1);
  CFLMManager::instance().setLogLevel(0);
  // Discards the lines captured so far, so that the first push and pop are not counted again.
  log.clear();
  ASSERT_EQ(p->pushFrame(f), 0);
  ASSERT_EQ(p->popFrame(f), 0);
  p->setAlgorithm(ALG_SVC_FIRST);
  EXPECT_EQ(log.count("", 4), 0);
  // Warnings and dumps are not trace groups.
  auto bad = flmtest::frame(12, 1, 1);
  FLMConfig flags0 = g_configDefault;
  flags0.policy = 0;
  p->config(flags0);
  p->pushFrame(bad);
  EXPECT_EQ(log.count("Unknown frame level:12", 3), 1);
  p->dump(0);
  EXPECT_GT(log.count("|- flmstat  policy info", 4), 0);
}

TEST_F(FlmManager, DumpGlobalConfig) {
  flmtest::LogCapture log;
  // The expected values are the defaults, which hold here because TearDown restores them after
  // earlier tests.
  mgr.dumpGlobalConfig();
  EXPECT_EQ(log.count("- bufferStrategy       :Default"), 1);
  EXPECT_EQ(log.count("- m_bufferSize         :102400(Kbytes)"), 1);
  EXPECT_EQ(log.count("- Policy(DropFrame)    :YES"), 1);
  EXPECT_EQ(log.count("- Policy(AdjustBitrate):NO"), 1);
  EXPECT_EQ(log.count("- ResumeSlot           :20000(ms)"), 1);
  EXPECT_EQ(log.count("obj:", 4), 13);
}
