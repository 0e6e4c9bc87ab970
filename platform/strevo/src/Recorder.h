#pragma once
// A local recording: the received H.264 packets copied, not re-encoded, into an MP4 file from the
// first key picture on. The file exists from the start and grows while recording; the index is
// written when the recording ends. Used under its player's lock.
#include <cstdint>
#include <memory>
#include <string>

#include "Codec.h"

struct AVFormatContext;

namespace Strevo {
namespace sim {

class Recorder {
 public:
  // Null when the file cannot be created. width, height: the stream's picture size.
  static std::unique_ptr<Recorder> create(const std::string& path, int width, int height, int fps);
  ~Recorder();  // finishes the file
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void write(const PacketRef& packet);

 private:
  Recorder(AVFormatContext* context, int width, int height, int fps)
      : m_context(context), m_width(width), m_height(height), m_fps(fps) {}
  bool start(const AVPacket* key);

  AVFormatContext* m_context;
  int m_width;
  int m_height;
  int m_fps;
  bool m_started = false;
  bool m_failed = false;
  std::int64_t m_firstPts = 0;
  std::int64_t m_lastDts = -1;
};

}  // namespace sim
}  // namespace Strevo
