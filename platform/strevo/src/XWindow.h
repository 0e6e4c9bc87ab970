#pragma once
// A drawing thread's own X connection to the window it draws into: the window's size, kept up to
// date from its configure events, and the frames put on it - through shared memory when the server
// offers it, else by plain image requests. Used by one thread.
#include <QImage>
#include <cstdint>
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
  // An RGB32 image of the given size to paint the next frame into; the server no longer reads it.
  QImage canvas(int width, int height);
  // Puts the canvas last handed out at the window's top-left corner.
  void put();

 private:
  struct Segment;
  XWindow(xcb_connection_t* connection, std::uint32_t window, std::uint32_t gc, int width, int height, int depth);
  void readEvents();
  void handle(void* event);  // an xcb_generic_event_t; freed here
  bool startShm();
  void waitFor(Segment& segment);

  xcb_connection_t* m_connection;
  std::uint32_t m_window;
  std::uint32_t m_gc;
  int m_width;
  int m_height;
  int m_depth;
  bool m_gone = false;
  int m_completionEvent = -1;  // the shared-memory extension's completion event; -1 without it
  std::unique_ptr<Segment> m_segments[2];
  int m_current = 0;
  QImage m_plain;  // the canvas without shared memory
};

// True when the process shows its windows on X (Qt's xcb platform); asked on the GUI thread.
bool showsOnX();

}  // namespace sim
}  // namespace Strevo
