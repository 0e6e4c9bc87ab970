#include "CommonUI/VideoWnd/OsdDrawing.h"

#include "CommonUI/VideoWnd/CVideoWnd.h"

namespace OsdDrawing {
namespace {

const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kRed = RGB(255, 0, 0);
const int kFontNumerator = 14;
const int kFontDenominator = 331;

// A font made for one drawing and selected while it lives; the previous font comes back and the
// font is deleted on every way out.
class SelectedFont {
 public:
  SelectedFont(HDC hdc, int height) : m_hdc(hdc) {
    LOGFONTW logFont = {};
    logFont.lfHeight = height;
    m_font = CreateFontIndirectW(&logFont);
    m_previous = SelectObject(hdc, m_font);
  }
  ~SelectedFont() {
    SelectObject(m_hdc, m_previous);
    DeleteObject(m_font);
  }
  SelectedFont(const SelectedFont&) = delete;
  SelectedFont& operator=(const SelectedFont&) = delete;

 private:
  HDC m_hdc;
  HFONT m_font;
  HGDIOBJ m_previous;
};

// A pen deleted when it goes; declared before the selection that uses it, so that it is no longer
// selected when it is deleted.
class OwnedPen {
 public:
  OwnedPen(int width, COLORREF color) : m_pen(CreatePen(PS_SOLID, width, color)) {}
  ~OwnedPen() { DeleteObject(m_pen); }
  OwnedPen(const OwnedPen&) = delete;
  OwnedPen& operator=(const OwnedPen&) = delete;
  HPEN get() const { return m_pen; }

 private:
  HPEN m_pen;
};

// The pen selected before; put back when it goes.
class PenRestore {
 public:
  PenRestore(HDC hdc, HPEN pen) : m_hdc(hdc), m_previous(SelectObject(hdc, pen)) {}
  ~PenRestore() { SelectObject(m_hdc, m_previous); }
  PenRestore(const PenRestore&) = delete;
  PenRestore& operator=(const PenRestore&) = delete;

 private:
  HDC m_hdc;
  HGDIOBJ m_previous;
};

struct Frame {
  int width = 0;
  int height = 0;
};

// Colour, mode and stock objects; the window's size, false when there is nothing to draw on.
bool setUp(HDC hdc, HWND hwnd, Frame* frame) {
  SetTextColor(hdc, kWhite);
  SetBkMode(hdc, TRANSPARENT);
  SelectObject(hdc, GetStockObject(DC_PEN));
  SelectObject(hdc, GetStockObject(NULL_BRUSH));
  RECT window;
  if (!GetWindowRect(hwnd, &window)) return false;
  frame->width = int(window.right - window.left);
  frame->height = int(window.bottom - window.top);
  return frame->width > 0 && frame->height > 0;
}

RECT textRect(const Frame& frame, double x, double y) {
  RECT r;
  r.left = long(frame.width * x);
  r.top = long(frame.height * y);
  r.right = frame.width;
  r.bottom = frame.height;
  return r;
}

void drawLine(HDC hdc, const QString& text, RECT* rect, const CVideoWnd& converter) {
  alignas(WCHAR) char wide[kTextBufferBytes] = {};
  const QByteArray utf8 = text.toUtf8();
  // The converter cuts at a whole character and keeps the terminating zero inside the buffer.
  converter.convertText(utf8.constData(), utf8.size(), wide, kTextBufferBytes);
  DrawTextW(hdc, reinterpret_cast<LPCWSTR>(wide), -1, rect, DT_SINGLELINE);
}

// A red ring thick enough to read as a dot, inside a thin white ring.
void drawDot(HDC hdc, const RECT& rect, int h) {
  const int l = int(rect.left);
  const int t = int(rect.top);
  OwnedPen red(h / 4, kRed);
  OwnedPen white(h / 8, kWhite);
  PenRestore restore(hdc, red.get());
  Ellipse(hdc, l - 3 * h / 4, t + 3 * h / 8, l - h / 2, t + 5 * h / 8);
  SelectObject(hdc, white.get());
  Ellipse(hdc, l - h, t + h / 8, l - h / 4, t + 7 * h / 8);
}

}  // namespace

int fontHeight(int windowHeight) { return windowHeight * kFontNumerator / kFontDenominator; }

QString recordTimeText(int seconds) {
  return QString::asprintf("%02d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

void drawText(HDC hdc, HWND hwnd, const QString& text, double x, double y, const CVideoWnd& converter) {
  Frame frame;
  if (!setUp(hdc, hwnd, &frame)) return;
  SelectedFont font(hdc, fontHeight(frame.height));
  RECT rect = textRect(frame, x, y);
  drawLine(hdc, text, &rect, converter);
}

void drawRecordTime(HDC hdc, HWND hwnd, int seconds, double x, double y, const CVideoWnd& converter) {
  Frame frame;
  if (!setUp(hdc, hwnd, &frame)) return;
  const int h = fontHeight(frame.height);
  SelectedFont font(hdc, h);
  RECT rect = textRect(frame, x, y);
  if (seconds % 2 == 0) drawDot(hdc, rect, h);
  drawLine(hdc, recordTimeText(seconds), &rect, converter);
}

}  // namespace OsdDrawing
