#pragma once
// Caps one channel's bytes per time window (500 ms) to what its bandwidth allows.
#include <cstdint>

#include "sharedoptions.h"

namespace Velmora {
namespace Flowmere {

class CConstrain {
 public:
  class CFactory : public ISimpleFactory {
   public:
    CFactory() { addFactory("CConstrain"); }
    ~CFactory() override { removeFactory("CConstrain"); }
    virtual CConstrain* create(void*) { return new CConstrain; }
  };
  static bool ensureFactory();

  virtual ~CConstrain() {}
  // bandwidth kbps, window ms; returns the budget in bytes per window (64-bit: no overflow).
  virtual int64_t init(int bandwidth, int windowMs);
  // Lowers bytes to what the window still allows and counts it as used; always false.
  virtual bool request(int& bytes, uint64_t nowMs);
  // how 0 adds bytes to the used count, 1 gives them back.
  virtual void adjust(int bytes, int how);

  int64_t budget() const { return m_budget; }
  int64_t used() const { return m_used; }

 private:
  int m_window = 500;
  int64_t m_budget = -1;
  int64_t m_used = 0;
  uint64_t m_windowStart = 0;
};

}  // namespace Flowmere
}  // namespace Velmora
