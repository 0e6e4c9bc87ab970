#pragma once
// The device-context base of the GDI stand-in: an HDC stands for a QPainter on the frame that a
// drawing thread is painting into a window. The media library makes one around each draw callback
// (CreatePaintDC / ReleasePaintDC); the overlay's GDI calls draw through it.
#include "win/WinTypes.h"

class QPainter;

namespace win {

// A device context over painter, which paints a frame into hwnd; valid until ReleasePaintDC.
HDC CreatePaintDC(QPainter* painter, HWND hwnd);
void ReleasePaintDC(HDC hdc);
// The painter a live device context stands for; null for a null or released one.
QPainter* PainterOf(HDC hdc);

}  // namespace win

// (0, 0) to the size of the frame being painted into hwnd, or of the last one painted into it;
// false when nothing was painted there yet.
bool GetWindowRect(HWND hwnd, RECT* rect);
