#pragma once
// What a device context holds; the GDI calls keep their selected objects here.
#include <QPainter>

#include "win/WinTypes.h"

struct HDC__ {
  QPainter* painter = nullptr;
  HWND hwnd = 0;
  int width = 0;
  int height = 0;
};

namespace win {
// The context behind hdc while it is live, else null. Only the thread painting uses a context.
HDC__* liveContext(HDC hdc);
}  // namespace win
