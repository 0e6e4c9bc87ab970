#pragma once
// An object's observer list: add refuses null, removing an absent observer is harmless, and once
// remove returns, that observer is not being called (unless remove is called from inside its call).
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Strevo {
namespace sim {

template <class T>
class ObserverList {
 public:
  bool add(T* observer) {
    if (!observer) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::find(m_list.begin(), m_list.end(), observer) == m_list.end()) m_list.push_back(observer);
    return true;
  }

  bool remove(T* observer) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_list.erase(std::remove(m_list.begin(), m_list.end(), observer), m_list.end());
    m_done.wait(lock, [&] { return !calledElsewhere(observer); });
    return true;
  }

  int size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_list.size());
  }

  // Calls notify(observer) for every observer still on the list when its turn comes.
  template <class F>
  void forEach(F&& notify) {
    std::vector<T*> snapshot;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      snapshot = m_list;
    }
    for (T* observer : snapshot) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (std::find(m_list.begin(), m_list.end(), observer) == m_list.end()) continue;
        m_calls.push_back(Call{observer, std::this_thread::get_id()});
      }
      notify(observer);
      std::lock_guard<std::mutex> lock(m_mutex);
      auto it = std::find_if(m_calls.begin(), m_calls.end(), [&](const Call& c) {
        return c.observer == observer && c.thread == std::this_thread::get_id();
      });
      if (it != m_calls.end()) m_calls.erase(it);
      m_done.notify_all();
    }
  }

 private:
  struct Call {
    T* observer;
    std::thread::id thread;
  };
  bool calledElsewhere(T* observer) const {
    return std::any_of(m_calls.begin(), m_calls.end(),
                       [&](const Call& c) { return c.observer == observer && c.thread != std::this_thread::get_id(); });
  }

  mutable std::mutex m_mutex;
  std::condition_variable m_done;
  std::vector<T*> m_list;
  std::vector<Call> m_calls;
};

}  // namespace sim
}  // namespace Strevo
