// Base64 decoding stays inside the size its length function gives; valid output re-encodes.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BaseApp/VltsBase.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  int cap = Vlts_Base64DecodeLen(text.c_str());
  std::vector<unsigned char> out(static_cast<size_t>(cap));
  int n = Vlts_Base64Decode(out.data(), text.c_str());
  // The bound is strict: the decoded count has to stay below the capacity, so even an empty text
  // needs a capacity of at least 1.
  if (n < 0 || n >= cap) __builtin_trap();
  std::vector<char> enc(static_cast<size_t>(Vlts_Base64EncodeLen(n)));
  int m = Vlts_Base64Encode(enc.data(), out.data(), n);
  // The buffer is read as a C string next, so the returned count has to include the closing NUL.
  if (m != static_cast<int>(enc.size())) __builtin_trap();
  std::vector<unsigned char> back(static_cast<size_t>(Vlts_Base64DecodeLen(enc.data())));
  if (Vlts_Base64Decode(back.data(), enc.data()) != n || memcmp(back.data(), out.data(), static_cast<size_t>(n)) != 0)
    __builtin_trap();
  return 0;
}
