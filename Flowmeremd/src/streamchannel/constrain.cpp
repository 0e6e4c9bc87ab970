/*
 * Keeps a byte budget per time window: request trims an offer to what is left and charges it at
 * once, so the caller must return the unsent part through adjust.
 */
#include "streamchannel/constrain.h"

#include <algorithm>

namespace Velmora {
namespace Flowmere {

bool CConstrain::ensureFactory() { return ensureNamedFactory<CFactory>("CConstrain"); }

int64_t CConstrain::init(int bandwidth, int windowMs) {
  m_window = windowMs;
  // 64 kbps over 500 ms gives 64 * 1024 * 500 / 8 / 1000 = 4096 bytes.
  m_budget = (int64_t(bandwidth) * 1024 * windowMs / 8) / 1000;
  return m_budget;
}

bool CConstrain::request(int& bytes, uint64_t nowMs) {
  if (m_budget < 0) return false;
  if (nowMs - m_windowStart > static_cast<uint64_t>(std::max(0, m_window)) || nowMs < m_windowStart) {
    m_used = 0;
    m_windowStart = nowMs;
  }
  if (m_used >= m_budget) {
    bytes = 0;
    return false;
  }
  if (int64_t(bytes) > m_budget - m_used) bytes = static_cast<int>(m_budget - m_used);
  if (bytes > 0) m_used += bytes;
  return false;
}

void CConstrain::adjust(int bytes, int how) {
  if (how == 0) m_used += bytes;
  if (how == 1) m_used = std::max<int64_t>(0, m_used - bytes);
}

}  // namespace Flowmere
}  // namespace Velmora
