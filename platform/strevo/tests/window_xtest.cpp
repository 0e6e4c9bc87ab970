// On X the player puts its frames on the pane's native window through its own connection; what the
// screen shows there is the picture with the overlay, at the window's size.
#include <QColor>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>

#include "StrevoTestSupport.h"
#include "win/Gdi.h"

namespace {

using namespace strevotest;

void paintMarker(int, HDC hdc, HWND, void*) {
  if (QPainter* p = win::PainterOf(hdc)) p->fillRect(0, 0, 16, 16, QColor(255, 0, 255));
}

class StrevoOnX : public StrevoTest {
 protected:
  // A live player of "dev1" drawing into a 320 x 180 window on the screen.
  Strevo::VideoPlay* playerOnScreen(QRasterWindow& window, VideoEvents& events) {
    Strevo::Testing::setDevice(device("dev1"));
    window.resize(320, 180);
    window.show();
    if (!nbtest::waitUntil([&] { return window.isExposed(); })) return nullptr;
    return player(Strevo::PLAY_MODE_REAL, &events, window.winId());
  }
};

TEST_F(StrevoOnX, FramesReachTheWindowScaledToItsSize) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  QRasterWindow window;
  VideoEvents& events = recorder();
  auto* p = playerOnScreen(window, events);
  ASSERT_NE(p, nullptr);
  const HWND hwnd = window.winId();
  p->RegisterDrawFun(&paintMarker, nullptr);
  ASSERT_EQ(p->StartRealPlay("tok", "dev1", 1, 1, false), 0);
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_REAL_STATE, Strevo::VIDEO_STATE_PLAYING));
  ASSERT_TRUE(nbtest::waitUntil([&] { return Strevo::Testing::drawnFrameCount(hwnd) >= 5; }));
  EXPECT_EQ(Strevo::Testing::lastDrawnFrame(hwnd).size(), QSize(320, 180));

  QImage shown = window.screen()->grabWindow(hwnd).toImage();
  ASSERT_EQ(shown.size(), QSize(320, 180));
  EXPECT_EQ(QColor(shown.pixel(4, 4)), QColor(255, 0, 255));
  // Colour bars from the picture below the marker: not the window's own background.
  EXPECT_NE(QColor(shown.pixel(160, 40)), QColor(shown.pixel(300, 40)));

  window.resize(200, 120);
  ASSERT_TRUE(nbtest::waitUntil([&] { return Strevo::Testing::lastDrawnFrame(hwnd).size() == QSize(200, 120); }));
  destroy(p);
}

// The window's last frame, kept for the test controls, follows the picture, and a frame someone
// holds is never written over by the ones after it.
TEST_F(StrevoOnX, TheLastDrawnFrameFollowsThePictureAndAHeldFrameStaysAsItWas) {
  QRasterWindow window;
  VideoEvents& events = recorder();
  auto* p = playerOnScreen(window, events);
  ASSERT_NE(p, nullptr);
  const HWND hwnd = window.winId();
  ASSERT_EQ(p->StartRealPlay("tok", "dev1", 1, 1, false), 0);
  ASSERT_TRUE(nbtest::waitUntil([&] { return Strevo::Testing::drawnFrameCount(hwnd) >= 5; }));
  const auto framesLater = [&](int n) {
    const std::int64_t now = Strevo::Testing::drawnFrameCount(hwnd);
    return nbtest::waitUntil([&] { return Strevo::Testing::drawnFrameCount(hwnd) >= now + n; });
  };

  const QImage held = Strevo::Testing::lastDrawnFrame(hwnd);
  const QImage heldAsItWas = held.copy();
  ASSERT_TRUE(framesLater(15));
  EXPECT_EQ(held, heldAsItWas);
  EXPECT_NE(Strevo::Testing::lastDrawnFrame(hwnd), held);

  // Nobody holds the last frame now: later frames are kept in its buffer.
  const QImage before = Strevo::Testing::lastDrawnFrame(hwnd).copy();
  ASSERT_TRUE(framesLater(15));
  EXPECT_NE(Strevo::Testing::lastDrawnFrame(hwnd), before);
  destroy(p);
}

}  // namespace
