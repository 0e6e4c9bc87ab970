/*
 * Checks the stored errors, the log sink, the manual clock, and how components are registered,
 * counted and destroyed. The sink, the clock mode and the factories are shared by the whole
 * process, so each test undoes what it set. This matters for lifetime as well: the sink captures a
 * local variable and the factories are local objects, so neither may stay registered after its
 * test returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Component/Component.h"
#include "Tessel/Error.h"
#include "Tessel/Log.h"
#include "Tessel/Testing.h"
#include "Tessel/Time.h"

using namespace Velmora;

TEST(TesselError, LastErrorIsPerThread) {
  Tessel::setLastError(0x10030010);
  // Starts at 1, so reading 0 shows that the new thread really fetched its own unset error.
  uint32_t other = 1;
  std::thread([&] { other = Tessel::getLastError(); }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(Tessel::getLastError(), 0x10030010u);
  Tessel::setErrMsg(0x130B0001, "config failed");
  EXPECT_STREQ(Tessel::getErrMsg(0x130B0001), "config failed");
  // Messages are found by error code; an unknown code gives an empty string, not null.
  EXPECT_STREQ(Tessel::getErrMsg(0xdeadbeef), "");
}

TEST(TesselLog, SinkReceivesFormattedLongLines) {
  std::vector<std::string> lines;
  Tessel::setLogSink([&](int level, const char* module, const char*, const char* func, int line,
                         const char* tag, const char* text) {
    lines.push_back(std::to_string(level) + "|" + module + "|" + func + "|" + std::to_string(line) + "|" + tag + "|" + text);
  });
  // Long enough to show whether a fixed line buffer would cut the text.
  std::string big(2000, 'x');
  Tessel::logFilter(3, "Unknown", "f.cpp", "A::b", 7, "Unknown", "obj:%p %s", (void*)nullptr, big.c_str());
  Tessel::setLogSink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 matches at the start only. The comparison stops after "obj:" because the
  // text that %p prints for null depends on the C library.
  EXPECT_EQ(lines[0].rfind("3|Unknown|A::b|7|Unknown|obj:", 0), 0u);
  EXPECT_NE(lines[0].find(big), std::string::npos);
}

TEST(TesselTime, ManualClockDrivesSleep) {
  Tessel::Testing::useManualClock(5000000);
  EXPECT_EQ(Tessel::CTime::getCurrentMilliSecond(), 5000u);
  std::atomic<bool> woke{false};
  uint64_t wokeAt = 0;
  std::thread sleeper([&] {
    uint64_t start = Tessel::CTime::getCurrentMicroSecond();
    Tessel::CTime::sleepMilliSecond(100);
    wokeAt = Tessel::CTime::getCurrentMicroSecond() - start;
    woke = true;
  });
  // The sleeper may start after some advances, so the clock is stepped until it wakes instead of
  // once by 100 ms. At 10 ms a step, the sleep takes at least ten steps from its start.
  while (!woke) {
    Tessel::Testing::advanceClock(10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sleeper.join();
  // The clock can move on between the wakeup and the reading, so more than 100000 is accepted. The
  // join makes the plain wokeAt readable here.
  EXPECT_GE(wokeAt, 100000u);
  Tessel::Testing::useSystemClock();
  uint64_t a = Tessel::CTime::getCurrentMicroSecond();
  EXPECT_GE(Tessel::CTime::getCurrentMicroSecond(), a);
}

namespace {
struct IThing : Component::IUnknown {
  struct IFactory : Component::IFactoryUnknown {
    virtual IThing* create() = 0;
  };
};
// Counts destroy() calls, which shows whether the last release reached the object exactly once.
int g_destroyed = 0;
struct CThing : IThing {
  void destroy() override { ++g_destroyed; delete this; }
  Tessel::CVersion getVersion() override { return {"Test::Thing", 1, 0, 0, "", "Aug 17 2021"}; }
  struct CFactory : IThing::IFactory {
    const char* serverKind() override { return "Local"; }
    IThing* create() override { return new CThing; }
  };
};
}  // namespace

TEST(TesselComponent, RegisterFindCreateRelease) {
  CThing::CFactory factory;
  ASSERT_TRUE(Component::registerFactory("Test::Thing", &factory));
  // A taken name is refused here even for the same factory, unlike with registerFactoryOnce.
  EXPECT_FALSE(Component::registerFactory("Test::Thing", &factory));
  Component::IClient* client = nullptr;
  auto* f = dynamic_cast<IThing::IFactory*>(
      Component::getComponentFactory("Test::Thing", Component::ClassID::local, Component::ServerInfo::none, client));
  ASSERT_NE(f, nullptr);
  ASSERT_NE(client, nullptr);
  IThing* thing = Component::makeComponentInstance(f->create());
  thing->setAsCurrentUser(client);
  EXPECT_EQ(thing->getVersion().name(), "Test::Thing");
  {
    Component::TComPtr<IThing> held(thing);
    // One reference belongs to the creator and one to held. The end of the scope drops the second,
    // so the releases below leave none and destroy runs once.
    EXPECT_EQ(thing->refCount(), 2);
  }
  thing->release();
  client->release();
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_TRUE(Component::unregisterFactory("Test::Thing", &factory));
  Component::IClient* none = nullptr;
  // After unregistering, the lookup hands out neither a factory nor a client, so there is nothing
  // to release.
  EXPECT_EQ(Component::getComponentFactory("Test::Thing", Component::ClassID::local, Component::ServerInfo::none, none), nullptr);
  EXPECT_EQ(none, nullptr);
}

TEST(TesselComponent, RegisterOnceKeepsTheFirstFactory) {
  CThing::CFactory first, second;
  EXPECT_FALSE(Component::registerFactoryOnce("", &first));
  // Neither refused call leaves an entry behind, so the name is still free for the next line.
  EXPECT_FALSE(Component::registerFactoryOnce("Test::Once", nullptr));
  ASSERT_TRUE(Component::registerFactoryOnce("Test::Once", &first));
  EXPECT_TRUE(Component::registerFactoryOnce("Test::Once", &first));  // the same one again is fine
  // Another factory under a taken name is refused, and the lookup below still finds first.
  EXPECT_FALSE(Component::registerFactoryOnce("Test::Once", &second));
  Component::IClient* client = nullptr;
  EXPECT_EQ(Component::getComponentFactory("Test::Once", Component::ClassID::local, Component::ServerInfo::none, client),
            &first);
  if (client) client->release();
  EXPECT_TRUE(Component::unregisterFactory("Test::Once", &first));
}
