// DecodePublicKey: any input either fails or re-encodes to exactly itself.
#include <cstring>

#include "GMCrypto/sm2.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  ECCrefPublicKey pub;
  if (DecodePublicKey(&pub, data, static_cast<int>(size)) != 0) return 0;
  unsigned char out[68];
  int len = 0;
  EncodePublicKey(&pub, out, &len);
  if (len != static_cast<int>(size) || memcmp(out, data, size) != 0) __builtin_trap();
  return 0;
}
