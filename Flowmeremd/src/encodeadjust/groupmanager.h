#pragma once
// Arbitrates between the adjusters that share an encoder: a source group per (channel, stream)
// and a uid group per receiver; one thread carries out the latest request of each adjuster.
#include <map>
#include <utility>

#include "Flowmere/Types.h"
#include "Tessel/Mutex.h"
#include "Tessel/Semaphore.h"
#include "Tessel/Thread.h"
#include "arrayitem.h"

namespace Velmora {
namespace Flowmere {

class CEncodeAdjust;

class CGroupManager {
 public:
  static CGroupManager& instance();
  bool join(const UserInfo& ui, CEncodeAdjust* ea);
  // Must not run on the group thread.
  bool leave(const UserInfo& ui, CEncodeAdjust* ea);
  bool testAdjust(const UserInfo& ui, CEncodeAdjust* ea, const NetInfo& info);
  // Files info as ea's pending request (replacing an older one) and wakes the thread.
  bool notify(const UserInfo& ui, CEncodeAdjust* ea, const NetInfo& info);
  // Drops ea's pending request and waits until the thread is not working for ea.
  bool cancel(const UserInfo& ui, CEncodeAdjust* ea);

  bool threadRunning() const { return !m_thread.isThreadOver(); }
  size_t pendingCount();

 private:
  CGroupManager();
  ~CGroupManager();
  using SourceKey = std::pair<int32_t, int32_t>;  // (channel, stream): no collisions
  using SourceGroup = CItemArray<CEncodeAdjust, 1>;
  using UidGroup = CItemArray<CEncodeAdjust, 0>;
  void threadProc(Tessel::CThreadLite& self);
  // Starts or stops the thread to match whether any source group exists; outside m_mutex, so
  // that the ending thread can still take it.
  void syncThread();
  void waitNotCurrent(CEncodeAdjust* ea);  // under m_mutex, released while waiting
  template <class Group>
  static bool increaseRule(const Group& group, CEncodeAdjust* ea);

  std::map<SourceKey, SourceGroup> m_sources;
  std::map<int32_t, UidGroup> m_uids;
  std::map<CEncodeAdjust*, NetInfo> m_pending;
  CEncodeAdjust* m_current = nullptr;
  Tessel::CThreadLite m_thread;
  Tessel::CSemaphore m_sem;
  Tessel::CMutex m_mutex;
  Tessel::CMutex m_threadCtl;
};

}  // namespace Flowmere
}  // namespace Velmora
