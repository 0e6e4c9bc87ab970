/*
 * The record carries state between calls, and each group of internal functions uses a different
 * part of it. Vlts_RsaReadFile_Inner and Vlts_RsaReadBuf_Inner fill its key slots. The AES trio
 * has to run in the order init, update, final, because all three work on the one EVP context in
 * the cipher field. The functions that take an ne text build a public key for that single call and
 * leave the record out of it.
 */
#pragma once
// One record of an RSA key pair and a complete AES configuration, and the operations on it.
#include <openssl/evp.h>

// AES init reads bits, mode, iv and padding each time it runs, so a change to them takes effect at
// the next init and not in an operation already under way.
struct VltsCipherInfo {
  // Both keys are owned by the record: reading a new key into a slot frees the old one, so a
  // pointer taken from here earlier must not be used afterwards.
  EVP_PKEY* publicKey;
  EVP_PKEY* privateKey;
  // Counted in bits, while key lengths are passed in bytes: 256 here needs a key of 32.
  int bits;
  // Compared as a terminated string and case-sensitively; init accepts "OFB", "CBC" and "ECB".
  char mode[16];
  unsigned char iv[16];
  int ivLen;
  // Init accepts 2 (EVP block padding on) and 3 (off) and refuses other values.
  int padding;
  // Null until the first init creates it; later inits reset and reuse the same context.
  EVP_CIPHER_CTX* cipher;
  int direction;
  int rsaPadding;
};

// The IV that every new record starts with. Stored data depends on it, so the default never
// changes; a deployment may set another one before records are made.
void Vlts_CipherDefaultIv(unsigned char out[16]);
void Vlts_SetCipherDefaultIv(const unsigned char iv[16]);

VltsCipherInfo* Vlts_CreateCipherInfoInner();
VltsCipherInfo* Vlts_CreateCipherInfo(const char* certPath, const char* keyPath, const unsigned char* passwd,
                                      int passwdLen);
void Vlts_DestroyCipherInfo(VltsCipherInfo* info);
int Vlts_ResetAesOption(VltsCipherInfo* info, const char* mode, int bits, const unsigned char* iv, int ivLen,
                        int padding);
int Vlts_GetCipherBits(const VltsCipherInfo* info);

int Vlts_AesEncryptWithKey(VltsCipherInfo* info, const unsigned char* plain, int plainLen, const unsigned char* key,
                           unsigned int keyLen, unsigned char* outData, unsigned int outDataLen);
int Vlts_AesDecryptWithKey(VltsCipherInfo* info, const unsigned char* content, int contentLen,
                           const unsigned char* key, unsigned int keyLen, unsigned char* outData,
                           unsigned int outDataLen);
int Vlts_AesEncryptWithSalt(VltsCipherInfo* info, const unsigned char* plain, int plainLen, const char* salt,
                            int rsaPadding, unsigned char* outData, unsigned int outDataLen);
int Vlts_AesDecryptWithSalt(VltsCipherInfo* info, const unsigned char* content, int contentLen, const char* salt,
                            int rsaPadding, unsigned char* outData, unsigned int outDataLen);

int Vlts_RsaDecrypt(VltsCipherInfo* info, const unsigned char* from, int len, unsigned char** outData);
int Vlts_RsaSign(VltsCipherInfo* info, const unsigned char* from, int len, int padding, int hash,
                 unsigned char** outData);
int Vlts_GetEncryptInfo(VltsCipherInfo* info, char* asymmetric, int asymmetricLen, char* publicKey, int publicKeyLen,
                        char* cipher, int cipherLen);

// Internal unit.
int Vlts_RsaEncrypt_Inner(const char* ne, const unsigned char* from, int len, int padding, unsigned char** outData);
int Vlts_RsaPublicKeyDecrypt_Inner(const char* ne, const unsigned char* from, int len, int padding,
                                   unsigned char** outData);
int Vlts_RsaVerify_Inner(const char* ne, const unsigned char* data, int len, const unsigned char* sig, int sigLen,
                         int padding, int hash);
// A keyType of 1 fills privateKey, any other value publicKey.
int Vlts_RsaReadFile_Inner(VltsCipherInfo* info, const char* path, int keyType, const unsigned char* passwd,
                           int passwdLen);
int Vlts_RsaReadBuf_Inner(VltsCipherInfo* info, const unsigned char* buf, int bufLen, int keyType,
                          const unsigned char* passwd, int passwdLen);
int Vlts_AesCipherInitImp_Inner(VltsCipherInfo* info, int direction, const unsigned char* key, unsigned int keyLen);
int Vlts_AesCipherUpdateImp_Inner(VltsCipherInfo* info, const unsigned char* in, int inLen, unsigned char* out,
                                  int outLen);
// Needs room for 16 bytes even where nothing is left to write; 0 is a successful result.
int Vlts_AesCipherFinalImp_Inner(VltsCipherInfo* info, unsigned char* out, int outLen);
int Vlts_WrapKeyImp_Inner(unsigned char wrap, const unsigned char* key, int keyLen, const unsigned char* in, int inLen,
                          unsigned char* out, int outLen);
int Vlts_Rc4CipherInitImp_Inner(...);
int Vlts_Rc4CipherCryptImp_Inner(...);
