#pragma once
// The KMS module: starts the sync channel and the key service client from one configuration,
// proves the device with a two-party SM2 signature, fetches SM4 keys by version and derivation
// identifier, and encrypts and decrypts with them in SM4-OFB.
#include "BaseApp/VltsExport.h"

#ifdef __cplusplus
extern "C" {
#endif
typedef struct QyKMSConfig {
  char deviceIdentity[128];
  char serverAddress[64];
  char configPath[256];
  char logPath[256];
  char reserved[128];
} QyKMSConfig;

typedef struct QyBuffer {
  unsigned char* data;
  unsigned int len;
} QyBuffer;

typedef struct QySymmetricCrypto QySymmetricCrypto;
struct QySymmetricCrypto {
  void* reserved0;
  int (*getKey)(QySymmetricCrypto* thiz, char* keyVersion, const char* deriveKeyId);
  int (*destroyKey)(QySymmetricCrypto* thiz, int keyId);
  int (*encrypt)(QySymmetricCrypto* thiz, int keyId, const unsigned char* iv, const QyBuffer* in, QyBuffer* out);
  int (*decrypt)(QySymmetricCrypto* thiz, int keyId, const unsigned char* iv, const QyBuffer* in, QyBuffer* out);
  void* reserved[23];
};

VLTS_EXPORT int initQyKMSModule(QyKMSConfig* config);
VLTS_EXPORT int resetQyKMSModule(const char* deviceIdentity, const char* token);
VLTS_EXPORT int uninitQyKMSModule(void);
VLTS_EXPORT int getQySymmetricCrypto(QySymmetricCrypto** table);
#ifdef __cplusplus
}
#endif
