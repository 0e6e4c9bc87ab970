// A streaming server of libFlowmeremd.so: only the public headers and the shared library (with the
// core-services library that every host of it has). Frames of a class of its own (the tests'
// frame, flmtest.h) go through a policy and a stream channel to its send callback; the exported
// default bodies, the level conversion and the presets are reached as a host reaches them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#include "Flowmere/Assistance.h"
#include "Flowmere/FLMManager.h"
#include "Flowmere/FLMPolicy.h"
#include "Flowmere/FLMVideoEnc.h"
#include "Flowmere/StreamChannel.h"
#include "Tessel/Error.h"
#include "Tessel/Time.h"
#include "flmtest.h"

namespace {
using namespace Velmora;
using namespace Velmora::Flowmere;
using flmtest::FramePtr;

const uint32_t kNotImplemented = 0x10030010;

// The host's send callback: takes at most 1000 bytes a call and notes every finished frame.
class HostSender {
 public:
  int onSend(FramePtr& frame, int bytes, bool, const UserInfo& user) {
    const int offset = frame->seek(0);
    const int n = std::min(std::min(bytes, 1000), frame->length() - offset);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bytes += n;
    m_uid = user.uid;
    if (offset + n == frame->length()) m_finished.push_back(frame->getSequence());
    m_changed.notify_all();
    return n;
  }
  // Waits (at most 10 s) until count frames are finished.
  bool waitFinished(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_finished.size() >= count; });
  }
  long long bytes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
  }
  std::vector<int> finished() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished;
  }
  int uid() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uid;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  long long m_bytes = 0;
  int m_uid = 0;
  std::vector<int> m_finished;
};

Stream::MediaFrameInfo frameInfo(char type, uint8_t videoType, uint8_t svcLayer) {
  Stream::MediaFrameInfo info = {};
  info.type = type;
  info.videoType = videoType;
  info.svcLayer = svcLayer;
  return info;
}

TEST(FlowmeremdHost, FramesReachTheSendCallbackThroughPolicyAndChannel) {
  ASSERT_EQ(CFLMManager::instance().setFLMConfig(g_configDefault), 0);
  ASSERT_EQ(CFLMManager::instance().setBufferStrategy(BufferStrategyDefault), 0);
  ASSERT_EQ(CAssistance::setSlot(5), 0);
  ASSERT_EQ(CAssistance::init(1), 0);

  Memory::TSharedPtr<IFLMPolicy> policy = IFLMPolicy::create(UserInfo{3, 0, 42, {}});
  ASSERT_TRUE(policy.get() != nullptr);
  UserInfo user = {};
  policy->getUserInfo(user);
  EXPECT_EQ(user.channel, 3);
  EXPECT_EQ(user.uid, 42);

  Memory::TSharedPtr<CStreamChannel> channel = CStreamChannel::create(policy);
  ASSERT_TRUE(channel.get() != nullptr);
  HostSender sender;
  ChannelInfo info = {};
  ASSERT_EQ(channel->config(info, CStreamChannel::SendProc(&HostSender::onSend, &sender)), 0);
  ASSERT_EQ(channel->start(channel), 0);

  // A group of pictures: a key frame, P frames of two layers, audio between them.
  const struct {
    Stream::MediaFrameInfo info;
    int length;
  } frames[] = {{frameInfo('V', 'I', 0), 6000}, {frameInfo('A', 0, 0), 160},  {frameInfo('V', 'P', 0), 2500},
                {frameInfo('V', 'P', 1), 1800}, {frameInfo('A', 0, 0), 160},  {frameInfo('V', 'P', 0), 2600}};
  long long total = 0;
  for (int seq = 0; seq < static_cast<int>(std::size(frames)); ++seq) {
    FramePtr frame = flmtest::frame(mediaInfoToLevel(frames[seq].info), frames[seq].length,
                                    Tessel::CTime::getCurrentMilliSecond(), seq);
    ASSERT_EQ(policy->pushFrame(frame), 0) << seq;
    total += frames[seq].length;
  }
  ASSERT_TRUE(sender.waitFinished(std::size(frames)));
  EXPECT_EQ(sender.bytes(), total);
  EXPECT_EQ(sender.uid(), 42);
  std::vector<int> order = sender.finished();
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));

  EXPECT_EQ(channel->close(), 0);
  EXPECT_EQ(CAssistance::destroy(), 0);
}

TEST(FlowmeremdHost, LevelsOfTheStreamLibrarysFrames) {
  const struct {
    char type;
    uint8_t videoType, svc;
    int level;
  } cases[] = {{'V', 'I', 0, 1},  {'V', 'J', 0, 1}, {'V', 1, 0, 1},  {'V', 2, 0, 2},    {'V', 'P', 0, 3},
               {'V', 'P', 7, 10}, {'V', 'P', 8, 10}, {'V', 0, 0, 7}, {'A', 'I', 0, -11}, {'X', 'I', 0, 7}};
  for (const auto& c : cases)
    EXPECT_EQ(mediaInfoToLevel(frameInfo(c.type, c.videoType, c.svc)), c.level) << c.type << int(c.videoType);
}

TEST(FlowmeremdHost, PresetsAreTheDefaultConfiguration) {
  EXPECT_EQ(g_configDefault.policy, 0x100u);
  EXPECT_EQ(g_configDefault.maxDelay, 8000);
  EXPECT_EQ(g_configDefault.threshold, 2000);
  EXPECT_EQ(g_configDefault.resumeSlot, 20000);
  for (const FLMConfig* preset : {&g_configFluency, &g_configQuality, &g_configRealtime})
    EXPECT_EQ(0, memcmp(preset, &g_configDefault, sizeof g_configDefault));
}

// What a host's own classes inherit from the exported interfaces.
class PlainFrame : public IMediaFrame {};
class PlainEncodeConfig : public IEncodeConfig {};
class PlainVideoEnc : public IFLMVideoEnc {
 public:
  void destroy() override {}
  Tessel::CVersion getVersion() override { return Tessel::CVersion(); }
  ~PlainVideoEnc() override = default;
};

TEST(FlowmeremdHost, DefaultBodiesOfTheExportedInterfaces) {
  PlainFrame frame;
  Tessel::setLastError(0);
  EXPECT_EQ(frame.getLevel(), -1);
  EXPECT_FALSE(frame.valid());
  EXPECT_EQ(Tessel::getLastError(), 0u);
  EXPECT_FALSE(frame.rev_func1());
  EXPECT_EQ(Tessel::getLastError(), kNotImplemented);

  // A frame without a level is refused by the policy.
  Memory::TSharedPtr<IFLMPolicy> policy = IFLMPolicy::create(UserInfo{9, 1, 1, {}});
  FramePtr levelless(new PlainFrame);
  EXPECT_NE(policy->pushFrame(levelless), 0);
  EXPECT_TRUE(IFLMPolicy::getDftEncodeCfg().get() == nullptr);

  PlainEncodeConfig config;
  int low = 5, high = 6;
  EXPECT_EQ(config.getBitrateRange(0, 0, low, high), -1);
  EXPECT_EQ(low, 5);
  EXPECT_EQ(high, 6);

  PlainVideoEnc enc;
  EncodeArgs args = {};
  Tessel::setLastError(0);
  EXPECT_FALSE(enc.getTemporaryFormat(args));
  EXPECT_EQ(Tessel::getLastError(), kNotImplemented);
}

}  // namespace
