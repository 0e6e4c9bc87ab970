#pragma once
// A player's own X connection to the window it draws into: the window's size, kept up to date from
// its configure events, and the frames put on it. Used by one drawing thread.
#include <QImage>
#include <memory>

#include "win/WinTypes.h"

struct xcb_connection_t;

namespace Strevo {
namespace sim {

class XWindow {
 public:
  // Null when no X display answers or hwnd is not a window of depth 24 or 32 there.
  static std::unique_ptr<XWindow> open(HWND hwnd);
  ~XWindow();
  XWindow(const XWindow&) = delete;
  XWindow& operator=(const XWindow&) = delete;

  // The window's current size; false once the window is gone.
  bool size(int* width, int* height);
  // Puts an RGB32 frame at the window's top-left corner.
  void put(const QImage& frame);

 private:
  XWindow(xcb_connection_t* connection, std::uint32_t window, std::uint32_t gc, int width, int height, int depth);
  void readEvents();

  xcb_connection_t* m_connection;
  std::uint32_t m_window;
  std::uint32_t m_gc;
  int m_width;
  int m_height;
  int m_depth;
  bool m_gone = false;
};

// True when the process shows its windows on X (Qt's xcb platform); asked on the GUI thread.
bool showsOnX();

}  // namespace sim
}  // namespace Strevo
