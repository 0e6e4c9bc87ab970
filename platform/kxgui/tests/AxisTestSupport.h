#pragma once
// What the widget tests of the kit share: the application object of one test, local times, and
// mouse and wheel input delivered to a widget as the window system would.
#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace kxtest {

// One per test (the kit's older tests make theirs the same way).
class App {
 public:
  App() : m_app(m_argc, m_argv) {}

 private:
  int m_argc = 1;
  char m_name[12] = "kxgui_tests";
  char* m_argv[2] = {m_name, nullptr};
  QApplication m_app;
};

inline qint64 localMs(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toMSecsSinceEpoch();
}

inline void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
inline void press(QWidget* w, QPoint at, Qt::MouseButton b = Qt::LeftButton) {
  mouse(w, QEvent::MouseButtonPress, at, b, b);
}
inline void moveTo(QWidget* w, QPoint at, Qt::MouseButtons held = Qt::LeftButton) {
  mouse(w, QEvent::MouseMove, at, Qt::NoButton, held);
}
inline void release(QWidget* w, QPoint at, Qt::MouseButton b = Qt::LeftButton) {
  mouse(w, QEvent::MouseButtonRelease, at, b, Qt::NoButton);
}
// A left-button drag from one point to another in one move.
inline void drag(QWidget* w, QPoint from, QPoint to) {
  press(w, from);
  moveTo(w, to);
  release(w, to);
}
inline void doubleClick(QWidget* w, QPoint at) {
  press(w, at);
  release(w, at);
  mouse(w, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
  release(w, at);
}
inline void wheel(QWidget* w, QPoint at, int angle) {
  QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                false);
  QApplication::sendEvent(w, &e);
}

inline QImage grab(QWidget* w) {
  QImage image(w->size(), QImage::Format_ARGB32);
  image.fill(Qt::black);
  w->render(&image);
  return image;
}

}  // namespace kxtest
