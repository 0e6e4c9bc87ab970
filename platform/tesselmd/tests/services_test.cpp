/*
 * Exercises the threading, timer, callback, packet and singleton helpers, and the local components
 * that are looked up by name and created through their factories. Several tests change state
 * shared by the whole process, such as the clock, the log sink, the realtime refusal and the
 * registered managers, and put it back at their end so that later tests start from the defaults.
 * Background threads are joined or seen to end before their final results are compared.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Component/Component.h"
#include "Manager/ConfigManager.h"
#include "Manager/Console.h"
#include "Media/VideoEncoder.h"
#include "Memory/Packet.h"
#include "Memory/SharedPtr.h"
#include "Tessel/Function.h"
#include "Tessel/Log.h"
#include "Tessel/Mutex.h"
#include "Tessel/Semaphore.h"
#include "Tessel/SingletonFactory.h"
#include "Tessel/Testing.h"
#include "Tessel/Thread.h"
#include "Tessel/Time.h"
#include "Tessel/Timer.h"

using namespace Velmora;

namespace {
// Two methods with one signature let a comparison differ by method alone or by object alone. base
// shows which object was called: with 10 and 20, add(1, 2) gives 13 and 23.
struct Target {
  int base = 0;
  int add(int a, int b) { return base + a + b; }
  int other(int a, int b) { return a - b; }
};
int freeAdd(int a, int b) { return a + b; }

// Finds a factory by name and lets it create the object. The result is null when the name is
// unknown or the factory belongs to another interface. The client reference from the lookup is
// released here because the callers do not use it.
template <class I>
I* getLocal(const char* name) {
  Component::IClient* client = nullptr;
  auto* f = dynamic_cast<typename I::IFactory*>(
      Component::getComponentFactory(name, Component::ClassID::local, Component::ServerInfo::none, client));
  if (client) client->release();
  return f ? f->create() : nullptr;
}
}  // namespace

TEST(TesselFunction, EqualityIsTargetAndObject) {
  Target t1{10}, t2{20};
  Tessel::TFunction2<int, int, int> a(&Target::add, &t1), b(&Target::add, &t1), c(&Target::add, &t2),
      d(&Target::other, &t1), f(&freeAdd), g(&freeAdd);
  EXPECT_EQ(a(1, 2), 13);
  EXPECT_EQ(c(1, 2), 23);
  EXPECT_EQ(f(1, 2), 3);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
  EXPECT_FALSE(a == d);
  EXPECT_TRUE(f == g);
  EXPECT_FALSE(a == f);
  Tessel::TFunction2<int, int, int> l([](int x, int y) { return x * y; });
  // Each lambda expression has its own closure type, even with the same text, so l3 differs from l
  // while the copy l2 equals it.
  Tessel::TFunction2<int, int, int> l2 = l, l3([](int x, int y) { return x * y; });
  EXPECT_EQ(l(3, 4), 12);
  EXPECT_TRUE(l == l2);
  EXPECT_FALSE(l == l3);
  Tessel::TFunction2<int, int, int> empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE((empty == Tessel::TFunction2<int, int, int>()));
  EXPECT_FALSE(empty == a);
  a.clear();
  EXPECT_TRUE(a.empty());
}

TEST(MemorySharedPtr, SharesAndDeletesOnce) {
  struct Obj {
    std::atomic<int>* gone;
    ~Obj() { ++*gone; }
  };
  std::atomic<int> gone{0};
  {
    Memory::TSharedPtr<Obj> p(new Obj{&gone});
    std::vector<std::thread> ts;
    // Each thread holds its own copy of p and makes and drops 1000 more, so 4000 short-lived
    // copies compete for one count. A lost update would show as a wrong useCount or a wrong number
    // of deletions.
    for (int i = 0; i < 4; ++i)
      ts.emplace_back([p] {
        for (int k = 0; k < 1000; ++k) {
          Memory::TSharedPtr<Obj> q = p;
          q.reset();
        }
      });
    for (auto& t : ts) t.join();
    // The copies captured by the lambdas ended with their threads, which leaves p as the one
    // owner.
    EXPECT_EQ(p.useCount(), 1);
  }
  EXPECT_EQ(gone.load(), 1);
  // The custom deleter takes the place of the plain delete and raises gone from 1 to 2.
  Memory::TSharedPtr<int> withDeleter(new int(5), [&](int* v) { delete v; ++gone; });
  withDeleter.reset();
  EXPECT_EQ(gone.load(), 2);
}

TEST(MemoryPacket, BufferSizeAndCopies) {
  auto* pm = Memory::CPacketManager::instance();
  // The manager is shared, so its old size is kept and restored after the check.
  const uint64_t old = pm->getBufferSize();
  pm->setBufferSize(300ull << 20);
  EXPECT_EQ(pm->getBufferSize(), 300ull << 20);
  pm->setBufferSize(old);
  Memory::CPacket p("abc", 3);
  Memory::CPacket q = p;
  // Copies of a packet share one buffer: a write through q is seen through p.
  q.getBuffer()[0] = 'x';
  EXPECT_EQ(p.getBuffer()[0], 'x');
  EXPECT_EQ(p.getSize(), 3u);
  EXPECT_TRUE(Memory::CPacket().empty());
}

TEST(TesselThread, NameLoopAndRestart) {
  std::atomic<int> rounds{0};
  std::string seenName;
  Tessel::CThreadLite t(
      [&](Tessel::CThreadLite& self) {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seenName = name;
        while (self.looping()) {
          ++rounds;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      },
      "FLM_GroupManager");
  EXPECT_TRUE(t.isThreadOver());
  ASSERT_TRUE(t.createThread());
  // The first body is still looping, so a second start must be refused.
  EXPECT_FALSE(t.createThread());
  while (rounds.load() < 3) std::this_thread::yield();
  // Cancelling does not wait for the body, hence the polling that follows.
  t.cancelThread();
  while (!t.isThreadOver()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // seenName is a plain string, so it is read after the body has ended and before the next run
  // writes it again.
  EXPECT_EQ(seenName, "FLM_GroupManage");  // the system keeps 15 characters
  // An ended thread starts again; the old one is joined first.
  ASSERT_TRUE(t.createThread());
  // The cancel may arrive before the new body runs. createThread sets the loop flag before it
  // starts the thread, so the cancel is not overwritten and the body just finds nothing to do.
  EXPECT_TRUE(t.destroyThread());
  EXPECT_TRUE(t.isThreadOver());
}

TEST(TesselThread, RefusedRealtimeRunsNormally) {
  std::vector<std::string> warnings;
  // Forces the EPERM path in run, so the outcome does not depend on whether the test process may
  // use realtime scheduling.
  Tessel::Testing::refuseRealtime(true);
  Tessel::setLogSink([&](int level, const char*, const char*, const char*, int, const char*, const char* text) {
    if (level == Tessel::logWarn) warnings.push_back(text);
  });
  std::atomic<bool> ran{false};
  Tessel::CThreadLite t([&](Tessel::CThreadLite&) { ran = true; }, "ChannelHandler", Tessel::priorTop,
                        Tessel::policyRealtime);
  EXPECT_TRUE(t.createThread());
  // Joins the body, so the warning and ran are in place before the sink that captures them is
  // removed.
  t.destroyThread();
  Tessel::setLogSink(nullptr);
  Tessel::Testing::refuseRealtime(false);
  EXPECT_TRUE(ran.load());
  EXPECT_FALSE(t.realtimeApplied());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("ChannelHandler"), std::string::npos);
}

TEST(TesselSemaphore, CountsPostsAcrossThreads) {
  Tessel::CSemaphore sem(0);
  // With a count of 0, both tryPend and the timed pend give up with -1 instead of blocking.
  EXPECT_EQ(sem.tryPend(), -1);
  EXPECT_EQ(sem.pend(1), -1);
  std::atomic<int> got{0};
  std::thread waiter([&] {
    for (int i = 0; i < 3; ++i) {
      sem.pend();
      ++got;
    }
  });
  // Posts may come before the waiter pends; they are counted, so three posts satisfy three pends
  // and leave 0.
  for (int i = 0; i < 3; ++i) sem.post();
  waiter.join();
  EXPECT_EQ(got.load(), 3);
  EXPECT_EQ(sem.count(), 0);
}

TEST(TesselTimer, PeriodicOnManualClock) {
  // Time starts at 1 s and moves only when advanced, so the first call is due at 16 s and the next
  // at 31 s.
  Tessel::Testing::useManualClock(1000000);
  std::atomic<int> calls{0};
  std::atomic<unsigned long> seen{0};
  Tessel::CTimer timer("KeyRetry");
  ASSERT_TRUE(timer.start([&](unsigned long p) { seen = p; ++calls; }, 15000, 15000, 7));
  EXPECT_TRUE(timer.isStarted());
  // Advances one second per step and pauses for a real millisecond, since the timer thread needs
  // real time to wake and run. Two calls take about 30 steps; the cap of 2000 ends the loop if
  // they never come.
  auto advanceTo = [&](int want) {
    for (int i = 0; i < 2000 && calls.load() < want; ++i) {
      Tessel::Testing::advanceClock(1000000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  // Real time passing on its own must not fire the timer.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(calls.load(), 0);
  advanceTo(2);
  EXPECT_GE(calls.load(), 2);
  EXPECT_EQ(seen.load(), 7u);
  timer.stop();
  // stop has joined the timer thread, so no call is under way when the count is taken. The next 60
  // s span four periods and must add nothing.
  const int after = calls.load();
  Tessel::Testing::advanceClock(60000000);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(calls.load(), after);
  Tessel::Testing::useSystemClock();
}

TEST(TesselSingletonFactory, OneObjectPerKey) {
  // A type local to this test gives the table its own template instantiation, so size() counts
  // just the keys made here.
  struct Tag {};
  int made = 0;
  auto make = [&]() { ++made; return new std::string("x"); };
  using Table = Tessel::TSingletonFactory<Tag, std::string, std::pair<int, int>>;
  std::string* a = Table::instance({0, 1}, make);
  EXPECT_EQ(Table::instance({0, 1}, make), a);
  EXPECT_NE(Table::instance({0, 2}, make), a);
  // The repeated key {0, 1} does not run make again, so three lookups make two objects.
  EXPECT_EQ(made, 2);
  // A maker that returns null leaves no entry: find does not see the key and the size stays 2.
  EXPECT_EQ(Table::instance({5, 5}, [] { return static_cast<std::string*>(nullptr); }), nullptr);
  EXPECT_EQ(Table::find({5, 5}), nullptr);
  EXPECT_EQ(Table::size(), 2u);
}

TEST(ManagerConfig, DefaultsChecksAndRefusal) {
  ASSERT_TRUE(Manager::registerLocalConfigManager());
  // Registering again reports success too, so callers need not know whether it was done before.
  ASSERT_TRUE(Manager::registerLocalConfigManager());
  auto* cm = getLocal<Manager::IConfigManager>("ConfigManager");
  ASSERT_NE(cm, nullptr);
  Json::Value def;
  def["Rtsp"]["SliceSize"] = 1472;
  EXPECT_TRUE(cm->setDefault("TestTable", def));
  Json::Value cur;
  ASSERT_TRUE(cm->getConfig("TestTable", cur));
  EXPECT_EQ(cur["Rtsp"]["SliceSize"].asInt(), 1472);
  // The verifier refuses a value by setting a bit in r, and setConfig hands that bit back in
  // result.
  EXPECT_TRUE(cm->attachVerify("TestTable", [](const Json::Value& v, int& r) {
    if (v["Rtsp"]["SliceSize"].asInt() <= 0) r |= 0x20;
  }));
  Json::Value bad = def;
  bad["Rtsp"]["SliceSize"] = 0;
  int result = 0;
  EXPECT_FALSE(cm->setConfig("TestTable", bad, result, 0x100));
  EXPECT_EQ(result, 0x20);
  // A refused setConfig leaves the stored table alone, so 1472 is read back and not 0.
  ASSERT_TRUE(cm->getConfig("TestTable", cur));
  EXPECT_EQ(cur["Rtsp"]["SliceSize"].asInt(), 1472);
  Json::Value none;
  EXPECT_FALSE(cm->getConfig("NoSuchTable", none));
  Manager::unregisterLocalConfigManager();
}

TEST(ManagerConsole, RegisterRunUnregister) {
  ASSERT_TRUE(Manager::registerLocalConsole());
  auto* console = getLocal<Manager::IConsole>("Console");
  ASSERT_NE(console, nullptr);
  std::vector<std::string> seen;
  Manager::IConsole::Proc proc([&](int argc, char** argv) {
    for (int i = 0; i < argc; ++i) seen.push_back(argv[i]);
    // As in main, a null pointer follows the last argument.
    EXPECT_EQ(argv[argc], nullptr);
    return 7;
  });
  EXPECT_TRUE(console->registerCmd(proc, "testcmd", "testcmd -h"));
  // A taken name is refused, and the first registration stays in force for the call below.
  EXPECT_FALSE(console->registerCmd(proc, "testcmd", "again"));
  // Runs of spaces separate words without making empty arguments, so argc is 3. The command's own
  // return value comes back through execute; an unknown command gives -1.
  EXPECT_EQ(console->execute("  testcmd -log   16 "), 7);
  EXPECT_EQ(seen, (std::vector<std::string>{"testcmd", "-log", "16"}));
  EXPECT_EQ(console->execute("nothing"), -1);
  EXPECT_TRUE(console->unregisterCmd("testcmd"));
  EXPECT_FALSE(console->unregisterCmd("testcmd"));
  EXPECT_EQ(console->execute("testcmd"), -1);
  Manager::unregisterLocalConsole();
}

namespace {
// Takes the same steps as getLocal, for use in the child process of the exit test below.
template <class I>
I* createLocal(const char* name) {
  Component::IClient* client = nullptr;
  auto* f = dynamic_cast<typename I::IFactory*>(
      Component::getComponentFactory(name, Component::ClassID::local, Component::ServerInfo::none, client));
  if (client) client->release();
  return f ? f->create() : nullptr;
}
}  // namespace

// A host's static holders end after ours: releasing a built-in component at exit must be safe.
TEST(LocalComponents, HoldersAmongStaticsReleaseThemAtExit) {
  // The statement runs in a child process, so static destruction really happens without ending the
  // test program. std::exit runs the static destructors, while _exit skips them on the setup
  // failures 3 and 4. A crash during exit does not give code 0 and so fails the test.
  EXPECT_EXIT(
      {
        struct Holders {
          Component::TComPtr<Media::IEncode> encode;
          Component::TComPtr<Manager::IConsole> console;
          Component::TComPtr<Manager::IConfigManager> config;
        };
        static Holders held;  // made before the components, so it is destroyed after them
        if (!Media::registerSimulatedEncoders() || !Manager::registerLocalConsole() ||
            !Manager::registerLocalConfigManager())
          _exit(3);
        held.encode.reset(createLocal<Media::IEncode>("Encode"));
        held.console.reset(createLocal<Manager::IConsole>("Console"));
        held.config.reset(createLocal<Manager::IConfigManager>("ConfigManager"));
        if (!held.encode || !held.console || !held.config) _exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
