/*
 * Reads the system clock, so values jump when it is set.
 */
#include "ovk/DTime.h"

#include <chrono>

namespace ovk {

int64_t DTime::GetTime() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace ovk
