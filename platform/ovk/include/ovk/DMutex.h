/*
 * A recursive lock and its scoped guard: a thread may lock again while holding it, with one unlock
 * per lock.
 */
#pragma once
// Mutex and scoped guard of the base library.
#include <mutex>

namespace ovk {

class DMutex {
 public:
  void Lock() { m_m.lock(); }
  void Unlock() { m_m.unlock(); }
  bool TryLock() { return m_m.try_lock(); }
  // Lowercase names let std::lock_guard take a DMutex.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  std::recursive_mutex m_m;
};

class DMutexGuard {
 public:
  // A null mutex makes the guard do nothing.
  explicit DMutexGuard(DMutex* m) : m_m(m) {
    if (m_m) m_m->Lock();
  }
  ~DMutexGuard() {
    if (m_m) m_m->Unlock();
  }
  DMutexGuard(const DMutexGuard&) = delete;
  DMutexGuard& operator=(const DMutexGuard&) = delete;

 private:
  DMutex* m_m;
};

}  // namespace ovk
