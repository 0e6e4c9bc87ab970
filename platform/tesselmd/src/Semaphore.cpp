/*
 * Implements the counting semaphore with a mutex and a condition variable; posts raise the count
 * and waiters take from it under the same lock.
 */
#include "Tessel/Semaphore.h"

#include <chrono>

namespace Velmora {
namespace Tessel {

int CSemaphore::post() {
  int n;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The count is saved under the lock, since a waiter may take it before this call returns.
    n = static_cast<int>(++m_count);
  }
  m_cv.notify_one();
  return n;
}

int CSemaphore::pend() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cv.wait(lock, [this] { return m_count > 0; });
  return static_cast<int>(--m_count);
}

int CSemaphore::pend(unsigned timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The predicate guards against spurious wake-ups, and a time-out of 0 still takes a count that
  // is already there.
  if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_count > 0; })) return -1;
  return static_cast<int>(--m_count);
}

int CSemaphore::tryPend() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_count == 0) return -1;
  return static_cast<int>(--m_count);
}

int CSemaphore::count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<int>(m_count);
}

}  // namespace Tessel
}  // namespace Velmora
