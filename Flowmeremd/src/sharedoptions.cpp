/*
 * Holds one stream's switchable algorithms as a 64-bit mask with a few numeric parameters, and a
 * process-wide map from class names to factories. A switch request is range-checked, its parameter
 * is read and stored, and its mask bit changes last, so a refused request leaves the mask as it
 * was. The factory map is guarded by its own mutex and holds plain pointers that it does not
 * delete.
 */
#include "sharedoptions.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "log.h"

namespace Velmora {
namespace Flowmere {

// The lowest bit is printed leftmost, so bits 5 gives "10100..."; the 65th byte holds the
// terminator.
void bitsText(uint64_t bits, char out[65]) {
  for (int i = 0; i < 64; ++i) out[i] = ((bits >> i) & 1) ? '1' : '0';
  out[64] = '\0';
}

bool CSharedOptions::readParam(const char* name, const unsigned* param, int size, unsigned lo, unsigned hi,
                               unsigned& out) const {
  if (param == nullptr || size != 4) {
    FLM_LOG(3, "obj:%p" UI_FMT "%s Param error.\n", (const void*)this, UI_ARGS(m_info), name);
    return false;
  }
  // Both bounds are inclusive: 1..99 refuses 0 and 100. On refusal out keeps its old value.
  if (*param < lo || *param > hi) {
    FLM_LOG(3, "obj:%p" UI_FMT "%s Param error, arg:%u.\n", (const void*)this, UI_ARGS(m_info), name, *param);
    return false;
  }
  out = *param;
  return true;
}

bool CSharedOptions::setAlgorithm(int alg, int state, unsigned* param, int size) {
  if (alg < 0 || alg >= 64) {
    FLM_LOG(3, "obj:%p" UI_FMT "Invalid alg:%d.\n", (void*)this, UI_ARGS(m_info), alg);
    return false;
  }
  // Parameters are read only when the algorithm is switched on (state 1).
  const bool on = state == 1;
  unsigned v = 0;
  switch (alg) {
    case ALG_STEADY_INCREASE:
    case ALG_FORCE_SYNC:
    case ALG_SPARE4:
    case ALG_LINESTEP_RECOVER:
    case ALG_SVC_FIRST:
      break;
    case ALG_ESTBW_TCP:
      if (on && !readParam("ALG_ESTBW_TCP", param, size, 0, UINT32_MAX, v)) return false;
      // Switching off resets this value to 0, while the cases below keep their last parameter when
      // off.
      m_estBwFd.store(on ? static_cast<int>(v) : 0);
      break;
    case ALG_PATH_MEMORY:
      if (!on) break;
      if (!readParam("ALG_PATH_MEMORY", param, size, 0, UINT32_MAX, v)) return false;
      // A parameter of 0 selects 10, the field's initial value.
      m_pathMemory.store(v == 0 ? 10 : v);
      break;
    case ALG_MIN_BITRATE_RATIO:
      if (!on) break;
      if (!readParam("ALG_MIN_BITRATE_RATIO", param, size, 1, 99, v)) return false;
      m_minBitrateRatio.store(v);
      break;
    case ALG_LINEADJUST:
      if (!on) break;
      if (!readParam("ALG_LINEADJUST", param, size, 0, UINT32_MAX, v)) return false;
      m_linearStep.store(v);
      break;
    case ALG_LGOP_REFI:
      if (!on) break;
      if (!readParam("ALG_LGOP_REFI", param, size, 2, 10, v)) return false;
      m_smartRefLevel.store(v);
      break;
    default:
      FLM_LOG(3, "obj:%p" UI_FMT "Unsupported alg:%d.\n", (void*)this, UI_ARGS(m_info), alg);
      return false;
  }
  // The 1 is widened before the shift because alg can reach 63.
  const uint64_t bit = uint64_t(1) << alg;
  // States of 0 and below clear the bit; states above 1 set it without a parameter being read.
  if (state < 1) {
    m_algorithms.fetch_and(~bit);
  } else {
    m_algorithms.fetch_or(bit);
  }
  if (traceOn(TraceConfig)) {
    char bits[65];
    bitsText(algorithms(), bits);
    FLM_LOG(4, "obj:%p" UI_FMT "Alg:%d, State:%d, Algorithm:%s\n", (void*)this, UI_ARGS(m_info), alg, state, bits);
  }
  return true;
}

void CSharedOptions::dump() const {
  char bits[65];
  bitsText(algorithms(), bits);
  const void* self = this;
  FLM_LOG(4, "obj:%p     |- flmstat  policy Algorithm info   \n", self);
  FLM_LOG(4, "obj:%p         |- Algorithm         :%s    \n", self, bits);
  FLM_LOG(4, "obj:%p         |- EstBwFd           :%u    \n", self, (unsigned)estBwFd());
  FLM_LOG(4, "obj:%p         |- LinearStep        :%u    \n", self, linearStep());
  FLM_LOG(4, "obj:%p         |- PathMemory        :%u    \n", self, pathMemory());
  FLM_LOG(4, "obj:%p         |- SmartRefLevel     :%u    \n", self, smartRefLevel());
  FLM_LOG(4, "obj:%p         |- SVCFirstLevel     :%u    \n", self, svcFirstLevel());
  FLM_LOG(4, "obj:%p         |- MinBitrateRatio   :%u    \n", self, minBitrateRatio());
}

namespace {
struct Registry {
  std::mutex mutex;
  std::map<std::string, ISimpleFactory*> factories;
};
// Built on first use, so a factory filed during another source's static initialisation finds a
// ready map.
Registry& registry() {
  static Registry r;
  return r;
}
}  // namespace

bool ISimpleFactory::addFactory(const char* name) {
  if (!name) return false;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // emplace leaves an existing entry in place, so a duplicate name yields false and the first
  // factory stays.
  return r.factories.emplace(name, this).second;
}

bool ISimpleFactory::removeFactory(const char* name) {
  if (!name) return false;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.factories.erase(name) > 0;
}

// The lock covers the lookup, not the later use of the pointer, so a filed factory must outlive
// that use.
ISimpleFactory* ISimpleFactory::findFactory(const char* name) {
  if (!name) return nullptr;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.factories.find(name);
  return it == r.factories.end() ? nullptr : it->second;
}

}  // namespace Flowmere
}  // namespace Velmora
