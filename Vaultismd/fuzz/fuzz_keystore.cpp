// The key store reader over any file image: only an image whose digest matches fills the record.
#include <cstring>

#include "GMCrypto/gm_keystore.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  GMKeyPair rec;
  memset(&rec, 0x5A, sizeof rec);
  const int rc = gm_keystore_decode(data, size, &rec, "FUZZ-DEVICE");
  if (rc != 0) {
    for (size_t i = 0; i < sizeof rec; ++i)
      if (reinterpret_cast<unsigned char*>(&rec)[i] != 0x5A) __builtin_trap();
  }
  if (rc == 0 && size != GM_KEYSTORE_FILE_LEN) __builtin_trap();
  return 0;
}
