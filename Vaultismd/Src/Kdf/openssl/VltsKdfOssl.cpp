/*
 * Wraps two OpenSSL primitives, PBKDF2 over HMAC and CMAC over AES-256, behind plain int results.
 * Each function logs its own failures with the OpenSSL error text and returns -1, so callers need
 * no OpenSSL types. The two are independent of each other.
 */
#include "Kdf/openssl/VltsKdfOssl.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "BaseApp/VltsLog.h"
#include "BaseApp/openssl/VltsOsslError.h"
#include "Kdf/VltsKdf.h"

int Vlts_PKCS5_PBKDF2(const char* pass, int passLen, const unsigned char* salt, int saltLen, int iter, int digest,
                      int keyLen, unsigned char* keyBuf) {
  static const char* kFunc = "Vlts_PKCS5_PBKDF2_Inner";
  if (pass == nullptr || passLen <= 0 || salt == nullptr || saltLen <= 0 || iter <= 0 || keyLen <= 0 ||
      keyBuf == nullptr) {
    VLTS_LOG_ERR(kFunc,
                 "param invalid. pass:%p, passlen:%d(>0), salt:%p, saltlen:%d(>0), iter:%d(>0), keylen:%d(>0), "
                 "keyBuf:%p\n",
                 (const void*)pass, passLen, (const void*)salt, saltLen, iter, keyLen, (void*)keyBuf);
    return -1;
  }
  // Digest values other than 0 and 1 give a null md and are refused before OpenSSL is called.
  const EVP_MD* md = digest == 0 ? EVP_sha1() : digest == 1 ? EVP_sha256() : nullptr;
  if (md == nullptr) {
    VLTS_LOG_ERR(kFunc, "the digest not support. digest:%d\n", digest);
    return -1;
  }
  if (PKCS5_PBKDF2_HMAC(pass, passLen, salt, saltLen, iter, md, keyLen, keyBuf) == 0) {
    VLTS_LOG_ERR(kFunc, "PKCS5 PBKDF2 HMAC failed, errMsg:%s\n", VltsOsslError().c_str());
    return -1;
  }
  return 0;
}

int Vlts_CmacAes256(const unsigned char key[32], const unsigned char* data, int len, unsigned char out[16]) {
  static const char* kFunc = "keyCompression";
  // Fetched on the first call and shared by later ones; the context is made anew per call, so
  // calls on different threads do not mix state.
  static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
  EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
  if (ctx == nullptr) {
    VLTS_LOG_ERR(kFunc, "CMAC_CTX_new failed, errMsg:%s\n", VltsOsslError().c_str());
    return -1;
  }
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, const_cast<char*>("AES-256-CBC"), 0),
      OSSL_PARAM_construct_end()};
  int result = -1;
  size_t got = 0;
  // The key length of 32 has to match the AES-256 cipher named in params.
  if (EVP_MAC_init(ctx, key, 32, params) != 1 || EVP_MAC_update(ctx, data, static_cast<size_t>(len)) != 1) {
    VLTS_LOG_ERR(kFunc, "CMAC_Init failed, errMsg:%s\n", VltsOsslError().c_str());
  } else if (EVP_MAC_final(ctx, out, &got, 16) != 1) {
    VLTS_LOG_ERR(kFunc, "CMAC_Final failed, errMsg:%s\n", VltsOsslError().c_str());
  } else {
    // A full CMAC over AES is one block, so this is 16.
    result = static_cast<int>(got);
  }
  EVP_MAC_CTX_free(ctx);
  return result;
}
