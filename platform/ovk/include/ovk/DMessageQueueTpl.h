#pragma once
// A message queue whose worker dispatches each message by its id to a member handler of T.
#include <map>

#include "ovk/DMessageQueue.h"

namespace ovk {

template <class T>
class DMessageQueueTpl : public DMessageQueue {
 public:
  using Handler = void (T::*)(DMessage*);

  DMessageQueueTpl(int threads, int bound) : DMessageQueue(threads, bound) {}

 protected:
  // Fill the table before Start(): the worker reads it without a lock.
  void RegisterHandler(int id, Handler h) { m_handlers[id] = h; }

  void OnMessage(DMessage* msg) override {
    auto it = m_handlers.find(msg->GetId());
    if (it == m_handlers.end()) {
      OnDefaultMessage(msg);
      return;
    }
    (static_cast<T*>(this)->*(it->second))(msg);
  }

  // Messages whose id has no handler.
  virtual void OnDefaultMessage(DMessage*) {}

 private:
  std::map<int, Handler> m_handlers;
};

}  // namespace ovk
