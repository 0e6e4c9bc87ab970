// DecodeECCCipher: a decoded record survives encoding and decoding unchanged, within 246 bytes.
#include <cstring>

#include "GMCrypto/sm2.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  ECCCipher c, again;
  if (DecodeECCCipher(&c, data, static_cast<int>(size > 1 << 20 ? 1 << 20 : size)) != 0) return 0;
  if (c.L > ECC_MAX_CIPHER_LEN) __builtin_trap();
  unsigned char out[300];
  int len = 0;
  if (EncodeECCCipher(&c, out, &len) != 0 || len > 246) __builtin_trap();
  if (DecodeECCCipher(&again, out, len) != 0 || memcmp(&c, &again, sizeof c) != 0) __builtin_trap();
  return 0;
}
