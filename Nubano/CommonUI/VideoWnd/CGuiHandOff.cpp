/*
 * Lets any thread append work, which one queued call on the owning thread then runs in order until
 * the queue is empty.
 */
#include "CommonUI/VideoWnd/CGuiHandOff.h"

void CGuiHandOff::post(std::function<void()> work) {
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    first = m_work.empty();
    m_work.push_back(std::move(work));
  }
  // Only the post that finds the queue empty schedules a drain; later ones are taken by that
  // drain.
  if (first) QMetaObject::invokeMethod(this, &CGuiHandOff::drain, Qt::QueuedConnection);
}

void CGuiHandOff::drain() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_work.empty()) return;
      work = std::move(m_work.front());
      m_work.pop_front();
    }
    // Runs without the lock, so the work may itself call post.
    work();
  }
}
