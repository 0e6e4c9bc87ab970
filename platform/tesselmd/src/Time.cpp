#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Tessel/Testing.h"
#include "Tessel/Time.h"

namespace Velmora {
namespace Tessel {
namespace {
std::atomic<bool> g_manual{false};
std::atomic<uint64_t> g_manualNow{0};
std::mutex g_waitMutex;
std::condition_variable g_waitCv;

uint64_t systemMicros() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

uint64_t CTime::getCurrentMicroSecond() { return g_manual.load() ? g_manualNow.load() : systemMicros(); }
uint64_t CTime::getCurrentMilliSecond() { return getCurrentMicroSecond() / 1000; }

void CTime::sleepMilliSecond(uint64_t ms) {
  if (!g_manual.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  const uint64_t deadline = g_manualNow.load() + ms * 1000;
  std::unique_lock<std::mutex> lock(g_waitMutex);
  g_waitCv.wait(lock, [&] { return !g_manual.load() || g_manualNow.load() >= deadline; });
}

namespace Testing {
void useManualClock(uint64_t startMicros) {
  g_manualNow.store(startMicros);
  g_manual.store(true);
}
void advanceClock(uint64_t micros) {
  {
    std::lock_guard<std::mutex> lock(g_waitMutex);
    g_manualNow.fetch_add(micros);
  }
  g_waitCv.notify_all();
}
void useSystemClock() {
  {
    std::lock_guard<std::mutex> lock(g_waitMutex);
    g_manual.store(false);
  }
  g_waitCv.notify_all();
}
}  // namespace Testing

}  // namespace Tessel
}  // namespace Velmora
