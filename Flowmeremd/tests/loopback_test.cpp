// A stream sent over a real TCP connection on 127.0.0.1 whose receiver reads through a token
// bucket: pacing, the bandwidth window, a bandwidth drop and its recovery, and an idle
// socket-select thread. Figures go to the test's output.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "Flowmere/Assistance.h"
#include "Flowmere/FLMManager.h"
#include "Flowmere/StreamChannel.h"
#include "Manager/ConfigManager.h"
#include "Manager/Console.h"
#include "Media/Testing.h"
#include "Media/VideoEncoder.h"
#include "Tessel/Time.h"
#include "flmmanagerimp.h"
#include "flmpolicyimp.h"
#include "flmtest.h"
#include "streamchannel/assistance.h"
#include "streamchannel/streamchannel.h"
#include "streamchannel/uniform.h"

using namespace Velmora;
using namespace Velmora::Flowmere;
using flmtest::FramePtr;

namespace {
using Clock = std::chrono::steady_clock;
// Uses the steady clock, so a change of the system time cannot distort the measured intervals.
double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A loopback connection; the receiver reads at most rate bytes per second.
class Link {
 public:
  // Builds both ends in one thread: the connection completes in the listener's backlog, so
  // connect() returns before accept() is called. The port is left at 0 for the system to choose
  // and read back with getsockname().
  Link() {
    int lsn = socket(AF_INET, SOCK_STREAM, 0);
    // Small kernel buffers let a slow receiver be felt by the sender soon, instead of being hidden
    // behind much buffered data. The receive size is set on the listener so that the accepted
    // socket starts with it.
    int small = 16384;
    setsockopt(lsn, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lsn, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(lsn, 1);
    socklen_t len = sizeof a;
    getsockname(lsn, reinterpret_cast<sockaddr*>(&a), &len);
    m_tx = socket(AF_INET, SOCK_STREAM, 0);
    setsockopt(m_tx, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    connect(m_tx, reinterpret_cast<sockaddr*>(&a), sizeof a);
    m_rx = accept(lsn, nullptr, nullptr);
    ::close(lsn);
    // Started last, since the thread uses m_rx.
    m_reader = std::thread([this] { read(); });
  }
  ~Link() {
    // The reader must have ended before its socket is closed.
    m_stop = true;
    m_reader.join();
    ::close(m_tx);
    ::close(m_rx);
  }
  void setRate(double bytesPerSecond) { m_rate = bytesPerSecond; }
  int tx() const { return m_tx; }
  long long received() const { return m_received.load(); }

 private:
  // Token bucket: each pass earns rate times elapsed time and spends what was actually read. At
  // 500000 bytes per second a pass of 2 ms earns about 1000 bytes.
  void read() {
    std::vector<char> buf(1 << 16);
    double tokens = 0;
    auto last = Clock::now();
    while (!m_stop) {
      const auto now = Clock::now();
      // The ceiling equals the buffer size, so a read cannot run past the buffer, and an idle time
      // cannot save up a larger burst.
      tokens = std::min(tokens + m_rate.load() * std::chrono::duration<double>(now - last).count(), 65536.0);
      last = now;
      // The fraction cut off here stays in tokens and counts in the next pass.
      const int want = static_cast<int>(tokens);
      if (want > 0) {
        // Must not block, or the loop would miss m_stop while no data arrives.
        const ssize_t n = recv(m_rx, buf.data(), static_cast<size_t>(want), MSG_DONTWAIT);
        if (n > 0) {
          tokens -= static_cast<double>(n);
          m_received += n;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  int m_tx = -1, m_rx = -1;
  std::atomic<double> m_rate{1e9};
  std::atomic<long long> m_received{0};
  std::atomic<bool> m_stop{false};
  std::thread m_reader;
};

// Has real bytes behind it, because Sender writes them to a socket.
class MediaFrame : public IMediaFrame {
 public:
  MediaFrame(int level, int length, unsigned long long utc) : m_level(level), m_data(length, 'm'), m_utc(utc) {}
  unsigned char* buffer() override { return m_data.data(); }
  int length() override { return static_cast<int>(m_data.size()); }
  int getLevel() override { return m_level; }
  unsigned long long getUtc() override { return m_utc; }
  // A positive n moves the position and seek(0) just reads it. Sender::onSend() does not move it,
  // so advancing past the sent bytes is left to its caller.
  int seek(int n) override {
    if (n > 0) m_offset += n;
    return m_offset;
  }

 private:
  int m_level;
  std::vector<unsigned char> m_data;
  unsigned long long m_utc;
  int m_offset = 0;
};

// Send callback that writes to the socket without waiting and records what was accepted. The mutex
// guards the records, which the test reads after the channel is closed.
struct Sender {
  explicit Sender(int socket) : fd(socket) {}
  int fd;
  std::mutex mutex;
  std::vector<std::pair<double, int>> sends;  // seconds, bytes
  long long completed[12] = {};               // frames fully sent per level (11: audio)
  Clock::time_point t0 = Clock::now();
  int onSend(FramePtr& f, int n, bool, const UserInfo&) {
    const int off = f->seek(0);
    // MSG_NOSIGNAL turns a closed connection into an error result instead of a signal that would
    // end the process.
    const ssize_t r = send(fd, f->buffer() + off, static_cast<size_t>(n), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (r <= 0) return 0;  // the socket is full: offered again later
    std::lock_guard<std::mutex> l(mutex);
    sends.push_back({secondsSince(t0), static_cast<int>(r)});
    // A frame may take several calls; it is counted once, when its last byte is accepted.
    if (off + r == f->length()) completed[f->getLevel() == -11 ? 11 : f->getLevel()]++;
    return static_cast<int>(r);
  }
};

// Collects the network verdicts with their times. The test gives t0 the same value as in Sender,
// so both records share one time axis.
struct Verdicts {
  std::mutex mutex;
  std::vector<std::pair<double, NetInfo>> seen;
  Clock::time_point t0;
  void onNetInfo(const UserInfo&, NetInfo& n) {
    std::lock_guard<std::mutex> l(mutex);
    seen.push_back({secondsSince(t0), n});
  }
};

// Provides a simulated encoder at 2048 kbps and 25 frames per second, with the same format stored
// as the "Encode" configuration. The registrations come first because the configuration manager is
// then looked up by name.
void setUpDevice() {
  Manager::registerLocalConsole();
  Manager::registerLocalConfigManager();
  Media::registerSimulatedEncoders();
  Media::Testing::resetEncoders();
  Json::Value preset;
  preset["BitRate"] = 2048;
  preset["FPS"] = 25;
  Media::Testing::setPresetFormat(0, 0, preset);
  Json::Value fmt;
  fmt["Video"] = preset;
  Json::Value chn;
  chn["MainFormat"].append(fmt);
  Json::Value table(Json::arrayValue);
  table.append(chn);
  Component::IClient* client = nullptr;
  auto* f = dynamic_cast<Manager::IConfigManager::IFactory*>(Component::getComponentFactory(
      "ConfigManager", Component::ClassID::local, Component::ServerInfo::none, client));
  if (client) client->release();
  int result = 0;
  f->create()->setConfig("Encode", table, result, 0);
  Json::Value caps(Json::arrayValue), cap, capFmt;
  // Bit rate options from 256 to 8192 leave room below and above the preset of 2048.
  capFmt["Video"]["BitRateOptions"].append(256);
  capFmt["Video"]["BitRateOptions"].append(8192);
  cap["MainFormat"].append(capFmt);
  caps.append(cap);
  Media::Testing::setCaps(caps);
}
}  // namespace

// Plays an encoder in real time for 18 seconds: the link falls from 4 Mbps to 1 Mbps at 8 s and
// returns at 11.5 s. The frame sizes follow the encoder's current bit rate, so a lowered rate
// really relieves the link.
TEST(Loopback, BandwidthDropAndRecovery) {
  setUpDevice();
  CFLMManagerImp::instance().setLogLevel(0);
  ASSERT_EQ(CAssistance::init(2), 0);
  Link link;
  link.setRate(4e6 / 8);
  Sender sender(link.tx());
  Verdicts verdicts;

  auto policy = IFLMPolicy::create(UserInfo{0, 0, 1, {}});
  // A small budget: the drop shows in dropped frames too.
  ASSERT_EQ(policy->config(flmtest::quickAdaptation(256)), 0);
  policy->setNetInfoProc(IFLMPolicy::NetInfoProc(&Verdicts::onNetInfo, &verdicts), true);
  auto chan = CStreamChannel::create(policy);
  HandleParam hp = {FlowControlByBitrate, 2048, 200, 1400, BitrateCtrlCBR, {}};
  ASSERT_EQ(chan->setHdlItem(hp), 0);
  ChannelInfo ci = {};
  ci.hdlPolicy = HdlUniform | HdlConstrain;
  ci.bandwidth = 4000;
  ASSERT_EQ(chan->config(ci, CStreamChannel::SendProc(&Sender::onSend, &sender)), 0);
  ASSERT_EQ(chan->start(chan), 0);

  const auto t0 = Clock::now();
  sender.t0 = verdicts.t0 = t0;
  long long pushed[12] = {}, refused[12] = {};
  std::vector<std::pair<double, unsigned>> encoderRate;
  const double dropAt = 8.0, backAt = 11.5, endAt = 18.0;
  int frameNo = 0;
  unsigned rate = 2048;
  while (secondsSince(t0) < endAt) {
    const double now = secondsSince(t0);
    if (now >= dropAt && now < backAt) link.setRate(1e6 / 8);
    if (now >= backAt) link.setRate(4e6 / 8);
    // 25 frames of 40 ms are one second, so the bit rate is read once per group, at its key frame.
    if (frameNo % 25 == 0) {
      rate = Media::Testing::temporaryFormat(0, 0)["BitRate"].asUInt();
      encoderRate.push_back({now, rate});
    }
    // At 2048 kbps this is 10485 bytes per frame.
    const int perFrame = static_cast<int>(rate * 1024 / 8 / 25);
    // Frame 0 of each 25 is a key frame; the others alternate between levels 3 and 4.
    const int level = frameNo % 25 == 0 ? 1 : 3 + (frameNo % 2);
    // A key frame weighs 3 average frames and the other 24 share 22, which adds up to 25, so the
    // group keeps the bit rate.
    const int len = level == 1 ? perFrame * 3 : perFrame * 22 / 24;
    const uint64_t utc = Tessel::CTime::getCurrentMilliSecond();
    FramePtr v(new MediaFrame(level, len, utc));
    (policy->pushFrame(v) == 0 ? pushed : refused)[level]++;
    FramePtr a(new MediaFrame(-11, 160, utc));
    (policy->pushFrame(a) == 0 ? pushed : refused)[11]++;
    ++frameNo;
    // Waits for an absolute time, so time spent in the loop does not add up to a slower frame
    // rate.
    std::this_thread::sleep_until(t0 + std::chrono::milliseconds(40 * frameNo));
  }
  chan->close();
  CAssistance::destroy();
  const double targetKbps = chan->internal()->uniform()->target() / 1024.0;  // no send thread left

  std::lock_guard<std::mutex> ls(sender.mutex);
  std::lock_guard<std::mutex> lv(verdicts.mutex);
  // Pacing after warm-up (6 s to 8 s): sent rate against the strategy's target.
  long long paced = 0;
  for (auto& s : sender.sends)
    if (s.first >= 6.5 && s.first < dropAt) paced += s.second;
  const double pacedKbps = paced * 8.0 / 1024 / (dropAt - 6.5);
  // The video share comes to 2048 kbps and the audio adds 31.25.
  const double inputKbps = 2048.0 * (3 + 24 * 22.0 / 24) / 25 + 160 * 8 * 25 / 1024.0;  // nominal
  // Bytes per 500 ms window never over the window's budget.
  const long long budget = 4000LL * 1024 * 500 / 8 / 1000;
  long long worst = 0;
  for (size_t a = 0; a < sender.sends.size(); ++a) {
    // A span starts at each recorded send and sums the sends of the next half second, so a burst
    // is found wherever it begins.
    long long in = 0;
    for (size_t b = a; b < sender.sends.size() && sender.sends[b].first - sender.sends[a].first < 0.5; ++b)
      in += sender.sends[b].second;
    worst = std::max(worst, in);
  }
  // -1 means the event was not seen. The tests below for less than 0 make the first match the one
  // that is kept.
  double detect = -1, lowered = -1, raised = -1;
  for (auto& v : verdicts.seen) {
    if (detect < 0 && v.first >= dropAt && v.second.method == NetMethodDecrease) detect = v.first - dropAt;
    if (raised < 0 && v.first >= backAt && v.second.method == NetMethodIncrease) raised = v.first - backAt;
  }
  unsigned lowest = 2048, after = 0;
  for (auto& e : encoderRate) {
    if (e.first >= dropAt) lowest = std::min(lowest, e.second);
    // Overwritten on each pass, so it ends as the last reading.
    after = e.second;
    if (lowered < 0 && e.first >= dropAt && e.second < 2048) lowered = e.first - dropAt;
  }
  printf("pacing: %.0f kbps sent over 6.5-8 s (input about %.0f kbps, window %d kbps, pacing ceiling at the end %.0f kbps)\n",
         pacedKbps, inputKbps, 4000, targetKbps);
  printf("window: worst 500 ms carried %lld bytes of a %lld budget (two windows may touch one span)\n", worst, budget);
  printf("drop to 1 Mbps: decrease after %.2f s, encoder lowered after %.2f s to %u kbps\n", detect, lowered, lowest);
  printf("recovery: increase %.2f s after the bandwidth returned; encoder back from %u to %u kbps\n", raised, lowest,
         after);
  if (getenv("FLM_LOOPBACK_VERBOSE")) {
    for (auto& v : verdicts.seen) printf("  %.2f s: method %d bandwidth %u delay %u\n", v.first, v.second.method, v.second.bandwidth, v.second.delay);
    for (auto& e : encoderRate) printf("  %.2f s: encoder %u\n", e.first, e.second);
  }
  for (int l : {1, 3, 4, 11})
    printf("level %d: pushed %lld, refused at push %lld, sent %lld\n", l == 11 ? -11 : l, pushed[l], refused[l],
           sender.completed[l]);

  // Needed beside the upper limit, because -1 for a missing decrease would pass that one.
  EXPECT_GE(detect, 0);
  EXPECT_LT(detect, 4.5);  // statistics slots of 1 s, congestion from 500 ms of delay
  EXPECT_LT(lowest, 2048u);
  // A span of half a second can overlap two budget windows, each of which may be used in full.
  EXPECT_LE(worst, 2 * budget);
  // Key frames are dropped last and audio is kept.
  const double keyLoss = 1.0 - double(sender.completed[1]) / std::max<long long>(1, pushed[1] + refused[1]);
  // Loss is measured against the frames offered, refused ones included; the minimum of 1 avoids a
  // division by zero.
  const double pLoss = 1.0 - double(sender.completed[4]) / std::max<long long>(1, pushed[4] + refused[4]);
  EXPECT_LE(keyLoss, pLoss);
  EXPECT_EQ(refused[11], 0);
  EXPECT_GE(sender.completed[11], pushed[11] - 5);  // the last few may still be queued at the end
  EXPECT_GE(raised, 0);
  EXPECT_GT(after, lowest);  // climbing back
  // Puts back a log level for the tests that follow in this process.
  CFLMManagerImp::instance().setLogLevel(0x11);
}

// With a writable socket, a select call that asks for writability returns at once; a thread that
// did so with an empty queue would spin. The test measures processor time to show that it does
// not.
TEST(Loopback, IdleSelectThreadSleeps) {
  setUpDevice();
  // Set before init() and put back after destroy(), so the mode does not reach later tests.
  CAssistance::setThreadMode(ThreadModeSelect);
  ASSERT_EQ(CAssistance::init(2), 0);
  Link link;
  Sender sender(link.tx());
  auto policy = IFLMPolicy::create(UserInfo{1, 0, 1, {}});
  auto chan = CStreamChannel::create(policy);
  ChannelInfo ci = {};
  ci.srcMode = SrcModeFL;
  ASSERT_EQ(chan->config(ci, CStreamChannel::SendProc(&Sender::onSend, &sender)), 0);
  int fd = link.tx();
  chan->attachSock(&fd, 1);
  ASSERT_EQ(chan->start(chan), 0);
  timespec a, b;
  // Counts the whole process, so the link's reader, which wakes about every 2 ms, is included in
  // the share.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  // The nanosecond difference may be negative: from 1.9 s to 2.1 s it is 1 - 0.8 = 0.2.
  const double cpu = (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
  const double share = cpu / secondsSince(t0);
  printf("idle select-mode thread (writable socket, empty queue): %.2f%% of a core (whole process)\n", share * 100);
  EXPECT_LT(share, 0.05);
  // With data it sends at once.
  FramePtr f(new MediaFrame(1, 5000, Tessel::CTime::getCurrentMilliSecond()));
  ASSERT_EQ(policy->pushFrame(f), 0);
  // Polls for at least 2 seconds before giving up, and ends as soon as the 5000 bytes have
  // arrived. The link keeps its very high default rate here, so the receiver is not what limits
  // it.
  for (int i = 0; i < 2000 && link.received() < 5000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(link.received(), 5000);
  chan->close();
  CAssistance::destroy();
  CAssistance::setThreadMode(ThreadModeSlot);
}
