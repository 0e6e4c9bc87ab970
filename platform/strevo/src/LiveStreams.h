#pragma once
// The live streams of the simulated cameras: one per device, channel and definition, encoded at
// the channel's rate on a thread of its own while at least one player watches it, and handed to
// every watcher as shared packets. A stream nobody watches stops encoding at once and ends after
// a short linger (a quick re-open, a definition switch, keeps it).
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "Codec.h"
#include "strevo/Testing.h"

namespace Strevo {
namespace sim {

class PacketSink {
 public:
  virtual void onPacket(const PacketRef& packet) = 0;

 protected:
  virtual ~PacketSink() = default;
};

struct StreamKey {
  std::string deviceId;
  int channel = 0;
  int definition = 1;
  bool operator<(const StreamKey& o) const {
    return std::tie(deviceId, channel, definition) < std::tie(o.deviceId, o.channel, o.definition);
  }
};

class LiveStreams {
 public:
  static LiveStreams& instance();

  // sink gets the stream's packets from the next key picture on.
  void watch(const StreamKey& key, const Testing::Channel& channel, PacketSink* sink);
  // Returns when sink is not being given a packet and will get none.
  void unwatch(const StreamKey& key, PacketSink* sink);
  void askKeyFrame(const StreamKey& key);
  // Streams that encode now.
  int encoding() const;

 private:
  class Stream;
  LiveStreams() = default;
  void reapEnded(std::vector<std::unique_ptr<Stream>>* ended);

  mutable std::mutex m_mutex;
  std::map<StreamKey, std::unique_ptr<Stream>> m_streams;
};

}  // namespace sim
}  // namespace Strevo
