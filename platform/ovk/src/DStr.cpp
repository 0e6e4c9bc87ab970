/*
 * Copies text into a fixed buffer.
 */
#include "ovk/DStr.h"

namespace ovk {

size_t DStr::StrCpy(char* dst, const char* src, size_t limit) {
  if (!dst || limit == 0) return 0;
  size_t n = 0;
  if (src) {
    // Keeps one byte for the zero: limit 4 takes "abc" from "abcdef".
    while (n + 1 < limit && src[n] != '\0') {
      dst[n] = src[n];
      ++n;
    }
  }
  dst[n] = '\0';
  return n;
}

}  // namespace ovk
