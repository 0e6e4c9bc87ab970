/*
 * Tests for how named rectangles become window masks. CMaskRegion unites rectangles by name and
 * reports whether a shaded one is left, QCustomWidget applies or clears a mask after a delay, and
 * QShadowWidget cuts the united rectangles out of its own area. The delayed cases depend on
 * timers, so they let the event loop run with qWait or waitFor before reading the result.
 * CountingWidget sits between the timers and the real handlers, which lets a test tell a cancelled
 * operation from one that ran.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <climits>

#include "CMaskRegion.h"
#include "QCustomWidget.h"
#include "QShadowWidget.h"
#include "window_test_app.h"

using WindowTest::waitFor;

namespace {

// Counts what the delayed operations do.
class CountingWidget : public QCustomWidget {
 public:
  using QCustomWidget::QCustomWidget;
  // Counts first and then runs the real handler, so the mask and visibility the tests read are
  // still those QCustomWidget produces.
  void onSetMaskTimeOut() override {
    ++sets;
    QCustomWidget::onSetMaskTimeOut();
  }
  void onClearMaskTimeOut() override {
    ++clears;
    QCustomWidget::onClearMaskTimeOut();
  }
  int sets = 0;
  int clears = 0;
};

const QRegion kA(QRect(10, 10, 20, 20));
const QRegion kB(QRect(50, 50, 30, 30));
// A count of zero proves cancellation only once both delays have passed. The wait is built on the
// set delay, so it covers the clear as well only while kClearMaskDelayMs stays below this sum.
const int kAfterBothDelays = QCustomWidget::kSetMaskDelayMs + 150;

}  // namespace

TEST(MaskRegion, UnitesNamedRectanglesAndTracksShade) {
  CMaskRegion region;
  auto r = region.setRect(QRect(0, 0, 10, 10), "menu", true, false, 0);
  EXPECT_EQ(r.region, QRegion(QRect(0, 0, 10, 10)));
  EXPECT_FALSE(r.anyShaded);

  r = region.setRect(QRect(5, 5, 10, 10), "dialog", true, true, 0);
  EXPECT_EQ(r.region, QRegion(QRect(0, 0, 10, 10)) + QRegion(QRect(5, 5, 10, 10)));
  EXPECT_TRUE(r.anyShaded);

  // The same name replaces its rectangle.
  r = region.setRect(QRect(100, 100, 4, 4), "dialog", true, false, 0);
  EXPECT_EQ(r.region, QRegion(QRect(0, 0, 10, 10)) + QRegion(QRect(100, 100, 4, 4)));
  // The shade flag is replaced together with the rectangle: "dialog" was the one shaded entry and
  // is now stored unshaded.
  EXPECT_FALSE(r.anyShaded);

  // Removing an unknown name changes nothing but still returns the union.
  r = region.setRect(QRect(), "never", false, true, 0);
  EXPECT_EQ(r.region, QRegion(QRect(0, 0, 10, 10)) + QRegion(QRect(100, 100, 4, 4)));

  region.setRect(QRect(), "menu", false, false, 0);
  r = region.setRect(QRect(), "dialog", false, false, 0);
  // Removal goes by name with show false; the rectangle passed is empty and plays no part.
  EXPECT_TRUE(r.region.isEmpty());
  EXPECT_FALSE(r.anyShaded);
}

TEST(MaskRegion, RoundedRegionCutsCorners) {
  // 100 x 100 with radius 10: the ellipse has half axes of 64 around the centre.
  const QRect rect(0, 0, 100, 100);
  // The arc passes through the points where the rounding starts, 50 and 40 away from the centre,
  // and sqrt(50*50 + 40*40) is about 64. The corner (0, 0) lies about 71 away and is cut, while
  // (6, 6) at about 62 stays. The edge middles at 50 are inside, so the bounding rectangle is
  // still the full one.
  const QRegion rounded = CMaskRegion::roundedRegion(rect, 10);
  EXPECT_FALSE(rounded.contains(QPoint(0, 0)));
  EXPECT_FALSE(rounded.contains(QPoint(99, 99)));
  EXPECT_TRUE(rounded.contains(QPoint(6, 6)));
  EXPECT_TRUE(rounded.contains(QPoint(50, 0)));
  EXPECT_TRUE(rounded.contains(QPoint(0, 50)));
  EXPECT_EQ(rounded.boundingRect(), rect);
}

TEST(MaskRegion, AnyRadiusGivesARegionInsideTheRectangle) {
  struct Case {
    QRect rect;
    int radius;
    const char* why;
  };
  // The w and h in the reasons are half sizes: for 100 x 40 with radius 40, 2*40*20 - 40*40 is 0,
  // and radius 60 gives 2400 - 3600, below zero.
  const Case cases[] = {
      {QRect(0, 0, 100, 40), 40, "2r*h - r*r is zero"},
      {QRect(0, 0, 40, 100), 40, "2r*w - r*r is zero"},
      {QRect(0, 0, 100, 40), 60, "radicand below zero"},
      {QRect(0, 0, 100, 40), 100, "radius of twice the width's half"},
      {QRect(0, 0, 100, 40), INT_MAX, "largest radius"},
      {QRect(0, 0, 100, 40), -7, "negative radius"},
      {QRect(3, 4, 1, 1), 5, "rectangle without halves"},
      {QRect(3, 4, 0, 0), 5, "empty rectangle"},
      {QRect(0, 0, 4000, 3000), 1000000000, "huge radius on a large rectangle"},
      {QRect(-50, -50, 100, 100), 30, "negative origin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CMaskRegion set;
    const QRegion region = set.setRect(c.rect, "r", true, false, c.radius).region;
    // Uniting with the rectangle changes nothing exactly when the region lies within it. For the
    // empty rectangle this demands an empty region.
    EXPECT_TRUE(QRegion(c.rect).united(region) == QRegion(c.rect)) << "region leaves the rectangle";
    // The 1 x 1 and 0 x 0 cases may give an empty region, so they are held only to the containment
    // check above.
    if (c.rect.width() > 1 && c.rect.height() > 1) {
      EXPECT_FALSE(region.isEmpty());
      EXPECT_TRUE(region.contains(c.rect.center()));
    }
  }
}

// A page widget shown inside its window, as the main window holds them.
class CustomWidgetFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    parent.resize(200, 200);
    parent.show();
    // The parent owns the widget and deletes it when the fixture is destroyed, so there is no
    // delete here.
    widget = new CountingWidget(&parent);
    widget->resize(100, 100);
    widget->show();
  }
  QWidget parent;
  CountingWidget* widget = nullptr;
};

TEST_F(CustomWidgetFixture, NewerClearCancelsOlderPendingSet) {
  widget->setMaskRegion(kA, false);
  widget->clearMaskRegion();
  QTest::qWait(kAfterBothDelays);
  // The clear came last, so the set's timer must be gone; the empty mask alone would not show
  // whether a set had run in between.
  EXPECT_EQ(widget->sets, 0);
  EXPECT_EQ(widget->clears, 1);
  EXPECT_TRUE(widget->mask().isEmpty());
}

TEST_F(CustomWidgetFixture, NewerSetReplacesOlderPendingSetAndClear) {
  widget->clearMaskRegion();
  widget->setMaskRegion(kA, false);
  widget->setMaskRegion(kB, false);
  QTest::qWait(kAfterBothDelays);
  // Three requests end in one run of the handler, with the region of the last one.
  EXPECT_EQ(widget->sets, 1);
  EXPECT_EQ(widget->clears, 0);
  EXPECT_EQ(widget->mask(), kB);
}

TEST_F(CustomWidgetFixture, ImmediateSetRunsAtOnceAndCancelsPending) {
  widget->clearMaskRegion();
  widget->setMaskRegion(kA, true);
  // No event loop has run since the call, so the handler was called directly and not by a timer.
  EXPECT_EQ(widget->sets, 1);
  EXPECT_EQ(widget->mask(), kA);
  EXPECT_FALSE(widget->hasPendingMaskTimer());
  // Waits past the clear delay, since a clear timer left running would remove kA only then.
  QTest::qWait(QCustomWidget::kClearMaskDelayMs + 100);
  EXPECT_EQ(widget->clears, 0);
  EXPECT_EQ(widget->mask(), kA);
}

TEST_F(CustomWidgetFixture, DelayedMaskShowsAHiddenWidget) {
  widget->hide();
  widget->setMaskRegion(kA, false);
  // Asking for the mask does not show the widget; that happens when the delayed handler runs.
  EXPECT_TRUE(widget->isHidden());
  ASSERT_TRUE(waitFor([&] { return widget->sets == 1; }));
  EXPECT_TRUE(widget->isVisible());
  EXPECT_EQ(widget->mask(), kA);
}

TEST_F(CustomWidgetFixture, WidgetHiddenWhileMaskPendingStaysHiddenButGetsTheMask) {
  widget->setMaskRegion(kA, false);
  widget->hide();  // the page switched to another menu
  EXPECT_FALSE(widget->hasPendingMaskTimer());
  QTest::qWait(kAfterBothDelays);
  EXPECT_TRUE(widget->isHidden());
  // The mask arrives although the handler never ran: hiding the widget itself ends the timer, and
  // the region is applied by another path that does not show the page again.
  EXPECT_EQ(widget->sets, 0);
  EXPECT_EQ(widget->mask(), kA);
}

TEST_F(CustomWidgetFixture, HidingTheParentKeepsThePendingMask) {
  widget->setMaskRegion(kA, false);
  // Qt sends the child a hide event here too, but its own hidden flag stays off. isHidden() tells
  // this case from a direct hide(), whereas isVisible() is false in both.
  parent.hide();
  EXPECT_TRUE(widget->hasPendingMaskTimer());
  ASSERT_TRUE(waitFor([&] { return widget->sets == 1; }));
  EXPECT_EQ(widget->mask(), kA);
  EXPECT_FALSE(widget->isHidden());
}

TEST(ShadowWidget, StyleSheetCarriesTheAlpha) {
  QShadowWidget shadow(125);
  EXPECT_EQ(shadow.styleSheet(), "QWidget{background-color: rgb(00, 00, 00, 125);}");
  EXPECT_TRUE(shadow.testAttribute(Qt::WA_TranslucentBackground));
  // Qt::Tool consists of several bits, some shared with other window types, so the result is
  // compared with the whole combination and not just with zero.
  EXPECT_EQ(shadow.windowFlags() & (Qt::Tool | Qt::FramelessWindowHint), Qt::Tool | Qt::FramelessWindowHint);
  EXPECT_TRUE(shadow.isHidden());
}

TEST(ShadowWidget, NamedRectanglesBecomeHolesByExclusiveOr) {
  QShadowWidget shadow(125);
  shadow.resize(300, 200);
  shadow.updateShadow(QRect(10, 10, 50, 50), "dialog", true, true);
  shadow.updateShadow(QRect(40, 40, 50, 50), "popup", true, false);
  // Shown at once: both names were set with show true.
  EXPECT_TRUE(shadow.isVisible());
  const QRegion mask = shadow.mask();
  const QRegion holes = QRegion(QRect(10, 10, 50, 50)) + QRegion(QRect(40, 40, 50, 50));
  // The rectangles are united before the exclusive or. Applied one after the other, their overlap
  // from 40 to 59 would be flipped twice and covered again, which the probe at (55, 55) would
  // catch.
  EXPECT_EQ(mask, QRegion(0, 0, 300, 200).xored(holes));
  struct Probe {
    QPoint p;
    bool inMask;
  } probes[] = {{{0, 0}, true},     {{15, 15}, false},  {{55, 55}, false}, {{85, 85}, false},
                {{95, 95}, true},   {{299, 199}, true}, {{59, 12}, false}, {{62, 12}, true}};
  for (const Probe& probe : probes) {
    EXPECT_EQ(mask.contains(probe.p), probe.inMask) << probe.p.x() << "," << probe.p.y();
  }
}

TEST(ShadowWidget, UnshadedRectangleAppliesTheHoleAtOnceAndStaysHidden) {
  QShadowWidget shadow(125);
  shadow.resize(300, 200);
  shadow.updateShadow(QRect(10, 10, 50, 50), "menu", true, false);
  // With no shaded rectangle the window has no reason to show, yet its mask is already up to date.
  EXPECT_TRUE(shadow.isHidden());
  EXPECT_FALSE(shadow.mask().contains(QPoint(20, 20)));
  EXPECT_TRUE(shadow.mask().contains(QPoint(100, 100)));
}

TEST(ShadowWidget, RemovingTheLastRectangleClearsAndHidesLater) {
  QShadowWidget shadow(125);
  shadow.resize(300, 200);
  shadow.updateShadow(QRect(10, 10, 50, 50), "dialog", true, true);
  ASSERT_TRUE(shadow.isVisible());
  shadow.updateShadow(QRect(), "dialog", false, false);
  // Removal is delayed, so the shade is still up right after the call.
  EXPECT_TRUE(shadow.isVisible());
  ASSERT_TRUE(waitFor([&] { return shadow.isHidden(); }));
  EXPECT_TRUE(shadow.mask().isEmpty());
}

TEST(ShadowWidget, HiddenRectangleReappliesTheMaskAfterTheDelay) {
  QShadowWidget shadow(125);
  shadow.resize(300, 200);
  shadow.updateShadow(QRect(10, 10, 50, 50), "dialog", true, true);
  shadow.updateShadow(QRect(100, 100, 20, 20), "menu", true, false);
  // Removing the shaded one with show false: the rest is applied after 300 ms and the shade goes.
  shadow.updateShadow(QRect(), "dialog", false, false);
  // The wish for a shade drops at once, while the window itself stays until the delay ends.
  EXPECT_FALSE(shadow.isShadeWanted());
  EXPECT_TRUE(shadow.isVisible());
  ASSERT_TRUE(waitFor([&] { return shadow.isHidden(); }));
  EXPECT_TRUE(shadow.mask().contains(QPoint(20, 20)));
  // (20, 20) belonged to the removed "dialog" and is covered again; (105, 105) lies in "menu",
  // which spans 100 to 119 and keeps its hole.
  EXPECT_FALSE(shadow.mask().contains(QPoint(105, 105)));
}
