/*
 * Tests the message queue and the log by what a caller can observe. Messages pushed from the test
 * thread reach OnMessage, which records their values under a mutex until the test has seen three;
 * a global count of living messages then shows whether references were released. The log test
 * compares what the sink receives with what lands in the file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ovk/DMessageQueue.h"
#include "ovk/DPrintLog.h"

namespace {
// Atomic, since the last reference to a message may be dropped on either thread.
std::atomic<int> g_alive{0};
struct Msg : ovk::DMessage {
  explicit Msg(int v) : value(v) { ++g_alive; }
  ~Msg() override { --g_alive; }
  int value;
};
struct Queue : ovk::DMessageQueue {
  Queue() : ovk::DMessageQueue(1, 4) {}
  // Stops delivery while mu, seen and this OnMessage still exist; the base destructor would run
  // after they are gone.
  ~Queue() override { Stop(); }
  void OnMessage(ovk::DMessage* m) override {
    std::lock_guard<std::mutex> lock(mu);
    seen.push_back(static_cast<Msg*>(m)->value);
  }
  std::mutex mu;
  std::vector<int> seen;
};
}  // namespace

TEST(OvkQueue, DeliversInOrderAndReleases) {
  {
    Queue q;
    {
      ovk::DRef<Msg> early(new Msg(0));
      EXPECT_FALSE(q.PushMsg(early.get()));  // not started yet
    }
    ASSERT_TRUE(q.Start());
    EXPECT_TRUE(q.IsRunning());
    for (int i = 1; i <= 3; ++i) {
      ovk::DRef<Msg> m(new Msg(i));
      EXPECT_TRUE(q.PushMsg(m.get()));
    }
    // Polls for at most 200 waits of 5 ms, about one second, and frees the mutex before sleeping
    // so that OnMessage can get in.
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard<std::mutex> lock(q.mu);
        if (q.seen.size() == 3) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard<std::mutex> lock(q.mu);
    EXPECT_EQ(q.seen, (std::vector<int>{1, 2, 3}));
  }
  EXPECT_EQ(g_alive.load(), 0);
}

TEST(OvkLog, FileFolderIsCreatedAndSinkSeesLines) {
  char tmpl[] = "/tmp/ovklogXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string path = std::string(tmpl) + "\\log\\13-22-11";
  std::vector<std::string> got;
  auto* log = ovk::DPrintLog::instance();
  log->SetSink([&](const char*, int, const char* func, const char*, int level, const std::string& text) {
    got.push_back(std::to_string(level) + ":" + func + ":" + text);
  });
  ASSERT_TRUE(log->SetFile(path.c_str()));
  log->Log("main.cpp", 1, "main", "", 4, "QSharedMemoryError:%d", 4);
  // The sink captures a local vector by reference and must be detached before that vector goes
  // away.
  log->SetSink(nullptr);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "4:main:QSharedMemoryError:4");
  std::ifstream in(std::string(tmpl) + "/log/13-22-11");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_NE(line.find("QSharedMemoryError:4"), std::string::npos);
}
