#pragma once
// Monotonic clocks of the core-services library. The clock source can be replaced (tests drive
// time by hand; see Tessel/Testing.h).
#include <cstdint>

namespace Velmora {
namespace Tessel {

class CTime {
 public:
  static uint64_t getCurrentMilliSecond();
  static uint64_t getCurrentMicroSecond();
  // Sleeps on the current clock: real sleep on the system clock, a wait for the manual clock to
  // reach the deadline when a manual clock is installed.
  static void sleepMilliSecond(uint64_t ms);
};

}  // namespace Tessel
}  // namespace Velmora

namespace Velmora {
namespace Tessel {
// Number of processors of the machine (at least 1); tests may fix it (Tessel/Testing.h).
unsigned processorCount();
}  // namespace Tessel
}  // namespace Velmora
