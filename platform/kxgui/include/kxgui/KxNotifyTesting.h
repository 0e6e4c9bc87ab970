#pragma once
// Test controls of the notification service; product code never includes this header.
//
// Environment of the notification program (inherited from the program that starts it):
//   KXGUI_NOTIFY_LOG=<file>   its start ({"op":"start","pid":N}), every message it receives and
//                             every click are appended to the file, one JSON object a line
//                             ({"op":"text","title":...,"text":...}; ops: start, title, param,
//                             text, link, record, file, picture, clicked)
//   KXGUI_NOTIFY_AUTOCLICK=1  each link notification is clicked as soon as it is shown
// KXGUI_NOTIFY_PROGRAM=<path> makes StartMessageProcess start that executable instead of the one
// next to the running program.
#include <QString>

namespace KXGUI {
namespace Testing {

// Waits until every notification given so far has been written to the socket (or the time ran out).
bool flushMessageNotify(int waitMs);
// Forgets the connection (as if the program had never been reached).
void resetMessageNotify();

}  // namespace Testing
}  // namespace KXGUI
