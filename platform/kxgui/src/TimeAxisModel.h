#pragma once
// The arithmetic behind KxTimeAxis, kept apart from painting so that it can be checked on its own:
// which stretch of time the row shows around its centre (the play indicator), where a time lies on
// the row, the zoom levels, the ticks and their labels, and which local days the caller has not
// loaded yet. Times are ms since 1970-01-01 UTC; ticks and days follow local time.
#include <QString>
#include <QtGlobal>
#include <set>
#include <utility>
#include <vector>

namespace KXGUI {

constexpr qint64 kSecondMs = 1000;
constexpr qint64 kMinuteMs = 60 * kSecondMs;
constexpr qint64 kHourMs = 60 * kMinuteMs;
constexpr qint64 kDayMs = 24 * kHourMs;

class TimeAxisModel {
 public:
  // Visible spans of the zoom levels, widest (level 0) first; they are also the zoom limits.
  static const std::vector<qint64>& scaleSpans();
  static qint64 minSpan() { return scaleSpans().back(); }
  static qint64 maxSpan() { return scaleSpans().front(); }

  void setWidth(int px) { m_width = px; }
  int width() const { return m_width; }

  // The loaded range; see KxTimeAxis::Init. Returns false (and changes nothing) when end <= start.
  bool init(qint64 start, qint64 end, bool fit);
  void setRangeStart(qint64 start);
  qint64 rangeStart() const { return m_rangeStart; }
  qint64 rangeEnd() const { return m_rangeEnd; }

  qint64 centre() const { return m_centre; }
  void setCentre(qint64 time) { m_centre = time; }
  qint64 span() const { return m_span; }
  qint64 viewStart() const { return m_centre - m_span / 2; }
  qint64 viewEnd() const { return viewStart() + m_span; }
  double msPerPixel() const;
  double xOf(qint64 time) const;
  qint64 timeAt(double x) const;

  // One level closer or wider; false at the limit (nothing changes then).
  bool zoomIn();
  bool zoomOut();
  // Clamped to the levels.
  void setScaleLevel(int level);

  struct TickStep {
    qint64 major;
    qint64 minor;  // equal to major when minor ticks would be too dense to show
  };
  TickStep tickStep() const;
  struct Tick {
    qint64 time;       // UTC ms
    qint64 localTime;  // the same instant on the local clock, as ms since 1970 local midnight
    bool major;
  };
  // Ticks within the visible stretch, left to right.
  std::vector<Tick> ticks() const;
  // "MM-dd" at local midnight, "HH:mm:ss" for steps below a minute, else "HH:mm".
  static QString tickLabel(qint64 localTime, qint64 majorStep);

  // The local days [00:00, next 00:00) that meet the visible stretch and that neither the loaded
  // range covers (its 00:00:00 to 23:59:59) nor an earlier call returned; these count as loaded now.
  std::vector<std::pair<qint64, qint64>> takeUnloadedVisibleDays();

 private:
  bool dayLoaded(qint64 dayStart, qint64 dayEnd) const;

  int m_width = 0;
  qint64 m_rangeStart = 0;
  qint64 m_rangeEnd = 0;
  qint64 m_centre = 0;
  qint64 m_span = kDayMs;
  std::set<qint64> m_announcedDays;
};

// Local clock helpers shared by the axis and its tests.
qint64 localOffsetMs(qint64 time);
qint64 localDayStart(qint64 time);
qint64 localNextDayStart(qint64 dayStart);

}  // namespace KXGUI
