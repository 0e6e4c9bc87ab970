// The device-context base: a context stands for a painter on a frame of a window.
#include "win/Gdi.h"
#include "win/Testing.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace {

// Follows one context from creation to release. The window has no rectangle until CreatePaintDC
// ties it to a painter, and then it reports the size of the painter's image, 320 by 180, with its
// origin at zero.
TEST(WinGdi, ContextStandsForItsPainterUntilReleased) {
  QImage frame(320, 180, QImage::Format_RGB32);
  QPainter painter(&frame);
  const HWND window = 0x77;
  RECT rect;
  EXPECT_FALSE(GetWindowRect(0x78, &rect));
  HDC hdc = win::CreatePaintDC(&painter, window);
  ASSERT_NE(hdc, nullptr);
  EXPECT_EQ(win::PainterOf(hdc), &painter);
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right, 320);
  EXPECT_EQ(rect.bottom, 180);
  EXPECT_FALSE(GetWindowRect(window, nullptr));
  win::ReleasePaintDC(hdc);
  EXPECT_EQ(win::PainterOf(hdc), nullptr);
  win::ReleasePaintDC(hdc);                   // twice: harmless
  EXPECT_TRUE(GetWindowRect(window, &rect));  // the last frame painted there
  EXPECT_EQ(rect.right, 320);
  EXPECT_EQ(win::PainterOf(nullptr), nullptr);
  EXPECT_EQ(win::CreatePaintDC(nullptr, window), nullptr);
  // A painter that was never begun on a device has no frame to stand for, so it gets no context,
  // just like a null painter.
  QPainter idle;
  EXPECT_EQ(win::CreatePaintDC(&idle, window), nullptr);
}

}  // namespace

namespace {

// Text needs fonts, which need a GUI application (no display: the offscreen platform).
void guiApp() {
  // QGuiApplication keeps references to argc and argv for its whole life, so they are static
  // rather than locals of this call.
  static int argc = 1;
  static char name[] = "win_tests";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance()) return;
  // The platform plugin is chosen while the application is constructed, so the variable has to be
  // set first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  new QGuiApplication(argc, argv);
}

// QRect's right() and bottom() are the last pixels inside it, hence the inclusive loops: QRect(10,
// 10, 60, 22) covers x 10 to 69 and y 10 to 31.
int pixelsWhere(const QImage& image, const QRect& area, bool (*test)(QRgb)) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += test(image.pixel(x, y)) ? 1 : 0;
  return n;
}

bool bright(QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; }
bool red(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }

TEST(WinGdi, TextAndEllipsesLandOnTheFrame) {
  guiApp();
  QImage frame(200, 100, QImage::Format_RGB32);
  frame.fill(Qt::black);
  QPainter painter(&frame);
  HDC hdc = win::CreatePaintDC(&painter, 0x90);
  SetTextColor(hdc, RGB(255, 255, 255));
  // The setter returns the previous mode, so this also pins down that a new context starts as
  // OPAQUE.
  EXPECT_EQ(SetBkMode(hdc, TRANSPARENT), OPAQUE);
  LOGFONTW logFont = {};
  logFont.lfHeight = 20;
  HFONT font = CreateFontIndirectW(&logFont);
  HGDIOBJ oldFont = SelectObject(hdc, font);
  EXPECT_EQ(oldFont, GetStockObject(SYSTEM_FONT));
  const char16_t text[] = u"HHHH";
  RECT rect{10, 10, 200, 100};
  EXPECT_GT(DrawTextW(hdc, reinterpret_cast<LPCWSTR>(text), -1, &rect, DT_SINGLELINE), 0);
  EXPECT_GT(pixelsWhere(frame, QRect(10, 10, 60, 22), bright), 20);
  EXPECT_EQ(pixelsWhere(frame, QRect(0, 50, 200, 50), bright), 0);
  SelectObject(hdc, GetStockObject(NULL_BRUSH));
  HPEN pen = CreatePen(PS_SOLID, 4, RGB(255, 0, 0));
  HGDIOBJ oldPen = SelectObject(hdc, pen);
  EXPECT_TRUE(Ellipse(hdc, 100, 40, 160, 90));
  // One pixel wider and higher than the ellipse's box of 60 by 50, so that a stroke on its far
  // edges counts.
  EXPECT_GT(pixelsWhere(frame, QRect(100, 40, 61, 51), red), 40);
  EXPECT_EQ(pixelsWhere(frame, QRect(125, 60, 10, 10), red), 0);  // the null brush leaves the inside
  SelectObject(hdc, oldPen);
  SelectObject(hdc, oldFont);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(font));
  win::ReleasePaintDC(hdc);
}

TEST(WinGdi, ObjectsAreCountedAndSelectedOnesAreNotDeleted) {
  // Objects left by other tests in the process would shift the count, so the checks are relative
  // to this.
  const int before = Win::Testing::liveGdiObjects();
  QImage frame(50, 50, QImage::Format_RGB32);
  QPainter painter(&frame);
  HDC hdc = win::CreatePaintDC(&painter, 0x91);
  Win::Testing::recordGdiCalls(true);
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 255, 0));
  EXPECT_EQ(Win::Testing::liveGdiObjects(), before + 1);
  HGDIOBJ old = SelectObject(hdc, pen);
  EXPECT_EQ(old, GetStockObject(BLACK_PEN));
  EXPECT_FALSE(DeleteObject(pen));  // still selected
  EXPECT_EQ(Win::Testing::liveGdiObjects(), before + 1);
  SelectObject(hdc, old);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_EQ(Win::Testing::liveGdiObjects(), before);
  // Stock objects are not the caller's to delete; this refusal leaves no entry in the expected
  // list below.
  EXPECT_FALSE(DeleteObject(GetStockObject(DC_PEN)));
  const std::vector<std::string> expected = {"SelectObject(pen 2 0,255,0)", "DeleteObject(pen 2 0,255,0) refused",
                                             "SelectObject(BLACK_PEN)", "DeleteObject(pen 2 0,255,0)"};
  EXPECT_EQ(Win::Testing::gdiCalls(0x91), expected);
  // A pen still selected when its context ends can be deleted afterwards.
  HPEN kept = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
  SelectObject(hdc, kept);
  win::ReleasePaintDC(hdc);
  // Calls on a released context fail through their return values, null here and CLR_INVALID for
  // the colour.
  EXPECT_EQ(SelectObject(hdc, kept), nullptr);
  EXPECT_EQ(SetTextColor(hdc, 0), CLR_INVALID);
  EXPECT_TRUE(DeleteObject(kept));
  EXPECT_EQ(Win::Testing::liveGdiObjects(), before);
  // Turning recording off also empties the log, so nothing carries over to a later test.
  Win::Testing::recordGdiCalls(false);
  EXPECT_TRUE(Win::Testing::gdiCalls(0x91).empty());
}

}  // namespace
