#pragma once
// The moving test picture of a simulated camera: colour bars, the channel name, the stream time
// ("yyyy-MM-dd HH:mm:ss") and a box that crosses the picture every few seconds. Used on one
// drawing thread at a time.
#include <QImage>
#include <cstdint>
#include <string>

namespace Strevo {
namespace sim {

class TestPicture {
 public:
  TestPicture(const std::string& channelName, int width, int height);
  // The picture at stream time t (seconds since 1970, with fractions).
  const QImage& render(double t);

 private:
  void paintBase();
  void paintTime(std::int64_t second);

  std::string m_name;
  QImage m_base;
  QImage m_frame;
  QImage m_timeLabel;
  std::int64_t m_labelSecond = -1;
};

// Text can be drawn on a non-GUI thread only once a QGuiApplication exists.
bool canDrawText();

}  // namespace sim
}  // namespace Strevo
