#include "XWindow.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>

namespace Strevo {
namespace sim {
namespace {

constexpr int kRequestHeaderBytes = 24;
constexpr int kX11Error = 0;

}  // namespace

bool showsOnX() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
         QGuiApplication::platformName() == QLatin1String("xcb");
}

std::unique_ptr<XWindow> XWindow::open(HWND hwnd) {
  if (!hwnd || !std::getenv("DISPLAY")) return nullptr;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return nullptr;
  }
  auto window = static_cast<xcb_window_t>(hwnd);
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  if (!geometry || (geometry->depth != 24 && geometry->depth != 32)) {
    free(geometry);
    xcb_disconnect(c);
    return nullptr;
  }
  // Our own event mask on the window: Qt's stays as it is.
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, window, 0, nullptr);
  xcb_flush(c);
  std::unique_ptr<XWindow> out(new XWindow(c, window, gc, geometry->width, geometry->height, geometry->depth));
  free(geometry);
  return out;
}

XWindow::XWindow(xcb_connection_t* connection, std::uint32_t window, std::uint32_t gc, int width, int height,
                 int depth)
    : m_connection(connection), m_window(window), m_gc(gc), m_width(width), m_height(height), m_depth(depth) {}

XWindow::~XWindow() {
  xcb_free_gc(m_connection, m_gc);
  xcb_flush(m_connection);
  xcb_disconnect(m_connection);
}

void XWindow::readEvents() {
  while (xcb_generic_event_t* e = xcb_poll_for_event(m_connection)) {
    const int type = e->response_type & ~0x80;
    if (type == XCB_CONFIGURE_NOTIFY) {
      auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(e);
      if (configure->window == m_window) {
        m_width = configure->width;
        m_height = configure->height;
      }
    } else if (type == XCB_DESTROY_NOTIFY || type == kX11Error) {
      m_gone = true;  // the pane's window went before the player stopped drawing into it
    }
    free(e);
  }
  if (xcb_connection_has_error(m_connection)) m_gone = true;
}

bool XWindow::size(int* width, int* height) {
  readEvents();
  *width = m_width;
  *height = m_height;
  return !m_gone;
}

void XWindow::put(const QImage& frame) {
  if (m_gone || frame.isNull()) return;
  const int stride = frame.bytesPerLine();
  const std::uint32_t maxBytes = xcb_get_maximum_request_length(m_connection) * 4u;
  const int rowsPerRequest = std::max(1, static_cast<int>((maxBytes - kRequestHeaderBytes) / stride));
  for (int top = 0; top < frame.height(); top += rowsPerRequest) {
    const int rows = std::min(rowsPerRequest, frame.height() - top);
    xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc, static_cast<std::uint16_t>(frame.width()),
                  static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(top), 0,
                  static_cast<std::uint8_t>(m_depth), static_cast<std::uint32_t>(stride * rows),
                  frame.constScanLine(top));
  }
  xcb_flush(m_connection);
}

}  // namespace sim
}  // namespace Strevo
