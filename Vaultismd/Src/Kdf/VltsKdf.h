#pragma once
// Key derivation: PBKDF2 (exported) and the multi-factor derivations of the crypto function layer.
#include "BaseApp/VltsExport.h"

#ifdef __cplusplus
extern "C" {
#endif
// Digest 0 HMAC-SHA-1, 1 HMAC-SHA-256. 0 on success, -1 on failure.
VLTS_EXPORT int Vlts_PKCS5_PBKDF2(const char* pass, int passLen, const unsigned char* salt, int saltLen,
                                  int iter, int digest, int keyLen, unsigned char* keyBuf);
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// Inside the library only.
struct KdfFactor {
  const unsigned char* data;
  int len;
};

// Factors 2..6, salts of 64 bytes each, hash version 1, key length in bits (256, 512, 1024, 2048).
int Vlts_getDerivationKeyByECCE(int hashVersion, const KdfFactor* factors, int n, const unsigned char* salts,
                                int s, int keyBits, unsigned char* keyBuf);
int Vlts_getDerivationKeyByECE1(int hashVersion, const KdfFactor* factors, int n, const unsigned char* salts,
                                int s, int keyBits, unsigned char* keyBuf);
int Vlts_getDerivationKeyByECE2(int hashVersion, const KdfFactor* factors, int n, const unsigned char* salts,
                                int s, int keyBits, unsigned char* keyBuf);
#endif
