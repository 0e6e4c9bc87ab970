#pragma once
// Small helpers of the key-management code: wiping secrets and upper-case hex.
#include <cstddef>
#include <string>

namespace gm_util {
// Clears memory that held a key or a decrypted text; not optimised away.
inline void wipe(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n--) *v++ = 0;
}
inline std::string hex(const unsigned char* p, size_t n) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
}  // namespace gm_util
