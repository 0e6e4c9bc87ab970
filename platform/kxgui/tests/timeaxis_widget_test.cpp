// KxTimeAxis as its callers use it: intervals drawn where they belong, and the signals of
// clicks, drags and zooms with their times.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "AxisTestSupport.h"
#include "kxgui/KxTimeAxis.h"

using KXGUI::Interval;
using KXGUI::KxTimeAxis;
using kxtest::localMs;

namespace {

constexpr qint64 kHour = 3'600'000;
constexpr qint64 kDay = 24 * kHour;
constexpr int kWidth = 960;  // a day over 960 px: 90 s per pixel
constexpr int kHeight = 29;
constexpr int kFloorY = kHeight - 2;  // below ticks and labels: only intervals and the indicator
const QColor kRed(200, 20, 20);
const QColor kGreen(20, 180, 40);

// Collects the signals' arguments in order of arrival. The tests check the sizes as well as the
// values, so a signal sent twice or too early is noticed.
struct Seen {
  std::vector<std::pair<qint64, qint64>> presses, releases, beyond, masks;
  std::vector<qint64> seeks, doubleClicks, moves;
  std::vector<Interval> cuts;
  int leaves = 0;
};

// Shows an axis fitted to 10 May 2024 with the indicator at noon, where an hour is 40 px and x 0
// is midnight. Type 0 is drawn red and type 1 green, and the axis's signals are gathered in seen
// for the tests to compare.
class TimeAxisWidget : public ::testing::Test {
 protected:
  void SetUp() override {
    axis.resize(kWidth, kHeight);
    axis.show();
    axis.Init(day, day + kDay, true);
    axis.InsertLevelColor(0, {kRed});
    axis.InsertLevelColor(1, {kGreen});
    // Connected after Init, so anything the axis emits during the setup above is not recorded. The
    // press and release pairs hold the time under the pointer, then the indicator's time.
    QObject::connect(&axis, &KxTimeAxis::sgnMousePress, [this](qint64 a, qint64 b) { seen.presses.push_back({a, b}); });
    QObject::connect(&axis, &KxTimeAxis::sgnMouseRelease,
                     [this](qint64 a, qint64 b) { seen.releases.push_back({a, b}); });
    QObject::connect(&axis, &KxTimeAxis::sgnProgressBarBeyondOneDay,
                     [this](qint64 a, qint64 b) { seen.beyond.push_back({a, b}); });
    QObject::connect(&axis, &KxTimeAxis::sgnMaskInterval, [this](qint64 a, qint64 b) { seen.masks.push_back({a, b}); });
    QObject::connect(&axis, &KxTimeAxis::sgnPlayIndicatorValueChanged, [this](qint64 t) { seen.seeks.push_back(t); });
    QObject::connect(&axis, &KxTimeAxis::sgnTimeDbClicked, [this](qint64 t) { seen.doubleClicks.push_back(t); });
    QObject::connect(&axis, &KxTimeAxis::sgnMouseMove, [this](qint64 t) { seen.moves.push_back(t); });
    QObject::connect(&axis, &KxTimeAxis::sgnMouseLeave, [this] { ++seen.leaves; });
    QObject::connect(&axis, &KxTimeAxis::sgnCutInterval, [this](const Interval& i) { seen.cuts.push_back(i); });
  }

  QPoint at(int x) const { return QPoint(x, kHeight / 2); }
  // Pixels of the bottom line where nothing but intervals and the indicator is drawn.
  QImage floorLine() {
    // The leave event ends any hover left by earlier pointer moves before the picture is taken. It
    // also raises seen.leaves, so a test that counts leaves must not call this first. The image
    // holds more than the bottom line; some tests read rows 0 and 12 from it.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&axis, &leave);
    return kxtest::grab(&axis);
  }
  QColor pixel(const QImage& image, int x, int y = kFloorY) const { return image.pixelColor(x, y); }
  // Columns [from, to) all of one colour.
  void expectColumns(const QImage& image, int from, int to, const QColor& c, const char* what) const {
    // A failed ASSERT returns from this helper only, so the calling test carries on with its next
    // check.
    for (int x = from; x < to; ++x) ASSERT_EQ(pixel(image, x), c) << what << " at x " << x;
  }

  // Must stay declared before axis: members are built in order and destroyed in reverse, and a
  // QWidget needs the application object for its whole life.
  kxtest::App app;
  KxTimeAxis axis;
  const qint64 day = localMs(2024, 5, 10);
  Seen seen;
};

}  // namespace

TEST_F(TimeAxisWidget, DrawsIntervalsAtTheirTimesInTheirLevelsColours) {
  axis.InsertTimeInterval(0, Interval(day + 6 * kHour, day + 8 * kHour));            // x 240..320
  // Ten seconds is a ninth of a pixel, yet the column it falls in, 15 * 40 = 600, must be painted
  // in full.
  axis.InsertTimeInterval(0, Interval(day + 15 * kHour, day + 15 * kHour + 10'000));  // 10 s: one pixel, 600
  axis.InsertTimeInterval(1, Interval(day + 20 * kHour, day + 21 * kHour));           // x 800..840
  axis.InsertTimeInterval(0, Interval(day - 3 * kHour, day - kHour));                 // the day before: off the row
  const QImage image = floorLine();
  const QColor background = pixel(image, 100);
  ASSERT_NE(background, kRed);
  ASSERT_NE(background, kGreen);
  EXPECT_EQ(pixel(image, 239), background);
  expectColumns(image, 240, 320, kRed, "06:00-08:00");
  // An interval's end is excluded: 08:00 is x 320, and that column already shows the background.
  EXPECT_EQ(pixel(image, 320), background);
  EXPECT_EQ(pixel(image, 599), background);
  EXPECT_EQ(pixel(image, 600), kRed);
  EXPECT_EQ(pixel(image, 601), background);
  EXPECT_EQ(pixel(image, 799), background);
  expectColumns(image, 800, 840, kGreen, "20:00-21:00, type 1");
  EXPECT_EQ(pixel(image, 840), background);
  expectColumns(image, 0, 240, background, "nothing before 06:00");
  // The play indicator: two columns in the middle, in front of everything.
  const QColor indicator = pixel(image, kWidth / 2);
  EXPECT_NE(indicator, background);
  EXPECT_EQ(pixel(image, kWidth / 2 - 1), indicator);
  EXPECT_EQ(pixel(image, kWidth / 2 + 1), background);
}

TEST_F(TimeAxisWidget, GapsBelowAPixelCloseAndRecordsInAnyOrderLandInPlace) {
  // Records of 60 s with 30 s gaps, inserted last first: one unbroken band from 02:00 to 03:00.
  for (qint64 t = day + 3 * kHour - 90'000; t >= day + 2 * kHour; t -= 90'000) {
    axis.InsertTimeInterval(0, Interval(t, t + 60'000));
  }
  const QImage image = floorLine();
  const QColor background = pixel(image, 10);
  EXPECT_EQ(pixel(image, 79), background);
  expectColumns(image, 80, 120, kRed, "02:00-03:00");
  EXPECT_EQ(pixel(image, 120), background);
}

TEST_F(TimeAxisWidget, TwoThousandRecordsCoverExactlyTheColumnsTheyTouch) {
  // Random records over three days in random order, some overlapping, some off the row; checked
  // column by column against a plain search over all of them (a column is 90 s).
  std::vector<Interval> records;
  // A fixed seed gives the same records on each run, so a failing column can be looked at again.
  // The generator relies on unsigned wraparound, and its weak low bits are shifted out before the
  // remainder is taken.
  unsigned state = 12345;
  auto next = [&state](unsigned range) {
    state = state * 1103515245u + 12345u;
    return qint64((state >> 8) % range);
  };
  for (int i = 0; i < 2000; ++i) {
    const qint64 start = day - kDay + next(3 * 24 * 3600) * 1000 + next(1000);
    // Lengths run from 1 to 30,000 ms: never empty, and always shorter than a column, though a
    // record may straddle two columns.
    records.emplace_back(start, start + 1 + next(30'000));
  }
  // Taken before the records go in, because column 100 may be covered afterwards.
  const QColor background = pixel(floorLine(), 100);
  for (const Interval& r : records) axis.InsertTimeInterval(0, r);
  const QImage image = floorLine();
  int covered = 0;
  for (int x = 0; x < kWidth; ++x) {
    if (x == kWidth / 2 - 1 || x == kWidth / 2) continue;  // the indicator
    const qint64 from = day + qint64(x) * 90'000;
    const qint64 to = from + 90'000;
    // Both comparisons are strict because intervals and columns are half open: a record that ends
    // exactly where a column starts does not touch it.
    const bool touched =
        std::any_of(records.begin(), records.end(), [&](const Interval& r) { return r.start < to && r.end > from; });
    ASSERT_EQ(pixel(image, x), touched ? kRed : background) << "column " << x;
    covered += touched;
  }
  // About a third of the records, some 667, start on the day shown, enough to touch roughly half
  // the columns. The bounds make sure that both painted and open columns were really compared.
  EXPECT_GT(covered, kWidth / 4);  // a mix of covered and open columns
  EXPECT_LT(covered, kWidth * 3 / 4);
}

TEST_F(TimeAxisWidget, ClearTimeListRemovesOneTypeOrAll) {
  axis.InsertTimeInterval(0, Interval(day + 6 * kHour, day + 8 * kHour));
  axis.InsertTimeInterval(1, Interval(day + 20 * kHour, day + 21 * kHour));
  const QColor background = pixel(floorLine(), 100);
  axis.ClearTimeList(0);
  QImage image = floorLine();
  EXPECT_EQ(pixel(image, 280), background);
  EXPECT_EQ(pixel(image, 820), kGreen);
  // Type 0 is put back first, so that clearing with -1, which means all types, has two types to
  // remove.
  axis.InsertTimeInterval(0, Interval(day + 6 * kHour, day + 8 * kHour));
  axis.ClearTimeList(-1);
  image = floorLine();
  EXPECT_EQ(pixel(image, 280), background);
  EXPECT_EQ(pixel(image, 820), background);
}

TEST_F(TimeAxisWidget, ALevelWithoutValidColoursUsesTheKitsOwn) {
  const QColor background = pixel(floorLine(), 100);
  // The level exists here but holds only invalid colours, whereas type 7 below has no level entry.
  // Both must still be drawn in something other than the background.
  axis.InsertLevelColor(2, {QColor(), QColor()});
  axis.InsertTimeInterval(2, Interval(day + 6 * kHour, day + 8 * kHour));
  axis.InsertTimeInterval(7, Interval(day + 20 * kHour, day + 21 * kHour));  // no level 7 at all
  const QImage image = floorLine();
  EXPECT_NE(pixel(image, 280), background);
  EXPECT_NE(pixel(image, 820), background);
  // Dropping the red must not hide the type: column 380 is 09:30, inside the record added next,
  // and is expected in another colour.
  axis.ClearColor(0);
  axis.InsertTimeInterval(0, Interval(day + 9 * kHour, day + 10 * kHour));
  EXPECT_NE(pixel(floorLine(), 380), kRed);
}

TEST_F(TimeAxisWidget, IntelligentIntervalsLieAlongTheBottomAndTheSummaryAlongTheTop) {
  // Kept for comparison pixel by pixel, since rows 0 and 12 may hold ticks or labels rather than
  // plain background.
  const QImage before = floorLine();
  axis.InsertIntelligentInterval(0, Interval(day + 6 * kHour, day + 8 * kHour));
  // The band comes out green, so of the two leading numbers it is the second, 1, that selects the
  // level colour.
  axis.InsertSummaryIntervalList(0, 1, {KXGUI::SummaryInterval(day + 20 * kHour, day + 21 * kHour)});
  QImage image = floorLine();
  EXPECT_EQ(pixel(image, 250, kHeight - 1), kRed);
  EXPECT_EQ(pixel(image, 250, 12), pixel(before, 250, 12));  // above the band: untouched
  EXPECT_EQ(pixel(image, 810, 0), kGreen);
  EXPECT_EQ(pixel(image, 810, kFloorY), pixel(before, 810, kFloorY));
  axis.ClearIntelligentInterval();
  axis.ClearSummaryList();
  image = floorLine();
  EXPECT_EQ(pixel(image, 250, kHeight - 1), pixel(before, 250, kHeight - 1));
  EXPECT_EQ(pixel(image, 810, 0), pixel(before, 810, 0));
}

TEST_F(TimeAxisWidget, TheSelectedLookFollowsTheDynamicProperty) {
  const QColor plain = pixel(floorLine(), 100);
  axis.setProperty("isSelected", true);
  axis.forceUpdate();
  EXPECT_NE(pixel(floorLine(), 100), plain);
  // No forceUpdate this time: the next grab has to pick up the changed property by itself.
  axis.setProperty("isSelected", false);
  EXPECT_EQ(pixel(floorLine(), 100), plain);
}

TEST_F(TimeAxisWidget, DraggingMovesTheScaleAndSeeksOnRelease) {
  axis.InsertTimeInterval(0, Interval(day + 6 * kHour, day + 8 * kHour));
  kxtest::press(&axis, at(500));
  ASSERT_EQ(seen.presses.size(), 1u);
  // x 500 is 20 px right of the indicator, so the pointer is at 12:30 while the indicator stands
  // at 12:00.
  EXPECT_EQ(seen.presses[0], std::make_pair(day + 12 * kHour + 20 * 90'000, day + 12 * kHour));
  kxtest::moveTo(&axis, at(560));
  kxtest::moveTo(&axis, at(620));  // 120 px to the right: three hours back
  EXPECT_TRUE(seen.seeks.empty());  // only on release
  // The indicator's time changes during the drag, before any seek is sent: 120 px at 90 s each
  // take it from 12:00 to 09:00.
  EXPECT_EQ(axis.GetPlayIndicatorTime(), day + 9 * kHour);
  kxtest::release(&axis, at(620));
  ASSERT_EQ(seen.releases.size(), 1u);
  // The pointer is now 140 px right of the indicator, which is 12:30 again: the time grabbed at
  // the press has stayed under the pointer.
  EXPECT_EQ(seen.releases[0], std::make_pair(day + 9 * kHour + 140 * 90'000, day + 9 * kHour));
  ASSERT_EQ(seen.seeks.size(), 1u);
  EXPECT_EQ(seen.seeks[0], day + 9 * kHour);
  // The row now reaches back to 21:00 the day before, which is not loaded.
  ASSERT_EQ(seen.beyond.size(), 1u);
  EXPECT_EQ(seen.beyond[0], std::make_pair(localMs(2024, 5, 9), day));
  const QImage image = floorLine();
  const QColor background = pixel(image, 100);
  EXPECT_EQ(pixel(image, 359), background);
  // With 09:00 in the middle the row starts at 21:00 the day before, so 06:00 lies nine hours in,
  // at 9 * 40 = 360.
  expectColumns(image, 360, 440, kRed, "06:00-08:00 after the drag");
  EXPECT_EQ(pixel(image, 440), background);
  // Dragging within the days seen so far asks for nothing more.
  kxtest::drag(&axis, at(500), at(440));
  EXPECT_EQ(seen.seeks.size(), 2u);
  EXPECT_EQ(seen.beyond.size(), 1u);
}

TEST_F(TimeAxisWidget, AClickThatDoesNotMoveSeeksNothing) {
  // Two pixels are too little to count as a drag. Press and release are still reported, but the
  // indicator does not shift by the three minutes those pixels would be worth.
  kxtest::drag(&axis, at(300), at(302));
  EXPECT_EQ(seen.presses.size(), 1u);
  EXPECT_EQ(seen.releases.size(), 1u);
  EXPECT_TRUE(seen.seeks.empty());
  EXPECT_EQ(axis.GetPlayIndicatorTime(), day + 12 * kHour);
}

TEST_F(TimeAxisWidget, OtherButtonsAreLeftToTheParent) {
  kxtest::press(&axis, at(300), Qt::RightButton);
  kxtest::release(&axis, at(300), Qt::RightButton);
  EXPECT_TRUE(seen.presses.empty());
  EXPECT_TRUE(seen.releases.empty());
}

TEST_F(TimeAxisWidget, DoubleClickReportsTheTimeUnderThePointer) {
  kxtest::doubleClick(&axis, at(240));
  ASSERT_EQ(seen.doubleClicks.size(), 1u);
  EXPECT_EQ(seen.doubleClicks[0], day + 6 * kHour);
  EXPECT_TRUE(seen.seeks.empty());
}

TEST_F(TimeAxisWidget, PointerMovesAndLeavingAreReported) {
  kxtest::moveTo(&axis, at(240), Qt::NoButton);
  kxtest::moveTo(&axis, at(960 - 1), Qt::NoButton);
  ASSERT_EQ(seen.moves.size(), 2u);
  EXPECT_EQ(seen.moves[0], day + 6 * kHour);
  // A column reports the time at its left edge, so the last one, 959, gives 90 s before midnight
  // and not midnight itself.
  EXPECT_EQ(seen.moves[1], day + 24 * kHour - 90'000);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&axis, &leave);
  EXPECT_EQ(seen.leaves, 1);
  EXPECT_EQ(axis.GetPlayIndicatorTime(), day + 12 * kHour);
}

TEST_F(TimeAxisWidget, TheWheelZoomsAroundTheIndicatorWithinTheLimits) {
  axis.InsertTimeInterval(0, Interval(day + 6 * kHour, day + 8 * kHour));
  // The pointer's position does not matter: the zoom keeps 12:00 in the middle although the
  // pointer is at x 100. The row now runs from 06:00 to 18:00, so two hours fill the first 160 px.
  kxtest::wheel(&axis, at(100), 120);  // 12 hours: 45 s per pixel
  QImage image = floorLine();
  const QColor background = pixel(image, 300);
  expectColumns(image, 0, 160, kRed, "06:00-08:00 at 12 h");
  EXPECT_EQ(pixel(image, 160), background);
  EXPECT_TRUE(seen.beyond.empty());
  EXPECT_EQ(axis.GetPlayIndicatorTime(), day + 12 * kHour);

  kxtest::wheel(&axis, at(100), -120);
  // The first turn back returns to 24 hours and the second reaches 48, from noon on 9 May to noon
  // on 11 May at 180 s per pixel. 06:00 on the 10th is 18 hours in, at 18 * 20 = 360.
  kxtest::wheel(&axis, at(100), -120);  // 48 hours: the neighbouring days show
  ASSERT_EQ(seen.beyond.size(), 2u);
  EXPECT_EQ(seen.beyond[0], std::make_pair(localMs(2024, 5, 9), day));
  EXPECT_EQ(seen.beyond[1], std::make_pair(localMs(2024, 5, 11), localMs(2024, 5, 12)));
  image = floorLine();
  expectColumns(image, 360, 400, kRed, "06:00-08:00 at 48 h");
  EXPECT_EQ(pixel(image, 400), background);
  kxtest::wheel(&axis, at(100), -120);  // the widest level: no change
  EXPECT_EQ(floorLine(), image);
  EXPECT_EQ(seen.beyond.size(), 2u);

  // In to the closest level, one minute across the row; further turns change nothing.
  axis.InsertTimeInterval(1, Interval(day + 12 * kHour + 10'000, day + 12 * kHour + 20'000));
  // Nine turns lead from 48 hours down to one minute, and the last three have no level left to go
  // to. The row then shows 11:59:30 to 12:00:30 at 16 px per second, which puts 12:00:10 at 40 *
  // 16 = 640.
  for (int i = 0; i < 12; ++i) kxtest::wheel(&axis, at(100), 120);
  image = floorLine();
  EXPECT_EQ(pixel(image, 639), background);
  expectColumns(image, 640, 800, kGreen, "12:00:10-12:00:20 at one minute");
  EXPECT_EQ(pixel(image, 800), background);
  kxtest::wheel(&axis, at(100), 120);
  EXPECT_EQ(floorLine(), image);
}

TEST_F(TimeAxisWidget, SmallWheelTurnsAddUpToOneStep) {
  axis.InsertTimeInterval(0, Interval(day + 6 * kHour, day + 8 * kHour));
  const QImage whole = floorLine();
  // Qt counts a usual wheel notch as 120, so this is half a step. It must change nothing yet, but
  // has to be remembered for the second half.
  kxtest::wheel(&axis, at(100), 60);
  EXPECT_EQ(floorLine(), whole);
  kxtest::wheel(&axis, at(100), 60);
  EXPECT_EQ(pixel(floorLine(), 100), kRed);  // 12 h: 06:00-08:00 now at 0..160
}

TEST_F(TimeAxisWidget, ScaleLevelsSetFromOutside) {
  axis.InsertTimeInterval(0, Interval(day + 11 * kHour + 30 * 60'000, day + 12 * kHour));
  axis.SetTimeAxisScale(5);  // one hour across, 11:30 to 12:30: the record fills the left half
  QImage image = floorLine();
  // Stops at column 478 because the indicator covers 479 and 480, in front of the record.
  expectColumns(image, 0, kWidth / 2 - 1, kRed, "11:30-12:00 at 1 h");
  axis.SetTimeAxisScale(1);  // back to a day: 460..480
  image = floorLine();
  EXPECT_NE(pixel(image, 459), kRed);
  expectColumns(image, 460, kWidth / 2 - 1, kRed, "11:30-12:00 at 24 h");
  EXPECT_TRUE(seen.beyond.empty());  // only the user's zoom asks for days
}

TEST_F(TimeAxisWidget, TheIndicatorFollowsUpdatesExceptWhileTheUserDrags) {
  axis.UpdatePlayIndicator(day + 15 * kHour);
  EXPECT_EQ(axis.GetPlayIndicatorTime(), day + 15 * kHour);
  kxtest::press(&axis, at(480));
  kxtest::moveTo(&axis, at(500));
  const qint64 held = day + 15 * kHour - 20 * 90'000;
  EXPECT_EQ(axis.GetPlayIndicatorTime(), held);
  // This update is dropped, not kept for later: the release below seeks to 14:30, where the drag
  // left the indicator, and only the update sent after the release takes effect.
  axis.UpdatePlayIndicator(day + 16 * kHour);  // the position tick while the user holds the scale
  EXPECT_EQ(axis.GetPlayIndicatorTime(), held);
  kxtest::release(&axis, at(500));
  ASSERT_EQ(seen.seeks.size(), 1u);
  EXPECT_EQ(seen.seeks[0], held);
  axis.UpdatePlayIndicator(day + 16 * kHour);
  EXPECT_EQ(axis.GetPlayIndicatorTime(), day + 16 * kHour);
}

TEST_F(TimeAxisWidget, OperatingModesSelectAnIntervalInsteadOfMovingTheScale) {
  axis.EnterOperMode(KXGUI::MODE_CUT);
  kxtest::press(&axis, at(240));
  kxtest::moveTo(&axis, at(300));
  kxtest::moveTo(&axis, at(320));
  kxtest::release(&axis, at(320));
  ASSERT_EQ(seen.cuts.size(), 1u);
  // The interval runs from the press at x 240 to the release at x 320, that is 06:00 to 08:00. The
  // moves in between send no cut of their own.
  EXPECT_EQ(seen.cuts[0], Interval(day + 6 * kHour, day + 8 * kHour));
  EXPECT_TRUE(seen.seeks.empty());
  EXPECT_EQ(axis.GetPlayIndicatorTime(), day + 12 * kHour);
  const QColor background = pixel(floorLine(), 100);
  EXPECT_NE(pixel(floorLine(), 280), background);  // the selection stays shown

  axis.EnterOperMode(KXGUI::MODE_MASK);  // dragged right to left
  kxtest::drag(&axis, at(440), at(400));
  ASSERT_EQ(seen.masks.size(), 1u);
  // The earlier time comes first whatever the direction: the press was at 11:00 and the release at
  // 10:00.
  EXPECT_EQ(seen.masks[0], std::make_pair(day + 10 * kHour, day + 11 * kHour));
  EXPECT_EQ(seen.cuts.size(), 1u);

  axis.ExitOperMode();
  // Column 420 is 10:30, in the middle of the masked stretch, so leaving the mode also removes the
  // selection from the picture.
  EXPECT_EQ(pixel(floorLine(), 420), background);
  // The same drag that marked a stretch before now moves the scale again, so it adds a seek and no
  // second mask.
  kxtest::drag(&axis, at(440), at(400));
  EXPECT_EQ(seen.seeks.size(), 1u);
  EXPECT_EQ(seen.masks.size(), 1u);
}

TEST_F(TimeAxisWidget, InitOnANewDayMovesTheIndicatorAndForgetsAnnouncedDays) {
  axis.Init(localMs(2024, 5, 11, 22), localMs(2024, 5, 12, 23, 59, 59), true);
  EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(axis.GetPlayIndicatorTime()).date(), QDate(2024, 5, 12));
  // An empty range, with equal start and end, leaves the axis on 12 May.
  axis.Init(day, day, true);  // refused: nothing changes
  EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(axis.GetPlayIndicatorTime()).date(), QDate(2024, 5, 12));
  kxtest::wheel(&axis, at(10), 120);  // 24 h around 12 May 10:59: 11 May 23:00 onward shows
  // Init sent no announcement although the evening of 11 May was already in view; it comes with
  // the user's zoom. The 11th is announced whole although the range covers it from 22:00.
  ASSERT_EQ(seen.beyond.size(), 1u);
  EXPECT_EQ(seen.beyond[0], std::make_pair(localMs(2024, 5, 11), localMs(2024, 5, 12)));
}
