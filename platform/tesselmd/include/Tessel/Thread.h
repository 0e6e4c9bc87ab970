#pragma once
// Threads of the core-services library. A thread has a name, a priority (1 bottom .. 127 top,
// 64 default) and a policy (0 normal, 1 realtime). The system may refuse a realtime policy (no
// privileges): the refusal is logged and the thread runs at normal priority; creation succeeds.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "Tessel/Function.h"

namespace Velmora {
namespace Tessel {

enum ThreadPriority { priorBottom = 1, priorDefault = 64, priorTop = 127 };
enum ThreadPolicy { policyNormal = 0, policyRealtime = 1 };

class CThread {
 public:
  CThread(const char* name, int priority = priorDefault, int policy = policyNormal, unsigned stackSize = 0);
  virtual ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Starts the thread; false while it still runs. A thread that has ended is joined first.
  bool createThread();
  // Asks the thread to end: looping() becomes false. Returns at once.
  bool cancelThread();
  // Cancels and waits for the end; must not be called from the thread itself.
  bool destroyThread();
  // True when no thread body runs (never started, or ended).
  bool isThreadOver() const { return !m_running.load(); }
  // True while the body should go on.
  bool looping() const { return m_looping.load(); }
  bool isCurrentThread() const;

  const std::string& name() const { return m_name; }
  int priority() const { return m_priority; }
  int policy() const { return m_policy; }
  // Whether the last start really got the realtime policy.
  bool realtimeApplied() const { return m_realtimeApplied.load(); }

  // Sleeps on the core-services clock.
  static void sleep(unsigned ms);

 protected:
  virtual void threadProc() = 0;

 private:
  void run();

  std::string m_name;
  int m_priority;
  int m_policy;
  std::mutex m_ctl;
  std::thread m_thread;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_looping{false};
  std::atomic<bool> m_realtimeApplied{false};
  std::atomic<std::thread::id> m_tid{};
};

// A thread whose body is a function object, called once with the thread.
class CThreadLite : public CThread {
 public:
  using Proc = TFunction1<void, CThreadLite&>;
  CThreadLite(const Proc& proc, const char* name, int priority = priorDefault, int policy = policyNormal,
              unsigned stackSize = 0)
      : CThread(name, priority, policy, stackSize), m_proc(proc) {}
  ~CThreadLite() override { destroyThread(); }

 protected:
  void threadProc() override {
    if (!m_proc.empty()) m_proc(*this);
  }

 private:
  Proc m_proc;
};

}  // namespace Tessel
}  // namespace Velmora
