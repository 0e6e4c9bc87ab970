#pragma once
// The H.264 side of the simulated cameras: encoded packets shared between the players of one
// stream, an encoder for a camera's pictures and a player's decoder. libavcodec with x264.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstdint>
#include <memory>
#include <string>

namespace Strevo {
namespace sim {

// Time base of every packet's timestamps.
constexpr AVRational kPacketTimeBase{1, 90000};

// One encoded picture, shared read-only by every player and recorder that gets it.
struct Packet {
  Packet() : packet(av_packet_alloc()) {}
  ~Packet() { av_packet_free(&packet); }
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;

  AVPacket* packet;
  double streamTime = 0;  // what the picture shows, seconds since 1970
  bool key() const { return (packet->flags & AV_PKT_FLAG_KEY) != 0; }
};
using PacketRef = std::shared_ptr<const Packet>;

struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
FramePtr newFrame();
// A second reference to frame's pictures (no copy).
FramePtr refFrame(const AVFrame* frame);

// x264 at the speed a camera needs: no B pictures, one thread, a key picture every two seconds
// and whenever one is asked for (a new viewer, a recording).
class Encoder {
 public:
  // Null when the encoder cannot be opened.
  static std::unique_ptr<Encoder> open(int width, int height, int fps);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  void askKeyFrame() { m_keyAsked = true; }
  // Encodes a YUV 4:2:0 picture of the encoder's size at pts (in kPacketTimeBase); null when
  // the encoder gave nothing.
  PacketRef encode(AVFrame* picture, std::int64_t pts, double streamTime);

 private:
  explicit Encoder(AVCodecContext* context) : m_context(context) {}
  AVCodecContext* m_context;
  bool m_keyAsked = true;
};

class Decoder {
 public:
  static std::unique_ptr<Decoder> open();
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // The picture of packet, or null (a packet before the first key picture, a broken one).
  FramePtr decode(const AVPacket* packet);

 private:
  explicit Decoder(AVCodecContext* context) : m_context(context) {}
  AVCodecContext* m_context;
};

// The parameter sets (SPS and PPS, Annex B) at the head of a key packet; empty when none.
std::string parameterSets(const AVPacket* packet);

}  // namespace sim
}  // namespace Strevo
