#pragma once
// Logging of the library: module and tag "Unknown", the qualified function name; level-4 trace
// groups switched by the process-wide trace mask.
#include <atomic>

namespace Velmora {
namespace Flowmere {

enum TraceBit {
  TraceAdjust = 0x1,
  TraceDrop = 0x4,
  TraceStat = 0x8,
  TraceConfig = 0x10,
  TraceFrame = 0x10000,
};

std::atomic<int>& traceMask();
inline bool traceOn(int bit) { return (traceMask().load(std::memory_order_relaxed) & bit) != 0; }

void flmLog(int level, const char* file, const char* pretty, int line, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

// Sets the not-implemented code in the last-error slot.
void setNotImplemented();
constexpr unsigned kNotImplemented = 0x10030010;

}  // namespace Flowmere
}  // namespace Velmora

#define FLM_LOG(level, ...) ::Velmora::Flowmere::flmLog(level, __FILE__, __PRETTY_FUNCTION__, __LINE__, __VA_ARGS__)
#define FLM_TRACE(bit, ...)                                            \
  do {                                                                 \
    if (::Velmora::Flowmere::traceOn(bit)) FLM_LOG(4, __VA_ARGS__);    \
  } while (0)
// The assertion error: "<condition> field."
#define FLM_ASSERT_ERR(text) FLM_LOG(2, "%s field.\n", text)

// Per-stream prefix "UI[channel:stream:uid]".
#define UI_FMT "UI[%d:%d:%d]"
#define UI_ARGS(ui) (ui).channel, (ui).stream, (ui).uid

// Bodies of the reserved operations: the not-implemented rule.
#define FLM_REV(cls, n) \
  bool cls::rev_func##n() { ::Velmora::Flowmere::setNotImplemented(); return false; }
#define FLM_REV16(cls)                                                                                        \
  FLM_REV(cls, 1) FLM_REV(cls, 2) FLM_REV(cls, 3) FLM_REV(cls, 4) FLM_REV(cls, 5) FLM_REV(cls, 6) FLM_REV(cls, 7) \
  FLM_REV(cls, 8) FLM_REV(cls, 9) FLM_REV(cls, 10) FLM_REV(cls, 11) FLM_REV(cls, 12) FLM_REV(cls, 13)             \
  FLM_REV(cls, 14) FLM_REV(cls, 15) FLM_REV(cls, 16)
