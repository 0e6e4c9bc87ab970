/*
 * Works out the next encoder bit rate inside a floor and a ceiling as the network worsens or
 * recovers. A decrease derives its target from the measured rate and stores what later increases
 * need: the rate it left and, depending on the options, a step or a history entry. An increase
 * tests the options in a fixed order, so the first one set decides. Both change the caller's
 * format only when they report a change.
 */
#include "encodeadjust/bpsadjustalg.h"

#include <algorithm>

#include "log.h"
#include "utils.h"

namespace Velmora {
namespace Flowmere {

#define AL_PREFIX "obj:%p" UI_FMT
#define AL_ARGS (const void*)this, UI_ARGS(m_options->userInfo())

int CAdjustAlg::fidelity() {
  const unsigned lo = m_min, hi = m_max, cur = m_current;  // one reading of a moving state
  if (cur <= lo || hi <= lo) return 0;
  const uint64_t f = uint64_t(cur - lo) * 100 / (hi - lo);
  // The current rate can exceed the ceiling after update lowers it, hence the cap at 100. With a
  // range of 500 to 2500, a rate of 1500 gives 50.
  return static_cast<int>(std::min<uint64_t>(f, 100));
}

bool CBPSAdjustAlg::init(const EncodeArgs& min, const EncodeArgs& max) {
  m_min = min.BitRate;
  m_max = m_current = max.BitRate;
  return true;
}

// Unlike init, this leaves the current rate alone, so it may lie outside the new range until the
// next step.
bool CBPSAdjustAlg::update(const EncodeArgs& min, const EncodeArgs& max) {
  m_min = min.BitRate;
  m_max = max.BitRate;
  return true;
}

unsigned CBPSAdjustAlg::lineSteps() const {
  const unsigned n = m_options->linearStep();
  return n < 1 ? 1 : (n > 10 ? 10 : n);
}

int CBPSAdjustAlg::increase(unsigned hint, EncodeArgs& args) {
  const unsigned present = args.BitRate;
  if (m_current >= m_max && present >= m_max) {
    FLM_TRACE(TraceAdjust, AL_PREFIX "increase failed, original:%u, cur:%u, max:%u\n", AL_ARGS, present, current(), max());
    return AdjustRefused;
  }
  ++m_increases;
  const unsigned span = diffOrZero(m_max, m_min);
  uint64_t target;
  if (m_options->test(ALG_PATH_MEMORY)) {
    if (m_history.empty()) {
      target = m_max;
    } else {
      target = m_history.back();
      m_history.pop_back();
    }
  } else if (m_options->test(ALG_LINESTEP_RECOVER)) {
    // Back at the rate held before the last decrease, the remaining way is divided anew: 1000
    // below the ceiling in 4 steps gives 251. The added 1 keeps the step above zero.
    if (present >= m_beforeDecrease) m_step = diffOrZero(m_max, m_beforeDecrease) / lineSteps() + 1;
    target = uint64_t(m_current) + m_step;
  } else if (m_options->test(ALG_LINEADJUST)) {
    target = uint64_t(m_current) + m_step;
  } else if (m_options->test(ALG_ESTBW_TCP)) {
    target = hint;
  } else if (m_options->test(ALG_STEADY_INCREASE)) {
    target = uint64_t(m_current) + diffOrZero(m_max, m_current) / 5 + span / 50;
  } else {
    // The step grows with each increase since the last decrease, up to doubling the rate.
    target = uint64_t(m_current) + (uint64_t(diffOrZero(m_max, m_current) / 5) + span / 50) * uint64_t(m_increases);
    target = std::min<uint64_t>(target, uint64_t(m_current) * 2);
  }
  const unsigned t = static_cast<unsigned>(std::max<uint64_t>(m_min, std::min<uint64_t>(target, m_max)));
  if (present < t) {
    m_current = t;
    args.BitRate = t;
    return AdjustChanged;
  }
  FLM_TRACE(TraceAdjust, AL_PREFIX "increase failed, original:%u, target:%u\n", AL_ARGS, present, t);
  m_current = t;
  return AdjustNoChange;
}

int CBPSAdjustAlg::decrease(unsigned hint, EncodeArgs& args) {
  const unsigned present = args.BitRate;
  if (m_min >= m_current && m_min >= present) {
    FLM_TRACE(TraceAdjust, AL_PREFIX "decrease failed, original:%u, cur:%u, min:%u\n", AL_ARGS, present, current(), min());
    return AdjustRefused;
  }
  // Aims at 31/32 of the measured rate, so 1024 becomes 992; the 64-bit product cannot overflow.
  const unsigned proposal = static_cast<unsigned>((uint64_t(hint) * 31) >> 5);
  const unsigned target = proposal < min() ? min() : std::min(proposal, max());
  if (target >= present) {
    FLM_TRACE(TraceAdjust, AL_PREFIX "decrease failed, original:%u, target:%u\n", AL_ARGS, present, target);
    m_current = target;
    return AdjustNoChange;
  }
  if (m_options->test(ALG_PATH_MEMORY)) {
    // Only rates below the last entry are stored, so the history falls towards its back; when
    // full, the newest entry is replaced.
    if (m_history.empty() || m_current < m_history.back()) {
      if (m_history.size() >= m_options->pathMemory() && !m_history.empty()) m_history.pop_back();
      m_history.push_back(m_current);
    }
  } else if (m_options->test(ALG_LINESTEP_RECOVER)) {
    // Signed: a hint outside current..target must not wrap the comparison.
    const int64_t above = int64_t(m_current) - hint, below = int64_t(hint) - target;
    // With 4 steps, going from 1000 to 959 on a hint of 990 allows recovery in one step of 41,
    // since 10 is less than 31. From 2000 to 968 on a hint of 1000, the step is 259.
    m_step = above < below ? diffOrZero(m_current, target) : diffOrZero(m_current, target) / lineSteps() + 1;
  } else if (m_options->test(ALG_LINEADJUST)) {
    m_step = diffOrZero(m_max, target) / lineSteps() + 1;
  }
  m_beforeDecrease = m_current;
  m_increases = 0;
  m_current = target;
  args.BitRate = target;
  return AdjustChanged;
}

int CBPSAdjustAlg::restore(EncodeArgs& args) {
  m_current = max();
  if (args.BitRate == m_max) return AdjustNoChange;
  args.BitRate = m_max;
  return AdjustChanged;
}

}  // namespace Flowmere
}  // namespace Velmora
