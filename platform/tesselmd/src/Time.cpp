/*
 * Supplies time in microseconds from the steady clock or from a manually set value, and makes
 * waits follow whichever is in force. The clock state is atomic so that reads need no lock, but
 * each change is made under g_waitMutex and followed by a notify, so a waiter cannot test the
 * time, miss a change and then sleep through it. Sleeps and clock waits share one condition
 * variable; each woken waiter tests its own condition again.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ClockWait.h"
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
  // Going back to the system clock ends a manual sleep early; otherwise the sleeper could wait for
  // a manual time that nobody advances any more.
  g_waitCv.wait(lock, [&] { return !g_manual.load() || g_manualNow.load() >= deadline; });
}

namespace detail {
bool waitClockUntil(uint64_t deadlineUs, const std::function<bool()>& stop) {
  std::unique_lock<std::mutex> lock(g_waitMutex);
  for (;;) {
    // stop runs with g_waitMutex held, so it must not change the clock or wake waiters. It is
    // tested before the deadline: a stopped wait returns false even when it is already due.
    if (stop && stop()) return false;
    const uint64_t now = CTime::getCurrentMicroSecond();
    if (now >= deadlineUs) return true;
    if (g_manual.load()) {
      g_waitCv.wait(lock);
    } else {
      // Bounded waits so that a switch to the manual clock is noticed.
      const uint64_t left = deadlineUs - now;
      g_waitCv.wait_for(lock, std::chrono::microseconds(left < 50000 ? left : 50000));
    }
  }
}
// Call this after changing what a stop callback reads. Taking the mutex once lets a waiter that
// has already tested stop reach its wait, so the notify is not lost.
void wakeClockWaiters() {
  { std::lock_guard<std::mutex> lock(g_waitMutex); }
  g_waitCv.notify_all();
}
}  // namespace detail

namespace {
std::atomic<unsigned> g_processors{0};
}
unsigned processorCount() {
  const unsigned fixed = g_processors.load();
  if (fixed) return fixed;
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown; callers get at least 1.
  return n ? n : 1;
}

namespace Testing {
// 0 lifts the override and brings back the hardware count.
void setProcessorCount(unsigned n) { g_processors.store(n); }
void useManualClock(uint64_t startMicros) {
  {
    std::lock_guard<std::mutex> lock(g_waitMutex);
    g_manualNow.store(startMicros);
    g_manual.store(true);
  }
  g_waitCv.notify_all();
}
void setClock(uint64_t micros) {
  {
    std::lock_guard<std::mutex> lock(g_waitMutex);
    g_manualNow.store(micros);
  }
  g_waitCv.notify_all();
}
bool manualClock() { return g_manual.load(); }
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
