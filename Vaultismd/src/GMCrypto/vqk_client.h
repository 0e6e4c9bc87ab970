#pragma once
// The key-management client (vqk_): fetches SM4 keys from the key service over HTTP with the
// query encrypted under a one-time SM4 session key.
#include "BaseApp/VltsExport.h"

#ifdef __cplusplus
extern "C" {
#endif
typedef void* vqk_handler;

#pragma pack(push, 4)
typedef struct kms_key_record {
  char keyVersion[32];
  char deriveKeyId[65];
  unsigned char key[16];
  unsigned int valid;
  int id;
} kms_key_record;
#pragma pack(pop)

VLTS_EXPORT int vqk_initHandler(vqk_handler* handle);
VLTS_EXPORT int vqk_setKmsAddr(vqk_handler handle, const char* addr, int port);
VLTS_EXPORT int vqk_setKmsAuthInfo(vqk_handler handle, const char* deviceIdentity, const char* organisation);
VLTS_EXPORT int vqk_getKeyByVerWithHttp(vqk_handler handle, const char* keyVersion, const char* deriveKeyId,
                                        const char* groupId, kms_key_record* record);
VLTS_EXPORT int vqk_destroyHandler(vqk_handler handle);
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// Inside the library only.
#include <mutex>
#include <string>

// The proof texts put into every key query; made by the KMS module once per start.
struct kms_proof_state {
  std::mutex mutex;
  bool made = false;
  std::string plain;  // 64 hex characters
  std::string sign;   // 256 hex characters
};
kms_proof_state& kms_proof();

// Reads a key reply body (base64 of SM4-ECB under the session key). requested: entries wanted
// (0 or less: all announced). 0, or a client code / the service's errorCode.
int vqk_parseKeyReply(const char* body, unsigned int len, const unsigned char sessionKey[16], int requested,
                      kms_key_record* record);
// The server time offset of the client (seconds), for tests.
int vqk_timeOffset(vqk_handler handle);
#endif
