#pragma once
// The library's event thread: every observer event (player, talk, record query, month bitmap, web
// port) is delivered from here, one at a time, in the order it fell due. Events have an owner (the
// object they belong to), so that an object that stops can drop its own events and wait out one
// that is being delivered. Tests can hold delivery and release it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace Strevo {
namespace sim {

class EventQueue {
 public:
  using Owner = const void*;
  using Clock = std::chrono::steady_clock;

  static EventQueue& instance();

  // deliver runs on the event thread delayMs from now (events due together keep their order).
  void post(Owner owner, std::function<void()> deliver, int delayMs = 0);
  // While held, due events wait; releasing delivers them in order and ends the hold.
  void hold();
  void release();
  // Drops owner's events not yet delivered and returns when none of them is being delivered
  // (at once when called from inside one of them).
  void cancel(Owner owner);
  bool onEventThread() const;

 private:
  struct Item {
    Owner owner;
    std::function<void()> deliver;
  };
  using Key = std::pair<Clock::time_point, std::uint64_t>;

  EventQueue();
  void run();
  void takeNext(std::unique_lock<std::mutex>& lock, Item* item);

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_delivered;
  std::map<Key, Item> m_pending;
  std::deque<Item> m_held;
  bool m_holding = false;
  std::uint64_t m_sequence = 0;
  Owner m_delivering = nullptr;
  std::thread m_thread;
};

}  // namespace sim
}  // namespace Strevo
