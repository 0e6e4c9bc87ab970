/*
 * Scales a decoded picture to the wanted size, lets the callback paint over it and shows the
 * result. A Drawing works on its X window's canvas until the window's size can no longer be read,
 * then goes on with its own two images at the picture's size. FrameBoard receives the finished
 * frame either way.
 */
#include "Drawing.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <QPainter>

#include "FrameBoard.h"
#include "XWindow.h"
#include "win/Gdi.h"

namespace Strevo {
namespace sim {
namespace {

// The cached context is reused while sizes and format stay the same and replaced when one changes,
// so a resized window needs no other handling. BGRA is the byte order of Format_RGB32 on
// little-endian machines.
void scale(SwsContext** scaler, const AVFrame* picture, QImage* into) {
  *scaler = sws_getCachedContext(*scaler, picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                                 into->width(), into->height(), AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr,
                                 nullptr);
  if (!*scaler) return;
  uint8_t* dst[] = {into->bits()};
  const int stride[] = {static_cast<int>(into->bytesPerLine())};
  sws_scale(*scaler, picture->data, picture->linesize, 0, picture->height, dst, stride);
}

}  // namespace

QImage toImage(const AVFrame* picture) {
  QImage image(picture->width, picture->height, QImage::Format_RGB32);
  SwsContext* scaler = nullptr;
  scale(&scaler, picture, &image);
  sws_freeContext(scaler);
  return image;
}

Drawing::Drawing(HWND hwnd, bool toX) : m_hwnd(hwnd) {
  if (toX) m_window = XWindow::open(hwnd);
}

Drawing::~Drawing() { sws_freeContext(m_scaler); }

QImage& Drawing::canvas(int width, int height) {
  if (m_window) {
    m_view = m_window->canvas(width, height);
    return m_view;
  }
  QImage& frame = m_frames[m_next];
  m_next = 1 - m_next;
  if (frame.size() != QSize(width, height)) frame = QImage(width, height, QImage::Format_RGB32);
  return frame;
}

void Drawing::draw(const AVFrame* picture, DrawFun fun, void* user, int port) {
  int w = picture->width;
  int h = picture->height;
  if (m_window && !m_window->size(&w, &h)) m_window.reset();
  if (w <= 0 || h <= 0) return;
  QImage& frame = canvas(w, h);
  scale(&m_scaler, picture, &frame);
  if (fun) {
    // The inner scope ends the painter before the frame is shown, and the device context built on
    // it is released first.
    QPainter painter(&frame);
    HDC hdc = win::CreatePaintDC(&painter, m_hwnd);
    fun(port, hdc, m_hwnd, user);
    win::ReleasePaintDC(hdc);
  }
  if (m_window) {
    m_window->put();
    FrameBoard::instance().drawnCopy(m_hwnd, frame);  // the canvas is the server's to read
  } else {
    FrameBoard::instance().drawn(m_hwnd, frame);
  }
}

}  // namespace sim
}  // namespace Strevo
