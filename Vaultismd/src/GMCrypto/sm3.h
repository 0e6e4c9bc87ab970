#pragma once
// SM3 (GM/T 0004), HMAC-SM3, the SM2 key derivation function over SM3, and random bytes.
#include <stdint.h>

#include "BaseApp/VltsExport.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sm3_ctx {
  uint32_t state[8];
  uint32_t blocks;
  unsigned char buffer[64];
  uint32_t buffered;
  unsigned char ipad[64];
  unsigned char opad[64];
} sm3_ctx;

VLTS_EXPORT void sm3_starts(sm3_ctx* ctx);
VLTS_EXPORT void sm3_update(sm3_ctx* ctx, const unsigned char* input, int length);
VLTS_EXPORT void sm3_finish(sm3_ctx* ctx, unsigned char output[32]);
VLTS_EXPORT void sm3(const unsigned char* input, int length, unsigned char output[32]);
VLTS_EXPORT void wc_sm3_compress_ex(sm3_ctx* ctx, const unsigned char block[64]);
VLTS_EXPORT void sm3_hmac_starts(sm3_ctx* ctx, const unsigned char* key, int keylen);
VLTS_EXPORT void sm3_hmac_update(sm3_ctx* ctx, const unsigned char* input, int length);
VLTS_EXPORT void sm3_hmac_finish(sm3_ctx* ctx, unsigned char output[32]);
VLTS_EXPORT void sm3_hmac(const unsigned char* key, int keylen, const unsigned char* input, int length,
                          unsigned char output[32]);
// GM/T 0003 key derivation: SM3(Z || ct) for ct = 1, 2, ... concatenated and cut to outlen.
VLTS_EXPORT void sm3kdf(unsigned char* output, int outlen, const unsigned char* z, int zlen);
VLTS_EXPORT int sm3_file(void);

// Fills length bytes from the system's cryptographic generator: 0, or -1 when it fails
// (the buffer must then not be used).
VLTS_EXPORT int genrandom(unsigned char* buffer, int length);
#ifdef __cplusplus
}
#endif
