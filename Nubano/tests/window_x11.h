#pragma once
// Asks a program's top-level window to close, as a window manager does for Alt+F4 or the task
// bar's close: the WM_DELETE_WINDOW message of the ICCCM.
#include <QtGlobal>

namespace WindowTest {

// Sends the close request to the largest mapped top-level window of the process; false when it
// has none.
bool requestWindowClose(qint64 pid);

}  // namespace WindowTest
