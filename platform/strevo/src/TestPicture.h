#pragma once
// The moving test picture of a simulated camera: colour bars, the channel name, the stream time
// ("yyyy-MM-dd HH:mm:ss") and a box that crosses the picture every few seconds, as a YUV 4:2:0
// picture for the encoder. The still parts are drawn once, the time once a second; each picture
// only copies them and draws the box. Used on one thread at a time.
#include <QImage>
#include <cstdint>
#include <string>

#include "Codec.h"

namespace Strevo {
namespace sim {

class TestPicture {
 public:
  // Sizes are made even (4:2:0 needs it).
  TestPicture(const std::string& channelName, int width, int height);
  int width() const { return m_width; }
  int height() const { return m_height; }
  // The picture at stream time t (seconds since 1970, with fractions); valid until the next call.
  AVFrame* render(double t);

 private:
  void paintBase(QImage* image) const;
  QImage paintTime(std::int64_t second) const;
  void drawBox(double t);

  std::string m_name;
  int m_width;
  int m_height;
  int m_labelTop;
  FramePtr m_base;   // the still parts
  FramePtr m_label;  // the time, rows m_labelTop.. of the picture
  FramePtr m_frame;
  std::int64_t m_labelSecond = -1;
};

// Text can be drawn on a non-GUI thread only once a QGuiApplication exists.
bool canDrawText();

// A YUV 4:2:0 frame of image (RGB32), with its own buffers.
FramePtr toYuv(const QImage& image);

}  // namespace sim
}  // namespace Strevo
