#include "Tessel/Timer.h"

#include "ClockWait.h"
#include "Tessel/Time.h"

namespace Velmora {
namespace Tessel {

CTimer::CTimer(const char* name) : m_name(name ? name : "Timer") {}

CTimer::~CTimer() { stop(); }

bool CTimer::start(const Proc& proc, unsigned delayMs, unsigned periodMs, unsigned long param) {
  if (proc.empty()) return false;
  stop();
  std::lock_guard<std::mutex> lock(m_mutex);
  const unsigned gen = ++m_gen;
  m_started.store(true);
  // The first call is due from now, not from whenever the new thread first runs.
  const uint64_t firstDue = CTime::getCurrentMicroSecond() + uint64_t(delayMs) * 1000;
  m_thread = std::thread(&CTimer::run, this, proc, firstDue, periodMs, param, gen);
  return true;
}

bool CTimer::stop() {
  std::thread old;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_gen;
    m_started.store(false);
    old = std::move(m_thread);
  }
  detail::wakeClockWaiters();
  if (old.joinable()) {
    if (old.get_id() == std::this_thread::get_id()) {
      old.detach();  // stopped from its own call: the loop sees the new generation and ends
    } else {
      old.join();
    }
  }
  return true;
}

void CTimer::run(Proc proc, uint64_t firstDue, unsigned periodMs, unsigned long param, unsigned gen) {
  auto stopped = [this, gen] { return m_gen.load() != gen; };
  uint64_t due = firstDue;
  for (;;) {
    if (!detail::waitClockUntil(due, stopped)) return;
    proc(param);
    if (periodMs == 0 || stopped()) break;
    due += uint64_t(periodMs) * 1000;
    const uint64_t now = CTime::getCurrentMicroSecond();
    if (due < now) due = now;  // a call that overran does not queue a burst of late calls
  }
  if (!stopped()) m_started.store(false);
}

}  // namespace Tessel
}  // namespace Velmora
