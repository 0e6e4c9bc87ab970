/*
 * A bounded queue drained by worker threads. One mutex guards the queue, the flags and the worker
 * list, and the condition variable wakes workers for a message or a stop. PushMsg takes a
 * reference that is released by Run after handling, or by Stop for messages left over. Pushes are
 * refused until Start.
 */
#include "ovk/DMessageQueue.h"

namespace ovk {

DMessageQueue::DMessageQueue(int threads, int bound)
    : m_threads(threads < 1 ? 1 : threads), m_bound(bound < 1 ? 1 : bound) {}

DMessageQueue::~DMessageQueue() { Stop(); }

bool DMessageQueue::Start() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_running) return true;
  m_stop = false;
  m_running = true;
  for (int i = 0; i < m_threads; ++i) m_workers.emplace_back(&DMessageQueue::Run, this);
  return true;
}

bool DMessageQueue::IsRunning() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_running && !m_stop;
}

bool DMessageQueue::PushMsg(DMessage* msg) {
  if (!msg) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_running || m_stop || static_cast<int>(m_queue.size()) >= m_bound) return false;
  msg->addref();
  m_queue.push_back(msg);
  m_cv.notify_one();
  return true;
}

void DMessageQueue::SignalStop() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stop = true;
  m_cv.notify_all();
}

void DMessageQueue::Stop() {
  SignalStop();
  std::vector<std::thread> workers;
  std::deque<DMessage*> left;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Taken out under the lock but joined without it, since a worker needs the mutex to see m_stop
    // and leave.
    workers.swap(m_workers);
  }
  for (auto& t : workers) {
    if (t.joinable()) t.join();
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    left.swap(m_queue);
    m_running = false;
  }
  // Released outside the lock, because the last release runs the message's destructor.
  for (DMessage* m : left) m->release();
}

int DMessageQueue::QueueSize() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<int>(m_queue.size());
}

void DMessageQueue::OnMessage(DMessage*) {}

void DMessageQueue::Run() {
  for (;;) {
    DMessage* msg = nullptr;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_cv.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      if (m_stop) return;
      msg = m_queue.front();
      m_queue.pop_front();
    }
    // Called without the lock, so OnMessage may push further messages and other workers can go on.
    OnMessage(msg);
    msg->release();
  }
}

}  // namespace ovk
