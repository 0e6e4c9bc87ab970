// The N/E public-key text: any text fails cleanly or gives a key with a non-zero modulus.
#include <cstdlib>
#include <cstring>
#include <string>

#include "BaseApp/openssl/Crypto.h"
#include "Tessel/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Velmora::Tessel::setLogSink([](int, const char*, const char*, const char*, int, const char*, const char*) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size > 8192) return 0;
  EVP_PKEY* key = nullptr;
  int r = Vlts_GetPublicKeyByNEBuf(reinterpret_cast<const char*>(data), static_cast<int>(size), &key);
  if (r == 0) {
    if (key == nullptr) __builtin_trap();
    unsigned char* n = nullptr;
    if (Vlts_RsaSize(key) <= 0 || Vlts_RsaGetN(key, &n) <= 0) __builtin_trap();
    free(n);
  } else if (key != nullptr) {
    __builtin_trap();
  }
  EVP_PKEY_free(key);
  return 0;
}
