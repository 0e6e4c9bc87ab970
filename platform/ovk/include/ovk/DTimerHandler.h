#pragma once
// Base of objects that receive timer ticks from the base library's timers.
namespace ovk {

class DTimerHandler {
 public:
  virtual ~DTimerHandler() = default;
  // One tick of the timer armed under id.
  virtual void OnTimer(int id) = 0;
};

}  // namespace ovk
