#pragma once
// Small helpers of the key-management and cipher code: upper-case hex, the cap on processor-specific
// paths. Secrets are wiped with Vlts_Cleanse (BaseApp/VltsBase.h).
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace gm_util {
// A JSON number of a service reply (a result code, a count) as an int when it is a whole number in
// range; false otherwise, a fraction included: such a reply is malformed.
inline bool wholeInt(double v, int& out) {
  if (!(v >= INT_MIN && v <= INT_MAX) || v != std::floor(v)) return false;
  out = static_cast<int>(v);
  return true;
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
