#include "Workers.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>

namespace Strevo {
namespace sim {
namespace {

// A worker nobody needed for this long ends.
constexpr std::chrono::seconds kIdleLife{120};

// Pictures (decoded frames, canvases, encoder buffers) are above this size. Setting the threshold
// keeps glibc from raising it after the first picture is freed, which would put every later
// picture in a worker's heap, where its pages stay when the player closes.
constexpr int kMapAbove = 128 * 1024;

}  // namespace

struct Workers::Worker {
  std::mutex mutex;
  std::condition_variable wake;
  std::function<void()> work;
  std::shared_ptr<Task> task;
};

void Task::wait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_thread == std::this_thread::get_id()) return;
  m_ended.wait(lock, [&] { return m_done; });
}

bool Task::onItsThread() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_done && m_thread == std::this_thread::get_id();
}

Workers::Workers() { mallopt(M_MMAP_THRESHOLD, kMapAbove); }

Workers& Workers::instance() {
  static Workers* workers = new Workers;  // its workers outlive every static at exit
  return *workers;
}

std::shared_ptr<Task> Workers::run(std::function<void()> work) {
  auto task = std::make_shared<Task>();
  std::shared_ptr<Worker> worker;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_idle.empty()) {
      worker = m_idle.back();
      m_idle.pop_back();
    }
  }
  if (!worker) {
    worker = std::make_shared<Worker>();
    std::thread([this, worker] { serve(worker); }).detach();
  }
  std::lock_guard<std::mutex> lock(worker->mutex);
  worker->work = std::move(work);
  worker->task = task;
  worker->wake.notify_all();
  return task;
}

void Workers::serve(const std::shared_ptr<Worker>& worker) {
  for (;;) {
    std::function<void()> work;
    std::shared_ptr<Task> task;
    {
      std::unique_lock<std::mutex> lock(worker->mutex);
      if (!worker->wake.wait_for(lock, kIdleLife, [&] { return static_cast<bool>(worker->work); })) {
        std::lock_guard<std::mutex> list(m_mutex);
        auto it = std::find(m_idle.begin(), m_idle.end(), worker);
        if (it != m_idle.end()) {
          m_idle.erase(it);  // idle too long: the thread ends
          return;
        }
        continue;  // taken by run() just now: its work is on the way
      }
      work = std::move(worker->work);
      worker->work = nullptr;
      task = std::move(worker->task);
    }
    {
      std::lock_guard<std::mutex> lock(task->m_mutex);
      task->m_thread = std::this_thread::get_id();
    }
    work();
    work = nullptr;  // what the work captured goes before it counts as ended
    {
      std::lock_guard<std::mutex> lock(task->m_mutex);
      task->m_done = true;
      task->m_ended.notify_all();
    }
    {
      std::lock_guard<std::mutex> list(m_mutex);
      m_idle.push_back(worker);
    }
    trim();
  }
}

// What a closed player or stream freed goes back to the system. Ends come in bursts (a grid closing
// all its panes): one worker trims at a time, once more for the ends that came during its trim.
void Workers::trim() {
  int seen = m_trims.fetch_add(1) + 1;
  if (seen != 1) return;
  for (;;) {
    malloc_trim(0);
    if (m_trims.compare_exchange_strong(seen, 0)) return;
  }
}

}  // namespace sim
}  // namespace Strevo
