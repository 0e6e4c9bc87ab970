#pragma once
// Waiting on the core-services clock with a way out, for the stand-in's own timers.
#include <atomic>
#include <cstdint>
#include <functional>

namespace Velmora {
namespace Tessel {
namespace detail {
// Waits until the clock reaches deadlineUs or stop() returns true; true when the deadline came.
bool waitClockUntil(uint64_t deadlineUs, const std::function<bool()>& stop);
// Wakes every waiter so that it checks its stop condition.
void wakeClockWaiters();
}  // namespace detail
}  // namespace Tessel
}  // namespace Velmora
