#pragma once
// Message queue with worker threads: messages are handed to OnMessage one at a time in push order.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "ovk/DRefObj.h"

namespace ovk {

class DMessage : public DRefObj {
 public:
  explicit DMessage(int id = 0) : m_id(id) {}
  ~DMessage() override = default;
  int GetId() const { return m_id; }

 private:
  int m_id;
};

class DMessageQueue : public DRefObj {
 public:
  // threads: worker count (1 keeps push order); bound: most messages waiting at once.
  DMessageQueue(int threads = 1, int bound = 1024);
  // Ends the workers. A subclass whose OnMessage uses its own members calls Stop() in its own
  // destructor, so no message reaches a half-destroyed object.
  ~DMessageQueue() override;

  bool Start();
  bool IsRunning() const;
  // Takes its own reference. Refused (false) when the queue is full or stopped.
  bool PushMsg(DMessage* msg);
  // Asks the workers to end after the message in hand; queued messages are dropped.
  void SignalStop();
  // SignalStop, then waits for the workers. Not callable from a worker.
  void Stop();
  int QueueSize() const;

 protected:
  virtual void OnMessage(DMessage* msg);

 private:
  void Run();
  const int m_threads;
  const int m_bound;
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<DMessage*> m_queue;
  std::vector<std::thread> m_workers;
  bool m_running = false;
  bool m_stop = false;
};

}  // namespace ovk
