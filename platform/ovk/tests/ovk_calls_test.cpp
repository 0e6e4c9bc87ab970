/*
 * Tests for the string copy, the clock, the JSON re-export and the message queue with its dispatch
 * by id. The queue case runs a real worker thread, so its counters are atomic and the test polls
 * them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "ovk/DMessageQueueTpl.h"
#include "ovk/DStr.h"
#include "ovk/DTime.h"
#include "ovk/Json.h"

namespace {

TEST(DStrTest, BoundedCopyTruncatesAndTerminates) {
  struct Case {
    const char* src;
    size_t limit;
    const char* want;
  } cases[] = {{"abc", 64, "abc"}, {"abcdef", 4, "abc"}, {"", 8, ""}, {nullptr, 8, ""}, {"ab", 3, "ab"}, {"abc", 1, ""}};
  for (const auto& c : cases) {
    char buf[64];
    // Filled with 'x', so a missing terminator would show in the comparison.
    std::memset(buf, 'x', sizeof buf);
    size_t n = ovk::DStr::StrCpy(buf, c.src, c.limit);
    EXPECT_STREQ(buf, c.want);
    EXPECT_EQ(n, std::strlen(c.want));
  }
  EXPECT_EQ(ovk::DStr::StrCpy(nullptr, "a", 4), 0u);
}

TEST(DTimeTest, MillisecondsSinceEpoch) {
  const int64_t t = ovk::DTime::GetTime();
  EXPECT_GT(t, int64_t(1600000000) * 1000);  // after 2020, in milliseconds
  EXPECT_LE(t, ovk::DTime::GetTime());
}

TEST(JsonTest, ReExportIsJsoncpp) {
  ovk::Json::Value v;
  v["a"] = 5;
  EXPECT_EQ(v["a"].asInt(), 5);
  // Looking up an absent key yields a null value, which jsoncpp turns into an empty string.
  EXPECT_TRUE(v["missing"].asString().empty());
}

struct Dispatcher : ovk::DMessageQueueTpl<Dispatcher> {
  Dispatcher() : DMessageQueueTpl(1, 16) {
    RegisterHandler(1, &Dispatcher::OnOne);
    RegisterHandler(2, &Dispatcher::OnTwo);
  }
  // Stops here, while the counters and handlers that the worker uses still exist.
  ~Dispatcher() override { Stop(); }
  void OnOne(ovk::DMessage*) { ++one; }
  void OnTwo(ovk::DMessage*) { ++two; }
  void OnDefaultMessage(ovk::DMessage*) override { ++other; }
  std::atomic<int> one{0}, two{0}, other{0};
};

TEST(DMessageQueueTplTest, DispatchesByIdAndDefault) {
  ovk::DRef<Dispatcher> q(new Dispatcher);
  q->Start();
  // Id 1 comes three times, 2 twice, and 7 has no handler, so it goes to OnDefaultMessage.
  for (int id : {1, 2, 2, 7, 1, 1}) q->PushMsg(new ovk::DMessage(id));
  // Waits for all six messages, but gives up after 500 sleeps of 2 ms, about a second.
  for (int i = 0; i < 500 && q->one + q->two + q->other < 6; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(q->one, 3);
  EXPECT_EQ(q->two, 2);
  EXPECT_EQ(q->other, 1);
}

}  // namespace
