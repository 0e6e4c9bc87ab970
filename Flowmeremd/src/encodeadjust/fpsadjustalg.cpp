/*
 * Moves the frame rate in step with a bit-rate algorithm that it owns. Each adjustment goes to
 * that algorithm first, and after a reported change its fidelity is turned into a frame rate
 * between the two bounds. init starts at the upper bound; update only moves the bounds, so the
 * current rate stays until the next change.
 */
#include "encodeadjust/fpsadjustalg.h"

#include <algorithm>

#include "log.h"
#include "utils.h"

namespace Velmora {
namespace Flowmere {

bool CFPSAdjustAlg::hasBrother() const {
  if (m_brother) return true;
  FLM_ASSERT_ERR("m_brother != NULL");
  return false;
}

bool CFPSAdjustAlg::init(const EncodeArgs& min, const EncodeArgs& max) {
  if (!hasBrother()) return false;
  m_min = min.FPS;
  m_max = m_current = max.FPS;
  return m_brother->init(min, max);
}

bool CFPSAdjustAlg::update(const EncodeArgs& min, const EncodeArgs& max) {
  if (!hasBrother()) return false;
  m_min = min.FPS;
  m_max = max.FPS;
  return m_brother->update(min, max);
}

int CFPSAdjustAlg::follow(int r, EncodeArgs& args) {
  if (r != AdjustChanged) return r;
  const int f = m_brother->fidelity();
  if (f < 1 || f > 100) return AdjustChanged;
  // Fidelity scales the range linearly: bounds 5 and 25 with fidelity 50 give 50 * 20 / 100 + 5 =
  // 15. The 64-bit product cannot wrap.
  uint64_t fps = uint64_t(f) * diffOrZero(m_max, m_min) / 100 + m_min;
  fps = std::max<uint64_t>(m_min, std::min<uint64_t>(fps, m_max));
  m_current = static_cast<unsigned>(fps);
  args.FPS = m_current;
  return AdjustChanged;
}

int CFPSAdjustAlg::increase(unsigned hint, EncodeArgs& args) {
  if (!hasBrother()) return AdjustRefused;
  return follow(m_brother->increase(hint, args), args);
}

int CFPSAdjustAlg::decrease(unsigned hint, EncodeArgs& args) {
  if (!hasBrother()) return AdjustRefused;
  return follow(m_brother->decrease(hint, args), args);
}

int CFPSAdjustAlg::restore(EncodeArgs& args) {
  if (!hasBrother()) return AdjustRefused;
  const int r = m_brother->restore(args);
  m_current = max();
  return r;
}

int CFPSAdjustAlg::fidelity() {
  if (!hasBrother()) return 100;
  return m_brother->fidelity();
}

}  // namespace Flowmere
}  // namespace Velmora
