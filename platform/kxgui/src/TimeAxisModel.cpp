/*
 * Maps UTC milliseconds to pixels and back through a centre time, a visible span and a row width,
 * and derives ticks and unloaded days from that view. Zooming changes only the span, so the centre
 * keeps its place on the row. tickStep() chooses the spacing for the current scale, ticks() places
 * the marks on the local clock, and tickLabel() formats the local time they carry. A positive
 * width must be set before ticks() returns anything. Setting the loaded range also forgets which
 * days were already announced.
 */
#include "TimeAxisModel.h"

#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace KXGUI {
namespace {

// Labels closer than this would run into each other ("HH:mm:ss" at the axis's font is ~50 px).
constexpr double kMinLabelGapPx = 70.0;
constexpr double kMinMinorGapPx = 5.0;
constexpr qint64 kJulianDayOf1970 = 2440588;

// Major steps with their minor subdivision, finest first; each major is a multiple of its minor
// and every step divides a day, so ticks fall on round local times.
constexpr TimeAxisModel::TickStep kTickSteps[] = {
    {5 * kSecondMs, kSecondMs},        {10 * kSecondMs, 2 * kSecondMs}, {30 * kSecondMs, 5 * kSecondMs},
    {kMinuteMs, 10 * kSecondMs},       {2 * kMinuteMs, 30 * kSecondMs}, {5 * kMinuteMs, kMinuteMs},
    {10 * kMinuteMs, 2 * kMinuteMs},   {15 * kMinuteMs, 5 * kMinuteMs}, {30 * kMinuteMs, 5 * kMinuteMs},
    {kHourMs, 10 * kMinuteMs},         {2 * kHourMs, 30 * kMinuteMs},   {3 * kHourMs, 30 * kMinuteMs},
    {6 * kHourMs, kHourMs},            {12 * kHourMs, 2 * kHourMs},     {kDayMs, 6 * kHourMs},
};

// Rounds towards minus infinity, where plain division rounds towards zero, so times before 1970
// land in the right step or day. For -1 and 1000 the quotient is 0, the remainder is nonzero and
// the signs differ, giving -1; floorMod then gives 999.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
qint64 floorMod(qint64 a, qint64 b) { return a - floorDiv(a, b) * b; }

}  // namespace

qint64 localOffsetMs(qint64 time) {
  return qint64(QDateTime::fromMSecsSinceEpoch(time).offsetFromUtc()) * kSecondMs;
}

qint64 localDayStart(qint64 time) {
  return QDateTime(QDateTime::fromMSecsSinceEpoch(time).date(), QTime(0, 0)).toMSecsSinceEpoch();
}

// Goes through the calendar date instead of adding 24 hours, since a local day lasts 23 or 25
// hours when the clocks change by an hour.
qint64 localNextDayStart(qint64 dayStart) {
  return QDateTime(QDateTime::fromMSecsSinceEpoch(dayStart).date().addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
}

const std::vector<qint64>& TimeAxisModel::scaleSpans() {
  static const std::vector<qint64> spans = {48 * kHourMs,    24 * kHourMs,   12 * kHourMs,  6 * kHourMs,
                                            3 * kHourMs,     kHourMs,        30 * kMinuteMs, 10 * kMinuteMs,
                                            5 * kMinuteMs,   kMinuteMs};
  return spans;
}

bool TimeAxisModel::init(qint64 start, qint64 end, bool fit) {
  if (end <= start) return false;
  m_rangeStart = start;
  m_rangeEnd = end;
  m_announcedDays.clear();
  if (fit) {
    // The span is limited to the zoom levels but the centre is the middle of the whole range:
    // three loaded days show the middle 48 hours. Without fit, the current view stays as it is.
    m_span = std::clamp(end - start, minSpan(), maxSpan());
    m_centre = start + (end - start) / 2;
  }
  return true;
}

void TimeAxisModel::setRangeStart(qint64 start) {
  m_rangeStart = start;
  if (m_rangeEnd < start) m_rangeEnd = start;
  m_announcedDays.clear();
}

// The lower bound of one pixel avoids a division by zero while the row has no width.
double TimeAxisModel::msPerPixel() const { return double(m_span) / std::max(m_width, 1); }

double TimeAxisModel::xOf(qint64 time) const { return m_width / 2.0 + double(time - m_centre) / msPerPixel(); }

qint64 TimeAxisModel::timeAt(double x) const {
  return m_centre + qint64(std::llround((x - m_width / 2.0) * msPerPixel()));
}

bool TimeAxisModel::zoomIn() {
  const auto& spans = scaleSpans();
  // The spans descend, so the first smaller one is the nearest. A fitted span need not be a level:
  // from 5 hours this goes to 3, and zoomOut(), searching from the narrow end, goes to 6.
  const auto closer = std::find_if(spans.begin(), spans.end(), [this](qint64 s) { return s < m_span; });
  if (closer == spans.end()) return false;
  m_span = *closer;
  return true;
}

bool TimeAxisModel::zoomOut() {
  const auto& spans = scaleSpans();
  const auto wider = std::find_if(spans.rbegin(), spans.rend(), [this](qint64 s) { return s > m_span; });
  if (wider == spans.rend()) return false;
  m_span = *wider;
  return true;
}

void TimeAxisModel::setScaleLevel(int level) {
  const auto& spans = scaleSpans();
  // Negative levels become 0 before the cast; as size_t they would turn huge and select the
  // narrowest span instead of the widest.
  m_span = spans[std::clamp<size_t>(size_t(std::max(level, 0)), 0, spans.size() - 1)];
}

TimeAxisModel::TickStep TimeAxisModel::tickStep() const {
  const double perPx = msPerPixel();
  TickStep step = std::end(kTickSteps)[-1];
  for (const TickStep& candidate : kTickSteps) {
    // With 24 hours on 864 px, one pixel is 100 s: hourly labels would be 36 px apart, two-hourly
    // ones are 72 px apart and win. Their 30-minute minor ticks are 18 px apart and stay. If no
    // step is wide enough, the day step remains.
    if (candidate.major / perPx >= kMinLabelGapPx) {
      step = candidate;
      break;
    }
  }
  if (step.minor / perPx < kMinMinorGapPx) step.minor = step.major;
  return step;
}

std::vector<TimeAxisModel::Tick> TimeAxisModel::ticks() const {
  std::vector<Tick> out;
  if (m_width <= 0) return out;
  const TickStep step = tickStep();
  const qint64 from = viewStart();
  const qint64 to = viewEnd();
  const qint64 offsetFrom = localOffsetMs(from);
  // Across a daylight-saving change each tick needs its own offset; elsewhere one is enough.
  const bool offsetChanges = localOffsetMs(to) != offsetFrom;
  const qint64 localFrom = from + offsetFrom;
  // Starts at the first multiple of the minor step at or after the view's local start. Counting in
  // local time puts ticks on round clock times even where the offset is not a whole hour.
  for (qint64 local = floorDiv(localFrom + step.minor - 1, step.minor) * step.minor;; local += step.minor) {
    qint64 time = local - offsetFrom;
    if (offsetChanges) {
      // The first estimate uses the offset at the view's start; it serves to look up the offset
      // that applies near the tick.
      time = local - localOffsetMs(time);
      // A local time skipped when the clocks go forward gets no tick.
      if (time + localOffsetMs(time) != local) continue;
    }
    if (time > to) break;
    // Can only happen when the offset changes within the view, as the loop otherwise starts at or
    // after the view's start.
    if (time < from) continue;
    out.push_back({time, local, floorMod(local, step.major) == 0});
  }
  return out;
}

QString TimeAxisModel::tickLabel(qint64 localTime, qint64 majorStep) {
  const qint64 inDay = floorMod(localTime, kDayMs);
  // Whole local days since 1970 are added to that day's Julian number, so no further time zone
  // conversion touches the date.
  if (inDay == 0) return QDate::fromJulianDay(kJulianDayOf1970 + floorDiv(localTime, kDayMs)).toString("MM-dd");
  return QTime::fromMSecsSinceStartOfDay(int(inDay)).toString(majorStep < kMinuteMs ? "HH:mm:ss" : "HH:mm");
}

bool TimeAxisModel::dayLoaded(qint64 dayStart, qint64 dayEnd) const {
  const bool inRange = m_rangeStart <= dayStart && m_rangeEnd >= dayEnd - kSecondMs;
  return inRange || m_announcedDays.count(dayStart) != 0;
}

std::vector<std::pair<qint64, qint64>> TimeAxisModel::takeUnloadedVisibleDays() {
  std::vector<std::pair<qint64, qint64>> days;
  const qint64 to = viewEnd();
  // Begins with the day containing the view's start, even if only its last part is visible. A day
  // starting exactly at the view's end is left out.
  for (qint64 day = localDayStart(viewStart()); day < to;) {
    const qint64 next = localNextDayStart(day);
    if (next <= day) break;  // dates beyond what QDateTime handles
    if (!dayLoaded(day, next)) {
      // Recorded by its start, so that scrolling over the same day does not report it again until
      // the range is set anew.
      m_announcedDays.insert(day);
      days.emplace_back(day, next);
    }
    day = next;
  }
  return days;
}

}  // namespace KXGUI
