/*
 * Draws frames into an existing X window and follows its size. open() makes a connection of its
 * own; after that size(), canvas() and put() serve each frame, and events are read inside size()
 * and while waiting for a segment. With shared memory, two segments alternate, so one can be
 * painted while the server reads the other; without it, one plain image is sent in bands of rows.
 * Once the window or the connection is lost, m_gone stays set and put() does nothing.
 */
#include "XWindow.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace Strevo {
namespace sim {
namespace {

constexpr int kRequestHeaderBytes = 24;
constexpr int kX11Error = 0;
constexpr int kBytesPerPixel = 4;
constexpr int kMaxWaitMs = 500;
constexpr int kPollMs = 20;

}  // namespace

// One shared-memory image the server reads from; busy from a put until its completion event.
struct XWindow::Segment {
  xcb_connection_t* connection = nullptr;
  std::uint32_t seg = 0;
  int shmId = -1;
  uchar* data = nullptr;
  int width = 0;
  int height = 0;
  bool busy = false;
  // Detaching needs a live connection, so segments must go before xcb_disconnect().
  ~Segment() {
    if (seg) xcb_shm_detach(connection, seg);
    if (data) shmdt(data);
  }
};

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
  // Frames have four bytes per pixel, which suits depths 24 and 32. No reply means that the
  // geometry could not be read, as for a window that doesn't exist.
  if (!geometry || (geometry->depth != 24 && geometry->depth != 32)) {
    free(geometry);
    xcb_disconnect(c);
    return nullptr;
  }
  // Our own event mask on the window: Qt's stays as it is.
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // This mask brings the ConfigureNotify and DestroyNotify events that handle() acts on.
  xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, window, 0, nullptr);
  std::unique_ptr<XWindow> out(new XWindow(c, window, gc, geometry->width, geometry->height, geometry->depth));
  free(geometry);
  out->startShm();
  xcb_flush(c);
  return out;
}

XWindow::XWindow(xcb_connection_t* connection, std::uint32_t window, std::uint32_t gc, int width, int height, int depth)
    : m_connection(connection), m_window(window), m_gc(gc), m_width(width), m_height(height), m_depth(depth) {}

XWindow::~XWindow() {
  for (auto& s : m_segments) s.reset();
  xcb_free_gc(m_connection, m_gc);
  xcb_flush(m_connection);
  xcb_disconnect(m_connection);
}

bool XWindow::startShm() {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(m_connection, &xcb_shm_id);
  if (!ext || !ext->present) return false;
  m_completionEvent = ext->first_event + XCB_SHM_COMPLETION;
  return true;
}

void XWindow::handle(void* event) {
  auto* e = static_cast<xcb_generic_event_t*>(event);
  // The top bit marks events sent by SendEvent; without the mask they would match no type.
  const int type = e->response_type & ~0x80;
  if (type == XCB_CONFIGURE_NOTIFY) {
    auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(e);
    if (configure->window == m_window) {
      m_width = configure->width;
      m_height = configure->height;
    }
  } else if (type == m_completionEvent) {
    auto* done = reinterpret_cast<xcb_shm_completion_event_t*>(e);
    for (auto& s : m_segments) {
      if (s && s->seg == done->shmseg) s->busy = false;
    }
  } else if (type == XCB_DESTROY_NOTIFY || type == kX11Error) {
    m_gone = true;  // the pane's window went before the player stopped drawing into it
  }
  free(e);
}

void XWindow::readEvents() {
  while (xcb_generic_event_t* e = xcb_poll_for_event(m_connection)) handle(e);
  if (xcb_connection_has_error(m_connection)) m_gone = true;
}

bool XWindow::size(int* width, int* height) {
  readEvents();
  *width = m_width;
  *height = m_height;
  return !m_gone;
}

// Waits until the server has read the segment, the window is gone, or kMaxWaitMs: a server that
// never answers costs a torn frame, never a player that cannot stop.
void XWindow::waitFor(Segment& segment) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMaxWaitMs);
  while (segment.busy && !m_gone) {
    readEvents();
    // The events just read may have ended the wait, so this looks again before sleeping in poll().
    if (!segment.busy || m_gone) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), kPollMs)));
  }
  // Cleared after a timeout too, so that later frames don't wait for the same answer again.
  segment.busy = false;
}

QImage XWindow::canvas(int width, int height) {
  if (m_completionEvent < 0) {
    if (m_plain.size() != QSize(width, height)) m_plain = QImage(width, height, QImage::Format_RGB32);
    // Wraps the pixels of m_plain without copying. A returned copy of m_plain would share its data
    // and detach at the first stroke, and put() would then send the unpainted image. The wrapper
    // must not outlive m_plain's buffer.
    return QImage(m_plain.bits(), width, height, m_plain.bytesPerLine(), QImage::Format_RGB32);
  }
  m_current = 1 - m_current;
  std::unique_ptr<Segment>& s = m_segments[m_current];
  if (s) waitFor(*s);
  // The wait comes first, so a segment of the old size is replaced after the server's read has
  // ended or timed out.
  if (!s || s->width != width || s->height != height) {
    s.reset(new Segment);
    s->connection = m_connection;
    s->width = width;
    s->height = height;
    s->shmId = shmget(IPC_PRIVATE, static_cast<size_t>(width) * height * kBytesPerPixel, IPC_CREAT | 0600);
    if (s->shmId >= 0) {
      void* at = shmat(s->shmId, nullptr, 0);
      s->data = at == reinterpret_cast<void*>(-1) ? nullptr : static_cast<uchar*>(at);
      if (s->data) {
        s->seg = xcb_generate_id(m_connection);
        // The checked form returns the error here; otherwise it would arrive as an event and
        // handle() would take it for a lost window. The attach fails, for example, when the server
        // is on another machine.
        xcb_generic_error_t* error =
            xcb_request_check(m_connection, xcb_shm_attach_checked(m_connection, s->seg, s->shmId, 0));
        if (error) {
          free(error);
          s->seg = 0;
        }
      }
      shmctl(s->shmId, IPC_RMID, nullptr);  // goes once both sides have detached
    }
    if (!s->seg) {
      s.reset();
      m_completionEvent = -1;  // no shared memory with this server after all
      // Runs once more at most, since the completion event is now -1 and the plain branch returns.
      return canvas(width, height);
    }
  }
  return QImage(s->data, width, height, width * kBytesPerPixel, QImage::Format_RGB32);
}

void XWindow::put() {
  if (m_gone) return;
  if (m_completionEvent >= 0 && m_segments[m_current]) {
    Segment& s = *m_segments[m_current];
    xcb_shm_put_image(m_connection, m_window, m_gc, static_cast<std::uint16_t>(s.width),
                      static_cast<std::uint16_t>(s.height), 0, 0, static_cast<std::uint16_t>(s.width),
                      static_cast<std::uint16_t>(s.height), 0, 0, static_cast<std::uint8_t>(m_depth),
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 1, s.seg, 0);
    // Cleared by the completion event that the send-event argument 1 above asks for.
    s.busy = true;
    xcb_flush(m_connection);
    return;
  }
  const QImage& frame = m_plain;
  if (frame.isNull()) return;
  const int stride = frame.bytesPerLine();
  // The limit is counted in units of four bytes. At 65535 units and a stride of 4000 bytes,
  // (262140 - 24) / 4000 gives 65 rows, so 720 rows take twelve requests, the last with 5.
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
