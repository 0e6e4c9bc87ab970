/*
 * Declares a C-style way to use the ciphers: create a handle, configure it, call the operations
 * and destroy it. Calls that take an unsigned char** outData allocate the result, which the caller
 * releases with free(), while those with out and outLen write into the caller's own buffer. The
 * pointer-returning calls signal failure with null.
 */
#pragma once
// Flat handle interface over the cipher records: AES, RSA and key wrap without components.
#include "Cipher/CipherImpl.h"

// Owns its record: Vlts_DestroyAesCipher releases both, so info must not be freed or shared
// between handles.
struct VltsAesCipher {
  VltsCipherInfo* info;
};
struct VltsRsaCipher {
  VltsCipherInfo* info;
};
struct VltsRc4Cipher {
  VltsCipherInfo* info;
};

VltsAesCipher* Vlts_CreateAesCipher();
void Vlts_DestroyAesCipher(VltsAesCipher* h);
// mode is 0 for ECB, 1 for CBC and 2 for OFB; bits is 128, 192 or 256; padding is 1 to 3. A null
// iv keeps the current one, otherwise ivLen must be 16. A null h yields a new handle that the
// caller must destroy.
VltsAesCipher* Vlts_SetAesOption(VltsAesCipher* h, int mode, int bits, const unsigned char* iv, int ivLen,
                                 int padding);
// keyLen counts bytes and must equal the handle's bits / 8, so 32 for a new handle and 16 after
// switching to 128 bits.
int Vlts_AesEncrypt(VltsAesCipher* h, const unsigned char* data, int len, const unsigned char* key, int keyLen,
                    unsigned char** outData);
int Vlts_AesDecrypt(VltsAesCipher* h, const unsigned char* data, int len, const unsigned char* key, int keyLen,
                    unsigned char** outData);
int Vlts_AesEncrypt1(VltsAesCipher* h, const unsigned char* data, int len, const unsigned char* key, int keyLen,
                     unsigned char* out, unsigned int outLen);
int Vlts_AesDecrypt1(VltsAesCipher* h, const unsigned char* data, int len, const unsigned char* key, int keyLen,
                     unsigned char* out, unsigned int outLen);
int Vlts_AesCipherInit(VltsAesCipher* h, int direction, const unsigned char* key, int keyLen);
int Vlts_AesCipherUpdate(VltsAesCipher* h, const unsigned char* in, int inLen, unsigned char* out, int outLen);
int Vlts_AesCipherFinal(VltsAesCipher* h, unsigned char* out, int outLen);

VltsRsaCipher* Vlts_CreateRsaCipher();
void Vlts_DestroyRsaCipher(VltsRsaCipher* h);
int Vlts_RsaSetPadding(VltsRsaCipher* h, int padding);
int Vlts_SetCertPath(VltsRsaCipher* h, const char* path);
int Vlts_SetKeyPath(VltsRsaCipher* h, unsigned char isPrivate, const char* path, const unsigned char* passwd,
                    int passwdLen);
int Vlts_SetCertData(VltsRsaCipher* h, const unsigned char* data, int len);
// Set isPrivate to non-zero before planning to decrypt or sign, since those use the private key;
// the Ex functions use the public one.
int Vlts_SetKeyData(VltsRsaCipher* h, unsigned char isPrivate, const unsigned char* data, int len,
                    const unsigned char* passwd, int passwdLen);
// out receives text of the form N:...,E:... and needs a loaded public key or certificate. If
// outSize is too small, the call fails and does not cut the text short.
int Vlts_GetPublicKeyInfo(VltsRsaCipher* h, int outSize, char* out);
int Vlts_RsaPriDecrypt(VltsRsaCipher* h, const unsigned char* data, int len, unsigned char** outData);
int Vlts_RsaPubEncryptEx(VltsRsaCipher* h, const unsigned char* data, int len, unsigned char** outData);
int Vlts_RsaPubDecryptEx(VltsRsaCipher* h, const unsigned char* data, int len, unsigned char** outData);
int Vlts_RsaPubEncrypt(const char* ne, const unsigned char* data, int len, unsigned char** outData);
int Vlts_RsaPubDecrypt(const char* ne, const unsigned char* data, int len, unsigned char** outData);
int Vlts_RsaSignMessage(VltsRsaCipher* h, const unsigned char* data, int len, int hash, unsigned char** outData);
int Vlts_RsaVerifyMessage(const char* ne, const unsigned char* data, int len, const unsigned char* sig, int sigLen,
                          int hash);
int Vlts_WrapKey(unsigned char wrap, const unsigned char* key, int keyLen, const unsigned char* in, int inLen,
                 unsigned char* out, int outLen);

VltsRc4Cipher* Vlts_CreateRc4Cipher();
void Vlts_DestroyRc4Cipher(VltsRc4Cipher* h);
int Vlts_Rc4CipherInit(VltsRc4Cipher* h, const unsigned char* key, int keyLen);
int Vlts_Rc4CipherCrypt(VltsRc4Cipher* h, const unsigned char* in, int inLen, unsigned char* out, int outLen);
