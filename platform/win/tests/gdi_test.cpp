// The device-context base: a context stands for a painter on a frame of a window.
#include "win/Gdi.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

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
  QPainter idle;
  EXPECT_EQ(win::CreatePaintDC(&idle, window), nullptr);
}

}  // namespace
