#pragma once
// The Windows handle types that cross the media library's and the overlay's interfaces.
// A window handle is the native window id of a Qt widget (winId()); a device context stands for
// the frame being painted while a draw callback runs (see win/Gdi.h).
#include <cstdint>

struct HDC__;
typedef HDC__* HDC;
typedef std::uintptr_t HWND;

struct RECT {
  long left = 0;
  long top = 0;
  long right = 0;
  long bottom = 0;
};
