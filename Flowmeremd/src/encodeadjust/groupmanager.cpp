/*
 * Decides which of several adjusters sharing an encoder or a receiver may change the rate, and
 * runs the accepted requests on one thread. join and leave keep the groups and start or stop that
 * thread; notify files a request, and threadProc takes it out and calls executeAdjust without
 * holding m_mutex. m_current marks the adjuster being worked on, so that leave and cancel can wait
 * for it.
 */
#include "encodeadjust/groupmanager.h"

#include <chrono>
#include <thread>

#include "encodeadjust/encodeadjust.h"
#include "log.h"

namespace Velmora {
namespace Flowmere {

namespace {
// Polling waits for another thread's progress: real time, whatever clock the library runs on.
void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

CGroupManager& CGroupManager::instance() {
  static CGroupManager m;
  return m;
}

CGroupManager::CGroupManager()
    : m_thread(Tessel::CThreadLite::Proc(&CGroupManager::threadProc, this), "FLM_GroupManager", 64, 0) {}

CGroupManager::~CGroupManager() {
  // Cancelling comes first, so that the thread woken by the post finds looping() false and ends
  // instead of pending again.
  m_thread.cancelThread();
  m_sem.post();
  m_thread.destroyThread();
}

void CGroupManager::syncThread() {
  Tessel::CMutexGuard ctl(m_threadCtl);
  bool want;
  {
    // The answer may be outdated once the lock is released, but each join and leave calls
    // syncThread after its own change, so the last caller sees the final state.
    Tessel::CMutexGuard g(m_mutex);
    want = !m_sources.empty();
  }
  const bool running = !m_thread.isThreadOver() && m_thread.looping();
  if (want && !running) {
    m_thread.destroyThread();  // joins an ending one first
    FLM_TRACE(TraceAdjust, "obj:%pCreate Thread for encode adjust.\n", (void*)this);
    m_thread.createThread();
  } else if (!want && !m_thread.isThreadOver()) {
    m_thread.cancelThread();
    m_sem.post();
    m_thread.destroyThread();
    FLM_TRACE(TraceAdjust, "obj:%pDestroy Thread for encode adjust.\n", (void*)this);
  }
}

bool CGroupManager::join(const UserInfo& ui, CEncodeAdjust* ea) {
  if (!ea) {
    FLM_ASSERT_ERR("ea != NULL");
    return false;
  }
  {
    Tessel::CMutexGuard g(m_mutex);
    m_sources[SourceKey(ui.channel, ui.stream)].append(ea);
    m_uids[ui.uid].append(ea);
  }
  syncThread();
  return true;
}

void CGroupManager::waitNotCurrent(CEncodeAdjust* ea) {
  // m_current changes only after executeAdjust has returned, so a call from the group thread for
  // its own adjuster would never end.
  while (m_current == ea) {
    m_mutex.leave();
    pause(5);
    m_mutex.enter();
  }
}

bool CGroupManager::leave(const UserInfo& ui, CEncodeAdjust* ea) {
  if (!ea) {
    FLM_ASSERT_ERR("ea != NULL");
    return false;
  }
  bool ok = true;
  {
    Tessel::CMutexGuard g(m_mutex);
    waitNotCurrent(ea);
    // Erased after the wait, because a new request could be filed while the wait had released
    // m_mutex.
    m_pending.erase(ea);  // a request never outlives its adjuster
    auto src = m_sources.find(SourceKey(ui.channel, ui.stream));
    if (src == m_sources.end()) {
      ok = false;
    } else {
      src->second.remove(ea);
      if (src->second.empty()) m_sources.erase(src);
      auto uid = m_uids.find(ui.uid);
      if (uid == m_uids.end()) {
        ok = false;
      } else {
        uid->second.remove(ea);
        if (uid->second.empty()) m_uids.erase(uid);
      }
    }
  }
  syncThread();
  return ok;
}

template <class Group>
bool CGroupManager::increaseRule(const Group& group, CEncodeAdjust* ea) {
  // Only an adjuster with the lowest fidelity may go up, ties included: of 40 and 60, the 40
  // passes and the 60 has to wait.
  const int f = ea->fidelity();
  if (f == 0) return true;
  for (CEncodeAdjust* other : group)
    if (other->fidelity() < f) return false;
  return true;
}

bool CGroupManager::testAdjust(const UserInfo& ui, CEncodeAdjust* ea, const NetInfo& info) {
  Tessel::CMutexGuard g(m_mutex);
  auto uid = m_uids.find(ui.uid);
  if (uid == m_uids.end()) {
    FLM_LOG(1, "obj:%pUid group for channel:%d, stream:%d, uid:%d, is inexistent.\n", (void*)this, UI_ARGS(ui));
    return false;
  }
  bool pass = info.method != NetMethodIncrease || increaseRule(uid->second, ea);
  auto src = m_sources.find(SourceKey(ui.channel, ui.stream));
  if (src == m_sources.end()) {
    FLM_LOG(1, "obj:%pSource group for channel:%d, stream:%d, uid:%d is inexistent.\n", (void*)this, UI_ARGS(ui));
    return false;
  }
  // An increase has to pass in both groups, a restore needs the source group to itself, and a
  // decrease passes once both groups exist.
  if (pass) {
    if (info.method == NetMethodIncrease) {
      pass = increaseRule(src->second, ea);
    } else if (info.method == NetMethodRestore) {
      pass = src->second.size() == 1;
    }
  }
  if (!pass) FLM_TRACE(TraceAdjust, "obj:%p" UI_FMT " try to %d bitrate but failed.\n", (void*)this, UI_ARGS(ui), info.method);
  return pass;
}

bool CGroupManager::notify(const UserInfo&, CEncodeAdjust* ea, const NetInfo& info) {
  {
    Tessel::CMutexGuard g(m_mutex);
    m_pending[ea] = info;
  }
  m_sem.post();
  return true;
}

bool CGroupManager::cancel(const UserInfo&, CEncodeAdjust* ea) {
  Tessel::CMutexGuard g(m_mutex);
  m_pending.erase(ea);
  waitNotCurrent(ea);
  return true;
}

size_t CGroupManager::pendingCount() {
  Tessel::CMutexGuard g(m_mutex);
  return m_pending.size();
}

void CGroupManager::threadProc(Tessel::CThreadLite& self) {
  while (self.looping()) {
    m_mutex.enter();
    m_current = nullptr;
    if (m_pending.empty()) {
      m_mutex.leave();
      // A post that arrives just before this call is not lost, since the semaphore keeps its
      // count. Surplus posts from merged requests only cause an empty pass.
      m_sem.pend();
      continue;
    }
    auto it = m_pending.begin();
    CEncodeAdjust* ea = it->first;
    NetInfo info = it->second;
    m_pending.erase(it);
    m_current = ea;
    m_mutex.leave();
    ea->executeAdjust(&info);
  }
  Tessel::CMutexGuard g(m_mutex);
  // Without this, a caller waiting for the last adjuster would poll forever after the thread has
  // ended.
  m_current = nullptr;
}

}  // namespace Flowmere
}  // namespace Velmora
