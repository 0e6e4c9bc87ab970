#pragma once
// A process-wide object created on first use behind a static mutex with a second check, and
// freed at process exit.
#include <atomic>
#include <memory>
#include <mutex>

namespace Common {

template <class T>
class LazyInstance {
 public:
  static T* get() {
    T* p = s_ptr.load(std::memory_order_acquire);
    if (p) return p;
    std::lock_guard<std::mutex> lock(mutex());
    p = s_ptr.load(std::memory_order_relaxed);
    if (!p) {
      holder().reset(new T);
      p = holder().get();
      s_ptr.store(p, std::memory_order_release);
    }
    return p;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::unique_ptr<T>& holder() {
    static std::unique_ptr<T> h;
    return h;
  }
  static inline std::atomic<T*> s_ptr{nullptr};
};

}  // namespace Common
