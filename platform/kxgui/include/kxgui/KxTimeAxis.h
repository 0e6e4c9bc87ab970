#pragma once
// The widget kit's record time axis: one row of a playback time bar. It shows a stretch of time
// around its play indicator, which stays in the middle of the row while the time scale moves under
// it; record intervals are painted in the colours of their level, with ticks and labels that adapt
// to the zoom. The user drags the scale to seek, turns the wheel to zoom, and in an operating mode
// drags out an interval to cut or mask. All times are milliseconds since 1970-01-01 00:00:00 UTC;
// ticks, labels and day limits are in local time. Nubano's record time bar holds one per window.
#include <QColor>
#include <QList>
#include <QMetaType>
#include <QVector>
#include <QWidget>
#include <memory>

namespace KXGUI {

// A stretch of time, start then end, in ms.
struct Interval {
  qint64 start = 0;
  qint64 end = 0;
  Interval() = default;
  Interval(qint64 startMs, qint64 endMs) : start(startMs), end(endMs) {}
  bool operator==(const Interval& other) const { return start == other.start && end == other.end; }
};

// One stretch of a summary strip (an overview band along the top edge of the axis), in ms.
struct SummaryInterval {
  qint64 start = 0;
  qint64 end = 0;
  SummaryInterval() = default;
  SummaryInterval(qint64 startMs, qint64 endMs) : start(startMs), end(endMs) {}
};

// What a left-button drag does: move the scale (normal), or select an interval to cut or mask.
enum ModeType_e { MODE_NORMAL = 0, MODE_CUT = 1, MODE_MASK = 2 };

class KxTimeAxis : public QWidget {
  Q_OBJECT
 public:
  explicit KxTimeAxis(QWidget* parent = nullptr);
  ~KxTimeAxis() override;

  // The range [start, end) whose records the caller has loaded. With fitRange the whole range fills
  // the row and the play indicator moves to its middle; without, zoom and indicator stay.
  void Init(qint64 start, qint64 end, bool fitRange);
  // The query start moves the loaded range's start (records are known from there on).
  void SetQueryStartTime(qint64 start);

  // Colours of a level: the first at the top of a band, the second at its bottom (one colour for
  // both when only one is given). Intervals of type n are painted in level n's colours; a level
  // without valid colours uses the kit's own.
  void InsertLevelColor(int level, QVector<QColor> colors);
  void ClearColor(int level);

  // Record intervals, full height. ClearTimeList(-1) removes every type, n >= 0 only type n.
  void InsertTimeInterval(int type, const Interval& interval);
  void ClearTimeList(int type);
  // Intervals found by video analysis: a band along the bottom edge.
  void InsertIntelligentInterval(int type, const Interval& interval);
  void ClearIntelligentInterval();
  // The summary strip of one type, replaced as a whole, painted in the given level's colours.
  void InsertSummaryIntervalList(int type, int level, const QList<SummaryInterval>& intervals);
  void ClearSummaryList();

  qint64 GetPlayIndicatorTime() const;
  // Moves the indicator (and the scale with it); ignored while the user drags the scale.
  void UpdatePlayIndicator(qint64 time);
  // Zoom level: 0 shows 48 hours, each level closer up to the last, one minute (see TimeAxisModel).
  void SetTimeAxisScale(int level);

  void EnterOperMode(ModeType_e mode);
  void ExitOperMode();
  // Repaints at once; the caller changed a dynamic property ("isSelected") that the look reads.
  void forceUpdate();

 signals:
  void sgnTimeDbClicked(qint64 time);
  // The user dragged the scale: the indicator now stands at this time.
  void sgnPlayIndicatorValueChanged(qint64 time);
  // A drag or zoom showed part of a local day outside the loaded range: that day, [00:00, next 00:00).
  void sgnProgressBarBeyondOneDay(qint64 dayStart, qint64 dayEnd);
  void sgnMouseMove(qint64 time);
  void sgnMouseLeave();
  void sgnMaskInterval(qint64 start, qint64 end);
  // Left button pressed or released: the time under the pointer and the indicator's time.
  void sgnMousePress(qint64 pressTime, qint64 midTime);
  void sgnMouseRelease(qint64 releaseTime, qint64 midTime);
  void sgnCutInterval(const Interval& interval);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void announceUnloadedDays();

  struct Private;
  std::unique_ptr<Private> d;
};

}  // namespace KXGUI

Q_DECLARE_METATYPE(KXGUI::Interval)
