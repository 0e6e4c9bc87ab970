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
// Sets the manual clock to a time (it may go backwards, as a changed system clock would).
void setClock(uint64_t micros);
bool manualClock();

// Fixes the processor count that processorCount() reports; 0 goes back to the machine's.
void setProcessorCount(unsigned n);

// Makes every later realtime thread start see the system's refusal (as without root).
void refuseRealtime(bool refuse);

}  // namespace Testing
}  // namespace Tessel
}  // namespace Velmora
