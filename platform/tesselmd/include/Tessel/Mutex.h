#pragma once
// Mutexes of the core-services library and their scoped guards.
#include <mutex>

namespace Velmora {
namespace Tessel {

class CMutex {
 public:
  CMutex() = default;
  CMutex(const CMutex&) = delete;
  CMutex& operator=(const CMutex&) = delete;
  void enter() { m_mutex.lock(); }
  bool tryEnter() { return m_mutex.try_lock(); }
  void leave() { m_mutex.unlock(); }
  // For std::lock_guard / std::unique_lock and condition variables.
  void lock() { enter(); }
  void unlock() { leave(); }
  std::mutex& native() { return m_mutex; }

 private:
  std::mutex m_mutex;
};

class CRecursiveMutex {
 public:
  CRecursiveMutex() = default;
  CRecursiveMutex(const CRecursiveMutex&) = delete;
  CRecursiveMutex& operator=(const CRecursiveMutex&) = delete;
  void enter() { m_mutex.lock(); }
  bool tryEnter() { return m_mutex.try_lock(); }
  void leave() { m_mutex.unlock(); }
  void lock() { enter(); }
  void unlock() { leave(); }

 private:
  std::recursive_mutex m_mutex;
};

// Enters in the constructor, leaves in the destructor (also while an exception passes).
template <class M>
class TGuard {
 public:
  explicit TGuard(M& m) : m_m(m) { m_m.enter(); }
  ~TGuard() { m_m.leave(); }
  TGuard(const TGuard&) = delete;
  TGuard& operator=(const TGuard&) = delete;

 private:
  M& m_m;
};

using CMutexGuard = TGuard<CMutex>;
using CRecursiveGuard = TGuard<CRecursiveMutex>;

}  // namespace Tessel
}  // namespace Velmora
