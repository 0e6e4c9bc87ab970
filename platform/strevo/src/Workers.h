#pragma once
// The threads the library runs its long tasks on: the players' drawing loops and the cameras'
// encoding loops. A task goes to an idle worker (a new one when none is idle), so that one play
// after another reuses the same threads, their stacks and their allocator arenas, and memory stays
// where it was from one open/close cycle to the next. When a task ends, free memory goes back to
// the system.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Strevo {
namespace sim {

// One task handed to a worker.
class Task {
 public:
  // Returns once the task has ended (at once when called from the task itself).
  void wait();
  bool onItsThread();

 private:
  friend class Workers;
  std::mutex m_mutex;
  std::condition_variable m_ended;
  bool m_done = false;
  std::thread::id m_thread;
};

class Workers {
 public:
  static Workers& instance();
  std::shared_ptr<Task> run(std::function<void()> work);

 private:
  struct Worker;
  Workers();
  void serve(const std::shared_ptr<Worker>& worker);
  void trim();

  std::mutex m_mutex;
  std::vector<std::shared_ptr<Worker>> m_idle;
  std::atomic<int> m_trims{0};  // ends not yet trimmed after
};

}  // namespace sim
}  // namespace Strevo
