#pragma once
// Thin layer over OpenSSL for RSA and AES. RSA keys are EVP keys of type RSA; the readers store a
// new key through an EVP_PKEY** that the caller releases with EVP_PKEY_free.
#include <openssl/evp.h>

// Password of an encrypted PEM private key; empty (len 0) when the password is over 64 bytes.
struct VltsPasswd {
  unsigned char passwd[64];
  int len;
};

// RSA padding codes.
enum { VLTS_RSA_PKCS1 = 1, VLTS_RSA_OAEP = 2 };
// RSA keys below this many bytes are refused (1024 bits).
constexpr int kVltsRsaMinSize = 128;

int Vlts_RsaKeyRead(const char* path, EVP_PKEY** rsa, int keyType, const unsigned char* passwd, int passwdLen);
int Vlts_RsaKeyReadBuf(const unsigned char* buf, int bufLen, EVP_PKEY** rsa, int keyType, const unsigned char* passwd,
                       int passwdLen);
int Vlts_CipherPasswdCallBack(char* buf, int size, int rwflag, void* userdata);
// Builds a public key from the N/E text and stores it in *rsa, replacing (and freeing) an earlier key.
int Vlts_GetPublicKeyByNE(const char* text, EVP_PKEY** rsa);
// Same with the text bounded by len bytes (a NUL inside ends it).
int Vlts_GetPublicKeyByNEBuf(const char* text, int len, EVP_PKEY** rsa);

int Vlts_RsaSize(const EVP_PKEY* rsa);
int Vlts_RsaGetN(const EVP_PKEY* rsa, unsigned char** outData);
int Vlts_RsaGetE(const EVP_PKEY* rsa, unsigned char** outData);
int Vlts_RsaGetD(const EVP_PKEY* rsa, unsigned char** outData);

int Vlts_RsaEncode(EVP_PKEY* rsa, const unsigned char* from, unsigned int flen, int padding, unsigned char** outData);
int Vlts_RsaDecodeInner(EVP_PKEY* rsa, const unsigned char* from, unsigned int flen, int padding,
                        unsigned char** outData, bool isPrivate);
int Vlts_RsaDecode(EVP_PKEY* rsa, const unsigned char* from, unsigned int flen, int padding, unsigned char** outData);
int Vlts_RsaPubDecode(EVP_PKEY* rsa, const unsigned char* from, unsigned int flen, int padding,
                      unsigned char** outData);

// Digest of a signature hash id (0 none, 1 MD5, 2 SHA-1, 3 SHA-256, 4 SHA-512); 0 or -1.
int getHashInfo(int hash, const EVP_MD** md, int* nid);
int Vlts_Rsa_Sign(EVP_PKEY* rsa, const unsigned char* from, unsigned int flen, int padding, int hash,
                  unsigned char** outData);
int Vlts_Rsa_Verify(EVP_PKEY* rsa, const unsigned char* data, unsigned int dataLen, const unsigned char* sig,
                    unsigned int sigLen, int padding, int hash);

int Vlts_AesECBEncode(const unsigned char* key, int bits, const unsigned char* from, unsigned int flen, int padding,
                      unsigned char* outData, unsigned int outDataLen);
int Vlts_AesECBDecode(const unsigned char* key, int bits, const unsigned char* from, unsigned int flen, int padding,
                      unsigned char* outData, unsigned int outDataLen);
int Vlts_AesCBCEncode(const unsigned char* key, int bits, const unsigned char* from, unsigned int flen,
                      unsigned char* iv, unsigned int ivLen, int padding, unsigned char* outData,
                      unsigned int outDataLen);
int Vlts_AesCBCDecode(const unsigned char* key, int bits, const unsigned char* from, unsigned int flen,
                      unsigned char* iv, unsigned int ivLen, int padding, unsigned char* outData,
                      unsigned int outDataLen);
int Vlts_AesOFBEncode(const unsigned char* key, int bits, const unsigned char* from, unsigned int flen,
                      unsigned char* iv, unsigned int ivLen, int padding, unsigned char* outData,
                      unsigned int outDataLen);
int Vlts_AesOFBDecode(const unsigned char* key, int bits, const unsigned char* from, unsigned int flen,
                      unsigned char* iv, unsigned int ivLen, int padding, unsigned char* outData,
                      unsigned int outDataLen);

// RFC 3394 key wrap with its default IV; output length or -1 (after logging).
int Vlts_AesKeyWrap(bool wrap, const unsigned char* key, int keyLen, const unsigned char* in, int inLen,
                    unsigned char* out, const char* func);
