/*
 * Runs the overridable threadProc on a std::thread and allows a new start after it has ended.
 * createThread and destroyThread take turns through m_ctl, while the atomics m_looping, m_running
 * and m_tid carry state between the owner and the body. Cancelling only clears m_looping, so a
 * body that does not poll it holds up destroyThread until it returns by itself.
 */
#include "Tessel/Thread.h"

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <cstring>

#include "Tessel/Log.h"
#include "Tessel/Time.h"
#include "Tessel/Testing.h"

namespace Velmora {
namespace Tessel {
namespace {
std::atomic<bool> g_refuseRealtime{false};
}

namespace Testing {
void refuseRealtime(bool refuse) { g_refuseRealtime.store(refuse); }
}  // namespace Testing

// std::thread takes no stack size: the argument is accepted and not used.
CThread::CThread(const char* name, int priority, int policy, unsigned stackSize)
    : m_name(name ? name : ""), m_priority(priority), m_policy(policy) {}

CThread::~CThread() {
  // The derived body is gone by now; owners stop their threads in their own destructors.
  destroyThread();
}

bool CThread::createThread() {
  std::lock_guard<std::mutex> lock(m_ctl);
  if (m_running.load()) return false;
  if (m_thread.joinable()) m_thread.join();  // an ended body is joined before the next starts
  m_looping.store(true);
  // Set before the thread exists, so a second createThread is refused even when run has not been
  // scheduled yet.
  m_running.store(true);
  m_thread = std::thread(&CThread::run, this);
  return true;
}

bool CThread::cancelThread() {
  m_looping.store(false);
  return true;
}

bool CThread::destroyThread() {
  cancelThread();
  std::lock_guard<std::mutex> lock(m_ctl);
  if (m_thread.joinable()) {
    // A thread cannot join itself, so a body that calls this gets false and stays joinable for a
    // later call.
    if (m_tid.load() == std::this_thread::get_id()) return false;
    m_thread.join();
  }
  return true;
}

bool CThread::isCurrentThread() const { return m_running.load() && m_tid.load() == std::this_thread::get_id(); }

void CThread::sleep(unsigned ms) { CTime::sleepMilliSecond(ms); }

void CThread::run() {
  m_tid.store(std::this_thread::get_id());
  // Linux refuses names over 15 characters, so a longer one is cut rather than lost.
  pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
  m_realtimeApplied.store(false);
  if (m_policy == policyRealtime) {
    const int lo = sched_get_priority_min(SCHED_RR), hi = sched_get_priority_max(SCHED_RR);
    int p = m_priority < 1 ? 1 : (m_priority > 127 ? 127 : m_priority);
    sched_param sp{};
    // Maps 1..127 linearly onto lo..hi; with Linux's 1..99, priority 64 gives 1 + 98 * 63 / 126 =
    // 50.
    sp.sched_priority = lo + (hi - lo) * (p - 1) / 126;
    const int rc = g_refuseRealtime.load() ? EPERM : pthread_setschedparam(pthread_self(), SCHED_RR, &sp);
    if (rc == 0) {
      m_realtimeApplied.store(true);
    } else {
      logFilter(logWarn, "Tessel", __FILE__, "Velmora::Tessel::CThread::run", __LINE__, "Thread",
                "thread %s: realtime priority %d refused (%s), running at normal priority\n", m_name.c_str(),
                m_priority, strerror(rc));
    }
  }
  threadProc();
  m_running.store(false);
}

}  // namespace Tessel
}  // namespace Velmora
