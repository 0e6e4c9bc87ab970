#pragma once
// The drawing side of one play, on its drawing thread: the decoded picture scaled to the window,
// the draw callback around it with a device context on the frame, then the frame shown - put on
// the X window, or (offscreen) only kept for the test controls.
#include <QImage>
#include <memory>

#include "Codec.h"
#include "strevo/IStrevo.h"

struct SwsContext;

namespace Strevo {
namespace sim {

class XWindow;

class Drawing {
 public:
  Drawing(HWND hwnd, bool toX);
  ~Drawing();
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

  void draw(const AVFrame* picture, DrawFun fun, void* user, int port);

 private:
  // The image to paint the next frame into: written in place, never a shared copy.
  QImage& canvas(int width, int height);

  HWND m_hwnd;
  std::unique_ptr<XWindow> m_window;
  SwsContext* m_scaler = nullptr;
  QImage m_frames[2];  // offscreen: painted in turn, so the one the test controls keep is never written
  int m_next = 0;
  QImage m_view;  // on X: the window's canvas
};

// The picture as an RGB32 image at its own size (snapshots).
QImage toImage(const AVFrame* picture);

}  // namespace sim
}  // namespace Strevo
