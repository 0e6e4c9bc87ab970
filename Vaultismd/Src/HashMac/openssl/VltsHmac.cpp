/*
 * Computes HMACs through OpenSSL's EVP_MAC interface, in one call or through a handle that is
 * created with the key, updated, finished once and destroyed. Both ways set up their context in
 * newKeyed, which ties digest and key together before any data goes in. The MAC length is read
 * from the context after that, and the result is returned in a malloc block of that size.
 */
#include "HashMac/openssl/VltsHmac.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdlib>
#include <new>

#include "BaseApp/VltsLog.h"
#include "BaseApp/openssl/VltsOsslError.h"

// Owns the context; size is the MAC length in bytes and stays 0 until the context has been keyed.
struct VltsHMAC {
  EVP_MAC_CTX* ctx;
  int size;
};

namespace {
// The names are looked up by OpenSSL at run time. Numbering starts at 0, one below the plain
// digest ids, so an id cannot be passed from one family to the other.
const char* digestName(int id) {
  switch (id) {
    case 0: return "MD5";
    case 1: return "SHA1";
    case 2: return "SHA256";
    case 3: return "SHA512";
    default: return nullptr;
  }
}

// Fetched once, on first use, and kept for the life of the process, since a fetch is a costly
// lookup. A failed fetch is kept too, so later calls also get null.
EVP_MAC* hmacAlgorithm() {
  static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return mac;
}

// A keyed HMAC context; null when OpenSSL refuses.
EVP_MAC_CTX* newKeyed(const char* digest, const unsigned char* key, int keyLen) {
  EVP_MAC* mac = hmacAlgorithm();
  if (mac == nullptr) return nullptr;
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  if (ctx == nullptr) return nullptr;
  // The cast only satisfies the parameter type; OpenSSL reads the name and does not write to it.
  // Length 0 makes it measure the string itself, and the end entry marks where the list stops.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0),
      OSSL_PARAM_construct_end()};
  // A zero-length key needs a valid pointer for OpenSSL.
  static const unsigned char kEmpty[1] = {0};
  if (EVP_MAC_init(ctx, keyLen > 0 ? key : kEmpty, static_cast<size_t>(keyLen), params) != 1) {
    EVP_MAC_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}
}  // namespace

// A zero-length key is allowed, but the pointer must still not be null. The handle is released
// with Vlts_HMACDestroy.
VltsHMAC* Vlts_HMACCreate(int id, const unsigned char* key, int keyLen) {
  static const char* kFunc = "Vlts_HMACCreate";
  if (key == nullptr || keyLen < 0) {
    VLTS_LOG_ERR(kFunc, "the argument is null.\n");
    return nullptr;
  }
  const char* digest = digestName(id);
  if (digest == nullptr) {
    VLTS_LOG_ERR(kFunc, "undefined hash method:%d.\n", id);
    return nullptr;
  }
  VltsHMAC* h = new (std::nothrow) VltsHMAC{nullptr, 0};
  if (h == nullptr) {
    VLTS_LOG_MEM(kFunc, "malloc failed. size:%d\n", static_cast<int>(sizeof(VltsHMAC)));
    return nullptr;
  }
  h->ctx = newKeyed(digest, key, keyLen);
  if (h->ctx == nullptr) {
    VLTS_LOG_ERR(kFunc, "HMAC Init failed, errMsg:%s\n", VltsOsslError().c_str());
    // ctx is still null here; Vlts_HMACDestroy copes, as EVP_MAC_CTX_free ignores null.
    Vlts_HMACDestroy(h);
    return nullptr;
  }
  // The length depends on the digest, so it can only be asked for after newKeyed has set one: 16,
  // 20, 32 or 64 bytes.
  h->size = static_cast<int>(EVP_MAC_CTX_get_mac_size(h->ctx));
  return h;
}

int Vlts_HMACUpdate(VltsHMAC* h, const unsigned char* data, int len) {
  static const char* kFunc = "Vlts_HMACUpdate";
  if (h == nullptr || data == nullptr || len < 0) {
    VLTS_LOG_ERR(kFunc, "param invalid. pVltsHMAC:%p, data:%p\n", (void*)h, (const void*)data);
    return -1;
  }
  if (EVP_MAC_update(h->ctx, data, static_cast<size_t>(len)) != 1) {
    VLTS_LOG_ERR(kFunc, "HMAC update failed, errMsg:%s\n", VltsOsslError().c_str());
    return -1;
  }
  return 0;
}

// Returns the MAC length. It ends the computation but not the handle, which the caller still has
// to destroy.
int Vlts_HMACFinal(VltsHMAC* h, unsigned char** outData) {
  static const char* kFunc = "Vlts_HMACFinal";
  if (h == nullptr || outData == nullptr) {
    VLTS_LOG_ERR(kFunc, "param invalid. pVltsHMAC:%p, outData:%p\n", (void*)h, (void*)outData);
    return -1;
  }
  *outData = nullptr;
  if (h->size <= 0) {
    VLTS_LOG_ERR(kFunc, "inner error.\n");
    return -1;
  }
  unsigned char* out = static_cast<unsigned char*>(malloc(static_cast<size_t>(h->size)));
  if (out == nullptr) {
    VLTS_LOG_MEM(kFunc, "malloc failed. size:%d\n", h->size);
    return -1;
  }
  size_t got = 0;
  if (EVP_MAC_final(h->ctx, out, &got, static_cast<size_t>(h->size)) != 1) {
    VLTS_LOG_ERR(kFunc, "HMAC final failed, errMsg:%s\n", VltsOsslError().c_str());
    free(out);
    return -1;
  }
  *outData = out;
  return h->size;
}

// Note the argument order: data comes before key. Returns the MAC length with a block the caller
// frees; once the arguments have been accepted, *outData is null on every failure.
int Vlts_HMAC(int id, const unsigned char* data, int len, const unsigned char* key, int keyLen,
              unsigned char** outData) {
  static const char* kFunc = "Vlts_HMAC";
  if (data == nullptr || key == nullptr || outData == nullptr || len < 0 || keyLen < 0) {
    VLTS_LOG_ERR(kFunc, "param invalid. data:%p, key:%p, outData:%p\n", (const void*)data, (const void*)key,
                 (void*)outData);
    return -1;
  }
  *outData = nullptr;
  const char* digest = digestName(id);
  if (digest == nullptr) {
    VLTS_LOG_ERR(kFunc, "undefined hash method:%d.\n", id);
    return -1;
  }
  EVP_MAC_CTX* ctx = newKeyed(digest, key, keyLen);
  int size = ctx ? static_cast<int>(EVP_MAC_CTX_get_mac_size(ctx)) : 0;
  if (ctx == nullptr) {
    VLTS_LOG_ERR(kFunc, "hmac failed, errMsg:%s\n", VltsOsslError().c_str());
    return -1;
  }
  if (size <= 0) {
    EVP_MAC_CTX_free(ctx);
    VLTS_LOG_ERR(kFunc, "inner error.\n");
    return -1;
  }
  unsigned char* out = static_cast<unsigned char*>(malloc(static_cast<size_t>(size)));
  if (out == nullptr) {
    EVP_MAC_CTX_free(ctx);
    VLTS_LOG_MEM(kFunc, "malloc failed. size:%d\n", size);
    return -1;
  }
  size_t got = 0;
  // If the update fails, the && skips the final step. The context is freed before ok is looked at,
  // so success and failure release it in the same place.
  bool ok = EVP_MAC_update(ctx, data, static_cast<size_t>(len)) == 1 &&
            EVP_MAC_final(ctx, out, &got, static_cast<size_t>(size)) == 1;
  EVP_MAC_CTX_free(ctx);
  if (!ok) {
    VLTS_LOG_ERR(kFunc, "hmac failed, errMsg:%s\n", VltsOsslError().c_str());
    free(out);
    return -1;
  }
  *outData = out;
  return size;
}

void Vlts_HMACDestroy(VltsHMAC* h) {
  if (h == nullptr) return;
  EVP_MAC_CTX_free(h->ctx);
  delete h;
}
