/*
 * Runs one encoding loop per stream key and hands its packets to the sinks on that stream's list.
 * watch finds or starts the stream and adds the sink, unwatch takes it off, and a stream that has
 * ended leaves the map at the next watch or unwatch. Locks are taken in the order map, then
 * stream; packets go out with only the stream's delivery lock held. A sink must not call unwatch
 * from onPacket, since that would wait for its own delivery.
 */
#include "LiveStreams.h"

#include <algorithm>
#include <chrono>

#include "TestPicture.h"
#include "Workers.h"
#include "World.h"

namespace Strevo {
namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLingerMs = 1500;
constexpr int kMinFps = 1;
constexpr int kMaxFps = 60;

double wallSeconds() {
  using namespace std::chrono;
  return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// One camera stream and its encoding loop, on a library worker.
class LiveStreams::Stream {
 public:
  Stream(const StreamKey& key, const Testing::Channel& channel)
      : m_key(key),
        m_name(channel.name),
        m_width(key.definition == 1 ? channel.width : channel.subWidth),
        m_height(key.definition == 1 ? channel.height : channel.subHeight),
        m_fps(std::min(kMaxFps, std::max(kMinFps, channel.fps))),
        m_task(Workers::instance().run([this] { run(); })) {}

  // The loop uses this object's members, so the destructor has to wait for its end. Setting m_stop
  // and notifying cuts short both the linger and the pause between pictures.
  ~Stream() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
      m_wake.notify_all();
    }
    m_task->wait();
  }

  void add(PacketSink* sink) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sinks.push_back(sink);
    // A new watcher can decode nothing before a key picture, so joining asks for one even when
    // others are watching already.
    m_keyAsked = true;
    m_wake.notify_all();
  }
  // m_mutex is released before m_delivery is taken. deliver locks m_mutex while it holds
  // m_delivery, so holding both here in the opposite order could deadlock.
  void remove(PacketSink* sink) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_sinks.erase(std::remove(m_sinks.begin(), m_sinks.end(), sink), m_sinks.end());
    }
    std::lock_guard<std::mutex> delivering(m_delivery);  // waits out a delivery in progress
  }
  void askKey() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keyAsked = true;
  }
  bool ended() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ended;
  }
  bool encoding() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_sinks.empty() && !m_ended;
  }
  // The channel as scripted now still makes this stream's pictures.
  bool shows(const Testing::Channel& channel, const StreamKey& key) const {
    // Compares only fields fixed at construction, so it needs no lock. The rate is clamped as in
    // the constructor: a channel scripted at 100 fps still matches a stream running at 60.
    return m_name == channel.name && m_fps == std::min(kMaxFps, std::max(kMinFps, channel.fps)) &&
           m_width == (key.definition == 1 ? channel.width : channel.subWidth) &&
           m_height == (key.definition == 1 ? channel.height : channel.subHeight);
  }
  bool watched() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_sinks.empty();
  }

 private:
  // Waits for a watcher; false once the stream is to end (stopped, or no watcher for the linger).
  bool waitForWatchers(std::unique_lock<std::mutex>& lock) {
    // wait_for returns the predicate's value, so false means that 1500 ms went by with the list
    // still empty.
    if (!m_wake.wait_for(lock, std::chrono::milliseconds(kLingerMs), [&] { return m_stop || !m_sinks.empty(); }) ||
        m_stop) {
      m_ended = true;
      return false;
    }
    return true;
  }

  void run() {
    TestPicture picture(m_name, m_width, m_height);
    std::unique_ptr<Encoder> encoder = Encoder::open(picture.width(), picture.height(), m_fps);
    const Clock::time_point start = Clock::now();
    const Clock::duration interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / m_fps));
    Clock::time_point next = start;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      if (m_stop || (m_sinks.empty() && !waitForWatchers(lock))) {
        m_ended = true;
        return;
      }
      // Taken and cleared before encoding, so a request that arrives while this picture is being
      // made is kept for the next one.
      const bool key = m_keyAsked;
      m_keyAsked = false;
      lock.unlock();
      // An off-line device sends nothing; its watchers find out from the device's state.
      if (encoder && World::instance().state(m_key.deviceId).online) {
        if (key) encoder->askKeyFrame();
        const double t = wallSeconds();
        const std::int64_t pts =
            av_rescale_q(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count(),
                         AVRational{1, 1000000}, kPacketTimeBase);
        AVFrame* frame = picture.render(t);
        PacketRef packet = frame ? encoder->encode(frame, pts, t) : nullptr;
        if (packet) deliver(packet);
      } else if (key) {
        std::lock_guard<std::mutex> again(m_mutex);
        m_keyAsked = true;  // still owed once the device is back
      }
      next += interval;
      // Small delays are caught up, larger ones forgotten: at 25 fps a picture is due every 40 ms,
      // and a loop more than 80 ms behind goes on from now instead of sending a burst.
      if (next < Clock::now() - 2 * interval) next = Clock::now();
      lock.lock();
      m_wake.wait_until(lock, next, [&] { return m_stop; });
    }
  }

  void deliver(const PacketRef& packet) {
    std::lock_guard<std::mutex> delivering(m_delivery);
    std::vector<PacketSink*> sinks;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Copied so that onPacket runs without m_mutex. A sink removed after the copy may still get
      // this packet, but its remove waits on m_delivery until the round is over.
      sinks = m_sinks;
    }
    for (PacketSink* s : sinks) s->onPacket(packet);
  }

  const StreamKey m_key;
  const std::string m_name;
  const int m_width;
  const int m_height;
  const int m_fps;
  std::mutex m_mutex;
  std::mutex m_delivery;  // held while packets are handed out
  std::condition_variable m_wake;
  std::vector<PacketSink*> m_sinks;
  bool m_keyAsked = true;
  bool m_stop = false;
  bool m_ended = false;
  std::shared_ptr<Task> m_task;  // last: starts once the rest is set
};

LiveStreams& LiveStreams::instance() {
  static LiveStreams* streams = new LiveStreams;  // outlives players still running at exit
  return *streams;
}

void LiveStreams::reapEnded(std::vector<std::unique_ptr<Stream>>* ended) {
  for (auto it = m_streams.begin(); it != m_streams.end();) {
    if (it->second->ended()) {
      ended->push_back(std::move(it->second));
      it = m_streams.erase(it);
    } else {
      ++it;
    }
  }
}

void LiveStreams::watch(const StreamKey& key, const Testing::Channel& channel, PacketSink* sink) {
  std::vector<std::unique_ptr<Stream>> ended;  // joined outside the lock
  std::lock_guard<std::mutex> lock(m_mutex);
  reapEnded(&ended);
  std::unique_ptr<Stream>& stream = m_streams[key];
  // A stream with watchers goes on as it was; a change of name, size or rate shows only once a new
  // watcher finds it unwatched.
  if (stream && !stream->watched() && !stream->shows(channel, key)) ended.push_back(std::move(stream));  // rescripted
  if (!stream) stream.reset(new Stream(key, channel));
  stream->add(sink);
}

void LiveStreams::unwatch(const StreamKey& key, PacketSink* sink) {
  // Declared before the lock and so destroyed after the unlock: waiting for a stream's thread does
  // not hold up other callers.
  std::vector<std::unique_ptr<Stream>> ended;
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_streams.find(key);
  if (it != m_streams.end()) it->second->remove(sink);
  reapEnded(&ended);
}

void LiveStreams::askKeyFrame(const StreamKey& key) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_streams.find(key);
  if (it != m_streams.end()) it->second->askKey();
}

int LiveStreams::encoding() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<int>(
      std::count_if(m_streams.begin(), m_streams.end(), [](const auto& s) { return s.second->encoding(); }));
}

}  // namespace sim
}  // namespace Strevo
