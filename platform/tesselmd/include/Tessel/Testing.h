#pragma once
// Test controls of the core-services stand-in; product code never includes this header.
#include <cstdint>

namespace Velmora {
namespace Tessel {
namespace Testing {

// Installs a manual clock that starts at startMicros and moves only through advanceClock.
void useManualClock(uint64_t startMicros = 1000000);
void advanceClock(uint64_t micros);
// Back to the system's monotonic clock.
void useSystemClock();

}  // namespace Testing
}  // namespace Tessel
}  // namespace Velmora
