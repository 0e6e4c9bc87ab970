// The pane's drawing surface, painted by Qt while no video is drawn.
#include <gtest/gtest.h>

#include <QImage>

#include "CommonUI/VideoWnd/QVideoSurface.h"
#include "videownd_support.h"

namespace {

// Checks QVideoSurface without a device, through its fixed size calculations, its repaint count
// and pixels grabbed from the widget and compared with this background colour. Tests that need
// pixels build and show their own surface, and main() creates the QApplication before any of them
// runs. The global environment prepares the current folder first, because the skin picture is
// addressed by a relative path.
const QRgb kBackground = qRgb(43, 45, 51);

// Registered during static initialisation, but its SetUp runs inside RUN_ALL_TESTS, after the
// QApplication exists. GoogleTest owns and deletes the object.
const auto* const g_folder = ::testing::AddGlobalTestEnvironment(new VideoTest::ProgramFolder);

// RGB32 fixes alpha at 0xff, as qRgb does, so pixel values can be compared directly.
QImage shot(QVideoSurface& s) { return s.grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace

TEST(VideoSurface, LoadingAnimationScalesWithTheLargerSideUpToFullSize) {
  EXPECT_EQ(QVideoSurface::loadingSize(1408, 800), QSize(290, 101));
  EXPECT_EQ(QVideoSurface::loadingSize(352, 200), QSize(145, 50));
  EXPECT_EQ(QVideoSurface::loadingSize(0, 0), QSize(0, 0));
  QVideoSurface s;
  s.resize(352, 200);
  s.show();
  s.setLoading(true);
  EXPECT_TRUE(s.isLoading());
  EXPECT_EQ(s.loadingLabelSize(), QSize(145, 50));
  s.setLoading(false);
  EXPECT_FALSE(s.isLoading());
}

TEST(VideoSurface, DefaultPictureAndTextSizes) {
  // The 100x80 picture grows 1.4 times to 140x112 and is centred: (568-140)/2 = 214 and
  // (400-112)/2 = 144.
  EXPECT_EQ(QVideoSurface::defaultPictureRect(QSize(100, 80), 568, 400), QRect(214, 144, 140, 112));
  EXPECT_EQ(QVideoSurface::textPointSize(300), 10);
  EXPECT_EQ(QVideoSurface::textPointSize(500), 16);
}

TEST(VideoSurface, PaintsTheSkinPictureButNothingOverTheLoadingAnimation) {
  QVideoSurface s;
  s.resize(568, 400);
  s.show();
  // Inside the picture (214..354 x 144..256), above the loading label (y from 159).
  const QPoint probe(240, 150);
  const QPoint centre(284, 200);
  EXPECT_NE(shot(s).pixel(centre), kBackground);  // the camera picture
  s.setLoading(true);
  EXPECT_EQ(shot(s).pixel(probe), kBackground);
  s.setText("Request timeout!");
  EXPECT_EQ(shot(s).pixel(probe), kBackground);
  s.setLoading(false);
  const QImage withText = shot(s);
  // The text, not the picture: the picture's own colour is gone from its centre.
  EXPECT_NE(withText.pixel(centre), QImage(QString("Skin/Tradeva/DustyBlue/default.png")).pixel(50, 40));
}

TEST(VideoSurface, SameTextRepaintsOnceAndPaintingStaysAsItWasSwitched) {
  QVideoSurface s;
  s.resize(300, 200);
  s.show();
  ASSERT_TRUE(nbtest::waitUntil([&] { return s.paintCount() > 0; }));
  // Lets late paints from show() finish before the baseline is taken.
  nbtest::spin(50);
  const int before = s.paintCount();
  s.setText("offline");
  s.setText("offline");
  EXPECT_EQ(s.paintCount(), before + 1);
  s.setSurfaceUpdatesEnabled(false);
  EXPECT_FALSE(s.updatesEnabled());
  // A text change still paints once while updates are off, then leaves them off.
  s.setText("playing elsewhere");
  EXPECT_EQ(s.paintCount(), before + 2);
  EXPECT_FALSE(s.updatesEnabled());
  EXPECT_FALSE(s.surfaceUpdatesEnabled());
  s.setSurfaceUpdatesEnabled(true);
  EXPECT_TRUE(s.updatesEnabled());
}

TEST(VideoSurface, PictureCoversTheSurfaceUntilCleared) {
  QVideoSurface s;
  s.resize(320, 180);
  s.show();
  QPixmap red(16, 9);
  red.fill(Qt::red);
  s.setPicture(red);
  EXPECT_TRUE(s.hasPicture());
  // This point lies far outside 16x9, so it is red only if the picture is stretched.
  EXPECT_EQ(shot(s).pixel(300, 170), qRgb(255, 0, 0));
  s.setPicture(QPixmap());
  EXPECT_FALSE(s.hasPicture());
  EXPECT_EQ(shot(s).pixel(300, 170), kBackground);
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
