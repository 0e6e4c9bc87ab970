#pragma once
// The GM crypto module: the device's share of a two-party SM2 key (the sync key pair), made with
// and used together with the key service's sync server over TCP.
#include "BaseApp/VltsExport.h"

#ifdef __cplusplus
extern "C" {
#endif
typedef struct GMCryptoConfig {
  char deviceIdentity[128];
  char serverAddress[64];
  int connectType;
  int port;
  char configPath[256];
  char logPath[256];
  char reserved[128];
} GMCryptoConfig;

typedef struct GMDataItem {
  const unsigned char* data;
  unsigned int len;
} GMDataItem;

typedef struct GMPublicPoint {
  unsigned char x[32];
  unsigned char y[32];
  const unsigned char* id;
  unsigned int idLen;
} GMPublicPoint;

typedef struct GMDigest {
  unsigned char digest[32];
  unsigned int valid;
} GMDigest;

// der: the caller's buffer; len: its capacity in (at least 72), the DER length out.
typedef struct GMSignatureOut {
  unsigned char* der;
  unsigned int len;
} GMSignatureOut;

typedef struct GMInfoText {
  const char* text;
  unsigned int len;
} GMInfoText;

typedef struct GMAsymmetricCrypto GMAsymmetricCrypto;
struct GMAsymmetricCrypto {
  void* reserved0;
  int (*getSyncKeyPairs)(GMAsymmetricCrypto* thiz, unsigned char out[64]);
  void* reserved1;
  void* reserved2;
  int (*sm3Hash2Sign)(GMAsymmetricCrypto* thiz, const GMDataItem* items, int count, const GMPublicPoint* point,
                      GMDigest* out);
  int (*sm2Sign)(GMAsymmetricCrypto* thiz, const unsigned char digest[32], GMSignatureOut* out);
  void* reserved[24];
};

VLTS_EXPORT int initGMCryptoModule(const GMCryptoConfig* config);
VLTS_EXPORT int uninitGMCryptoModule(void);
VLTS_EXPORT int getGMAsymmetricCrypto(GMAsymmetricCrypto** table);
VLTS_EXPORT int getCryptoInfo(GMInfoText* name, GMInfoText* version);
VLTS_EXPORT int delSyncKeyPairs(void* unused, const char* deviceIdentity, const char* token);
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// Inside the library only.
#include <cstddef>
#include <string>

// Reads one sync reply (for tests and the fuzz target): json must carry the request's method.
// out/outLen receive the decoded hex field of the method (P, sign or sign2); 0 or a code.
int gm_parse_reply(const char* method, const char* json, size_t len, unsigned char* out, size_t outLen);
// The configuration directory the module was started with.
std::string gm_config_dir();
#endif
