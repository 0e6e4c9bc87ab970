/*
 * Drives CFrameQueue through reserving, pushing, popping, clearing and resizing, first in small
 * scenarios with hand-computed results, then in a long random run compared with a simple model. A
 * frame carries a level: 1 is a key frame, 2 to 10 are less important video, and -11 is audio,
 * which is popped first. The tail-drop level ties the calls together: failed reservations and
 * clears can set it, pushes of video are refused while it holds, and an admitted video frame ends
 * it. Reserving comes before pushing, because the push itself does not check for space.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "flmtest.h"
#include "framequeue.h"
#include "sharedoptions.h"

using namespace Velmora::Flowmere;
using flmtest::frame;
using flmtest::FramePtr;

namespace {
UserInfo ui() { return UserInfo{1, 0, 7, {}}; }

// Empties the queue while listing it, so some tests call it just to make room.
std::vector<int> levels(CFrameQueue& q) {
  std::vector<int> out;
  FramePtr f;
  while (q.popFrame(f) == 0) out.push_back(f->getLevel());
  return out;
}

// Time stamps start again at 1040 on each call and rise by 40. The ASSERT leaves just this helper,
// so a refused push does not stop the calling test.
void pushLevels(CFrameQueue& q, std::initializer_list<int> ls, int len = 100) {
  unsigned long long t = 1000;
  for (int l : ls) {
    FramePtr f = frame(l, len, t += 40);
    ASSERT_EQ(q.pushFrame(f), 0) << l;
  }
}

}  // namespace

TEST(FrameQueue, ReserveForKeyFrameDropsAndTailDrops) {
  CSharedOptions opts(ui());
  CFrameQueue q(&opts, 1000);
  pushLevels(q, {3, 3}, 400);
  // 800 bytes are queued and 400 more would exceed 1000. Level 1 may displace what is above it, so
  // both frames of level 3 go and their number is returned.
  EXPECT_EQ(q.reserveBufferSize(400, 1), 2);
  // The newest frame was among those removed, so frames that may depend on it must be held back
  // until a key frame ends the gap.
  EXPECT_EQ(q.tailDropLevel(), 3);
  EXPECT_EQ(q.frameSize(0), 0);
  FramePtr key = frame(1, 400, 2000);
  EXPECT_EQ(q.pushFrame(key), 0);
  EXPECT_EQ(q.tailDropLevel(), 0);
}

TEST(FrameQueue, FailedReservationStartsTailDrop) {
  for (bool svcFirst : {false, true}) {
    CSharedOptions opts(ui());
    if (svcFirst) {
      ASSERT_TRUE(opts.setAlgorithm(ALG_SVC_FIRST, 1, nullptr, 0));
    }
    CFrameQueue q(&opts, 1000);
    pushLevels(q, {3, 3}, 400);
    // Level 4 is no reference level here: nothing is removed, and the failure itself starts the
    // tail drop at 4.
    EXPECT_EQ(q.reserveBufferSize(400, 4), -1);
    EXPECT_EQ(q.tailDropLevel(), 4);
    levels(q);  // sending made room
    // Free space does not end a tail drop. Levels 4 and 5 are refused under both algorithms, since
    // neither is below 4.
    for (int l : {4, 5}) {
      FramePtr f = frame(l, 100, 3000);
      EXPECT_EQ(q.pushFrame(f), -1) << l;
    }
    FramePtr three = frame(3, 100, 3000);
    // With ALG_SVC_FIRST a level below the tail drop is admitted and ends it; otherwise level 3
    // has to wait for a key frame.
    EXPECT_EQ(q.pushFrame(three), svcFirst ? 0 : -1);
    EXPECT_EQ(q.tailDropLevel(), svcFirst ? 0 : 4);
    FramePtr key = frame(1, 100, 3000);
    EXPECT_EQ(q.pushFrame(key), 0);
    EXPECT_EQ(q.tailDropLevel(), 0);
    EXPECT_EQ(q.frameSize(0), svcFirst ? 2 : 1);
  }
}

TEST(FrameQueue, ReferenceLevelAdmittedUnlessKeyTailDrop) {
  CSharedOptions opts(ui());
  unsigned four = 4;
  ASSERT_TRUE(opts.setAlgorithm(ALG_LGOP_REFI, 1, &four, 4));
  CFrameQueue q(&opts, 1000);
  pushLevels(q, {1, 5, 5}, 300);
  // The reference level reserves like a key frame: frames above it go.
  EXPECT_EQ(q.reserveBufferSize(300, 4), 2);
  EXPECT_EQ(q.tailDropLevel(), 5);
  // Level 4 equals the configured reference level and the tail drop stands at 5, so this frame
  // gets in and ends it without a key frame.
  FramePtr ref = frame(4, 300, 5000);
  EXPECT_EQ(q.pushFrame(ref), 0);
  EXPECT_EQ(q.tailDropLevel(), 0);
  // A tail drop at level 1 admits only key frames.
  levels(q);
  pushLevels(q, {1, 4, 4, 4}, 250);
  // A group ends before the next frame whose level is not above 4, so 1, 4, 4, 4 leave one by one.
  // The fourth call empties the video and sets the tail drop to the lowest level it removed, 4.
  EXPECT_EQ(q.clearGOP(4), 1);
  EXPECT_EQ(q.clearGOP(4), 1);
  EXPECT_EQ(q.clearGOP(4), 1);
  EXPECT_EQ(q.clearGOP(4), 1);
  EXPECT_EQ(q.tailDropLevel(), 4);
  q.reset();
  pushLevels(q, {1, 6});
  // Level 6 is above 4 and goes together with the key frame. The lowest level removed is 1, which
  // shuts out the reference level too.
  EXPECT_EQ(q.clearGOP(4), 2);
  EXPECT_EQ(q.tailDropLevel(), 1);
  FramePtr ref2 = frame(4, 100, 6000);
  EXPECT_EQ(q.pushFrame(ref2), -1);
}

TEST(FrameQueue, ClearGTLevelKeepsOrderAndSetsTailDrop) {
  CSharedOptions opts(ui());
  CFrameQueue q(&opts, 1 << 20);
  pushLevels(q, {1, 3, 2, 4, 1, 5});
  // Levels 3, 4 and 5 go. The newest frame, of level 5, is among them, so a tail drop starts, and
  // it takes the lowest level removed, 3.
  EXPECT_EQ(q.clearGTLevel(2), 3);
  EXPECT_EQ(q.tailDropLevel(), 3);
  EXPECT_EQ(q.frameSize(0), 3);
  EXPECT_EQ(q.dataLength(0), 300);
  EXPECT_EQ(levels(q), (std::vector<int>{1, 2, 1}));
}

TEST(FrameQueue, ClearGOPRemovesOldestGroup) {
  CSharedOptions opts(ui());
  CFrameQueue q(&opts, 1 << 20);
  pushLevels(q, {1, 3, 3, 1, 4});
  // The first group is 1, 3, 3. Video remains behind it, so no tail drop starts; removing the
  // second group, 1, 4, leaves none and sets it to 1.
  EXPECT_EQ(q.clearGOP(1), 3);
  EXPECT_EQ(q.tailDropLevel(), 0);
  EXPECT_EQ(q.clearGOP(1), 2);
  EXPECT_EQ(q.frameSize(0), 0);
  EXPECT_EQ(q.tailDropLevel(), 1);
  // Levels outside 1 to 10 remove nothing.
  EXPECT_EQ(q.clearGOP(0), 0);
  EXPECT_EQ(q.clearGOP(11), 0);
}

TEST(FrameQueue, ClearAllVideoAndAllAudio) {
  CSharedOptions opts(ui());
  CFrameQueue q(&opts, 1 << 20);
  pushLevels(q, {1, -11, 3, -11, 5});
  // Level 0 clears the video of all levels but spares audio, while in frameSize() and dataLength()
  // level 0 means video and audio together.
  EXPECT_EQ(q.clearGTLevel(0), 3);
  EXPECT_EQ(q.frameSize(0), 2);
  EXPECT_EQ(q.frameSize(-11), 2);
  EXPECT_EQ(q.dataLength(0), 200);
  EXPECT_EQ(q.clearGTLevel(0), 0);
  EXPECT_EQ(q.clearGTLevel(-11), 2);
  EXPECT_EQ(q.frameSize(0), 0);
  EXPECT_EQ(q.dataLength(-11), 0);
  EXPECT_EQ(q.clearGTLevel(-5), 0);
}

TEST(FrameQueue, AudioFirstAndDelayIgnoresAudio) {
  CSharedOptions opts(ui());
  CFrameQueue q(&opts, 1 << 20);
  FramePtr v = frame(3, 100, 1000), a = frame(-11, 10, 1500);
  ASSERT_EQ(q.pushFrame(v), 0);
  ASSERT_EQ(q.pushFrame(a), 0);
  // Measured from the video frame at 1000; the audio frame at 1500 would have given 100.
  EXPECT_EQ(q.frameDelay(1600), 600u);
  FramePtr got;
  // getFrame() leaves the frame in the queue: the pop that follows returns the same audio frame.
  ASSERT_EQ(q.getFrame(got), 0);
  EXPECT_EQ(got->getLevel(), -11);
  ASSERT_EQ(q.popFrame(got), 0);
  EXPECT_EQ(got->getLevel(), -11);
  ASSERT_EQ(q.popFrame(got), 0);
  EXPECT_EQ(got->getLevel(), 3);
  // A failed pop must leave the caller's pointer as it was.
  FramePtr untouched = frame(2, 1, 0);
  EXPECT_EQ(q.popFrame(untouched), -1);
  EXPECT_EQ(untouched->getLevel(), 2);
  ASSERT_EQ(q.pushFrame(a), 0);
  EXPECT_EQ(q.frameDelay(99999), 0u);
  // A frame stamped after "now" is not a huge delay.
  FramePtr future = frame(1, 10, 5000);
  ASSERT_EQ(q.pushFrame(future), 0);
  EXPECT_EQ(q.frameDelay(4000), 0u);
}

TEST(FrameQueue, RefusesLevelsOutsideTheScale) {
  CSharedOptions opts(ui());
  CFrameQueue q(&opts, 1 << 20);
  flmtest::LogCapture log;
  // These values lie just outside the video range 1 to 10 and beside the audio level -11, with 100
  // far off.
  for (int l : {0, -1, 11, -10, 100}) {
    FramePtr f = frame(l, 10, 1);
    EXPECT_EQ(q.pushFrame(f), -1) << l;
  }
  EXPECT_EQ(log.count("Unknown frame level:", 3), 5);
  FramePtr neg = frame(1, -5, 1);
  EXPECT_EQ(q.pushFrame(neg), -1);
  // The interface's own default bodies report level -1, so such a frame is refused like an unknown
  // level.
  Velmora::Flowmere::IMediaFrame* plain = new Velmora::Flowmere::IMediaFrame;
  FramePtr def(plain);
  EXPECT_EQ(q.pushFrame(def), -1);
  EXPECT_EQ(q.frameSize(0), 0);
  EXPECT_EQ(q.dataLength(0), 0);
  // A level that does not exist gives -1, distinct from the 0 of an empty one.
  EXPECT_EQ(q.frameSize(12), -1);
}

TEST(FrameQueue, AdjustBufferSizeDropsGroupsThenAudio) {
  CSharedOptions opts(ui());
  CFrameQueue q(&opts, 1 << 20);
  pushLevels(q, {1, 3, 3, 1, 3, -11, -11}, 1000);
  // Of 7000 bytes, the oldest group 1, 3, 3 takes away 3000. The remaining 4000 fit exactly, so
  // the audio stays.
  EXPECT_EQ(q.adjustBufferSize(4000), 4000u);
  EXPECT_EQ(levels(q), (std::vector<int>{-11, -11, 1, 3}));
  pushLevels(q, {1, 3, -11, -11}, 1000);
  flmtest::LogCapture log;
  // Removing the video still leaves 2000 bytes of audio against 500, so the audio has to go as
  // well.
  EXPECT_EQ(q.adjustBufferSize(500), 500u);
  EXPECT_EQ(q.frameSize(0), 0);
  EXPECT_EQ(log.count("All:", 1), 0);
  // Lowering below a single frame: its group goes; the capacity is stored.
  pushLevels(q, {1}, 1000);
  // The 1000-byte frame was accepted at a capacity of 500, because pushFrame() does not look at
  // the space.
  EXPECT_EQ(q.adjustBufferSize(10), 10u);
  EXPECT_EQ(q.frameSize(0), 0);
  EXPECT_EQ(q.idleSize(), 10u);
}

TEST(FrameQueue, IdleSizeNeverWrapsWhenOverBudget) {
  CSharedOptions opts(ui());
  unsigned three = 3;
  ASSERT_TRUE(opts.setAlgorithm(ALG_LGOP_REFI, 1, &three, 4));
  CFrameQueue q(&opts, 1 << 20);
  // Only reference frames of level 3 and no key frame: groups start at 3, then at 1.
  pushLevels(q, {3, 3, 3}, 1000);
  q.adjustBufferSize(1500);
  EXPECT_LE(q.usedSize(), 1500u);
  EXPECT_EQ(q.idleSize(), 1500u - q.usedSize());
}

TEST(FrameQueue, ShieldSetAndDump) {
  CSharedOptions opts(ui());
  CFrameQueue q(&opts, 1 << 20);
  EXPECT_EQ(q.setShieldLevel(0), -1);
  EXPECT_EQ(q.setShieldLevel(11), -1);
  EXPECT_EQ(q.setShieldLevel(10), 0);
  pushLevels(q, {1, 1, -11});
  flmtest::LogCapture log;
  q.dump();
  EXPECT_EQ(log.count("|- shieldSet   :00000000001           \n"), 1);
  EXPECT_EQ(log.count("|- frameCount  :3"), 1);
  // The single line belongs to audio; the two frames of level 1 get no line of this form.
  EXPECT_EQ(log.count("|- Level:"), 1);
  EXPECT_EQ(log.count("|- Level:-11, Size:100, Count:1"), 1);
  log.clear();
  pushLevels(q, {4, 2});
  q.dump();
  EXPECT_EQ(log.count("|- Level:"), 4);  // 4, 3, 2 and -11
  EXPECT_EQ(log.count("|- Level:3, Size:0, Count:0"), 1);
  q.reset();
  log.clear();
  q.dump();
  EXPECT_EQ(log.count("shieldSet   :00000000000"), 1);
}

// The queue against a plain model: lists of levels, with the tail-drop rules written simply.
namespace {
// Keeps video and audio in separate lists in push order and recomputes sums on demand, so there
// are no running counters that could drift. The flags and ref must match the algorithms set in the
// queue's options.
struct Model {
  struct F {
    int level;
    uint32_t len;
  };
  std::vector<F> normal, audio;
  // Has no initial value and must be set before reserve().
  uint64_t cap;
  // 0 means no tail drop; otherwise the level at which it stands.
  int tail = 0;
  bool svcFirst = false, lgop = false;
  int ref = 2;

  uint64_t total() const {
    uint64_t t = 0;
    for (auto& f : normal) t += f.len;
    for (auto& f : audio) t += f.len;
    return t;
  }
  bool isRef(int l) const { return l == 1 || (lgop && l == ref); }
  int push(int l, uint32_t len) {
    if (l >= 1 && l <= 10) {
      if (tail > 0) {
        // With tail 4, level 1 passes, level 3 needs svcFirst, and the reference level needs lgop.
        // A tail drop at 1 leaves just the key frame, as no level is below 1.
        const bool ok = l == 1 || (svcFirst && l < tail) || (lgop && l == ref && tail != 1);
        if (!ok) return -1;
        tail = 0;
      }
      normal.push_back({l, len});
      return 0;
    }
    // Audio ignores a tail drop and does not end it.
    if (l == -11) {
      audio.push_back({l, len});
      return 0;
    }
    return -1;
  }
  int pop(int& l) {
    auto& list = audio.empty() ? normal : audio;
    if (list.empty()) return -1;
    l = list.front().level;
    list.erase(list.begin());
    return 0;
  }
  int clearGT(int l) {
    if (normal.empty() && audio.empty()) return 0;
    if (l == 0) {
      int n = static_cast<int>(normal.size());
      // Clearing all video ends a tail drop, but a call that finds no video leaves it standing.
      if (n) tail = 0;
      normal.clear();
      return n;
    }
    if (l == -11) {
      int n = static_cast<int>(audio.size());
      audio.clear();
      return n;
    }
    if (l < 1 || l > 10) return 0;
    int n = 0, low = 100;
    for (auto& f : normal)
      if (f.level > l) {
        ++n;
        low = std::min(low, f.level);
      }
    if (n == 0) return 0;
    // Must read the newest frame before the erase below. For 1, 3, 2, 4, 1, 5 and l = 2 the tail
    // becomes 5, then 3.
    if (normal.back().level > l) tail = normal.back().level;
    if (tail > 0) tail = std::min(tail, low);  // a kept newest frame starts no tail drop
    normal.erase(std::remove_if(normal.begin(), normal.end(), [l](const F& f) { return f.level > l; }), normal.end());
    return n;
  }
  int clearGOP(int l) {
    if (l < 1 || l > 10) return 0;
    int n = 0, low = 10;
    if (!normal.empty()) {
      // The first frame goes whatever its level, so a queue without a key frame still shrinks: 3,
      // 3, 3 with l = 1 goes in one call.
      do {
        low = std::min(low, normal.front().level);
        normal.erase(normal.begin());
        ++n;
      } while (!normal.empty() && normal.front().level > l);
    }
    // On video that was already empty low is still 10, so the call returns 0 yet sets the tail
    // drop to 10.
    if (normal.empty()) tail = low;
    return n;
  }
  int reserve(uint64_t size, int l) {
    if (size + total() <= cap) return 0;
    if (isRef(l)) {
      // Frames removed here stay removed even when the room is still too small and the result is
      // -1.
      int n = clearGT(l);
      return size + total() <= cap ? n : -1;
    }
    // Audio and unknown levels fail without starting a tail drop.
    if (l >= 1 && l <= 10) tail = l;
    return -1;
  }
};

void expectCounters(CFrameQueue& q, const Model& m) {
  uint64_t bytes[11] = {}, audioBytes = 0;
  int frames[11] = {};
  for (auto& f : m.normal) {
    bytes[f.level] += f.len;
    frames[f.level]++;
  }
  for (auto& f : m.audio) audioBytes += f.len;
  ASSERT_EQ(q.frameSize(0), static_cast<int>(m.normal.size() + m.audio.size()));
  ASSERT_EQ(static_cast<uint64_t>(q.dataLength(0)), m.total());
  ASSERT_EQ(q.frameSize(-11), static_cast<int>(m.audio.size()));
  ASSERT_EQ(static_cast<uint64_t>(q.dataLength(-11)), audioBytes);
  for (int l = 1; l <= 10; ++l) {
    ASSERT_EQ(q.frameSize(l), frames[l]) << l;
    ASSERT_EQ(static_cast<uint64_t>(q.dataLength(l)), bytes[l]) << l;
  }
  ASSERT_EQ(q.tailDropLevel(), m.tail);
}
}  // namespace

TEST(FrameQueue, RandomisedAgainstModel) {
  // Bit 0 of variant turns on ALG_SVC_FIRST and bit 1 ALG_LGOP_REFI; variant 3 expects both to
  // hold together.
  for (int variant = 0; variant < 4; ++variant) {
    CSharedOptions opts(ui());
    Model m;
    m.cap = 20000;
    m.svcFirst = variant & 1;
    m.lgop = variant & 2;
    if (m.svcFirst) {
      ASSERT_TRUE(opts.setAlgorithm(ALG_SVC_FIRST, 1, nullptr, 0));
    }
    unsigned ref = 4;
    if (m.lgop) {
      ASSERT_TRUE(opts.setAlgorithm(ALG_LGOP_REFI, 1, &ref, 4));
      m.ref = 4;
    }
    CFrameQueue q(&opts, m.cap);
    // A fixed seed per variant repeats the same sequence, so the step printed on a failure can be
    // reached again.
    std::mt19937 rng(1234 + variant);
    const int levelsTable[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -11, -11, 0, 11};
    unsigned long long t = 0;
    for (int step = 0; step < 20000; ++step) {
      const int op = rng() % 100;
      if (op < 55) {
        const int l = levelsTable[rng() % 14];
        // Lengths average about 1500, so some 13 frames fill the 20000 bytes and failed
        // reservations occur regularly.
        const uint32_t len = 1 + rng() % 3000;
        const int r = m.reserve(len, l);
        ASSERT_EQ(q.reserveBufferSize(len, l), r) << step;
        // Levels 0 and 11 can get past the reservation when there is room; both sides must then
        // refuse the push.
        if (r >= 0) {
          FramePtr f = frame(l, static_cast<int>(len), t += 40);
          ASSERT_EQ(q.pushFrame(f), m.push(l, len)) << step;
        }
      } else if (op < 85) {
        int ml = 0;
        FramePtr f;
        const int r = m.pop(ml);
        ASSERT_EQ(q.popFrame(f), r) << step;
        if (r == 0) {
          ASSERT_EQ(f->getLevel(), ml) << step;
        }
      } else if (op < 93) {
        // The cast comes before the subtraction because rng() is unsigned. The range is -1 to 10,
        // with -1 standing for audio.
        const int l = static_cast<int>(rng() % 12) - 1;
        const int lv = l == -1 ? -11 : l;
        ASSERT_EQ(q.clearGTLevel(lv), m.clearGT(lv)) << step << " level " << lv;
      } else {
        const int l = 1 + rng() % 10;
        ASSERT_EQ(q.clearGOP(l), m.clearGOP(l)) << step;
      }
      expectCounters(q, m);
      // An ASSERT in expectCounters() returns from that function alone, so the loop has to stop
      // itself.
      if (HasFatalFailure()) return;
    }
  }
}
