#pragma once
// SM2 (GM/T 0003) over the library's own arithmetic: curve set-up, key pairs, signatures,
// encryption, the identity digest Z, DER forms of keys, signatures and ciphertexts (GM/T 0009),
// and the two-party key, signing and decryption steps. Records follow GM/T 0018: 32-byte values
// big-endian, right-aligned in 64-byte fields.
#include <stdint.h>

#include "BaseApp/VltsExport.h"

#define ECCref_MAX_LEN 64
#define ECC_MAX_CIPHER_LEN 136

// Result codes.
#define SM2_ERR_MODE 4097          // digest mode other than 0 or 1
#define SM2_ERR_DIGEST_LEN 4098    // mode 1 with a length other than 32
#define SM2_ERR_VERIFY 4099        // signature does not verify
#define SM2_ERR_POINT 4100         // point not on the curve
#define SM2_ERR_DECRYPT 4101       // decryption failed
#define SM2_ERR_DER_LEN 4102       // DER: wrong total length or length field
#define SM2_ERR_DER_TAG 4103       // DER: wrong tag or content byte
#define SM2_ERR_PLAIN_LEN 4104     // plaintext longer than the ciphertext record holds
#define SM2_ERR_RANDOM (-1)        // the system's random generator failed, or a key is unusable

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct ECCrefPublicKey_st {
  unsigned int bits;
  unsigned char x[ECCref_MAX_LEN];
  unsigned char y[ECCref_MAX_LEN];
} ECCrefPublicKey;

typedef struct ECCrefPrivateKey_st {
  unsigned int bits;
  unsigned char K[ECCref_MAX_LEN];
} ECCrefPrivateKey;

typedef struct ECCSignature_st {
  unsigned char r[ECCref_MAX_LEN];
  unsigned char s[ECCref_MAX_LEN];
} ECCSignature;

typedef struct ECCCipher_st {
  unsigned char x[ECCref_MAX_LEN];
  unsigned char y[ECCref_MAX_LEN];
  unsigned char M[32];
  unsigned int L;
  unsigned char C[ECC_MAX_CIPHER_LEN];
} ECCCipher;
#pragma pack(pop)

VLTS_EXPORT int SM2_Init_ECCParameter(void);
VLTS_EXPORT int SM2_Init_ECCParameter_ex(const unsigned char* p, const unsigned char* a, const unsigned char* b,
                                         const unsigned char* gx, const unsigned char* gy, const unsigned char* n);

VLTS_EXPORT int SM2_GenerateKeyPair(ECCrefPublicKey* pub, ECCrefPrivateKey* priv);
VLTS_EXPORT int SM2_Sign(int mode, const ECCrefPrivateKey* priv, const unsigned char* data, int len,
                         ECCSignature* sig);
VLTS_EXPORT int SM2_Verify(int mode, const ECCrefPublicKey* pub, const unsigned char* data, int len,
                           const ECCSignature* sig);
VLTS_EXPORT int SM2_Encrypt(const ECCrefPublicKey* pub, const unsigned char* plain, int len, ECCCipher* cipher);
VLTS_EXPORT int SM2_Decrypt(const ECCrefPrivateKey* priv, const ECCCipher* cipher, unsigned char* plain,
                            unsigned int* len);
VLTS_EXPORT void SM2_Sm3Hash(const unsigned char* data, int len, const unsigned char* id, int idLen,
                             const ECCrefPublicKey* pub, unsigned char digest[32]);
VLTS_EXPORT void SM2_Sm3HashGall(const unsigned char* id, int idLen, const ECCrefPublicKey* pub,
                                 unsigned char z[32]);

VLTS_EXPORT int EncodePublicKey(const ECCrefPublicKey* pub, unsigned char* out, int* len);
VLTS_EXPORT int DecodePublicKey(ECCrefPublicKey* pub, const unsigned char* in, int len);
VLTS_EXPORT int EncodeECCSignature(const ECCSignature* sig, unsigned char* out, int* len);
VLTS_EXPORT int DecodeECCSignature(ECCSignature* sig, const unsigned char* in, int len);
VLTS_EXPORT int EncodeECCCipher(const ECCCipher* cipher, unsigned char* out, int* len);
VLTS_EXPORT int DecodeECCCipher(ECCCipher* cipher, const unsigned char* in, int len);

VLTS_EXPORT int SM2_Test(void);

VLTS_EXPORT int SM2_GenKeyComponent1(ECCrefPrivateKey* priv1, ECCrefPublicKey* masked1);
VLTS_EXPORT int SM2_GenKeyComponent2(const ECCrefPublicKey* masked1, ECCrefPrivateKey* priv2,
                                     ECCrefPublicKey* jointPub);
VLTS_EXPORT int SM2_KeyComponent1Sign(int mode, const unsigned char* data, int len, const unsigned char* id,
                                      int idLen, const ECCrefPublicKey* pub, unsigned char digest[32],
                                      unsigned char k1[32], unsigned char record[128]);
VLTS_EXPORT int SM2_KeyComponent2Sign(const ECCrefPrivateKey* priv2, const unsigned char digest[32],
                                      const unsigned char record[128], unsigned char partial[96]);
VLTS_EXPORT int SM2_KeyComponent3Sign(const ECCrefPrivateKey* priv1, const unsigned char k1[32],
                                      const unsigned char partial[96], ECCSignature* sig);
VLTS_EXPORT int SM2_KeyComponent1Dec(const ECCrefPrivateKey* priv1, const ECCCipher* cipher,
                                     ECCrefPublicKey* masked);
VLTS_EXPORT int SM2_KeyComponent2Dec(const ECCrefPrivateKey* priv2, const ECCrefPublicKey* masked1,
                                     ECCrefPublicKey* masked2);
VLTS_EXPORT int SM2_KeyComponent3Dec(const ECCCipher* cipher, const ECCrefPublicKey* masked2,
                                     unsigned char* plain, int* len);
#ifdef __cplusplus
}
#endif
