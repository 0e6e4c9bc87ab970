// DecodeECCSignature: a decoded record survives encoding and decoding unchanged.
#include <cstring>

#include "GMCrypto/sm2.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  ECCSignature sig, again;
  // The size is capped at 1 MiB before it is narrowed to int.
  if (DecodeECCSignature(&sig, data, static_cast<int>(size > 1 << 20 ? 1 << 20 : size)) != 0) return 0;
  unsigned char out[80];
  int len = 0;
  EncodeECCSignature(&sig, out, &len);
  // In DER each 32-byte number takes at most 2 + 33 bytes, and the sequence header 2 more: 72.
  if (len > 72 || DecodeECCSignature(&again, out, len) != 0 || memcmp(&sig, &again, sizeof sig) != 0)
    __builtin_trap();
  return 0;
}
