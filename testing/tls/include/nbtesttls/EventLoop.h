#pragma once
// Event-loop helpers for network tests whose servers run on the test's own thread.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace nbtest {

// The one application object of a test program (never destroyed, so singletons outlive it).
inline QCoreApplication* app() {
  static int argc = 1;
  static char name[] = "nbtest";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* a = new QCoreApplication(argc, argv);
  return a;
}

// Runs the event loop until done() or timeoutMs; false on time-out.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

inline void spin(int ms) {
  waitUntil([] { return false; }, ms);
}

}  // namespace nbtest
