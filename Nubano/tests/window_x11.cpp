/*
 * Finds a process's main window on an X display, to measure it or to ask it to close. Both entry
 * points open their own connection, pick the largest viewable child of the root window whose
 * _NET_WM_PID matches, and close the connection again. As only direct children of the root are
 * searched, the positions found are screen coordinates.
 */
#include "window_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace WindowTest {

namespace {

// Gives -1, which matches no process, when the property is absent or not a single cardinal. Xlib
// returns 32-bit format items as longs, hence the cast.
long windowPid(Display* display, Window w, Atom pidAtom) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && count == 1)
    pid = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return pid;
}

}  // namespace

// The largest viewable top-level window of the process.
static Window findLargest(Display* display, qint64 pid, XWindowAttributes* found) {
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  Window root, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  Window target = 0;
  long largest = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
      if (windowPid(display, children[i], pidAtom) != pid) continue;
      const long area = long(attributes.width) * attributes.height;
      // On equal areas the first window found stays. The attributes are filled only here, so a
      // caller may read them only when a window is returned.
      if (area > largest) {
        largest = area;
        target = children[i];
        *found = attributes;
      }
    }
    if (children) XFree(children);
  }
  return target;
}

WindowOnScreen largestWindow(qint64 pid, const QByteArray& name) {
  WindowOnScreen result;
  Display* display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
  if (!display) return result;
  XWindowAttributes attributes;
  if (findLargest(display, pid, &attributes))
    result.window = QRect(attributes.x, attributes.y, attributes.width, attributes.height);
  // The screen size is set even when no window was found; both stay empty only if the display
  // cannot be opened.
  result.screen = QSize(DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display)));
  XCloseDisplay(display);
  return result;
}

bool requestWindowClose(qint64 pid) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XWindowAttributes attributes;
  const Window target = findLargest(display, pid, &attributes);
  if (target) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, target, False, NoEventMask, &event);
  }
  XFlush(display);
  XCloseDisplay(display);
  // True means that the request was sent, not that the window closed: the program may refuse it.
  return target != 0;
}

}  // namespace WindowTest
