/*
 * Counting starts at zero, so the first holder's addref makes it 1.
 */
#include "ovk/DRefObj.h"

namespace ovk {

std::string DRefObj::GetObjInfo() const { return "DRefObj"; }
void DRefObj::Reset() {}
DRefObj::~DRefObj() = default;
void DRefObj::destroy() { delete this; }

int DRefObj::addref() { return m_ref.fetch_add(1, std::memory_order_relaxed) + 1; }

int DRefObj::release() {
  // Kept in a local, because destroy may delete the object before the return.
  const int left = m_ref.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) destroy();
  return left;
}

}  // namespace ovk
