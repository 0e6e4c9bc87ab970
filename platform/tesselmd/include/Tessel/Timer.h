#pragma once
// A timer of the core-services library: calls its function after a delay and then every period
// (0: once), on its own thread, timed by the core-services clock (a manual clock in tests).
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "Tessel/Function.h"

namespace Velmora {
namespace Tessel {

class CTimer {
 public:
  using Proc = TFunction1<void, unsigned long>;
  explicit CTimer(const char* name = "Timer");
  ~CTimer();
  CTimer(const CTimer&) = delete;
  CTimer& operator=(const CTimer&) = delete;

  // Starts (or restarts) the timer; param is passed to every call. False for an empty proc.
  bool start(const Proc& proc, unsigned delayMs, unsigned periodMs, unsigned long param = 0);
  // Stops it and waits for a running call to end; safe from inside the timer's own call.
  bool stop();
  bool isStarted() const { return m_started.load(); }
  const std::string& name() const { return m_name; }

 private:
  void run(Proc proc, uint64_t firstDue, unsigned periodMs, unsigned long param, unsigned gen);

  std::string m_name;
  std::mutex m_mutex;
  std::thread m_thread;
  std::atomic<bool> m_started{false};
  std::atomic<unsigned> m_gen{0};
};

}  // namespace Tessel
}  // namespace Velmora
