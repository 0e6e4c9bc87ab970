#pragma once
// Small helpers of the key-management and cipher code: wiping secrets, upper-case hex, the cap on
// processor-specific paths.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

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
// The key service's errorCode, read from a JSON number, as a code: false for a value outside
// int or a fraction, which is no code (truncated, a fraction of a failure would read as 0, success).
inline bool serviceCode(double value, int* code) {
  if (!(value >= -2147483648.0 && value <= 2147483647.0)) return false;
  const int whole = static_cast<int>(value);
  if (static_cast<double>(whole) != value) return false;
  *code = whole;
  return true;
}
// How far the environment variable var caps the processor-specific paths, so the tests can run the
// slower ones: "portable" allows only the portable code, middle up to that named path.
enum ImplCap { kCapPortable, kCapMiddle, kCapNone };
inline ImplCap implCap(const char* var, const char* middle) {
  const char* cap = getenv(var);
  if (cap && strcmp(cap, "portable") == 0) return kCapPortable;
  if (cap && strcmp(cap, middle) == 0) return kCapMiddle;
  return kCapNone;
}
#if defined(__x86_64__)
// BMI2 (mulx) and ADX (adcx, adox), read from CPUID leaf 7 itself: clang's
// __builtin_cpu_supports does not know "adx". Both work on general registers only, so the
// operating system has no state to enable for them.
inline bool cpuHasBmi2Adx() {
  const unsigned kBmi2 = 1u << 8, kAdx = 1u << 19;
  unsigned a, b, c, d;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (kBmi2 | kAdx)) == (kBmi2 | kAdx);
}
#endif
}  // namespace gm_util
