// Nubano's record time bar at full load, in a real window (run under Xvfb): sixteen channel rows
// with a day of 2,000 record segments each, as the record playback panel fills them. A repaint of
// the bar (the calendar and the four rows it shows), a zoom step and a drag step on the selected
// row, a scroll step to the next rows, and a row's record refresh (clear and 2,000 inserts, as
// each query answer does). The calendar's month change, both ways it happens: the month calendar
// stepped to the next month with the panel's reply (the new month's marks cleared, then set from
// its bitmap), and the day strip stepped from a month's last day into the next month (a rebuild
// of its cells). Baselines in the same run: the same repaints and steps with no records, and the
// calendar repainted without a step. Budget: one frame at 60 Hz, 16 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QWheelEvent>
#include <QWindow>
#include <memory>
#include <vector>

#include "CommonUI/VideoPlay/CalendarWidget.h"
#include "CommonUI/VideoPlay/QRecordVideoPlay.h"
#include "CommonUI/VideoPlay/QVideoPlay.h"
#include "CommonUI/VideoWnd/QVideoFrame.h"
#include "CommonUI/VideoWnd/QVideoWnd.h"
#include "CommonUI/VideoPlay/QRecordCalenderBar.h"
#include "CommonUI/VideoPlay/QTimeProgressBar.h"
#include "KxMonthView.h"
#include "kxgui/KxDateTimeCalendar.h"
#include "kxgui/KxGui.h"
#include "kxgui/KxVerScrollBar.h"
#include "qt_bench_support.h"

namespace {

using qtbench::paintCounter;
using qtbench::reportPaints;
using qtbench::sendClick;
using qtbench::sendMouse;
using qtbench::sendWheel;
using qtbench::waitExposed;

constexpr int kRows = 16;
constexpr int kSegmentsPerRow = 2000;
constexpr int kBarWidth = 1600;
constexpr int kBarHeight = 160;
constexpr int kSplitSixteen = 6;  // the split chooser's layout index of 16 windows

const QDate kDay(2024, 5, 10);

int daySeconds() { return int(QDateTime(kDay, QTime(0, 0)).toSecsSinceEpoch()); }

// 2,000 segments spread over the day in whole seconds, each its own interval.
std::vector<std::pair<int, int>> daySegments(unsigned seed) {
  std::vector<std::pair<int, int>> out;
  const qint64 dayMs = qint64(daySeconds()) * 1000;
  for (const auto& s : qtbench::daySegmentsMs(dayMs, kSegmentsPerRow, seed))
    out.emplace_back(int(s.first / 1000), int(s.second / 1000));
  return out;
}

// The record playback panel's time bar: sixteen rows for the sixteen-window split, each showing
// the bench day with its records (or none), the play indicator at noon.
struct Bar {
  QTimeProgressBar bar;

  explicit Bar(bool withRecords) {
    bar.resize(kBarWidth, kBarHeight);
    bar.initUI(kRows);
    bar.onSplitWnd(kSplitSixteen);
    const QDateTime start(kDay.addDays(-1), QTime(22, 0));
    const QDateTime end(kDay, QTime(23, 59, 59));
    for (int row = 0; row < kRows; ++row) {
      bar.setTimeRange(row, start, end);
      bar.setChannelName(row, QStringLiteral("Camera %1").arg(row + 1));
      if (withRecords) {
        for (const auto& s : daySegments(unsigned(row) + 1)) bar.insertRecord(row, 0, s.first, s.second);
      }
      bar.updatePlayIndicator(row, QDateTime(kDay, QTime(12, 0)));
      bar.axis(row)->installEventFilter(&paintCounter());
    }
    bar.show();
    waitExposed(bar);
  }
  KXGUI::KxTimeAxis* selectedAxis() const { return bar.axis(bar.selectedChannel()); }
};

// Made on first use and never destroyed: they must not outlive the application object.
Bar& loadedBar() {
  static Bar* b = new Bar(true);
  return *b;
}
Bar& emptyBar() {
  static Bar* b = new Bar(false);
  return *b;
}

// The bar's next frame: marked for repaint, then painted (one flush to the X server, as the event
// loop does it).
void repaintBar(Bar& b) {
  b.bar.update();
  for (int row = 0; row < kRows; ++row) b.bar.axis(row)->update();
  QApplication::processEvents();
}

void repaint(benchmark::State& state, Bar& b) {
  const long long before = paintCounter().paints;
  for (auto _ : state) repaintBar(b);
  reportPaints(state, before);
}
void BM_Repaint_Empty(benchmark::State& state) { repaint(state, emptyBar()); }
void BM_Repaint_16Rows_2000(benchmark::State& state) { repaint(state, loadedBar()); }
BENCHMARK(BM_Repaint_Empty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Repaint_16Rows_2000)->Unit(benchmark::kMicrosecond);

// A wheel step on the selected row between a day and two days across (all its records in view
// both ways), then the bar's next frame.
void zoomStep(benchmark::State& state, Bar& b) {
  int angle = -120;
  const long long before = paintCounter().paints;
  for (auto _ : state) {
    sendWheel(b.selectedAxis(), angle);
    QApplication::processEvents();
    angle = -angle;
  }
  if (angle > 0) sendWheel(b.selectedAxis(), angle);  // back to a day
  reportPaints(state, before);
}
void BM_ZoomStep_Empty(benchmark::State& state) { zoomStep(state, emptyBar()); }
void BM_ZoomStep_16Rows_2000(benchmark::State& state) { zoomStep(state, loadedBar()); }
BENCHMARK(BM_ZoomStep_Empty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZoomStep_16Rows_2000)->Unit(benchmark::kMicrosecond);

// One pointer move of a drag of the selected row's scale, then the bar's next frame.
void dragStep(benchmark::State& state, Bar& b) {
  KXGUI::KxTimeAxis* axis = b.selectedAxis();
  const int x0 = axis->width() / 2;
  sendMouse(axis, QEvent::MouseButtonPress, QPoint(x0, 10), Qt::LeftButton, Qt::LeftButton);
  int step = 0;
  const long long before = paintCounter().paints;
  for (auto _ : state) {
    step = (step + 1) % 40;
    const int dx = 5 + (step < 20 ? step : 40 - step) * 5;
    sendMouse(axis, QEvent::MouseMove, QPoint(x0 + dx, 10), Qt::NoButton, Qt::LeftButton);
    QApplication::processEvents();
  }
  reportPaints(state, before);
  // Released where it was pressed: no seek, the indicator back at noon.
  sendMouse(axis, QEvent::MouseMove, QPoint(x0, 10), Qt::NoButton, Qt::LeftButton);
  sendMouse(axis, QEvent::MouseButtonRelease, QPoint(x0, 10), Qt::LeftButton, Qt::NoButton);
  axis->UpdatePlayIndicator(QDateTime(kDay, QTime(12, 0)).toMSecsSinceEpoch());
}
void BM_DragStep_Empty(benchmark::State& state) { dragStep(state, emptyBar()); }
void BM_DragStep_16Rows_2000(benchmark::State& state) { dragStep(state, loadedBar()); }
BENCHMARK(BM_DragStep_Empty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragStep_16Rows_2000)->Unit(benchmark::kMicrosecond);

// The scroll bar moved by one row (four other rows shown after a few steps), then the next frame.
void scrollStep(benchmark::State& state, Bar& b) {
  KXGUI::KxVerScrollBar* scroll = b.bar.scrollBar();
  int direction = 1;
  const long long before = paintCounter().paints;
  for (auto _ : state) {
    if (scroll->value() == scroll->maximum()) direction = -1;
    if (scroll->value() == scroll->minimum()) direction = 1;
    scroll->setValue(scroll->value() + direction);
    QApplication::processEvents();
  }
  scroll->setValue(0);
  QApplication::processEvents();
  reportPaints(state, before);
}
void BM_ScrollStep_Empty(benchmark::State& state) { scrollStep(state, emptyBar()); }
void BM_ScrollStep_16Rows_2000(benchmark::State& state) { scrollStep(state, loadedBar()); }
BENCHMARK(BM_ScrollStep_Empty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollStep_16Rows_2000)->Unit(benchmark::kMicrosecond);

// What each record-query answer does to its row: every record cleared and inserted again in
// seconds through the bar, then the row repainted.
void BM_RefreshRecords_OneRow_2000(benchmark::State& state) {
  Bar& b = loadedBar();
  const int row = 1;
  const auto segments = daySegments(2);
  const long long before = paintCounter().paints;
  for (auto _ : state) {
    b.bar.clearRecords(row);
    for (const auto& s : segments) b.bar.insertRecord(row, 0, s.first, s.second);
    b.bar.axis(row)->repaint();
  }
  reportPaints(state, before);
}
BENCHMARK(BM_RefreshRecords_OneRow_2000)->Unit(benchmark::kMicrosecond);

// What a record-query answer costs the record playback panel: its window's records read from the
// play panel's cache (2,000 segments of the bench day as texts, as the media library gives them),
// put on the window's row in seconds, and the row repainted. Baseline: the same with the bar's
// seconds directly (BM_RefreshRecords_OneRow_2000).
void BM_PanelRecordAnswer_2000(benchmark::State& state) {
  static QRecordVideoPlay* panel = [] {
    auto* p = new QRecordVideoPlay(QVideoPlay::kModeLiveView);
    p->resize(kBarWidth, 600);
    p->show();
    waitExposed(*p);
    return p;
  }();
  RecordQueryResult_t day;
  day.wndIndex = 0;
  day.queryTime = daySeconds();
  day.result = kSegmentsPerRow;
  day.answerNo = 1;
  day.lastAnswer = false;
  for (const auto& s : daySegments(3)) {
    RecordInfo_t r;
    r.beginTime = QDateTime::fromSecsSinceEpoch(s.first).toString("yyyy-MM-dd HH:mm:ss");
    r.endTime = QDateTime::fromSecsSinceEpoch(s.second).toString("yyyy-MM-dd HH:mm:ss");
    day.records.push_back(r);
  }
  panel->videoPlay()->videoFrame()->model()->getWnd(0)->addDayRecords(kDay.toString("yyyy-MM-dd"), day);
  panel->timeBar()->setTimeRange(0, QDateTime(kDay.addDays(-1), QTime(22, 0)), QDateTime(kDay, QTime(23, 59, 59)));
  KXGUI::KxTimeAxis* axis = panel->timeBar()->axis(0);
  axis->installEventFilter(&paintCounter());
  const long long before = paintCounter().paints;
  for (auto _ : state) {
    panel->onEndQueryRecordNotify(day);
    axis->repaint();
  }
  reportPaints(state, before);
}
BENCHMARK(BM_PanelRecordAnswer_2000)->Unit(benchmark::kMicrosecond);

// The loaded bar's calendar with its month calendar open on the bench month, every other day
// marked.
struct OpenCalendar {
  CalendarWidget* calendar;
  KXGUI::KxMonthView* view;
  explicit OpenCalendar(Bar& b) : calendar(b.bar.calendar()) {
    b.bar.setCalendarDate(QDateTime(kDay, QTime(12, 0)));
    calendar->popupCalendar()->click();
    view = calendar->popupCalendar()->findChild<KXGUI::KxMonthView*>("KxCalendarStartView");
    view->installEventFilter(&paintCounter());
    waitExposed(*view->window());
    for (int d = 1; d <= 31; d += 2) calendar->setRecordDate(kDay.year(), kDay.month(), d, true);
  }
};
// Opened again when another window took it away (a popup closes when another window shows).
OpenCalendar& openCalendar() {
  static OpenCalendar* c = new OpenCalendar(loadedBar());
  if (!c->calendar->popupCalendar()->isKxCalendarExVisible()) {
    c->calendar->popupCalendar()->click();
    waitExposed(*c->view->window());
  }
  return *c;
}

void BM_Calendar_Repaint(benchmark::State& state) { qtbench::repaintLoop(state, openCalendar().view); }
BENCHMARK(BM_Calendar_Repaint)->Unit(benchmark::kMicrosecond);

// A click on the next-month arrow, the record playback panel's reply to the month report through
// the calendar (every day of the new month unmarked, then marked from its bitmap), and the repaint.
void BM_Calendar_MonthStep(benchmark::State& state) {
  OpenCalendar& c = openCalendar();
  qtbench::monthSteps(state, c.view, c.calendar, &CalendarWidget::sgnStartYearMonthChanged,
                      [&](int y, int m, int d, bool on) { c.calendar->setRecordDate(y, m, d, on); });
}
BENCHMARK(BM_Calendar_MonthStep)->Unit(benchmark::kMicrosecond);

void closeMonthCalendar(CalendarWidget* calendar) {
  auto* view = calendar->popupCalendar()->findChild<KXGUI::KxMonthView*>("KxCalendarStartView");
  if (view && view->window()->isVisible()) view->window()->hide();
}

// The day strip stepped forward from a day and back, alternately, then the bar's next frame.
void stripSteps(benchmark::State& state, const QDate& from) {
  CalendarWidget* calendar = loadedBar().bar.calendar();
  closeMonthCalendar(calendar);
  calendar->setDate(from);
  QPushButton* next = calendar->findChild<QPushButton*>("nextBtn");
  QPushButton* previous = calendar->findChild<QPushButton*>("previousBtn");
  QRecordCalenderBar* strip = calendar->dayStrip();
  strip->installEventFilter(&paintCounter());
  const long long before = paintCounter().paints;
  bool forward = true;
  for (auto _ : state) {
    if (forward) {
      next->click();
    } else {
      emit previous->pressed();
    }
    QApplication::processEvents();
    forward = !forward;
  }
  reportPaints(state, before);
  strip->removeEventFilter(&paintCounter());
}
// Baseline: between two days of a month, both shown.
void BM_Calendar_StripDayStep(benchmark::State& state) { stripSteps(state, QDate(2024, 5, 10)); }
// From a month's last day into the next month and back: each step builds the other month's cells.
void BM_Calendar_StripMonthStep(benchmark::State& state) { stripSteps(state, QDate(2024, 5, 31)); }
BENCHMARK(BM_Calendar_StripDayStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Calendar_StripMonthStep)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDir::setCurrent(QStringLiteral(NB_BIN_DIR));  // the program folder, with the skin's style sheets
  KXGUI::SetSkinVersion(QStringLiteral("Tradeva/DustyBlue"));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
