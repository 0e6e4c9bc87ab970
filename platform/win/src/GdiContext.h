#pragma once
// What a device context and a GDI object hold; the GDI calls keep their selections here.
#include <QPainter>
#include <atomic>

#include "win/Gdi.h"

struct HGDIOBJ__ {
  enum class Kind { Font, Pen, Brush };
  Kind kind = Kind::Font;
  bool stock = false;
  int fontHeight = 0;  // fonts
  int penStyle = PS_SOLID;  // pens
  int penWidth = 1;
  COLORREF color = 0;  // pens; DC_PEN uses the context's pen colour
  bool nullBrush = false;  // brushes
  std::atomic<int> selections{0};  // live contexts that have it selected
  HWND lastWindow = 0;             // of the last context it was selected into (the call log)
};

struct HDC__ {
  QPainter* painter = nullptr;
  HWND hwnd = 0;
  int width = 0;
  int height = 0;
  COLORREF textColor = 0;  // black, as a fresh Windows context
  int bkMode = OPAQUE;
  HGDIOBJ font = nullptr;  // null: the system font
  HGDIOBJ pen = nullptr;   // null: the stock black pen
  HGDIOBJ brush = nullptr; // null: the stock white brush
};

namespace win {
// The context behind hdc while it is live, else null. Only the thread painting uses a context.
HDC__* liveContext(HDC hdc);
// Every object selected into dc is deselected (the context ends).
void dropSelections(HDC__* dc);
}  // namespace win
