#pragma once
// The Qy cipher component's plain C entry points: registering its factory with the component
// registry, and the one-call decryption for hosts that do not use the component framework
// (which still needs the component configured and started, see QyCipher.h).
#include "BaseApp/VltsExport.h"

#ifdef __cplusplus
extern "C" {
#endif
VLTS_EXPORT void initVaultisQyCipherComponentLibrary(void);
// 0 on success, else the component's last error (0x130Bxxxx).
VLTS_EXPORT int Vlts_QyDecrypt(const unsigned char* iv, unsigned ivLen, const unsigned char* keyVersion,
                               unsigned keyVersionLen, const unsigned char* random, unsigned randomLen,
                               const unsigned char* enc, unsigned encLen, unsigned char* plain, unsigned* plainLen);
#ifdef __cplusplus
}
#endif
