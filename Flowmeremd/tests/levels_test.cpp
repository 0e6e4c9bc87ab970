/*
 * Checks the small helpers around the queue against fixed tables: the mapping of media information
 * to frame levels, default interface bodies, names of values, the rate meter, isClose() and
 * pollSockets(). Most tests call one function and compare its result. The rate meter runs on a
 * manual clock, which makes its windows exact, and the polling test uses a real socket pair.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "Flowmere/MediaFrame.h"
#include "Tessel/Error.h"
#include "Tessel/Testing.h"
#include "flmtest.h"
#include "log.h"
#include "utils.h"

using namespace Velmora;
using namespace Velmora::Flowmere;

namespace {
Stream::MediaFrameInfo info(char type, uint8_t vtype, uint8_t svc) {
  Stream::MediaFrameInfo i;
  std::memset(&i, 0, sizeof i);
  i.type = type;
  i.videoType = vtype;
  i.svcLayer = svc;
  return i;
}
}  // namespace

// A 'P' frame has level 3 plus its layer, capped at 10. Layer 7 gives exactly 10 without a
// warning; layer 8 would give 11, so it is cut to 10 and logged. Key frame types ignore the layer,
// as 'J' with layer 5 shows.
TEST(FrameLevels, MediaInfoToLevelTable) {
  struct Case {
    char type;
    uint8_t vtype;
    uint8_t svc;
    int level;
    bool warns;
  } cases[] = {
      {'V', 1, 0, 1, false},   {'V', 'I', 0, 1, false}, {'V', 'J', 5, 1, false}, {'V', 2, 0, 2, false},
      {'V', 'P', 0, 3, false}, {'V', 'P', 4, 7, false}, {'V', 'P', 7, 10, false}, {'V', 'P', 8, 10, true},
      {'V', 'P', 255, 10, true}, {'V', 0, 0, 7, false}, {'V', 'B', 0, 7, false}, {'A', 0, 0, -11, false},
      {'A', 'P', 9, -11, false}, {'X', 'I', 0, 7, false}, {0, 0, 0, 7, false},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps an earlier warning out of its count.
    flmtest::LogCapture log;
    EXPECT_EQ(mediaInfoToLevel(info(c.type, c.vtype, c.svc)), c.level) << c.type << " " << int(c.vtype) << " " << int(c.svc);
    EXPECT_EQ(log.count("Over-flowing level", 3), c.warns ? 1 : 0) << int(c.svc);
  }
}

TEST(FrameLevels, DefaultBodiesAndNotImplementedRule) {
  IMediaFrame f;
  EXPECT_EQ(f.buffer(), nullptr);
  EXPECT_EQ(f.length(), -1);
  EXPECT_EQ(f.getLevel(), -1);
  EXPECT_EQ(f.getSequence(), -1);
  EXPECT_EQ(f.getPts(), ~0ull);
  EXPECT_EQ(f.getUtc(), ~0ull);
  EXPECT_EQ(f.seek(0), -1);
  Tessel::setLastError(0);
  EXPECT_FALSE(f.valid());
  EXPECT_EQ(Tessel::getLastError(), 0u);
  EXPECT_FALSE(f.rev_func1());
  EXPECT_EQ(Tessel::getLastError(), 0x10030010u);
  // Cleared again so that the code found next must come from rev_func16().
  Tessel::setLastError(0);
  EXPECT_FALSE(f.rev_func16());
  EXPECT_EQ(Tessel::getLastError(), 0x10030010u);

  struct Cfg : IEncodeConfig {};
  Cfg c;
  int lo = 5, hi = 6;
  Tessel::setLastError(0);
  EXPECT_EQ(c.getBitrateRange(0, 0, lo, hi), -1);
  // The failing call leaves both output values untouched.
  EXPECT_EQ(lo, 5);
  EXPECT_EQ(hi, 6);
  EncodeConfig ec{};
  EXPECT_EQ(c.getConfig(0, 0, ec), -1);
  EXPECT_EQ(c.setTmpConfig(0, 0, ec), -1);
  EXPECT_EQ(Tessel::getLastError(), 0u);
}

TEST(NameTables, TextsOfValues) {
  EXPECT_STREQ(bufferStrategyName(0), "Default");
  EXPECT_STREQ(bufferStrategyName(2), "Realtime");
  EXPECT_STREQ(bufferStrategyName(3), "Unknown");
  EXPECT_STREQ(threadPriorityName(64), "priorDefault");
  EXPECT_STREQ(threadPriorityName(63), "Unknown");
  EXPECT_STREQ(srcModeName(1), "SrcModeFL");
  EXPECT_STREQ(srcModeName(-1), "SrcInvalid");
  std::string t = "x:";
  // The text is appended to what the string holds, hence the clear() between the checks.
  EXPECT_EQ(handlePolicyText(t, 0), "x:HdlNone ");
  t.clear();
  // The value is a set of bits: 3 names both policies, separated by a space.
  EXPECT_EQ(handlePolicyText(t, 3), "HdlUniform HdlConstrain");
  t.clear();
  EXPECT_EQ(sendModeText(t, 2), "SendModeSync");
  t.clear();
  EXPECT_EQ(sendModeText(t, 1), "SendModeFast ");
}

TEST(RateMeter, WindowsOnTheInjectedClock) {
  Tessel::Testing::useManualClock(1000000);
  CRateMeter m;
  // 25 calls of 5120 bytes make 128000 bytes. Over one second that is 1024000 bits, or 1000 kbps
  // at 1024 bits each, and each call counts as one frame.
  for (int i = 0; i < 25; ++i) m.add(125 * 1024 / 25);
  Tessel::Testing::advanceClock(1000 * 1000);
  m.close();
  EXPECT_EQ(m.kbps(), 1000u);
  EXPECT_EQ(m.fps(), 25u);
  // Same millisecond: the first results stay.
  m.add(1 << 20);
  // No time has passed, so there is nothing to divide by. The megabyte is not lost but counts in
  // the next window.
  m.close();
  EXPECT_EQ(m.kbps(), 1000u);
  // An empty window after that closes with zero rates.
  Tessel::Testing::advanceClock(500 * 1000);
  m.close();
  EXPECT_GT(m.kbps(), 0u);  // the megabyte above, over 500 ms
  Tessel::Testing::advanceClock(500 * 1000);
  m.close();
  EXPECT_EQ(m.kbps(), 0u);
  EXPECT_EQ(m.fps(), 0u);
  // Large windows stay exact in 64 bits: 10 GB in 10 s.
  m.clear();
  m.add(10ull * 1000 * 1000 * 1000);
  Tessel::Testing::advanceClock(10 * 1000 * 1000);
  m.close();
  // 10 to the power of 10 bytes exceeds 32 bits; the expected rate is 7812500 kbps.
  EXPECT_EQ(m.kbps(), 10ull * 1000 * 1000 * 1000 * 8 / 10 / 1024);
  // Gives the tests that follow a running clock again.
  Tessel::Testing::useSystemClock();
}

TEST(RateMeter, IsCloseTable) {
  // At 10 percent a gap of 20 between 100 and 120 passes in either order, though it is more than a
  // tenth of either value; a gap of 25 does not. The values near 4000000000 would overflow 32 bits
  // if added.
  struct Case {
    unsigned a, b, pct;
    bool close;
  } cases[] = {{100, 100, 10, true}, {100, 120, 10, true}, {100, 125, 10, false}, {0, 5, 10, false},
               {0, 0, 10, true},     {120, 100, 10, true}, {4000000000u, 4000000000u - 1, 1, true},
               {4000000000u, 1, 10, false}};
  for (const Case& c : cases) EXPECT_EQ(isClose(c.a, c.b, c.pct), c.close) << c.a << " " << c.b;
}

TEST(PollSockets, WritableCheckDoesNotWait) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  PollEntry e{sv[0], PollOut, 0};
  // A fresh socket has room to send, so the long time-out is not used up.
  EXPECT_EQ(pollSockets(&e, 1, 5000), 1);
  EXPECT_EQ(e.revents, PollOut);
  // Readable only after data arrives; the wait is bounded by the time-out.
  PollEntry r{sv[0], PollIn, 0};
  EXPECT_EQ(pollSockets(&r, 1, 1), 0);
  EXPECT_EQ(r.revents, 0);
  ASSERT_EQ(write(sv[1], "a", 1), 1);
  EXPECT_EQ(pollSockets(&r, 1, 1000), 1);
  EXPECT_EQ(r.revents, PollIn);
  // Both asked: the result is the writable count, both events are reported.
  PollEntry both[2] = {{sv[0], PollIn, 0}, {sv[1], PollOut, 0}};
  // The byte written above is still unread, so sv[0] is readable as well, yet the result is 1 and
  // not 2.
  EXPECT_EQ(pollSockets(both, 2, 10), 1);
  EXPECT_EQ(both[0].revents, PollIn);
  EXPECT_EQ(both[1].revents, PollOut);
  close(sv[0]);
  close(sv[1]);
}
