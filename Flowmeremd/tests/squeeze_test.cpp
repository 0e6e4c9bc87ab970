// A paced stream through a policy whose link is squeezed and released, on the manual clock:
// every frame time and every sent byte is exact, so the end of the squeeze can be placed on
// either side of a statistics point.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Tessel/Testing.h"
#include "encodeadjust/bpsadjustalg.h"
#include "fakeadjust.h"
#include "flmmanagerimp.h"
#include "flmpolicyimp.h"
#include "flmtest.h"

using namespace Velmora;
using namespace Velmora::Flowmere;
using flmtest::frame;
using flmtest::FramePtr;

namespace {
constexpr unsigned kPreset = 2048;  // kbps
constexpr unsigned kMinRate = 256;
constexpr uint64_t kFrameMs = 40;
// A key frame every 1040 ms, past the 1000 ms slot: every key frame is a statistics point.
constexpr int kGop = 26;
constexpr uint64_t kStart = 1000;
constexpr uint64_t kKeyMs = kFrameMs * kGop;
constexpr unsigned kWideLink = 4000000;  // bit/s
constexpr unsigned kNarrowLink = 1000000;

// A CBR producer at 25 frames a second, a link that carries a number of bits a second and
// reports what it sent, and an encoder that follows the policy's verdicts through the
// library's own bit-rate steps.
class PacedStream {
 public:
  explicit PacedStream(CFLMPolicyImp& p) : m_policy(p), m_encoder(&p.options()) {
    EncodeArgs lo = {}, hi = {};
    lo.BitRate = kMinRate;
    hi.BitRate = kPreset;
    m_encoder.init(lo, hi);
    p.setNetInfoProc(IFLMPolicy::NetInfoProc(&PacedStream::onNetInfo, this), true);
  }
  // Runs until end (ms) with the link at bitsPerSecond.
  void run(uint64_t end, unsigned bitsPerSecond) {
    for (; m_now < end; ++m_now) {
      Tessel::Testing::setClock(m_now * 1000);
      if ((m_now - kStart) % kFrameMs == 0) produce();
      send(bitsPerSecond);
    }
  }
  unsigned rate() const { return m_rate; }
  unsigned lowest() const { return m_lowest; }
  uint64_t lastDrop() const { return m_lastDrop; }
  uint64_t lastDecrease() const { return m_lastDecrease; }
  uint64_t firstIncreaseAfter(uint64_t t) const {
    for (uint64_t i : m_increases)
      if (i > t) return i;
    return 0;
  }

 private:
  void onNetInfo(const UserInfo&, NetInfo& info) {
    EncodeArgs a = {};
    a.BitRate = m_rate;
    const bool down = info.method == NetMethodDecrease;
    const int r = down ? m_encoder.decrease(info.bandwidth, a) : m_encoder.increase(info.bandwidth, a);
    if (r == AdjustChanged) m_rate = a.BitRate;
    m_lowest = std::min(m_lowest, m_rate);
    if (down) {
      m_lastDecrease = m_now;
    } else {
      m_increases.push_back(m_now);
    }
  }
  void produce() {
    const int perFrame = static_cast<int>(uint64_t(m_rate) * 1024 / 8 / 25);
    const int level = m_frameNo % kGop == 0 ? 1 : 3 + m_frameNo % 2;
    FramePtr v = frame(level, level == 1 ? perFrame * 3 : perFrame * 22 / 24, m_now);
    const uint32_t before = m_policy.state().countDrop;
    m_policy.pushFrame(v);
    if (m_policy.state().countDrop > before) m_lastDrop = m_now;
    FramePtr a = frame(-11, 160, m_now);
    m_policy.pushFrame(a);
    ++m_frameNo;
  }
  // One millisecond of the link.
  void send(unsigned bitsPerSecond) {
    m_credit += double(bitsPerSecond) / 8 / 1000;
    while (m_credit >= 1) {
      if (m_left == 0) {
        FramePtr f;
        if (m_policy.popFrame(f) != 0) {
          m_credit = std::min(m_credit, 1.0);  // an idle link saves nothing up
          return;
        }
        m_left = f->length();
      }
      const int n = std::min<int>(m_left, static_cast<int>(m_credit));
      m_left -= n;
      m_credit -= n;
      m_policy.reportSent(static_cast<uint64_t>(n));
    }
  }

  CFLMPolicyImp& m_policy;
  CBPSAdjustAlg m_encoder;
  unsigned m_rate = kPreset;
  unsigned m_lowest = kPreset;
  uint64_t m_now = kStart;
  int m_frameNo = 0;
  double m_credit = 0;
  int m_left = 0;
  uint64_t m_lastDrop = 0;
  uint64_t m_lastDecrease = 0;
  std::vector<uint64_t> m_increases;
};

class Squeeze : public ::testing::Test {
 protected:
  void SetUp() override { Tessel::Testing::useManualClock(kStart * 1000); }
  void TearDown() override { Tessel::Testing::useSystemClock(); }
  std::unique_ptr<CFLMPolicyImp> make() {
    std::unique_ptr<CFLMPolicyImp> p(new CFLMPolicyImp(UserInfo{2, 0, 7, {}}));
    EXPECT_EQ(p->config(flmtest::quickAdaptation(512)), 0);
    return p;
  }
  flmtest::AdjustLog adjustLog;
  flmtest::FakeAdjust::Factory adjustFactory{adjustLog};
};
}  // namespace

// The link drops from 4 to 1 Mbit/s for about five seconds. Ending 40 ms before the statistics
// point at key frame 12, the link has taken the oldest key frame when the point comes: nothing is
// dropped. Ending 40 ms after it, the point finds two key frames queued and drops after its
// decision, and the next point finds the queue empty: the stream must be raised again either way.
// The realtime method's count outlives the squeeze as well: its own reset needs a congested key
// frame with nothing to clear.
TEST_F(Squeeze, QuietStreamIsRaisedWhicheverSideOfTheSlotTheSqueezeEnds) {
  const uint64_t point = kStart + 12 * kKeyMs;
  const uint64_t squeezeFrom = kStart + 7 * kKeyMs + 200;
  enum Order { DropBeforeLastDecrease, DropAfterLastDecrease };
  struct Case {
    const char* name;
    BufferStrategy strategy;
    uint64_t end;
    Order order;
  } cases[] = {{"default, before the point", BufferStrategyDefault, point - 40, DropBeforeLastDecrease},
               {"default, after the point", BufferStrategyDefault, point + 40, DropAfterLastDecrease},
               {"realtime, after the point", BufferStrategyRealtime, point + 40, DropBeforeLastDecrease}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = make();
    p->setBufferStrategy(c.strategy);
    PacedStream s(*p);
    s.run(squeezeFrom, kWideLink);
    s.run(c.end, kNarrowLink);
    EXPECT_EQ(s.lastDrop() > s.lastDecrease() ? DropAfterLastDecrease : DropBeforeLastDecrease, c.order);
    s.run(40000, kWideLink);
    EXPECT_LT(s.lowest(), 1000u);  // lowered below the narrow link
    const uint64_t raised = s.firstIncreaseAfter(c.end);
    EXPECT_GT(raised, 0u);
    EXPECT_LE(raised, c.end + 2000 + 2 * kKeyMs);  // ResumeSlot and the slots that see it
    EXPECT_EQ(s.rate(), kPreset);
    EXPECT_EQ(p->state().countDrop, 0u);
  }
}
