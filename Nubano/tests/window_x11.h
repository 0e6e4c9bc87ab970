#pragma once
// Asks a program's top-level window to close, as a window manager does for Alt+F4 or the task
// bar's close: the WM_DELETE_WINDOW message of the ICCCM.
#include <QByteArray>
#include <QRect>
#include <QSize>

namespace WindowTest {

// Sends the close request to the largest mapped top-level window of the process; false when it
// has none.
bool requestWindowClose(qint64 pid);

// The geometry of that window on the given display ("" for $DISPLAY), and the screen's size;
// an empty rectangle when the process shows none.
struct WindowOnScreen {
  QRect window;
  QSize screen;
};
WindowOnScreen largestWindow(qint64 pid, const QByteArray& display = QByteArray());

}  // namespace WindowTest
