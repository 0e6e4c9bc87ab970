#pragma once
// Wall-clock time of the base library.
#include <cstdint>

namespace ovk {

class DTime {
 public:
  // Milliseconds since 1970-01-01 00:00:00 UTC.
  static int64_t GetTime();
};

}  // namespace ovk
