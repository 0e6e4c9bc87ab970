/*
 * Does the work on a cipher record: creating it, changing its AES options, encrypting, decrypting,
 * signing and publishing its public key. Both AES routes, with a caller's key or with a key
 * unwrapped from a salt, meet in runAes, which takes mode, key size, IV and padding from the
 * record. Options must therefore be set before the AES call they are meant for. The default IV is
 * shared by the whole process under a mutex and copied into each record at creation; the mutex
 * doesn't cover the records, so callers must coordinate use of a shared one.
 */
#include "Cipher/CipherImpl.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "BaseApp/VltsBase.h"
#include "BaseApp/VltsLog.h"
#include "BaseApp/openssl/Crypto.h"

namespace {

// A function-local static is built on first use, and thread-safely since C++11, so the lock is
// ready even if a static initializer elsewhere asks for the default IV.
std::mutex& ivMutex() {
  static std::mutex m;
  return m;
}
// "VaultisDefaultIV"
unsigned char g_defaultIv[16] = {0x56, 0x61, 0x75, 0x6C, 0x74, 0x69, 0x73, 0x44,
                                 0x65, 0x66, 0x61, 0x75, 0x6C, 0x74, 0x49, 0x56};

// The match is exact and case-sensitive, and mode must not be null. A new mode has to be added
// here and in runAes; to be reachable through the flat handles it also needs an entry in kModes.
bool knownMode(const char* mode) {
  return strcmp(mode, "ECB") == 0 || strcmp(mode, "CBC") == 0 || strcmp(mode, "OFB") == 0;
}

// AES over the record's mode with a local copy of its IV. An unknown mode is refused.
int runAes(VltsCipherInfo* info, bool enc, const unsigned char* in, unsigned int len, const unsigned char* key,
           unsigned char* out, unsigned int outLen, const char* func) {
  unsigned char iv[16] = {0};
  // Copies at most 16 bytes over a zeroed buffer, so an ivLen of 12 would leave the last 4 bytes
  // zero. Because the AES calls get this copy, each run starts from the record's IV and leaves the
  // record unchanged.
  memcpy(iv, info->iv, static_cast<size_t>(info->ivLen < 16 ? info->ivLen : 16));
  int r;
  // CBC and OFB receive the IV; ECB has none, so the record's IV has no effect in that mode.
  if (strcmp(info->mode, "CBC") == 0)
    r = enc ? Vlts_AesCBCEncode(key, info->bits, in, len, iv, 16, info->padding, out, outLen)
            : Vlts_AesCBCDecode(key, info->bits, in, len, iv, 16, info->padding, out, outLen);
  else if (strcmp(info->mode, "OFB") == 0)
    r = enc ? Vlts_AesOFBEncode(key, info->bits, in, len, iv, 16, info->padding, out, outLen)
            : Vlts_AesOFBDecode(key, info->bits, in, len, iv, 16, info->padding, out, outLen);
  else if (strcmp(info->mode, "ECB") == 0)
    r = enc ? Vlts_AesECBEncode(key, info->bits, in, len, info->padding, out, outLen)
            : Vlts_AesECBDecode(key, info->bits, in, len, info->padding, out, outLen);
  else {
    VLTS_LOG_ERR(func, "cipher mode is unknown, mode:%.15s\n", info->mode);
    r = -1;
  }
  // Failures are logged here only for encryption. A decryption result of 0 or less goes back to
  // the caller without a message from this line.
  if (enc && r <= 0) VLTS_LOG_ERR(func, "encode failed.\n");
  return r;
}

// The AES key carried by a salt: RSA-decrypted with the record's private key, zero-extended to
// the record's key size. Returns the key (bits / 8 bytes, caller frees) or null after logging.
unsigned char* saltKey(VltsCipherInfo* info, const char* salt, int rsaPadding, bool enc, const char* func) {
  unsigned char* bin = nullptr;
  int binLen = Vlts_BaseStringDecode(salt, &bin);
  if (binLen <= 0) {
    VLTS_LOG_ERR(func, "decode failed. salt:%s\n", salt);
    free(bin);
    return nullptr;
  }
  // Starts as null so that the free() on the failure path is valid even if the decoder allocated
  // nothing.
  unsigned char* key = nullptr;
  int k = Vlts_RsaDecode(info->privateKey, bin, static_cast<unsigned int>(binLen), rsaPadding, &key);
  free(bin);
  if (k <= 0) {
    VLTS_LOG_ERR(func, "decode salt failed.\n");
    free(key);
    return nullptr;
  }
  // The AES key size in bytes, for example 256 / 8 = 32.
  const int K = info->bits / 8;
  // A longer key is refused, not truncated. With 128 bits configured, K is 16 and a 32-byte key
  // from the salt ends here.
  if (k > K) {
    VLTS_LOG_ERR(func, enc ? "decode salt key length is invalid, the len:%d.\n"
                           : "decode salt key length is invaild, the len:%d\n",
                 k);
    Vlts_Cleanse(key, static_cast<size_t>(k));
    free(key);
    return nullptr;
  }
  // With k = 16 and K = 32, the 16 key bytes are copied to the front and the other 16 stay zero,
  // which relies on Vlts_Calloc returning zeroed memory. When k equals K, the decoded buffer is
  // used as it is.
  if (k < K) {
    unsigned char* grown = static_cast<unsigned char*>(Vlts_Calloc(static_cast<size_t>(K)));
    if (grown == nullptr) {
      VLTS_LOG_MEM(func, enc ? "resize saltbuf failed. size:%d\n" : "malloc saltrsaDecodeBuf failed, size:%d\n", K);
      Vlts_Cleanse(key, static_cast<size_t>(k));
      free(key);
      return nullptr;
    }
    memcpy(grown, key, static_cast<size_t>(k));
    // The short copy is key material too, so it is wiped before being replaced.
    Vlts_Cleanse(key, static_cast<size_t>(k));
    free(key);
    key = grown;
  }
  return key;
}

// Unwraps the key from the salt on each call, so it costs one private-key operation every time.
// The rsaPadding argument applies to the salt; the record's own rsaPadding isn't used here.
int aesWithSalt(VltsCipherInfo* info, bool enc, const unsigned char* in, int len, const char* salt, int rsaPadding,
                unsigned char* out, unsigned int outLen) {
  const char* func = enc ? "Vlts_AesEncryptWithSalt" : "Vlts_AesDecryptWithSalt";
  // The order matters: info is tested before info->privateKey, and salt before salt[0]. The log
  // call repeats those tests because it also runs when either is null.
  if (info == nullptr || info->privateKey == nullptr || in == nullptr || len <= 0 || salt == nullptr ||
      salt[0] == '\0' || out == nullptr) {
    VLTS_LOG_ERR(func,
                 enc ? "param invalid, vltsCipherInfo:%p, privateKey:%p, plain:%p, plainlen:%d, salt:%p, "
                       "salt[0]:%02X, outData:%p\n"
                     : "param invalid, vltsCipherInfo:%p, privateKey:%p, content:%p, contentLen:%d, salt:%p, "
                       "salt[0]:%02X, outData:%p\n",
                 (void*)info, info ? (void*)info->privateKey : nullptr, (const void*)in, len, (const void*)salt,
                 salt ? static_cast<unsigned char>(salt[0]) : 0u, (void*)out);
    return -1;
  }
  unsigned char* key = saltKey(info, salt, rsaPadding, enc, func);
  if (key == nullptr) return -1;
  int r = runAes(info, enc, in, static_cast<unsigned int>(len), key, out, outLen, func);
  // saltKey returns a buffer of exactly bits / 8 bytes, so this clears all of it. info->bits must
  // not change between the two calls, or the sizes would disagree.
  Vlts_Cleanse(key, static_cast<size_t>(info->bits / 8));
  free(key);
  return r;
}

int aesWithKey(VltsCipherInfo* info, bool enc, const unsigned char* in, int len, const unsigned char* key,
               unsigned int keyLen, unsigned char* out, unsigned int outLen) {
  const char* func = enc ? "Vlts_AesEncryptWithKey" : "Vlts_AesDecryptWithKey";
  // The key must fit exactly: 32 * 8 = 256 is accepted for a 256-bit record, while 16 bytes are
  // refused. Unlike the salt route, a short key isn't extended.
  if (info == nullptr || in == nullptr || key == nullptr || len <= 0 || keyLen * 8 != static_cast<unsigned>(info->bits) ||
      out == nullptr) {
    VLTS_LOG_ERR(func,
                 enc ? "param invalid, vltsCipherInfo:%p, plain:%p, plainlen:%d, key:%p, len:%u(==%u), outData:%p\n"
                     : "param invalid, vltsCipherInfo:%p, content:%p, contentLen:%d, key:%p, len:%u(==%u), "
                       "outData:%p\n",
                 (void*)info, (const void*)in, len, (const void*)key, keyLen,
                 info ? static_cast<unsigned>(info->bits / 8) : 0u, (void*)out);
    return -1;
  }
  return runAes(info, enc, in, static_cast<unsigned int>(len), key, out, outLen, func);
}

}  // namespace

// Copies under the lock, so a caller can't see an IV half replaced by Vlts_SetCipherDefaultIv.
void Vlts_CipherDefaultIv(unsigned char out[16]) {
  std::lock_guard<std::mutex> lock(ivMutex());
  memcpy(out, g_defaultIv, 16);
}

// Affects records created afterwards; existing ones keep the IV they copied. iv must point to 16
// readable bytes.
void Vlts_SetCipherDefaultIv(const unsigned char iv[16]) {
  std::lock_guard<std::mutex> lock(ivMutex());
  memcpy(g_defaultIv, iv, 16);
}

// Builds a record with CBC, 256 bits, padding 2 and the default IV. The zeroed allocation matters:
// key and context pointers start as null, so Vlts_DestroyCipherInfo works on a record that was
// never completed.
VltsCipherInfo* Vlts_CreateCipherInfoInner() {
  VltsCipherInfo* info = static_cast<VltsCipherInfo*>(Vlts_Calloc(sizeof(VltsCipherInfo)));
  if (info == nullptr) {
    VLTS_LOG_MEM("Vlts_CreateCipherInfoInner", "malloc failed. size:%d\n", static_cast<int>(sizeof(VltsCipherInfo)));
    return nullptr;
  }
  info->bits = 256;
  strcpy(info->mode, "CBC");
  Vlts_CipherDefaultIv(info->iv);
  info->ivLen = 16;
  info->padding = 2;
  return info;
}

// Either path may be null, which leaves that key unset. passwd is used for the private key file
// alone. The result is all or nothing: if one given file can't be read, the record is destroyed
// and null is returned.
VltsCipherInfo* Vlts_CreateCipherInfo(const char* certPath, const char* keyPath, const unsigned char* passwd,
                                      int passwdLen) {
  static const char* kFunc = "Vlts_CreateCipherInfo";
  VltsCipherInfo* info = Vlts_CreateCipherInfoInner();
  if (info == nullptr) {
    VLTS_LOG_ERR(kFunc, "param vltsCipherInfoPtr invalid\n");
    return nullptr;
  }
  info->rsaPadding = 1;
  if (certPath != nullptr && Vlts_RsaKeyRead(certPath, &info->publicKey, 0, nullptr, 0) != 0) {
    VLTS_LOG_ERR(kFunc, "read publicKey failed.\n");
    Vlts_DestroyCipherInfo(info);
    return nullptr;
  }
  if (keyPath != nullptr && Vlts_RsaKeyRead(keyPath, &info->privateKey, 1, passwd, passwdLen) != 0) {
    VLTS_LOG_ERR(kFunc, "read privkey failed.\n");
    // Also releases the public key that may already have been loaded above.
    Vlts_DestroyCipherInfo(info);
    return nullptr;
  }
  return info;
}

// Frees the keys and the cipher context first, because the wipe that follows erases their
// pointers. The OpenSSL free functions accept null, so an empty record is fine.
void Vlts_DestroyCipherInfo(VltsCipherInfo* info) {
  if (info == nullptr) return;
  EVP_PKEY_free(info->publicKey);
  EVP_PKEY_free(info->privateKey);
  EVP_CIPHER_CTX_free(info->cipher);
  Vlts_Cleanse(info, sizeof *info);
  free(info);
}

// Checks everything before the first write, so a refused call changes nothing. A null mode or iv
// keeps the current value, but bits and padding are always replaced. For example, a null mode and
// iv with 128 bits and padding 1 on a new record gives CBC with the default IV and 16-byte keys.
int Vlts_ResetAesOption(VltsCipherInfo* info, const char* mode, int bits, const unsigned char* iv, int ivLen,
                        int padding) {
  if (info == nullptr || (mode != nullptr && !knownMode(mode)) || (bits != 128 && bits != 192 && bits != 256) ||
      (iv != nullptr && ivLen != 16) || padding < 1 || padding > 3) {
    VLTS_LOG_ERR("Vlts_ResetAesOption",
                 "param invalid, vltsCipherInfo:%p, mode:%p, mode:%s, bits:%d, iv:%p, len:%d, padding:%d\n",
                 (void*)info, (const void*)mode, mode ? mode : "", bits, (const void*)iv, ivLen, padding);
    return -1;
  }
  if (mode != nullptr) snprintf(info->mode, sizeof info->mode, "%s", mode);
  if (iv != nullptr) memcpy(info->iv, iv, 16);
  info->padding = padding;
  info->bits = bits;
  return 0;
}

int Vlts_GetCipherBits(const VltsCipherInfo* info) {
  if (info == nullptr) {
    VLTS_LOG_ERR("Vlts_GetCipherBits", "the vltsCipherInfo is null.\n");
    return -1;
  }
  return info->bits;
}

int Vlts_AesEncryptWithKey(VltsCipherInfo* info, const unsigned char* plain, int plainLen, const unsigned char* key,
                           unsigned int keyLen, unsigned char* outData, unsigned int outDataLen) {
  return aesWithKey(info, true, plain, plainLen, key, keyLen, outData, outDataLen);
}
int Vlts_AesDecryptWithKey(VltsCipherInfo* info, const unsigned char* content, int contentLen,
                           const unsigned char* key, unsigned int keyLen, unsigned char* outData,
                           unsigned int outDataLen) {
  return aesWithKey(info, false, content, contentLen, key, keyLen, outData, outDataLen);
}
int Vlts_AesEncryptWithSalt(VltsCipherInfo* info, const unsigned char* plain, int plainLen, const char* salt,
                            int rsaPadding, unsigned char* outData, unsigned int outDataLen) {
  return aesWithSalt(info, true, plain, plainLen, salt, rsaPadding, outData, outDataLen);
}
int Vlts_AesDecryptWithSalt(VltsCipherInfo* info, const unsigned char* content, int contentLen, const char* salt,
                            int rsaPadding, unsigned char* outData, unsigned int outDataLen) {
  return aesWithSalt(info, false, content, contentLen, salt, rsaPadding, outData, outDataLen);
}

// Uses the padding stored in the record and folds any result of 0 or less into -1. It doesn't free
// *outData on failure; through the flat interface, rsaResult does that.
int Vlts_RsaDecrypt(VltsCipherInfo* info, const unsigned char* from, int len, unsigned char** outData) {
  static const char* kFunc = "Vlts_RsaDecrypt";
  if (info == nullptr || info->privateKey == nullptr || from == nullptr || len <= 0 || outData == nullptr) {
    VLTS_LOG_ERR(kFunc, "param invalid, vltsCipherInfo:%p, privateKey:%p, from:%p, len:%d, outData:%p\n", (void*)info,
                 info ? (void*)info->privateKey : nullptr, (const void*)from, len, (void*)outData);
    return -1;
  }
  int r = Vlts_RsaDecode(info->privateKey, from, static_cast<unsigned int>(len), info->rsaPadding, outData);
  if (r <= 0) {
    VLTS_LOG_ERR(kFunc, "privateKey decode fail\n");
    return -1;
  }
  return r;
}

int Vlts_RsaSign(VltsCipherInfo* info, const unsigned char* from, int len, int padding, int hash,
                 unsigned char** outData) {
  static const char* kFunc = "Vlts_RsaSign";
  if (info == nullptr) {
    VLTS_LOG_ERR(kFunc, "param vltsCipherInfo invalid\n");
    return -1;
  }
  // A negative len is passed on as 0 so that it can't turn into a huge unsigned size. The padding
  // comes from the argument, not from info->rsaPadding.
  int r = Vlts_Rsa_Sign(info->privateKey, from, len > 0 ? static_cast<unsigned int>(len) : 0u, padding, hash, outData);
  if (r <= 0) {
    VLTS_LOG_ERR(kFunc, "Private key Rsa Sign fail\n");
    return -1;
  }
  return r;
}

// Fills three texts and returns 0, or -1 on failure. The asymmetric and cipher texts are written
// before the key is read, so they may be set even when the call fails; rely on the return value.
int Vlts_GetEncryptInfo(VltsCipherInfo* info, char* asymmetric, int asymmetricLen, char* publicKey, int publicKeyLen,
                        char* cipher, int cipherLen) {
  static const char* kFunc = "Vlts_GetEncryptInfo";
  // The minimum sizes are the fixed texts plus their NUL: RSA needs 3 + 1 = 4, and the cipher list
  // needs 3 + 1 + 4 + 1 = 9, counting the tab.
  if (info == nullptr || info->publicKey == nullptr || asymmetric == nullptr || publicKey == nullptr ||
      cipher == nullptr || asymmetricLen < 4 || cipherLen < 9) {
    VLTS_LOG_ERR(kFunc,
                 "the param invalid, vltsCipherInfo:%p, publicKey:%p, asymmetric:%p, publicKey:%p, cipher:%p, "
                 "asymmetricLen:%d(>=%d), cipherLen:%d(>=%d)\n",
                 (void*)info, info ? (void*)info->publicKey : nullptr, (void*)asymmetric, (void*)publicKey,
                 (void*)cipher, asymmetricLen, 4, cipherLen, 9);
    return -1;
  }
  snprintf(asymmetric, static_cast<size_t>(asymmetricLen), "%s", "RSA");
  snprintf(cipher, static_cast<size_t>(cipherLen), "%s", "AES\tRPAC");
  // All four pointers start as null so that the common clean-up at the end can free them whichever
  // step failed.
  unsigned char* n = nullptr;
  unsigned char* e = nullptr;
  char* nHex = nullptr;
  char* eHex = nullptr;
  int rc = -1;
  int nLen = Vlts_RsaGetN(info->publicKey, &n);
  // E is fetched only if N was obtained; otherwise eLen is just set to -1, and the first branch
  // below reports N as the cause.
  int eLen = nLen > 0 ? Vlts_RsaGetE(info->publicKey, &e) : -1;
  if (nLen <= 0) {
    VLTS_LOG_ERR(kFunc, "get n failed.\n");
  } else if (eLen <= 0) {
    VLTS_LOG_ERR(kFunc, "get e failed.\n");
  } else if (Vlts_BaseStringEncode(n, nLen, &nHex) < 0 || Vlts_BaseStringEncode(e, eLen, &eHex) < 0) {
    VLTS_LOG_ERR(kFunc, "encode failed.\n");
  } else {
    // The 5 covers the characters N: and ,E: around the two values. Encoded lengths of 512 and 6
    // give need = 523, the text without its NUL.
    unsigned int need = static_cast<unsigned int>(strlen(nHex) + strlen(eHex) + 5);
    // Equality fails too, as the NUL needs one more byte: for a need of 523 the buffer must hold
    // at least 524.
    if (need >= static_cast<unsigned int>(publicKeyLen)) {
      VLTS_LOG_ERR(kFunc, "buf is too small, the need Len:%u.\n", need);
    } else {
      snprintf(publicKey, static_cast<size_t>(publicKeyLen), "N:%s,E:%s", nHex, eHex);
      rc = 0;
    }
  }
  free(n);
  free(e);
  free(nHex);
  free(eHex);
  return rc;
}
