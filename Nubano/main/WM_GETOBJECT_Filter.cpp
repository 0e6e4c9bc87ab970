/*
 * Returning true ends Qt's handling of the message. The event type is checked first, because only
 * then does the pointer lead to an MSG.
 */
#include "WM_GETOBJECT_Filter.h"

#include <QByteArray>

#include "win/WinMsg.h"

bool WM_GETOBJECT_Filter::nativeEventFilter(const QByteArray& eventType, void* message, long*) {
  if (!message) return false;
  if (eventType != QByteArray(Win::kWindowsGenericMsg) && eventType != QByteArray(Win::kWindowsDispatcherMsg))
    return false;
  return static_cast<const Win::MSG*>(message)->message == Win::WM_GETOBJECT;
}
