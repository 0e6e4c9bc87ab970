/*
 * Copies already encoded H.264 packets into an MP4 file through libavformat. create opens the
 * output, write drops packets until a key picture arrives and has start build the stream and
 * header from it, and the destructor finishes the file. A failure sticks: later packets are
 * ignored and no trailer is written.
 */
#include "Recorder.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>

namespace Strevo {
namespace sim {

std::unique_ptr<Recorder> Recorder::create(const std::string& path, int width, int height, int fps) {
  AVFormatContext* c = nullptr;
  if (avformat_alloc_output_context2(&c, nullptr, "mp4", path.c_str()) < 0 || !c) return nullptr;
  c->flags |= AVFMT_FLAG_FLUSH_PACKETS;  // the file grows picture by picture, as a recorder's does
  if (avio_open(&c->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
    avformat_free_context(c);
    return nullptr;
  }
  return std::unique_ptr<Recorder>(new Recorder(c, width, height, fps));
}

Recorder::~Recorder() {
  if (m_started && !m_failed) av_write_trailer(m_context);
  avio_closep(&m_context->pb);
  avformat_free_context(m_context);
}

// The stream's parameter sets come from the first key picture.
bool Recorder::start(const AVPacket* key) {
  const std::string sets = parameterSets(key);
  if (sets.empty() || m_width <= 0 || m_height <= 0) return false;

  AVStream* stream = avformat_new_stream(m_context, nullptr);
  if (!stream) return false;
  AVCodecParameters* par = stream->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_H264;
  par->width = m_width;
  par->height = m_height;
  // The codec parameters own this buffer and free it with the context, so it must come from
  // FFmpeg's allocator; the zeroed padding is there for parsers that read past the end.
  par->extradata = static_cast<uint8_t*>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(par->extradata, sets.data(), sets.size());
  par->extradata_size = static_cast<int>(sets.size());
  stream->time_base = kPacketTimeBase;
  stream->avg_frame_rate = AVRational{m_fps, 1};
  if (avformat_write_header(m_context, nullptr) < 0) return false;
  m_firstPts = key->pts;
  return true;
}

void Recorder::write(const PacketRef& packet) {
  if (m_failed || !packet) return;
  const AVPacket* in = packet->packet;
  if (!m_started) {
    if (!packet->key()) return;
    m_started = true;
    if (!start(in)) {
      m_failed = true;
      return;
    }
  }
  AVPacket* out = av_packet_alloc();
  av_packet_ref(out, in);
  out->stream_index = 0;
  out->pts = in->pts - m_firstPts;
  // With m_lastDts starting at -1 the first packet keeps 0; a second packet at 0 is written at 1,
  // as the muxer needs rising times.
  if (out->pts <= m_lastDts) out->pts = m_lastDts + 1;  // a picture never goes back in time
  out->dts = out->pts;
  out->duration = av_rescale_q(1, AVRational{1, m_fps}, kPacketTimeBase);
  m_lastDts = out->dts;
  // Writing the header may have changed the stream's time base, so it is read back here.
  av_packet_rescale_ts(out, kPacketTimeBase, m_context->streams[0]->time_base);
  if (av_write_frame(m_context, out) < 0) m_failed = true;
  av_packet_free(&out);
}

}  // namespace sim
}  // namespace Strevo
