// The time axis's arithmetic and interval store, without a widget.
#include <gtest/gtest.h>

#include <QDateTime>
#include <cstdlib>
#include <ctime>

#include "IntervalTrack.h"
#include "TimeAxisModel.h"

using KXGUI::Interval;
using KXGUI::IntervalTrack;
using KXGUI::kDayMs;
using KXGUI::kHourMs;
using KXGUI::kMinuteMs;
using KXGUI::kSecondMs;
using KXGUI::TimeAxisModel;

namespace {

// Reads the fields as wall-clock time in the process's zone, so the same arguments give different
// milliseconds under another TZ.
qint64 localMs(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toMSecsSinceEpoch();
}

// Fits a 24-hour range, which leaves the span at kDayMs and the centre twelve hours after
// dayStart. The check is EXPECT because gtest's fatal ASSERT needs a function returning void.
TimeAxisModel dayModel(qint64 dayStart, int width) {
  TimeAxisModel m;
  m.setWidth(width);
  EXPECT_TRUE(m.init(dayStart, dayStart + kDayMs, true));
  return m;
}

// Runs a block with the process's time zone set to tz, then puts the old one back.
class ScopedTimeZone {
 public:
  // The old value is copied into a string because setenv may invalidate the text getenv returned.
  // m_had keeps an unset TZ apart from an empty one, so the destructor can restore either.
  explicit ScopedTimeZone(const char* tz) : m_had(getenv("TZ") != nullptr), m_old(m_had ? getenv("TZ") : "") {
    setenv("TZ", tz, 1);
    // The C library picks up the changed environment variable here; the destructor needs the same
    // call after restoring it.
    tzset();
  }
  ~ScopedTimeZone() {
    if (m_had) {
      setenv("TZ", m_old.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Must stay declared before m_old, whose initializer reads it: members are initialized in
  // declaration order.
  bool m_had;
  std::string m_old;
};

}  // namespace

TEST(TimeAxisModel, FittedDayPutsTheIndicatorInTheMiddleAndMapsTimeToPixels) {
  const qint64 day = localMs(2024, 5, 10);
  const TimeAxisModel m = dayModel(day, 960);  // 90 s per pixel
  EXPECT_EQ(m.centre(), day + 12 * kHourMs);
  EXPECT_EQ(m.span(), kDayMs);
  EXPECT_EQ(m.viewStart(), day);
  EXPECT_EQ(m.viewEnd(), day + kDayMs);
  EXPECT_DOUBLE_EQ(m.msPerPixel(), 90'000.0);
  EXPECT_DOUBLE_EQ(m.xOf(day), 0.0);
  EXPECT_DOUBLE_EQ(m.xOf(day + 6 * kHourMs), 240.0);
  EXPECT_DOUBLE_EQ(m.xOf(day + 12 * kHourMs), 480.0);
  // The round trip is exact because a pixel is a whole 90,000 ms, so nothing is lost when timeAt
  // returns whole milliseconds.
  for (int x : {0, 1, 240, 479, 959}) EXPECT_DOUBLE_EQ(m.xOf(m.timeAt(x)), x) << x;
  // Positions may be fractional: half a pixel past the middle is 45 s past noon.
  EXPECT_EQ(m.timeAt(480.5), day + 12 * kHourMs + 45'000);
}

TEST(TimeAxisModel, InitKeepsZoomAndIndicatorUnlessAskedToFit) {
  const qint64 day = localMs(2024, 5, 10);
  TimeAxisModel m = dayModel(day, 600);
  ASSERT_TRUE(m.zoomIn());
  m.setCentre(day + 3 * kHourMs);
  // Without fitting only the range moves. The span stays at the 12 hours zoomIn chose, and the
  // centre stays at 03:00 on 10 May even though that now lies before the range.
  ASSERT_TRUE(m.init(day + kDayMs, day + 2 * kDayMs, false));
  EXPECT_EQ(m.span(), 12 * kHourMs);
  EXPECT_EQ(m.centre(), day + 3 * kHourMs);
  EXPECT_EQ(m.rangeStart(), day + kDayMs);
  // The query window of a day (22:00 the day before to 23:59:59) fits as a whole: 26 hours.
  ASSERT_TRUE(m.init(day - 2 * kHourMs, day + kDayMs - kSecondMs, true));
  // The span is 93,599,000 ms; half of it counted from 22:00 puts the centre at 10:59:59.5.
  EXPECT_EQ(m.span(), 26 * kHourMs - kSecondMs);
  EXPECT_EQ(m.centre(), day - 2 * kHourMs + (26 * kHourMs - kSecondMs) / 2);
}

TEST(TimeAxisModel, InitRefusesAnEmptyOrReversedRangeAndKeepsTheOldOne) {
  const qint64 day = localMs(2024, 5, 10);
  TimeAxisModel m = dayModel(day, 600);
  EXPECT_FALSE(m.init(day + kHourMs, day + kHourMs, true));
  EXPECT_FALSE(m.init(day + kHourMs, day, true));
  EXPECT_EQ(m.rangeStart(), day);
  EXPECT_EQ(m.rangeEnd(), day + kDayMs);
  EXPECT_EQ(m.span(), kDayMs);
}

TEST(TimeAxisModel, FittingClampsToTheZoomLimits) {
  TimeAxisModel m;
  m.setWidth(500);
  // Clamping is not a refusal: init returns true both for ten days, cut to 48 hours, and for ten
  // seconds, widened to one minute.
  ASSERT_TRUE(m.init(0, 10 * kDayMs, true));
  EXPECT_EQ(m.span(), TimeAxisModel::maxSpan());
  ASSERT_TRUE(m.init(0, 10 * kSecondMs, true));
  EXPECT_EQ(m.span(), TimeAxisModel::minSpan());
  EXPECT_EQ(TimeAxisModel::maxSpan(), 48 * kHourMs);
  EXPECT_EQ(TimeAxisModel::minSpan(), kMinuteMs);
}

TEST(TimeAxisModel, ZoomStepsThroughTheLevelsAroundTheIndicatorAndStopsAtTheLimits) {
  const qint64 day = localMs(2024, 5, 10);
  TimeAxisModel m = dayModel(day, 800);
  const qint64 centre = m.centre();
  const std::vector<qint64> inward = {12 * kHourMs, 6 * kHourMs, 3 * kHourMs, kHourMs,
                                      30 * kMinuteMs, 10 * kMinuteMs, 5 * kMinuteMs, kMinuteMs};
  for (qint64 expected : inward) {
    ASSERT_TRUE(m.zoomIn());
    EXPECT_EQ(m.span(), expected);
    EXPECT_EQ(m.centre(), centre);
  }
  EXPECT_FALSE(m.zoomIn());
  EXPECT_EQ(m.span(), kMinuteMs);
  // Climbing from the narrowest level to the widest takes one step fewer than there are levels.
  // With 48 and 24 hours above the eight spans listed, that is nine steps.
  for (size_t i = 0; i < TimeAxisModel::scaleSpans().size() - 1; ++i) ASSERT_TRUE(m.zoomOut());
  EXPECT_EQ(m.span(), 48 * kHourMs);
  EXPECT_FALSE(m.zoomOut());
  EXPECT_EQ(m.span(), 48 * kHourMs);
  EXPECT_EQ(m.centre(), centre);
}

TEST(TimeAxisModel, ZoomFromASpanBetweenLevelsGoesToTheNeighbouringLevel) {
  TimeAxisModel m;
  m.setWidth(800);
  // 26 hours is not itself a level, so each direction must pick the nearest level on its own side:
  // 24 inward, 48 outward.
  ASSERT_TRUE(m.init(0, 26 * kHourMs, true));
  TimeAxisModel wider = m;
  ASSERT_TRUE(m.zoomIn());
  EXPECT_EQ(m.span(), 24 * kHourMs);
  ASSERT_TRUE(wider.zoomOut());
  EXPECT_EQ(wider.span(), 48 * kHourMs);
}

TEST(TimeAxisModel, ScaleLevelIsClamped) {
  TimeAxisModel m;
  // Level 0 is the widest and higher numbers zoom in. -3 therefore ends at 48 hours, 5 counts
  // through 48, 24, 12, 6 and 3 to 1 hour, and 99 ends at the last level.
  m.setScaleLevel(-3);
  EXPECT_EQ(m.span(), 48 * kHourMs);
  m.setScaleLevel(5);
  EXPECT_EQ(m.span(), kHourMs);
  m.setScaleLevel(99);
  EXPECT_EQ(m.span(), kMinuteMs);
}

TEST(TimeAxisModel, TickStepsAdaptToZoomAndWidth) {
  struct Case {
    qint64 span;
    int width;
    qint64 major;
    qint64 minor;
  };
  // A day over 480 px and two days over 960 px both come to 20 px per hour, so they share the same
  // steps. One minute over 300 px gives 5 px per second, so major ticks stand 150 px apart and
  // minor ones 25 px.
  const Case cases[] = {
      {kDayMs, 960, 2 * kHourMs, 30 * kMinuteMs},     // 80 px per 2 h, 20 px per half hour
      {kDayMs, 480, 6 * kHourMs, kHourMs},            // 40 px per 2 h would crowd the labels
      {48 * kHourMs, 960, 6 * kHourMs, kHourMs},
      {kHourMs, 960, 5 * kMinuteMs, kMinuteMs},
      {kMinuteMs, 960, 5 * kSecondMs, kSecondMs},
      {kMinuteMs, 300, 30 * kSecondMs, 5 * kSecondMs},
      {48 * kHourMs, 200, kDayMs, 6 * kHourMs},  // one label a day
      {48 * kHourMs, 30, kDayMs, kDayMs},       // too narrow even for that: no minor ticks
  };
  for (const Case& c : cases) {
    TimeAxisModel m;
    m.setWidth(c.width);
    // Each span in the table lies between one minute and 48 hours; fitting would clamp anything
    // outside that and test a different zoom.
    ASSERT_TRUE(m.init(0, c.span, true));
    const TimeAxisModel::TickStep step = m.tickStep();
    EXPECT_EQ(step.major, c.major) << c.span << " ms over " << c.width << " px";
    EXPECT_EQ(step.minor, c.minor) << c.span << " ms over " << c.width << " px";
  }
}

TEST(TimeAxisModel, TicksFallOnRoundLocalTimesAcrossTheView) {
  const qint64 day = localMs(2024, 5, 10);
  TimeAxisModel m = dayModel(day, 960);
  const std::vector<TimeAxisModel::Tick> ticks = m.ticks();
  ASSERT_EQ(ticks.size(), 49u);  // every half hour from 00:00 to 24:00 inclusive
  int majors = 0;
  for (size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_EQ(ticks[i].time, day + qint64(i) * 30 * kMinuteMs);
    // The major step of two hours is four half-hour steps, so indices 0, 4, up to 48 are major: 48
    // / 4 + 1 = 13.
    EXPECT_EQ(ticks[i].major, i % 4 == 0);
    majors += ticks[i].major;
  }
  EXPECT_EQ(majors, 13);
  // Labels are made from the tick's local time, not its epoch time. A tick at local midnight shows
  // the date instead of 00:00, so tick 0 and tick 48 name two different days.
  EXPECT_EQ(TimeAxisModel::tickLabel(ticks[4].localTime, kHourMs * 2), "02:00");
  EXPECT_EQ(TimeAxisModel::tickLabel(ticks[0].localTime, kHourMs * 2), "05-10");
  EXPECT_EQ(TimeAxisModel::tickLabel(ticks[48].localTime, kHourMs * 2), "05-11");
}

TEST(TimeAxisModel, LabelsShowSecondsOnlyBelowAMinuteStep) {
  // The value already counts local milliseconds, so the expected texts do not depend on the
  // machine's zone.
  const qint64 local = 13 * kHourMs + 7 * kMinuteMs + 5 * kSecondMs;  // 1970-01-01 13:07:05 local
  EXPECT_EQ(TimeAxisModel::tickLabel(local, 5 * kSecondMs), "13:07:05");
  EXPECT_EQ(TimeAxisModel::tickLabel(local, kMinuteMs), "13:07");
  EXPECT_EQ(TimeAxisModel::tickLabel(-kDayMs, kHourMs), "12-31");  // before 1970: still a day start
}

TEST(TimeAxisModel, TicksFollowTheLocalClockOverADaylightSavingChange) {
  // Has to come before the first localMs call, which reads the zone in force at that moment.
  ScopedTimeZone berlin("Europe/Berlin");
  const qint64 day = localMs(2024, 3, 31);  // clocks go from 02:00 to 03:00
  TimeAxisModel m;
  m.setWidth(2400);                         // 100 px per hour: hourly labels
  // One hour is skipped that night, so 23 hours of elapsed time reach from local midnight to the
  // next.
  ASSERT_TRUE(m.init(day, day + 23 * kHourMs, true));
  ASSERT_EQ(m.span(), 23 * kHourMs);
  QStringList labels;
  qint64 last = 0;
  for (const auto& tick : m.ticks()) {
    if (!tick.major) continue;
    if (last != 0) {
      // Elapsed time between major ticks stays one hour even where the labels jump from 01:00 to
      // 03:00.
      EXPECT_EQ(tick.time - last, kHourMs);
    }
    last = tick.time;
    labels << TimeAxisModel::tickLabel(tick.localTime, m.tickStep().major);
  }
  EXPECT_EQ(labels.mid(0, 4), QStringList({"03-31", "01:00", "03:00", "04:00"}));
  EXPECT_EQ(labels.size(), 24);  // 00:00 .. 24:00 local, without 02:00
}

TEST(TimeAxisModel, UnloadedDaysAreAnnouncedOnceEach) {
  const qint64 day = localMs(2024, 5, 10);
  const qint64 previous = localMs(2024, 5, 9);
  const qint64 next = localMs(2024, 5, 11);
  TimeAxisModel m = dayModel(day, 800);
  EXPECT_TRUE(m.takeUnloadedVisibleDays().empty());
  m.setCentre(day + 2 * kHourMs);  // shows 14:00 the day before to 14:00
  auto days = m.takeUnloadedVisibleDays();
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0], std::make_pair(previous, day));
  EXPECT_TRUE(m.takeUnloadedVisibleDays().empty());
  // The view now runs from 02:00 on 9 May to 02:00 on 11 May. The 9th was handed out by the
  // earlier call, so only the 11th is new.
  ASSERT_TRUE(m.zoomOut());  // 48 h: the next day shows too
  days = m.takeUnloadedVisibleDays();
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0], std::make_pair(next, localMs(2024, 5, 12)));
}

TEST(TimeAxisModel, AQueryWindowCoversItsDayButNotTheEveningBefore) {
  const qint64 day = localMs(2024, 5, 10);
  TimeAxisModel m;
  m.setWidth(800);
  ASSERT_TRUE(m.init(localMs(2024, 5, 9, 22), localMs(2024, 5, 10, 23, 59, 59), true));
  const auto days = m.takeUnloadedVisibleDays();
  // A day reached by only part of the range still counts as unloaded: 9 May is covered from 22:00
  // and is returned as a whole day. 10 May counts as loaded although the range stops one second
  // before its end.
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].first, localMs(2024, 5, 9));
  EXPECT_EQ(days[0].second, day);
  // A new range forgets what was announced.
  ASSERT_TRUE(m.init(localMs(2024, 5, 9, 22), localMs(2024, 5, 10, 23, 59, 59), true));
  EXPECT_EQ(m.takeUnloadedVisibleDays().size(), 1u);
  // Moving the query start to the day before's midnight makes that day loaded.
  m.setRangeStart(localMs(2024, 5, 9));
  EXPECT_TRUE(m.takeUnloadedVisibleDays().empty());
}

TEST(IntervalTrack, KeepsIntervalsSortedAndMerged) {
  struct Case {
    const char* what;
    std::vector<Interval> inserted;
    std::vector<Interval> kept;
  };
  // Each list is compared after all its inserts, so a late interval must be able to absorb ones
  // already stored, as 0 to 100 does with 20 to 30 and 40 to 50.
  const Case cases[] = {
      {"in order, apart", {{0, 10}, {20, 30}, {40, 50}}, {{0, 10}, {20, 30}, {40, 50}}},
      {"touching", {{0, 10}, {10, 20}}, {{0, 20}}},
      {"overlapping", {{0, 10}, {5, 8}, {7, 15}}, {{0, 15}}},
      {"out of order", {{40, 50}, {0, 10}, {20, 30}}, {{0, 10}, {20, 30}, {40, 50}}},
      {"one spans the rest", {{20, 30}, {40, 50}, {0, 100}}, {{0, 100}}},
      {"empty and reversed are dropped", {{5, 5}, {9, 3}, {1, 2}}, {{1, 2}}},
  };
  for (const Case& c : cases) {
    IntervalTrack track;
    for (const Interval& i : c.inserted) track.insert(i);
    EXPECT_EQ(track.intervals(), c.kept) << c.what;
  }
}

TEST(IntervalTrack, FindsTheVisibleIntervalsByTheirEnds) {
  IntervalTrack track;
  for (qint64 s = 0; s < 2000; ++s) track.insert(Interval(s * 100, s * 100 + 50));  // [0,50) [100,150) ...
  struct Case {
    qint64 from;
    qint64 to;
    size_t first;
    size_t last;
  };
  // The result is an index pair, first included and last excluded, over intervals that end after
  // from and start before to. Asking for 50 to 100 only touches the end of interval 0 and the
  // start of interval 1, so it gives the empty pair 1, 1; widening it to 49 to 101 takes in both
  // and gives 0, 2.
  const Case cases[] = {
      {0, 1, 0, 1},         {50, 100, 1, 1},         {49, 101, 0, 2},     {120, 130, 1, 2},
      {-500, -1, 0, 0},     {199'950, 300'000, 2000, 2000}, {199'949, 199'950, 1999, 2000},
      {0, 200'000, 0, 2000},
  };
  for (const Case& c : cases) {
    const auto range = track.visible(c.from, c.to);
    EXPECT_EQ(range.first, c.first) << c.from << ".." << c.to;
    EXPECT_EQ(range.second, c.last) << c.from << ".." << c.to;
  }
}
