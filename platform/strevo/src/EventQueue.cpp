/*
 * Delivers posted callbacks one at a time on a single thread, in order of due time. post files an
 * item in m_pending, run fetches it through takeNext and calls it, and cancel drops an owner's
 * waiting items. During a hold, due items move to m_held until release. One mutex guards both
 * containers, the hold flag and m_delivering.
 */
#include "EventQueue.h"

#include <algorithm>

namespace Strevo {
namespace sim {

EventQueue& EventQueue::instance() {
  // Never destroyed: players still running at exit may post to it.
  static EventQueue* queue = new EventQueue;
  return *queue;
}

EventQueue::EventQueue() : m_thread([this] { run(); }) {}

void EventQueue::post(Owner owner, std::function<void()> deliver, int delayMs) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The sequence number separates equal times, so events due at the same instant keep their
  // posting order.
  Key key{Clock::now() + std::chrono::milliseconds(std::max(0, delayMs)), m_sequence++};
  m_pending.emplace(key, Item{owner, std::move(deliver)});
  m_wake.notify_all();
}

void EventQueue::hold() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_holding = true;
}

void EventQueue::release() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_holding = false;
  m_wake.notify_all();
}

void EventQueue::cancel(Owner owner) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (auto it = m_pending.begin(); it != m_pending.end();) {
    it = it->second.owner == owner ? m_pending.erase(it) : std::next(it);
  }
  m_held.erase(std::remove_if(m_held.begin(), m_held.end(), [owner](const Item& i) { return i.owner == owner; }),
               m_held.end());
  // On the event thread the running delivery is the caller's own, and waiting for it to end would
  // never return.
  if (std::this_thread::get_id() == m_thread.get_id()) return;
  m_delivered.wait(lock, [&] { return m_delivering != owner; });
}

bool EventQueue::onEventThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

// Waits for the next event to deliver. Held events go first once released; while holding, due
// events join them.
void EventQueue::takeNext(std::unique_lock<std::mutex>& lock, Item* item) {
  for (;;) {
    if (!m_holding && !m_held.empty()) {
      *item = std::move(m_held.front());
      m_held.pop_front();
      return;
    }
    if (m_pending.empty()) {
      m_wake.wait(lock);
      continue;
    }
    auto first = m_pending.begin();
    if (first->first.first > Clock::now()) {
      // A wake-up proves nothing by itself: an earlier event may have been posted or the hold
      // ended, so the loop looks at everything again.
      m_wake.wait_until(lock, first->first.first);
      continue;
    }
    Item due = std::move(first->second);
    m_pending.erase(first);
    if (m_holding) {
      m_held.push_back(std::move(due));
      continue;
    }
    *item = std::move(due);
    return;
  }
}

void EventQueue::run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    Item item;
    takeNext(lock, &item);
    m_delivering = item.owner;
    // A callback may itself call post or cancel, which lock this mutex.
    lock.unlock();
    item.deliver();
    item.deliver = nullptr;  // whatever it captured goes before the owner is free again
    lock.lock();
    m_delivering = nullptr;
    m_delivered.notify_all();
  }
}

}  // namespace sim
}  // namespace Strevo
