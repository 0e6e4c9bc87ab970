/*
 * Checks the loading overlay without an event loop: its set-up over a parent window, starting and
 * stopping when the animation file cannot be found, and the rounded mask that has to follow each
 * new size.
 */
#include <gtest/gtest.h>

#include <QBitmap>
#include <QDir>
#include <QLabel>
#include <QMovie>
#include <QTemporaryDir>

#include "WaitLoadWidget.h"
#include "window_test_app.h"

namespace {

// The widget's mask as seen on screen: inside at a point or not.
bool masked(const QWidget& w, const QPoint& p) { return w.mask().contains(p); }

}  // namespace

// The working directory is an empty folder for the time of the test, so the animation is not
// found. Showing and hiding must not depend on it.
TEST(LoadingOverlay, MissingAnimationStillShowsAndHides) {
  QTemporaryDir dir;
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  QWidget window;
  window.resize(640, 480);
  {
    WaitLoadWidget overlay(&window);
    // Takes the parent's size at construction, though it is a window of its own.
    EXPECT_EQ(overlay.size(), QSize(640, 480));
    EXPECT_EQ(overlay.objectName(), "WaitLoadWidget");
    EXPECT_TRUE(overlay.isWindow());
    EXPECT_TRUE(overlay.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TranslucentBackground));
    auto* label = overlay.findChild<QLabel*>("waitLab");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(overlay.movie()->fileName().endsWith("/startLoading.gif"));
    EXPECT_FALSE(overlay.movie()->isValid());
    EXPECT_TRUE(overlay.isHidden());

    overlay.startLoading();
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_TRUE(label->pixmap(Qt::ReturnByValue).isNull());
    overlay.stopLoading();
    EXPECT_TRUE(overlay.isHidden());
    EXPECT_EQ(overlay.movie()->state(), QMovie::NotRunning);
    // Stopping twice must do no harm.
    overlay.stopLoading();
    EXPECT_TRUE(overlay.isHidden());
  }
  QDir::setCurrent(previous);
}

// The outermost corner pixels are cut off, while a point 8 pixels in from both sides and the
// middle of the top edge stay.
TEST(LoadingOverlay, CornersFollowTheSize) {
  WaitLoadWidget overlay;
  overlay.resize(200, 100);
  overlay.show();
  EXPECT_FALSE(masked(overlay, {0, 0}));
  EXPECT_FALSE(masked(overlay, {199, 99}));
  EXPECT_TRUE(masked(overlay, {100, 50}));
  EXPECT_TRUE(masked(overlay, {8, 8}));
  EXPECT_TRUE(masked(overlay, {100, 0}));

  overlay.resize(500, 300);
  EXPECT_FALSE(masked(overlay, {499, 299}));
  EXPECT_FALSE(masked(overlay, {0, 299}));
  // Outside the earlier 200 x 100 area, so a mask left over from the old size would fail here.
  EXPECT_TRUE(masked(overlay, {400, 150}));
  EXPECT_TRUE(masked(overlay, {491, 291}));
}
