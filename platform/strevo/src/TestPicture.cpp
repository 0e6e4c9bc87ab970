/*
 * Builds each video frame by copying prepared YUV rows and drawing a moving box over them. The
 * constructor paints the bars and name with Qt and converts them once; render repaints the time
 * strip when the whole second changes. Both images are split at m_labelTop, and one output frame
 * is reused between calls. Offsets and sizes are kept even because each chroma sample covers two
 * columns and two rows.
 */
#include "TestPicture.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace Strevo {
namespace sim {
namespace {

const QRgb kBars[] = {qRgb(192, 192, 192), qRgb(192, 192, 0), qRgb(0, 192, 192), qRgb(0, 192, 0),
                      qRgb(192, 0, 192),   qRgb(192, 0, 0),   qRgb(0, 0, 192)};
const QColor kPanel(24, 24, 32);
constexpr double kBoxCrossSeconds = 4.0;
constexpr int kTextHeightDivisor = 12;  // text height: a twelfth of the picture
// Limited-range luma and neutral chroma of the box.
constexpr uint8_t kBlack = 16;
constexpr uint8_t kWhite = 235;
constexpr uint8_t kNeutral = 128;

// Sized from the whole picture's height, so name and time match: 480 rows give 40 pixels, and
// small pictures stop at 8.
QFont pictureFont(int height) {
  QFont font;
  font.setPixelSize(std::max(8, height / kTextHeightDivisor));
  font.setBold(true);
  return font;
}

// Rounds down to even but never below 2: 7 gives 6, while 0 and 1 give 2.
int even(int v) { return std::max(2, v & ~1); }

// Expects even values and a rectangle inside the frame, as nothing is clipped here. The chroma
// planes are filled at half size with the neutral value, which leaves the box grey-free of the bar
// colours beneath.
void fillRect(AVFrame* f, int x, int y, int w, int h, uint8_t luma) {
  for (int row = y; row < y + h; ++row)
    std::memset(f->data[0] + row * f->linesize[0] + x, luma, static_cast<size_t>(w));
  for (int plane = 1; plane <= 2; ++plane) {
    for (int row = y / 2; row < (y + h) / 2; ++row) {
      std::memset(f->data[plane] + row * f->linesize[plane] + x / 2, kNeutral, static_cast<size_t>(w / 2));
    }
  }
}

// Copies rows [top, top + rows) of every plane of from into to (same width); top and rows even.
void copyRows(const AVFrame* from, int fromTop, AVFrame* to, int toTop, int rows) {
  for (int plane = 0; plane < 3; ++plane) {
    const int shift = plane ? 1 : 0;
    const int bytes = from->width >> shift;
    for (int r = 0; r < rows >> shift; ++r) {
      std::memcpy(to->data[plane] + ((toTop >> shift) + r) * to->linesize[plane],
                  from->data[plane] + ((fromTop >> shift) + r) * from->linesize[plane], static_cast<size_t>(bytes));
    }
  }
}

}  // namespace

// False without an application object as well as with a plain QCoreApplication; the painters then
// leave out the text.
bool canDrawText() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

FramePtr toYuv(const QImage& image) {
  FramePtr f = newFrame();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = image.width();
  f->height = image.height();
  if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  SwsContext* sws = sws_getContext(image.width(), image.height(), AV_PIX_FMT_BGRA, image.width(), image.height(),
                                   AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  // Format_RGB32 holds 0xffRRGGBB words, which lie in memory as B, G, R, A on a little-endian
  // machine, hence the BGRA source format.
  const uint8_t* src[] = {image.constBits()};
  const int stride[] = {static_cast<int>(image.bytesPerLine())};
  sws_scale(sws, src, stride, 0, image.height(), f->data, f->linesize);
  sws_freeContext(sws);
  return f;
}

TestPicture::TestPicture(const std::string& channelName, int width, int height)
    : m_name(channelName), m_width(even(width)), m_height(even(height)) {
  // With 480 rows the strip starts at row 400 and is 80 rows high.
  m_labelTop = even(m_height * 5 / 6);
  QImage base(m_width, m_height, QImage::Format_RGB32);
  paintBase(&base);
  m_base = toYuv(base);
  m_frame = newFrame();
  m_frame->format = AV_PIX_FMT_YUV420P;
  m_frame->width = m_width;
  m_frame->height = m_height;
  av_frame_get_buffer(m_frame.get(), 0);
}

void TestPicture::paintBase(QImage* image) const {
  const int w = m_width;
  const int h = m_height;
  QPainter p(image);
  const int bars = static_cast<int>(sizeof kBars / sizeof kBars[0]);
  for (int i = 0; i < bars; ++i) {
    // Each width is the difference of two rounded edges, so the bars meet without gaps: at width
    // 640 the edges 0, 91, 182, 274 give widths 91, 91, 92.
    p.fillRect(i * w / bars, 0, (i + 1) * w / bars - i * w / bars, h * 2 / 3, QColor(kBars[i]));
  }
  p.fillRect(0, h * 2 / 3, w, h - h * 2 / 3, kPanel);
  if (!canDrawText()) return;
  p.setFont(pictureFont(h));
  p.setPen(Qt::white);
  p.drawText(QRect(0, h * 2 / 3, w, m_labelTop - h * 2 / 3), Qt::AlignCenter, QString::fromStdString(m_name));
}

QImage TestPicture::paintTime(std::int64_t second) const {
  // Only the strip is painted, so its row 0 lands on row m_labelTop of the picture.
  QImage label(m_width, m_height - m_labelTop, QImage::Format_RGB32);
  label.fill(kPanel);
  if (!canDrawText()) return label;
  QPainter p(&label);
  p.setFont(pictureFont(m_height));
  p.setPen(QColor(255, 255, 160));
  p.drawText(label.rect(), Qt::AlignCenter, QDateTime::fromSecsSinceEpoch(second).toString("yyyy-MM-dd HH:mm:ss"));
  return label;
}

void TestPicture::drawBox(double t) {
  // Position depends on t alone. For 640x480 and t = 5, phase is 0.25 and the box 80, so x is 0.25
  // * 560 = 140 and y is 160 - 40 = 120.
  const double phase = std::fmod(t, kBoxCrossSeconds) / kBoxCrossSeconds;
  const int box = even(m_height / 6);
  const int x = even(static_cast<int>(phase * (m_width - box)));
  const int y = even(m_height / 3 - box / 2);
  fillRect(m_frame.get(), x, y, box, box, kBlack);
  fillRect(m_frame.get(), x + even(box / 4), y + even(box / 4), even(box / 2), even(box / 2), kWhite);
}

AVFrame* TestPicture::render(double t) {
  // If the encoder still holds a reference to the last frame, this gives m_frame a fresh buffer,
  // so the held picture isn't overwritten.
  if (!m_base || av_frame_make_writable(m_frame.get()) < 0) return nullptr;
  const auto second = static_cast<std::int64_t>(std::floor(t));
  if (second != m_labelSecond) {
    m_label = toYuv(paintTime(second));
    m_labelSecond = second;
  }
  // Copying the still rows also wipes the box of the previous call, so it has to come before
  // drawBox.
  copyRows(m_base.get(), 0, m_frame.get(), 0, m_labelTop);
  if (m_label) copyRows(m_label.get(), 0, m_frame.get(), m_labelTop, m_height - m_labelTop);
  drawBox(t);
  return m_frame.get();
}

}  // namespace sim
}  // namespace Strevo
