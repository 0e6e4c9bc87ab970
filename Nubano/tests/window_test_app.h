#pragma once
// One QApplication for a whole window test program, and waiting helpers.
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <functional>

namespace WindowTest {

// Runs the event loop until the condition holds or the time is up; returns the condition.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > timeoutMs) return condition();
    QTest::qWait(5);
  }
  return true;
}

// Mouse events as the window system would deliver them, at a point in widget coordinates.
inline void mouse(QWidget* w, QEvent::Type type, const QPoint& local, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, local, w->mapToGlobal(local), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
inline void press(QWidget* w, const QPoint& local) {
  mouse(w, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
}
inline void drag(QWidget* w, const QPoint& local) { mouse(w, QEvent::MouseMove, local, Qt::NoButton, Qt::LeftButton); }
inline void hover(QWidget* w, const QPoint& local) { mouse(w, QEvent::MouseMove, local, Qt::NoButton, Qt::NoButton); }
inline void release(QWidget* w, const QPoint& local) {
  mouse(w, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
}
inline void doubleClick(QWidget* w, const QPoint& local) {
  mouse(w, QEvent::MouseButtonDblClick, local, Qt::LeftButton, Qt::LeftButton);
}

}  // namespace WindowTest
