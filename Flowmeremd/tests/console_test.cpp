/*
 * Runs flmstat command lines through the local console and checks what they do to policies, log
 * mask and channels. The fixture joins two policies with the same channel and stream to the
 * manager, so one command addressed to 0:0 has to reach both. Results are read from the policies'
 * state, from captured log lines or from the standard output. Manager and log mask are shared by
 * the whole process, so each test has to undo its changes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "Component/Component.h"
#include "Manager/Console.h"
#include "debughelper.h"
#include "flmmanagerimp.h"
#include "flmpolicyimp.h"
#include "flmtest.h"
#include "log.h"

using namespace Velmora;
using namespace Velmora::Flowmere;

namespace {
// Returns null when no console factory is registered; the fixture tests for that first. The client
// is released as soon as the factory has been looked up.
Manager::IConsole* console() {
  Manager::registerLocalConsole();
  Component::IClient* client = nullptr;
  auto* f = dynamic_cast<Manager::IConsole::IFactory*>(
      Component::getComponentFactory("Console", Component::ClassID::local, Component::ServerInfo::none, client));
  if (client) client->release();
  return f ? f->create() : nullptr;
}

class FlmStat : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(con, nullptr);
    CFLMManagerImp::instance();  // registers the command
    // Taking the command off first means that the assertion below checks a real registration
    // instead of meeting the one made by instance().
    CConsoEmployer::instance().unregisterCmd();
    ASSERT_TRUE(CConsoEmployer::instance().registerCmd());
    p.reset(new CFLMPolicyImp(UserInfo{0, 0, 1, {}}));
    q.reset(new CFLMPolicyImp(UserInfo{0, 0, 2, {}}));
    ASSERT_EQ(CFLMManagerImp::instance().join(p.get()), 0);
    ASSERT_EQ(CFLMManagerImp::instance().join(q.get()), 0);
  }
  // The policies leave before their owners p and q delete them, and the mask goes back to 0x11 for
  // the tests that follow.
  void TearDown() override {
    CFLMManagerImp::instance().leave(p.get());
    CFLMManagerImp::instance().leave(q.get());
    CFLMManagerImp::instance().setLogLevel(0x11);
  }
  // Runs a command line with the standard output captured.
  int run(const char* line, std::string* out = nullptr) {
    // Output still in the buffer would otherwise be written during the capture and counted as the
    // command's own.
    fflush(stdout);
    testing::internal::CaptureStdout();
    const int r = con->execute(line);
    const std::string text = testing::internal::GetCapturedStdout();
    if (out) *out = text;
    return r;
  }
  Manager::IConsole* con = console();
  std::unique_ptr<CFLMPolicyImp> p, q;
};
}  // namespace

TEST_F(FlmStat, LogValueIsDecimal) {
  EXPECT_EQ(run("flmstat -log 17"), 0);
  EXPECT_EQ(traceMask().load(), 0x11);
  // Read as decimal, "0x10" stops at the x and gives 0, not 16, so this call clears the mask.
  EXPECT_EQ(run("flmstat -log 0x10"), 0);
  EXPECT_EQ(traceMask().load(), 0);
  EXPECT_EQ(run("flmstat -l"), 0);  // an empty value does nothing
  EXPECT_EQ(traceMask().load(), 0);
}

TEST_F(FlmStat, OptionsRunInByteOrder) {
  // -log runs before -setBuf: the strategy change is traced under the new mask (0x10).
  flmtest::LogCapture log;
  // The byte 'l' (0x6C) sorts before 's' (0x73), whatever the order on the line. The two log lines
  // are one for each policy.
  EXPECT_EQ(run("flmstat -setBuf 0:0:2 -log 16"), 0);
  EXPECT_EQ(p->state().dropMethod, 2);
  EXPECT_EQ(q->state().dropMethod, 2);
  EXPECT_EQ(log.count("BufferStrtegy:2", 4), 2);
}

TEST_F(FlmStat, ValueCountsAreChecked) {
  flmtest::LogCapture log;
  // The option needs exactly three values. Two or four leave the strategy at 0, and the command
  // still returns 0.
  EXPECT_EQ(run("flmstat -setBuf 0:0"), 0);
  EXPECT_EQ(p->state().dropMethod, 0);
  EXPECT_EQ(run("flmstat -setBuf 0:0:2:3"), 0);
  EXPECT_EQ(log.count("param str:0:0:2:3, count:3", 2), 1);
  EXPECT_EQ(p->state().dropMethod, 0);
}

TEST_F(FlmStat, SetAlgAndSetConf) {
  // The values are channel, stream, algorithm, switch and parameter; p and q are each checked for
  // one effect.
  EXPECT_EQ(run("flmstat -setAlg 0:0:32:1:4"), 0);
  EXPECT_EQ(p->options().smartRefLevel(), 4u);
  EXPECT_TRUE(q->options().test(ALG_LGOP_REFI));
  flmtest::LogCapture log;
  EXPECT_EQ(run("flmstat -sa 0:0:7:1"), 0);  // parameter 0 is out of range
  EXPECT_EQ(log.count("ALG_MIN_BITRATE_RATIO Param error, arg:0.", 3), 2);
  EXPECT_EQ(run("flmstat -setConf 0:0:256:6000:0:1000:1000:30000"), 0);
  FLMConfig cfg;
  p->getConfig(cfg);
  EXPECT_EQ(cfg.maxDelay, 6000);
  EXPECT_EQ(cfg.threshold, 1000);
  EXPECT_EQ(cfg.resumeSlot, 30000);
  // Differs from the accepted line only in the delay, 100 instead of 6000. A refusal by the
  // policies does not show in the return code, so the old value is read back.
  EXPECT_EQ(run("flmstat -sc 0:0:256:100:0:1000:1000:30000"), 0);  // refused by each policy
  q->getConfig(cfg);
  EXPECT_EQ(cfg.maxDelay, 6000);
}

TEST_F(FlmStat, UsageAndReturnCodes) {
  std::string out;
  // Without an option, or with a bare value as in "flmstat 5", the result is -1; asking for help
  // with -h counts as success.
  EXPECT_EQ(run("flmstat", &out), -1);
  // rfind with position 0 can only match at the start, so this tests the prefix.
  EXPECT_EQ(out.rfind("+++++", 0), 0u);
  EXPECT_NE(out.find("+  usage: flmstat OPTION1 [ARG1] [OPTION2] [ARG2]"), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 15);
  EXPECT_EQ(run("flmstat 5", &out), -1);
  EXPECT_EQ(run("flmstat -h", &out), 0);
  EXPECT_NE(out.find("-setConf n:n:n:n:n:n:n:n"), std::string::npos);
  flmtest::LogCapture log;
  EXPECT_EQ(run("flmstat -v -gc", &out), 0);
  EXPECT_EQ(log.count("Version:Unknown, Date:", 4), 1);
  EXPECT_EQ(log.count("flmstat global BufferStrategy config", 4), 1);
}

#include "Flowmere/Assistance.h"
#include "Flowmere/StreamChannel.h"
#include "Manager/ConfigManager.h"

TEST_F(FlmStat, DumpSelectsChannels) {
  Manager::registerLocalConfigManager();
  // Set up before the channels are created and destroyed only after they are closed.
  ASSERT_EQ(CAssistance::init(2), 0);
  std::vector<Memory::TSharedPtr<CStreamChannel>> chans;
  for (int ch : {1, 2}) {
    // Hides the fixture's p inside the loop; these policies belong to channels 1 and 2 and are
    // handed to the channels.
    auto p = IFLMPolicy::create(UserInfo{ch, 0, 3, {}});
    auto c = CStreamChannel::create(p);
    // The callback returns the full length, so each frame counts as sent.
    ASSERT_EQ(c->config(ChannelInfo{}, CStreamChannel::SendProc([](Memory::TSharedPtr<IMediaFrame>&, int n, bool,
                                                                   const UserInfo&) { return n; })),
              0);
    ASSERT_EQ(c->start(c), 0);
    chans.push_back(c);
  }
  struct Case {
    // Only a channel:stream pair filters. A single value such as "1" still lists both channels,
    // and 3:0 matches none, while the total stays 2 in each case.
    const char* line;
    int channels;
  } cases[] = {{"flmstat -dump", 2}, {"flmstat -d 1", 2}, {"flmstat -dump 1:0", 1}, {"flmstat -dump 3:0", 0}};
  for (const Case& c : cases) {
    // A new capture in each round starts its counts from zero.
    flmtest::LogCapture log;
    EXPECT_EQ(run(c.line), 0);
    EXPECT_EQ(log.count("|- flmstat channel  info", 4), c.channels) << c.line;
    EXPECT_EQ(log.count("- ChannelAmount     :2", 4), 1) << c.line;
  }
  flmtest::LogCapture log;
  EXPECT_EQ(run("flmstat -gc"), 0);
  EXPECT_EQ(log.count("flmstat global thread config", 4), 1);
  EXPECT_EQ(log.count("- ThreadPolicy      :threadNormal", 4), 1);
  for (auto& c : chans) c->close();
  CAssistance::destroy();
}
