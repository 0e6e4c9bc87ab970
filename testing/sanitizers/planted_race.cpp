// A planted data race between a QThread's run() and a slot that Qt's event loop runs: under
// ThreadSanitizer, with the project's suppressions, it must be reported. Both sides go through
// Qt frames, as every thread and queued slot of ours does.
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {
int g_value = 0;  // written by both threads without a lock
// Relaxed: it orders nothing, so ThreadSanitizer sees no hand-over between the two writes.
std::atomic<bool> g_written{false};

__attribute__((noinline)) void plantedWrite(int v) { g_value = v; }

class Writer : public QThread {
 protected:
  void run() override {
    plantedWrite(1);
    g_written.store(true, std::memory_order_relaxed);
  }
};
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Writer writer;
  QTimer::singleShot(0, &app, [&] {
    writer.start();
    while (!g_written.load(std::memory_order_relaxed)) QThread::yieldCurrentThread();
    plantedWrite(2);
    writer.wait();
    app.quit();
  });
  return app.exec() == 0 && g_value == 2 ? 0 : 1;
}
