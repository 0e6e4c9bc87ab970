// Hex decoding (raw and base string) writes length / 2 bytes at most and round-trips upper case.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BaseApp/VltsBase.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  // The extra byte keeps the vector from being empty for size 0 or 1, so data() is a real pointer.
  std::vector<unsigned char> out(size / 2 + 1);
  int n = Vlts_HexToBytes(reinterpret_cast<const char*>(data), static_cast<unsigned>(size), out.data());
  // An odd last character is dropped: size 5 has to report 2, whatever the characters are.
  if (n != static_cast<int>(size / 2)) __builtin_trap();
  std::string text(reinterpret_cast<const char*>(data), size);
  unsigned char* bin = nullptr;
  int m = Vlts_BaseStringDecode(text.c_str(), &bin);
  if (m > 0) {
    char* hex = nullptr;
    if (Vlts_BaseStringEncode(bin, m, &hex) != 2 * m) __builtin_trap();
    unsigned char* again = nullptr;
    if (Vlts_BaseStringDecode(hex, &again) != m || memcmp(again, bin, static_cast<size_t>(m)) != 0) __builtin_trap();
    free(again);
    free(hex);
  } else if (bin != nullptr) {
    // Without decoded bytes the output pointer has to stay null.
    __builtin_trap();
  }
  free(bin);
  return 0;
}
