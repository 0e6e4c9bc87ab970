/*
 * Turns YUV pictures into H.264 packets with x264 and packets back into pictures with libavcodec.
 * Encoder and Decoder are made by their open(), which gives either an object holding an opened
 * context or null, so the destructors have just that context to free. Both sides work one in, one
 * out: a picture or packet is sent and its result is fetched at once, which relies on the settings
 * that keep the codecs from holding pictures back. parameterSets reads the stream headers straight
 * from a packet's bytes, without a codec.
 */
#include "Codec.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <mutex>

namespace Strevo {
namespace sim {
namespace {

constexpr int kKeyIntervalSeconds = 2;
// Quality and cap of a camera's stream: a plain test picture stays far below the cap.
const char* const kQuality = "28";
constexpr int64_t kMaxBitRate = 1000 * 1000;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;

// The encoder's statistics and a decoder's complaints about a stream it joins are not for the
// host's terminal.
void quietCodecs() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

}  // namespace

FramePtr newFrame() { return FramePtr(av_frame_alloc()); }

FramePtr refFrame(const AVFrame* frame) {
  FramePtr copy = newFrame();
  if (av_frame_ref(copy.get(), frame) < 0) return nullptr;
  return copy;
}

std::unique_ptr<Encoder> Encoder::open(int width, int height, int fps) {
  quietCodecs();
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return nullptr;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = width;
  c->height = height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = kPacketTimeBase;
  c->framerate = AVRational{fps, 1};
  // At 25 fps this is 50 pictures, the longest run between key pictures when nobody asks for one.
  c->gop_size = fps * kKeyIntervalSeconds;
  c->max_b_frames = 0;
  c->thread_count = 1;
  c->rc_max_rate = kMaxBitRate;
  // x264 applies the rate cap only when a buffer size is set as well; the equal number makes the
  // buffer one second of stream at the cap.
  c->rc_buffer_size = static_cast<int>(kMaxBitRate);
  av_opt_set(c->priv_data, "preset", "ultrafast", 0);
  av_opt_set(c->priv_data, "tune", "zerolatency", 0);
  av_opt_set(c->priv_data, "crf", kQuality, 0);
  av_opt_set_int(c->priv_data, "forced-idr", 1, 0);
  if (avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    return nullptr;
  }
  return std::unique_ptr<Encoder>(new Encoder(c));
}

Encoder::~Encoder() { avcodec_free_context(&m_context); }

PacketRef Encoder::encode(AVFrame* picture, std::int64_t pts, double streamTime) {
  picture->pts = pts;
  // The request starts out true and covers one picture, so the first one encoded is a key picture.
  // Type NONE leaves the choice to x264 and also clears a type left over in a reused picture.
  picture->pict_type = m_keyAsked ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  m_keyAsked = false;
  if (avcodec_send_frame(m_context, picture) < 0) return nullptr;
  auto out = std::make_shared<Packet>();
  if (avcodec_receive_packet(m_context, out->packet) < 0) return nullptr;
  out->streamTime = streamTime;
  return out;
}

std::unique_ptr<Decoder> Decoder::open() {
  quietCodecs();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!codec) return nullptr;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->thread_count = 1;
  // Pictures need no reordering because the encoder makes no B pictures, so the decoder is told
  // not to delay them.
  c->flags |= AV_CODEC_FLAG_LOW_DELAY;
  if (avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    return nullptr;
  }
  return std::unique_ptr<Decoder>(new Decoder(c));
}

Decoder::~Decoder() { avcodec_free_context(&m_context); }

FramePtr Decoder::decode(const AVPacket* packet) {
  if (avcodec_send_packet(m_context, packet) < 0) return nullptr;
  FramePtr frame = newFrame();
  if (avcodec_receive_frame(m_context, frame.get()) < 0) return nullptr;
  return frame;
}

std::string parameterSets(const AVPacket* packet) {
  const uint8_t* data = packet->data;
  const int size = packet->size;
  std::string out;
  // Walk the Annex B start codes; keep the SPS and PPS units with their start codes.
  int i = 0;
  auto startAt = [&](int at) { return at + 3 <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1; };
  while (i < size && !startAt(i)) ++i;
  while (i < size) {
    int body = i + 3;
    int next = body;
    while (next < size && !startAt(next)) ++next;
    // With 00 00 00 01 the match begins at the second zero, so the first one still counts to the
    // unit before. Trimming loses no content, since a NAL unit never ends in a zero byte.
    int end = next;
    while (end > body && data[end - 1] == 0) --end;  // the zero of a four-byte start code
    if (body < size) {
      const int type = data[body] & 0x1f;
      if (type == kNalSps || type == kNalPps) {
        // The length must be given: read as a C string, this text would end at its first zero and
        // add nothing.
        out.append("\0\0\0\1", 4);
        out.append(reinterpret_cast<const char*>(data + body), static_cast<size_t>(end - body));
      }
    }
    i = next;
  }
  return out;
}

}  // namespace sim
}  // namespace Strevo
