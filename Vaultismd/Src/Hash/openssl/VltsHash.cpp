/*
 * Computes digests through OpenSSL, either in one call or piece by piece through a handle. A
 * handle goes through create, any number of updates, one final and then destroy, which is needed
 * after a failed update or final as well. Both ways take the algorithm from the same id table and
 * write into a buffer of the caller.
 */
#include "Hash/openssl/VltsHash.h"

#include <openssl/evp.h>

#include "BaseApp/VltsLog.h"
#include "BaseApp/openssl/VltsOsslError.h"

struct VltsHASH {
  EVP_MD_CTX* ctx;
};

namespace {
// These ids are not those of the HMAC functions: 3 is SHA-256 here but SHA-512 there.
const EVP_MD* digestOf(int id) {
  switch (id) {
    case 1: return EVP_md5();
    case 2: return EVP_sha1();
    case 3: return EVP_sha256();
    case 4: return EVP_sha512();
    default: return nullptr;
  }
}
}  // namespace

VltsHASH* Vlts_HASHCreate(int id) {
  static const char* kFunc = "Vlts_HASHCreate";
  const EVP_MD* md = digestOf(id);
  if (md == nullptr) {
    VLTS_LOG_ERR(kFunc, "undefined hash method:%d.\n", id);
    return nullptr;
  }
  VltsHASH* h = new (std::nothrow) VltsHASH{EVP_MD_CTX_new()};
  // Covers both failures: no handle, or a handle without a context. delete accepts null, so one
  // cleanup serves both.
  if (h == nullptr || h->ctx == nullptr) {
    VLTS_LOG_MEM(kFunc, "malloc failed. size:%d\n", static_cast<int>(sizeof(VltsHASH)));
    delete h;
    return nullptr;
  }
  if (EVP_DigestInit_ex(h->ctx, md, nullptr) != 1) {
    VLTS_LOG_ERR(kFunc, "digest init failed, errMsg:%s\n", VltsOsslError().c_str());
    Vlts_HASHDestroy(h);
    return nullptr;
  }
  return h;
}

int Vlts_HASHUpdate(VltsHASH* h, const unsigned char* data, int len) {
  static const char* kFunc = "Vlts_HASHUpdate";
  if (h == nullptr || data == nullptr || len < 0) {
    VLTS_LOG_ERR(kFunc, "param invalid, pVltsHASH:%p, data:%p\n", (void*)h, (const void*)data);
    return -1;
  }
  if (EVP_DigestUpdate(h->ctx, data, static_cast<size_t>(len)) != 1) {
    VLTS_LOG_ERR(kFunc, "hash update failed, errMsg:%s\n", VltsOsslError().c_str());
    return -1;
  }
  return 0;
}

// Returns the digest length. The capacity is checked before OpenSSL finishes the digest, so a call
// refused for a small buffer can be repeated with a larger one; after a successful call the handle
// takes no more data.
int Vlts_HASHFinal(VltsHASH* h, int outCap, unsigned char* outData) {
  static const char* kFunc = "Vlts_HASHFinal";
  if (h == nullptr || outData == nullptr) {
    VLTS_LOG_ERR(kFunc, "param invalid, pVltsHASH:%p, outData:%p\n", (void*)h, (void*)outData);
    return -1;
  }
  int size = EVP_MD_CTX_get_size(h->ctx);
  if (size <= 0) {
    VLTS_LOG_ERR(kFunc, "inner error.\n");
    return -1;
  }
  if (outCap < size) {
    VLTS_LOG_ERR(kFunc, "out buf len invalid, need:%d, cur:%d\n", size, outCap);
    return -1;
  }
  unsigned int got = 0;
  if (EVP_DigestFinal_ex(h->ctx, outData, &got) != 1) {
    VLTS_LOG_ERR(kFunc, "hash final failed, errMsg:%s\n", VltsOsslError().c_str());
    return -1;
  }
  return size;
}

// Returns the digest length, for example 16 for MD5 or 64 for SHA-512, and callers compare it with
// the length they expect. Null data is refused even when len is 0.
int Vlts_HASH(int id, const unsigned char* data, int len, int outCap, unsigned char* outData) {
  static const char* kFunc = "Vlts_HASH";
  if (data == nullptr || outData == nullptr || len < 0) {
    VLTS_LOG_ERR(kFunc, "param invalid, data:%p, outData:%p\n", (const void*)data, (void*)outData);
    return -1;
  }
  const EVP_MD* md = digestOf(id);
  if (md == nullptr) {
    VLTS_LOG_ERR(kFunc, "undefined hash method:%d.\n", id);
    return -1;
  }
  int size = EVP_MD_get_size(md);
  if (size <= 0) {
    VLTS_LOG_ERR(kFunc, "inner error.\n");
    return -1;
  }
  // EVP_Digest is not told the buffer size, so this check is what prevents a write past its end.
  if (outCap < size) {
    VLTS_LOG_ERR(kFunc, "out buf len invalid, need:%d, cur:%d\n", size, outCap);
    return -1;
  }
  unsigned int got = 0;
  if (EVP_Digest(data, static_cast<size_t>(len), outData, &got, md, nullptr) != 1 ||
      static_cast<int>(got) != size) {
    VLTS_LOG_ERR(kFunc, "evp digest failed, errMsg:%s\n", VltsOsslError().c_str());
    return -1;
  }
  return size;
}

// Accepts null and returns 0 in either case.
int Vlts_HASHDestroy(VltsHASH* h) {
  if (h != nullptr) {
    EVP_MD_CTX_free(h->ctx);
    delete h;
  }
  return 0;
}
