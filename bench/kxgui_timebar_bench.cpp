// The record time bar's widgets at full load, in a real window (run under Xvfb): sixteen time-axis
// rows with a day of 2,000 record segments each. A repaint, a zoom step and a drag step (each the
// input event and the synchronous repaint of all sixteen rows), a row's record refresh (clear and
// 2,000 inserts, as each query answer does), and the calendar's month step with the marks
// reset for the new month. Baselines in the same run: the same repaints with no records, and the
// calendar repainted without a step. Budget: one frame at 60 Hz, 16 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>
#include <memory>
#include <vector>

#include "KxMonthView.h"
#include "kxgui/KxDateTimeCalendar.h"
#include "kxgui/KxTimeAxis.h"

using KXGUI::Interval;
using KXGUI::KxTimeAxis;

namespace {

constexpr int kRows = 16;
constexpr int kSegmentsPerRow = 2000;
constexpr int kBarWidth = 1600;          // the bar's width; its axes are 155 px narrower
constexpr int kAxisWidth = kBarWidth - 155;
constexpr int kRowPitch = 30;
constexpr int kAxisHeight = 29;
constexpr qint64 kDayMs = 86'400'000;

qint64 benchDay() { return QDateTime(QDate(2024, 5, 10), QTime(0, 0)).toMSecsSinceEpoch(); }

// 2,000 segments spread over the day: 20 to 60 s of record, then a gap, so each is its own interval.
std::vector<Interval> daySegments(unsigned seed) {
  std::vector<Interval> out;
  const qint64 slot = kDayMs / kSegmentsPerRow;  // 43.2 s
  unsigned state = seed;
  for (int i = 0; i < kSegmentsPerRow; ++i) {
    state = state * 1103515245u + 12345u;
    const qint64 start = benchDay() + i * slot;
    out.emplace_back(start, start + 20'000 + qint64((state >> 16) % 20'000u));
  }
  return out;
}

// Counts the paint events of the widgets it watches, so that each figure shows the repaints it
// paid for (a window that is not shown would measure nothing).
struct PaintCounter : QObject {
  long long paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    paints += e->type() == QEvent::Paint;
    return false;
  }
};
PaintCounter& paintCounter() {
  static PaintCounter* counter = new PaintCounter;
  return *counter;
}
// Reports paints per iteration; call after the timed loop.
void reportPaints(benchmark::State& state, long long before) {
  state.counters["paints"] = benchmark::Counter(double(paintCounter().paints - before) / double(state.iterations()));
}

void waitExposed(QWidget& w) {
  QElapsedTimer clock;
  clock.start();
  while (!(w.windowHandle() && w.windowHandle()->isExposed()) && clock.elapsed() < 5000) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  QApplication::processEvents();
}

// Sixteen rows as the time bar stacks them, all shown at once (the real bar shows four: this is
// the upper bound).
struct Bar {
  QWidget window;
  std::vector<KxTimeAxis*> axes;

  explicit Bar(bool withRecords) {
    window.resize(kBarWidth, kRows * kRowPitch);
    for (int i = 0; i < kRows; ++i) {
      auto* axis = new KxTimeAxis(&window);
      axis->setGeometry(140, i * kRowPitch, kAxisWidth, kAxisHeight);
      axis->Init(benchDay(), benchDay() + kDayMs, true);
      axis->InsertLevelColor(0, {QColor(108, 200, 243, 102), QColor(24, 172, 238, 102)});
      if (withRecords) {
        for (const Interval& s : daySegments(unsigned(i) + 1)) axis->InsertTimeInterval(0, s);
      }
      axis->UpdatePlayIndicator(benchDay() + kDayMs / 2);
      axis->installEventFilter(&paintCounter());
      axes.push_back(axis);
    }
    window.show();
    waitExposed(window);
  }
};

// Made on first use and never destroyed: they must not outlive the application object.
Bar& loadedBar() {
  static Bar* bar = new Bar(true);
  return *bar;
}
Bar& emptyBar() {
  static Bar* bar = new Bar(false);
  return *bar;
}

// The next frame of the whole bar: every row marked for repaint, then the repaint itself (one
// flush to the X server, as the event loop does it).
void repaintRows(Bar& bar) {
  for (KxTimeAxis* axis : bar.axes) axis->update();
  QApplication::processEvents();
}

void sendWheel(QWidget* w, int angle) {
  const QPoint at(w->width() / 3, w->height() / 2);
  QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                false);
  QApplication::sendEvent(w, &e);
}

void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void BM_Repaint_OneAxis_Empty(benchmark::State& state) {
  KxTimeAxis* axis = emptyBar().axes[0];
  const long long paintsBefore = paintCounter().paints;
  for (auto _ : state) axis->repaint();
  reportPaints(state, paintsBefore);
}
BENCHMARK(BM_Repaint_OneAxis_Empty)->Unit(benchmark::kMicrosecond);

void BM_Repaint_OneAxis_2000(benchmark::State& state) {
  KxTimeAxis* axis = loadedBar().axes[0];
  const long long paintsBefore = paintCounter().paints;
  for (auto _ : state) axis->repaint();
  reportPaints(state, paintsBefore);
}
BENCHMARK(BM_Repaint_OneAxis_2000)->Unit(benchmark::kMicrosecond);

void BM_Repaint_16Rows_Empty(benchmark::State& state) {
  Bar& bar = emptyBar();
  const long long paintsBefore = paintCounter().paints;
  for (auto _ : state) repaintRows(bar);
  reportPaints(state, paintsBefore);
}
BENCHMARK(BM_Repaint_16Rows_Empty)->Unit(benchmark::kMicrosecond);

void BM_Repaint_16Rows_2000(benchmark::State& state) {
  Bar& bar = loadedBar();
  const long long paintsBefore = paintCounter().paints;
  for (auto _ : state) repaintRows(bar);
  reportPaints(state, paintsBefore);
}
BENCHMARK(BM_Repaint_16Rows_2000)->Unit(benchmark::kMicrosecond);

// A wheel step on one row between a day and two days across (all 2,000 segments in view both
// ways), then all sixteen rows repainted (only the zoomed one needs it: an upper bound).
void BM_ZoomStep_16Rows_2000(benchmark::State& state) {
  Bar& bar = loadedBar();
  int angle = -120;
  const long long paintsBefore = paintCounter().paints;
  for (auto _ : state) {
    sendWheel(bar.axes[0], angle);
    repaintRows(bar);
    angle = -angle;
  }
  if (angle > 0) sendWheel(bar.axes[0], angle);  // back to a day
  reportPaints(state, paintsBefore);
}
BENCHMARK(BM_ZoomStep_16Rows_2000)->Unit(benchmark::kMicrosecond);

// One pointer move of a drag of the scale, then all sixteen rows repainted (an upper bound).
void BM_DragStep_16Rows_2000(benchmark::State& state) {
  Bar& bar = loadedBar();
  KxTimeAxis* axis = bar.axes[0];
  const int x0 = axis->width() / 2;
  sendMouse(axis, QEvent::MouseButtonPress, QPoint(x0, 10), Qt::LeftButton, Qt::LeftButton);
  int step = 0;
  const long long paintsBefore = paintCounter().paints;
  for (auto _ : state) {
    step = (step + 1) % 40;
    sendMouse(axis, QEvent::MouseMove, QPoint(x0 + 5 + (step < 20 ? step : 40 - step) * 5, 10), Qt::NoButton, Qt::LeftButton);
    repaintRows(bar);
  }
  sendMouse(axis, QEvent::MouseButtonRelease, QPoint(x0, 10), Qt::LeftButton, Qt::NoButton);
  axis->UpdatePlayIndicator(benchDay() + kDayMs / 2);
  reportPaints(state, paintsBefore);
}
BENCHMARK(BM_DragStep_16Rows_2000)->Unit(benchmark::kMicrosecond);

// What each record-query answer does to its row: every record cleared and inserted again.
void BM_RefreshRecords_OneAxis_2000(benchmark::State& state) {
  KxTimeAxis* axis = loadedBar().axes[1];
  const std::vector<Interval> segments = daySegments(2);
  const long long paintsBefore = paintCounter().paints;
  for (auto _ : state) {
    axis->ClearTimeList(-1);
    for (const Interval& s : segments) axis->InsertTimeInterval(0, s);
    axis->repaint();
  }
  reportPaints(state, paintsBefore);
}
BENCHMARK(BM_RefreshRecords_OneAxis_2000)->Unit(benchmark::kMicrosecond);

struct OpenCalendar {
  KXGUI::KxDateTimeCalendar calendar;
  KXGUI::KxMonthView* view = nullptr;
  OpenCalendar() {
    calendar.resize(110, 40);
    calendar.OnlyShowStartCalendar();
    calendar.show();
    waitExposed(calendar);
    calendar.click();
    view = calendar.findChild<KXGUI::KxMonthView*>("KxCalendarStartView");
    view->installEventFilter(&paintCounter());
    waitExposed(*view->window());
    for (int d = 1; d <= 31; d += 2) calendar.SetStartRecordDate(2024, 5, d, true);
  }
};
// Opened again when another window took it away (a popup closes when another window shows).
OpenCalendar& openCalendar() {
  static OpenCalendar* c = new OpenCalendar;
  if (!c->calendar.isKxCalendarExVisible()) {
    c->calendar.click();
    waitExposed(*c->view->window());
  }
  return *c;
}

void BM_Calendar_Repaint(benchmark::State& state) {
  OpenCalendar& c = openCalendar();
  const long long paintsBefore = paintCounter().paints;
  for (auto _ : state) {
    c.view->update();
    QApplication::processEvents();
  }
  reportPaints(state, paintsBefore);
}
BENCHMARK(BM_Calendar_Repaint)->Unit(benchmark::kMicrosecond);

// A click on the next-month arrow, the record playback's reply to the month report (every day of
// the new month unmarked, then marked from its bitmap), and the repaint.
void BM_Calendar_MonthStep(benchmark::State& state) {
  OpenCalendar& c = openCalendar();
  int year = 0, month = 0;
  const QMetaObject::Connection reply =
      QObject::connect(&c.calendar, &KXGUI::KxDateTimeCalendar::SgnEndYearMonthChanged, [&](int y, int m) {
    year = y;
    month = m;
  });
  int direction = 1;
  const long long paintsBefore = paintCounter().paints;
  for (auto _ : state) {
    const QRect arrow = direction > 0 ? c.view->nextMonthRect() : c.view->previousMonthRect();
    sendMouse(c.view, QEvent::MouseButtonPress, arrow.center(), Qt::LeftButton, Qt::LeftButton);
    sendMouse(c.view, QEvent::MouseButtonRelease, arrow.center(), Qt::LeftButton, Qt::NoButton);
    const int days = QDate(year, month, 1).daysInMonth();
    for (int d = 1; d <= days; ++d) c.calendar.SetStartRecordDate(year, month, d, false);
    for (int d = 1; d <= days; d += 3) c.calendar.SetStartRecordDate(year, month, d, true);
    QApplication::processEvents();  // the view repaints itself after the step
    direction = -direction;
  }
  QObject::disconnect(reply);
  reportPaints(state, paintsBefore);
}
BENCHMARK(BM_Calendar_MonthStep)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
