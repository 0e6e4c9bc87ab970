#pragma once
// A counting semaphore.
#include <condition_variable>
#include <mutex>

namespace Velmora {
namespace Tessel {

class CSemaphore {
 public:
  explicit CSemaphore(unsigned initial = 0) : m_count(initial) {}
  CSemaphore(const CSemaphore&) = delete;
  CSemaphore& operator=(const CSemaphore&) = delete;
  // Adds one; returns the new count.
  int post();
  // Waits for a count and takes it; returns the remaining count.
  int pend();
  // Waits at most timeoutMs (real time); -1 on time-out, else the remaining count.
  int pend(unsigned timeoutMs);
  // Takes a count when there is one; -1 otherwise.
  int tryPend();
  int count() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  unsigned m_count;
};

}  // namespace Tessel
}  // namespace Velmora
