// RSA key reading from memory: any bytes under every key type fail cleanly or give an RSA key
// whose numbers can be read back.
#include <cstdlib>
#include <string>

#include "BaseApp/openssl/Crypto.h"
#include "Tessel/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Velmora::Tessel::setLogSink([](int, const char*, const char*, const char*, int, const char*, const char*) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size < 2 || size > 16384) return 0;
  // First byte: key type and password choice; the rest is the key text.
  const int keyType = data[0] % 3;
  const bool withPassword = (data[0] & 0x80) != 0;
  static const unsigned char pw[] = "fuzz-password";
  EVP_PKEY* key = nullptr;
  int r = Vlts_RsaKeyReadBuf(data + 1, static_cast<int>(size - 1), &key, keyType, withPassword ? pw : nullptr,
                             withPassword ? 13 : 0);
  if (r == 0) {
    if (key == nullptr || Vlts_RsaSize(key) <= 0) __builtin_trap();
    unsigned char* n = nullptr;
    if (Vlts_RsaGetN(key, &n) <= 0) __builtin_trap();
    free(n);
  } else if (key != nullptr) {
    __builtin_trap();
  }
  EVP_PKEY_free(key);
  return 0;
}
