#pragma once
// What the widget benchmarks share: a count of the repaints each figure paid for (a window that is
// not shown would measure nothing), waiting for a window to show, and input as the window system
// delivers it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <utility>
#include <vector>

namespace qtbench {

// Counts the paint events of the widgets it watches.
struct PaintCounter : QObject {
  long long paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    paints += e->type() == QEvent::Paint;
    return false;
  }
};
// Made on first use and never destroyed: it must not outlive the application object.
inline PaintCounter& paintCounter() {
  static PaintCounter* counter = new PaintCounter;
  return *counter;
}
// Reports paints per iteration; call after the timed loop with the count from before it.
inline void reportPaints(benchmark::State& state, long long before) {
  state.counters["paints"] = benchmark::Counter(double(paintCounter().paints - before) / double(state.iterations()));
}

inline void waitExposed(QWidget& w) {
  QElapsedTimer clock;
  clock.start();
  while (!(w.windowHandle() && w.windowHandle()->isExposed()) && clock.elapsed() < 5000) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  QApplication::processEvents();
}

inline void sendWheel(QWidget* w, int angle) {
  const QPoint at(w->width() / 3, w->height() / 2);
  QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                false);
  QApplication::sendEvent(w, &e);
}

inline void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

inline void sendClick(QWidget* w, QPoint at) {
  sendMouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  sendMouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// A day of record segments starting at dayStartMs: one per equal slot of the day, each 20 to 40 s
// long from the slot's start (a fixed pseudo-random length by seed), so each is its own interval.
inline std::vector<std::pair<qint64, qint64>> daySegmentsMs(qint64 dayStartMs, int count, unsigned seed) {
  constexpr qint64 kDayMs = 86'400'000;
  constexpr qint64 kShortestMs = 20'000;
  constexpr unsigned kSpreadMs = 20'000;
  std::vector<std::pair<qint64, qint64>> out;
  const qint64 slot = kDayMs / count;
  unsigned state = seed;
  for (int i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    const qint64 start = dayStartMs + i * slot;
    out.emplace_back(start, start + kShortestMs + qint64((state >> 16) % kSpreadMs));
  }
  return out;
}

// Month steps of a month calendar view, forward and back alternately: a click on its arrow, the
// reply of the record playback to the month the sender reports (mark(year, month, day, flag) for
// every day of the new month: first unmarked, then every third day marked, as from a bitmap), and
// the view's repaint.
template <class View, class Sender, class Signal, class Mark>
void monthSteps(benchmark::State& state, View* view, Sender* sender, Signal monthReported, Mark mark) {
  int year = 0, month = 0;
  const QMetaObject::Connection reply = QObject::connect(sender, monthReported, [&](int y, int m) {
    year = y;
    month = m;
  });
  int direction = 1;
  const long long before = paintCounter().paints;
  for (auto _ : state) {
    const QRect arrow = direction > 0 ? view->nextMonthRect() : view->previousMonthRect();
    sendClick(view, arrow.center());
    const int days = QDate(year, month, 1).daysInMonth();
    for (int d = 1; d <= days; ++d) mark(year, month, d, false);
    for (int d = 1; d <= days; d += 3) mark(year, month, d, true);
    QApplication::processEvents();  // the view repaints itself after the step
    direction = -direction;
  }
  QObject::disconnect(reply);
  reportPaints(state, before);
}

// The widget marked for repaint and painted, as often as the benchmark asks.
inline void repaintLoop(benchmark::State& state, QWidget* w) {
  const long long before = paintCounter().paints;
  for (auto _ : state) {
    w->update();
    QApplication::processEvents();
  }
  reportPaints(state, before);
}

}  // namespace qtbench
