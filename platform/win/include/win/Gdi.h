#pragma once
// The GDI stand-in: an HDC stands for a QPainter on the frame that a drawing thread is painting
// into a window. The media library makes one around each draw callback (CreatePaintDC /
// ReleasePaintDC); the overlay's GDI calls (text colour and mode, stock and created fonts and pens,
// text, ellipses) draw through it onto that frame. Objects are counted while they live, so a leak
// shows in the test controls (win/Testing.h).
#include <cstdint>

#include "win/WinTypes.h"

class QPainter;

typedef std::uint32_t COLORREF;
typedef char16_t WCHAR;  // UTF-16, as Windows' wide strings
typedef const WCHAR* LPCWSTR;

struct HGDIOBJ__;
typedef HGDIOBJ__* HGDIOBJ;
typedef HGDIOBJ HFONT;
typedef HGDIOBJ HPEN;
typedef HGDIOBJ HBRUSH;

constexpr COLORREF RGB(int r, int g, int b) {
  return COLORREF(r & 0xff) | (COLORREF(g & 0xff) << 8) | (COLORREF(b & 0xff) << 16);
}
constexpr int GetRValue(COLORREF c) { return int(c & 0xff); }
constexpr int GetGValue(COLORREF c) { return int((c >> 8) & 0xff); }
constexpr int GetBValue(COLORREF c) { return int((c >> 16) & 0xff); }

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
// Pen styles.
constexpr int PS_SOLID = 0;
// Stock objects (a fresh context has the white brush, the black pen and the system font).
constexpr int WHITE_BRUSH = 0;
constexpr int NULL_BRUSH = 5;
constexpr int BLACK_PEN = 7;
constexpr int SYSTEM_FONT = 13;
constexpr int DC_BRUSH = 18;
constexpr int DC_PEN = 19;
// DrawTextW formats.
constexpr unsigned DT_SINGLELINE = 0x20;

constexpr int LF_FACESIZE = 32;
struct LOGFONTW {
  long lfHeight;
  long lfWidth;
  long lfEscapement;
  long lfOrientation;
  long lfWeight;
  unsigned char lfItalic;
  unsigned char lfUnderline;
  unsigned char lfStrikeOut;
  unsigned char lfCharSet;
  unsigned char lfOutPrecision;
  unsigned char lfClipPrecision;
  unsigned char lfQuality;
  unsigned char lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};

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

// Each returns what Windows returns: the previous colour or mode (CLR_INVALID / 0 for a dead
// context), the previously selected object of the same kind (null on failure), the height of the
// text drawn (0 on failure), false on failure.
COLORREF SetTextColor(HDC hdc, COLORREF color);
int SetBkMode(HDC hdc, int mode);
HGDIOBJ GetStockObject(int which);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
// Stock objects are never deleted; an object selected into a live context is not deleted either.
bool DeleteObject(HGDIOBJ object);
HFONT CreateFontIndirectW(const LOGFONTW* font);
HPEN CreatePen(int style, int width, COLORREF color);
// count -1: up to the terminating zero.
int DrawTextW(HDC hdc, LPCWSTR text, int count, RECT* rect, unsigned format);
bool Ellipse(HDC hdc, int left, int top, int right, int bottom);

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
