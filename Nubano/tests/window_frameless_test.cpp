/*
 * Drives a FramelessHelper with made-up mouse events on a 300 x 200 popup and checks what becomes
 * of the popup's cursor, position and size. The zone arithmetic of CursorPosCalculator is tested
 * first on its own, then through the helper as hovering, moving, resizing and rubber bands. Edge
 * width and title height are static values that outlive a helper, so the fixture puts them back
 * after each test. The last two tests cover lifetime: which of helper and widget goes first, and
 * what detaching restores.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QRubberBand>
#include <QWidget>

#include "FramelessHelper.h"
#include "window_test_app.h"

using namespace WindowTest;

namespace {

// Counts the mouse events that reach the widget's own handlers.
class Popup : public QWidget {
 public:
  // Without a parent it is a frameless window, so pos() and geometry().topLeft() mean the same
  // point; with a parent it is an ordinary child.
  explicit Popup(QWidget* parent = nullptr) : QWidget(parent, parent ? Qt::Widget : Qt::FramelessWindowHint) {}
  // One counter for presses, releases, moves and leaves together, so a zero rules out all four.
  int own = 0;

 protected:
  // The base class is not called: QWidget would ignore the event and Qt would then pass it on to
  // the parent.
  void mousePressEvent(QMouseEvent*) override { ++own; }
  void mouseReleaseEvent(QMouseEvent*) override { ++own; }
  void mouseMoveEvent(QMouseEvent*) override { ++own; }
  void leaveEvent(QEvent*) override { ++own; }
};

// QRect counts its last pixel in, so right() is 399 and bottom() is 299; the expected rectangles
// below use these numbers.
const QRect kFrame(100, 100, 300, 200);

// gtest builds a new fixture for each test, so popup and helper settings start fresh; only the
// static values need TearDown.
class FramelessFixture : public ::testing::Test {
 protected:
  // The minimum of 120 x 80 is the limit that the resize tests run into.
  void SetUp() override {
    popup.setGeometry(kFrame);
    popup.setMinimumSize(120, 80);
    popup.show();
    helper.attachWidget(&popup);
  }
  void TearDown() override {
    // The edge width and title height are shared by every helper of the process.
    helper.setTitleBarHeight(30);
    helper.setEdgeWidth(4);
  }
  // Declared before the helper, so it is destroyed after it and is still alive while the helper
  // lets go of it.
  Popup popup;
  FramelessHelper helper;
};

}  // namespace

// Both ends of a zone count, so a width of 4 covers five pixels, and 400 (x plus width) still
// belongs to the right edge. A corner sets its own flag besides the two edge flags: 102,102 gives
// "ltTL".
TEST(FramelessZones, TableOfPoints) {
  struct Case {
    QPoint global;
    const char* zones;  // l r t b, then the corners TL BL TR BR; "-" for none
  };
  // Frame 100,100 300x200, edge width 4: left 100..104, right 396..400, top 100..104, bottom 296..300.
  const Case cases[] = {
      {{100, 200}, "l"},       {{104, 200}, "l"},        {{105, 200}, "-"},       {{99, 200}, "-"},
      {{396, 200}, "r"},       {{400, 200}, "r"},        {{395, 200}, "-"},       {{401, 200}, "-"},
      {{250, 100}, "t"},       {{250, 104}, "t"},        {{250, 105}, "-"},       {{250, 296}, "b"},
      {{250, 300}, "b"},       {{250, 295}, "-"},        {{102, 102}, "ltTL"},    {{104, 296}, "lbBL"},
      {{398, 101}, "rtTR"},    {{400, 300}, "rbBR"},     {{250, 200}, "-"},       {{50, 50}, "-"},
  };
  // One calculator serves all rows, so a flag that recalculate() failed to clear would show up in
  // a later row.
  CursorPosCalculator z;
  for (const Case& c : cases) {
    z.recalculate(c.global, kFrame);
    QString got;
    if (z.onLeftEdge) got += 'l';
    if (z.onRightEdge) got += 'r';
    if (z.onTopEdge) got += 't';
    if (z.onBottomEdge) got += 'b';
    if (z.onTopLeftEdge) got += "TL";
    if (z.onBottomLeftEdge) got += "BL";
    if (z.onTopRightEdge) got += "TR";
    if (z.onBottomRightEdge) got += "BR";
    if (got.isEmpty()) got = "-";
    EXPECT_EQ(got, QString(c.zones)) << c.global.x() << "," << c.global.y();
    // onEdges must be set exactly when at least one single flag is.
    EXPECT_EQ(z.onEdges, got != "-");
  }
}

// The points are local: 299,199 is 399,299 on the screen, inside both the right and the bottom
// zone. The last row also shows that the arrow comes back after a resize cursor.
TEST_F(FramelessFixture, HoverCursorFollowsTheZone) {
  struct Case {
    QPoint local;
    Qt::CursorShape shape;
  } cases[] = {
      {{1, 1}, Qt::SizeFDiagCursor},     {{299, 199}, Qt::SizeFDiagCursor}, {{299, 1}, Qt::SizeBDiagCursor},
      {{1, 199}, Qt::SizeBDiagCursor},   {{2, 100}, Qt::SizeHorCursor},     {{298, 100}, Qt::SizeHorCursor},
      {{150, 2}, Qt::SizeVerCursor},     {{150, 198}, Qt::SizeVerCursor},   {{150, 100}, Qt::ArrowCursor},
  };
  for (const auto& c : cases) {
    hover(&popup, c.local);
    EXPECT_EQ(popup.cursor().shape(), c.shape) << c.local.x() << "," << c.local.y();
  }
}

TEST_F(FramelessFixture, MaximisedWidgetShowsNoResizeCursor) {
  hover(&popup, {2, 100});
  // Makes sure that the resize cursor was there, or the arrow checked below would prove nothing.
  ASSERT_EQ(popup.cursor().shape(), Qt::SizeHorCursor);
  popup.setWindowState(Qt::WindowMaximized);
  hover(&popup, {2, 100});
  EXPECT_EQ(popup.cursor().shape(), Qt::ArrowCursor);
  hover(&popup, {1, 1});
  EXPECT_EQ(popup.cursor().shape(), Qt::ArrowCursor);
}

// The title area ends just before its height: with 30, a press at y 29 moves and one at 30 does
// not. The drag goes 20 right and 10 down, so a moved popup ends at 120,110.
TEST_F(FramelessFixture, PressInTheTitleAreaMoves) {
  struct Case {
    int title;  // 0: default 30
    int pressY;
    bool moves;
  } cases[] = {{0, 29, true}, {0, 30, false}, {40, 39, true}, {40, 40, false}};
  for (const auto& c : cases) {
    helper.setTitleBarHeight(c.title ? c.title : 30);
    // The row before may have moved the popup.
    popup.setGeometry(kFrame);
    press(&popup, {150, c.pressY});
    drag(&popup, {170, c.pressY + 10});
    release(&popup, {170, c.pressY + 10});
    const QPoint expected = c.moves ? kFrame.topLeft() + QPoint(20, 10) : kFrame.topLeft();
    EXPECT_EQ(popup.pos(), expected) << "title " << c.title << " press at y " << c.pressY;
  }
}

TEST_F(FramelessFixture, MovingOffDoesNotMove) {
  helper.setMovable(false);
  press(&popup, {150, 10});
  drag(&popup, {170, 20});
  EXPECT_EQ(popup.pos(), kFrame.topLeft());
}

// Only the dragged side moves: pulling the right edge by 50 takes it from 399 to 449. A width of
// 300 - 250 = 50 is below 120 and a height of 200 - 150 = 50 is below 80, so those rows must end
// at the starting frame.
TEST_F(FramelessFixture, EdgesAndCornersResize) {
  struct Case {
    QPoint pressAt;  // local
    QPoint moveBy;
    QRect expected;  // global
  } cases[] = {
      {{299, 100}, {50, 0}, QRect(QPoint(100, 100), QPoint(449, 299))},
      {{0, 100}, {-30, 0}, QRect(QPoint(70, 100), QPoint(399, 299))},
      {{150, 199}, {0, 40}, QRect(QPoint(100, 100), QPoint(399, 339))},
      {{150, 0}, {0, 25}, QRect(QPoint(100, 125), QPoint(399, 299))},
      {{299, 199}, {10, 20}, QRect(QPoint(100, 100), QPoint(409, 319))},
      {{0, 0}, {-10, -20}, QRect(QPoint(90, 80), QPoint(399, 299))},
      // Past the opposite edge: the rectangle is not valid and nothing changes.
      {{299, 100}, {-400, 0}, kFrame},
      // Narrower than the minimum width of 120: dragged right edge goes back, left stays.
      {{299, 100}, {-250, 0}, kFrame},
      // Dragged left edge below the minimum: left goes back.
      {{0, 100}, {250, 0}, kFrame},
      {{150, 199}, {0, -150}, kFrame},
  };
  for (const auto& c : cases) {
    popup.setGeometry(kFrame);
    const QPoint global = popup.mapToGlobal(c.pressAt);
    press(&popup, c.pressAt);
    // Converted afresh for each event, because dragging the left or top edge shifts the popup's
    // origin. After a drag by -30 the global x 70 is local 0, not -30.
    drag(&popup, popup.mapFromGlobal(global + c.moveBy));
    release(&popup, popup.mapFromGlobal(global + c.moveBy));
    EXPECT_EQ(popup.geometry(), c.expected) << c.pressAt.x() << "," << c.pressAt.y() << " by " << c.moveBy.x()
                                            << "," << c.moveBy.y();
  }
}

// Starts at the minimum width, where the drag asks for 61 pixels. Neither edge may give way, or
// the window would creep sideways.
TEST_F(FramelessFixture, RightEdgeAtMinimumWidthKeepsLeftFixed) {
  popup.setGeometry(QRect(100, 100, 120, 200));
  press(&popup, {119, 100});
  drag(&popup, {60, 100});
  release(&popup, {60, 100});
  EXPECT_EQ(popup.geometry(), QRect(100, 100, 120, 200));
}

// With the band on, the drag leaves the window alone and the release applies the whole change: 300
// + 50 = 350.
TEST_F(FramelessFixture, ResizeRubberBandResizesOnRelease) {
  helper.setResizeRubberBand(true);
  press(&popup, {299, 100});
  drag(&popup, {349, 100});
  EXPECT_EQ(popup.geometry(), kFrame);
  release(&popup, {349, 100});
  EXPECT_EQ(popup.geometry(), QRect(100, 100, 350, 200));
  helper.setResizeRubberBand(false);
}

TEST_F(FramelessFixture, MoveRubberBandMovesOnRelease) {
  helper.setMoveRubberBand(true);
  press(&popup, {150, 10});
  drag(&popup, {180, 30});
  EXPECT_EQ(popup.pos(), kFrame.topLeft());
  release(&popup, {180, 30});
  EXPECT_EQ(popup.pos(), kFrame.topLeft() + QPoint(30, 20));
  helper.setMoveRubberBand(false);
}

TEST_F(FramelessFixture, MouseEventsNeverReachTheWidgetButReachItsChildren) {
  Popup* child = new Popup(&popup);
  child->setGeometry(50, 50, 40, 40);
  child->show();
  // A point below the title and away from the edges: even where the helper has nothing to move or
  // resize, it keeps the event from the popup.
  press(&popup, {150, 100});
  drag(&popup, {151, 100});
  hover(&popup, {152, 100});
  release(&popup, {152, 100});
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&popup, &leave);
  QHoverEvent hoverMove(QEvent::HoverMove, QPointF(3, 3), QPointF(2, 2));
  QApplication::sendEvent(&popup, &hoverMove);
  EXPECT_EQ(popup.own, 0);
  press(child, {5, 5});
  release(child, {5, 5});
  // The press and the release: the child's own events are not held back.
  EXPECT_EQ(child->own, 2);
}

TEST_F(FramelessFixture, ZeroEdgeWidthOrTitleHeightIsIgnored) {
  helper.setEdgeWidth(0);
  helper.setTitleBarHeight(0);
  EXPECT_EQ(CursorPosCalculator::edgeWidth, 4);
  EXPECT_EQ(CursorPosCalculator::titleBarHeight, 30);
  // At width 8 the zone reaches x 8; with the old width of 4 the same point would show the arrow.
  helper.setEdgeWidth(8);
  hover(&popup, {8, 100});
  EXPECT_EQ(popup.cursor().shape(), Qt::SizeHorCursor);
}

TEST(FramelessHelperLife, HelperAsTheWidgetsChildAndWidgetDeletedFirst) {
  // The PTZ panel's way: the helper is a child of the widget it serves.
  QPointer<QWidget> panel = new QWidget(nullptr, Qt::FramelessWindowHint);
  auto* own = new FramelessHelper(panel);
  // Attached twice on purpose; deleting the panel, which also deletes the helper as its child,
  // must still work.
  own->attachWidget(panel);
  own->attachWidget(panel);
  panel->show();
  delete panel;
  EXPECT_TRUE(panel.isNull());

  // A widget that goes before an unrelated helper.
  FramelessHelper helper;
  auto* popup = new QWidget(nullptr, Qt::FramelessWindowHint);
  helper.attachWidget(popup);
  helper.setMoveRubberBand(true);
  // The helper's destructor runs after this and must not touch the deleted widget; the test passes
  // by getting to its end.
  delete popup;
}

// The helper needs mouse tracking and hover events to see moves without a button. Its destruction
// at the end of the inner block must switch both off again and leave the window flags alone.
TEST(FramelessHelperLife, DetachingRestoresTheWidget) {
  QWidget popup(nullptr, Qt::FramelessWindowHint);
  {
    FramelessHelper helper;
    helper.attachWidget(&popup);
    EXPECT_TRUE(popup.hasMouseTracking());
    EXPECT_TRUE(popup.testAttribute(Qt::WA_Hover));
  }
  EXPECT_FALSE(popup.hasMouseTracking());
  EXPECT_FALSE(popup.testAttribute(Qt::WA_Hover));
  EXPECT_EQ(popup.windowFlags(), Qt::Window | Qt::FramelessWindowHint);
}
