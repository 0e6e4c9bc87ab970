/*
 * Puts a handle in front of each cipher record, so callers can use AES and RSA through plain
 * functions. A handle starts with a record that has default AES options and no keys; option and
 * key calls fill it, and the operations then pass h->info to the record functions. Small templates
 * and helpers carry the common work: creation, destruction, one-shot AES with an allocated output,
 * RSA argument checks and the clean-up of failed RSA results. Functions that take a key as ne text
 * need no handle and work without any record.
 */
#include "Cipher/CipherExport.h"

#include <cstdlib>

#include "BaseApp/VltsBase.h"
#include "BaseApp/VltsLog.h"
#include "BaseApp/openssl/Crypto.h"

namespace {

// Works for any struct with an info field. The handle is zero-filled, then given a record; memFmt
// must hold exactly one %d, for the struct size.
template <class H>
H* newHandle(const char* func, const char* memFmt) {
  H* h = static_cast<H*>(Vlts_Calloc(sizeof(H)));
  if (h == nullptr) {
    VLTS_LOG_MEM(func, memFmt, static_cast<int>(sizeof(H)));
    return nullptr;
  }
  // Null paths mean that no key file is read. If the record can't be made, the handle is still
  // returned with a null info: Vlts_CreateRsaCipher turns that into a failure, while for AES the
  // option and one-shot calls reject the null record later.
  h->info = Vlts_CreateCipherInfo(nullptr, nullptr, nullptr, 0);
  return h;
}

// The record must go first, because its pointer is read from the handle that is freed next. A null
// handle is ignored, and a null info is accepted by Vlts_DestroyCipherInfo.
template <class H>
void destroyHandle(H* h) {
  if (h == nullptr) return;
  Vlts_DestroyCipherInfo(h->info);
  free(h);
}

// Allocates the output, runs the record's AES and returns the byte count. With a positive result
// the caller owns *outData and releases it with free(); once the buffer has been allocated, a
// result below 1 frees it and sets *outData to null. Arguments refused at the top leave *outData
// untouched.
int aesOneShot(VltsAesCipher* h, bool enc, const unsigned char* data, int len, const unsigned char* key, int keyLen,
               unsigned char** outData) {
  const char* func = enc ? "Vlts_AesEncrypt" : "Vlts_AesDecrypt";
  if (h == nullptr || outData == nullptr) {
    VLTS_LOG_ERR(func, "the argument invalid, vltsAesCipher:%p, outData:%p\n", (void*)h, (void*)outData);
    return -1;
  }
  // The upper bound, 2147483631, keeps len + 16 within int, the type of the returned count. A len
  // of 0 passes here, but aesWithKey refuses it and the buffer is then freed below.
  if (len < 0 || len > 0x7FFFFFFF - 16) {
    VLTS_LOG_ERR(func, "the argument invalid, vltsAesCipher:%p, outData:%p\n", (void*)h, (void*)outData);
    return -1;
  }
  // Block padding can add up to one 16-byte AES block when encrypting: 32 bytes of input may
  // become 48, which is exactly the capacity reserved.
  unsigned int cap = static_cast<unsigned int>(len) + 16;
  *outData = static_cast<unsigned char*>(Vlts_Calloc(cap));
  if (*outData == nullptr) {
    VLTS_LOG_MEM(func, "malloc failed. size:%u\n", cap);
    return -1;
  }
  // A negative length would turn into a huge unsigned value, so it becomes 0. Since 0 * 8 matches
  // none of 128, 192 or 256 bits, aesWithKey then refuses the call.
  unsigned int kl = keyLen > 0 ? static_cast<unsigned int>(keyLen) : 0u;
  int r = enc ? Vlts_AesEncryptWithKey(h->info, data, len, key, kl, *outData, cap)
              : Vlts_AesDecryptWithKey(h->info, data, len, key, kl, *outData, cap);
  if (r < 1) {
    VLTS_LOG_ERR(func, enc ? "aes encrypt with key failed.\n" : "aes decrypt with key failed.\n");
    free(*outData);
    *outData = nullptr;
  }
  return r;
}

// Must run before the callers clear *outData or read h->info->publicKey and h->info->rsaPadding,
// since it proves that those pointers can be followed. It does not look at the keys in the record.
bool rsaArgs(VltsRsaCipher* h, unsigned char** outData, const char* func) {
  if (h == nullptr || h->info == nullptr || outData == nullptr) {
    VLTS_LOG_ERR(func, "param invalid, vltsRsaCipher:%p, outData:%p\n", (void*)h, (void*)outData);
    return false;
  }
  return true;
}

// Hands out a result only when it is positive and a buffer exists.
int rsaResult(int r, unsigned char** outData, const char* func, const char* failMsg) {
  // outData is passed as a pointer and read here, after the RSA call has finished, so the order in
  // which the caller's arguments are evaluated doesn't matter.
  if (r > 0 && *outData != nullptr) return r;
  VLTS_LOG_ERR(func, "%s", failMsg);
  // Callers set *outData to null before the RSA call, so this frees either nothing or a buffer
  // left by the failed call. A new caller must do the same.
  free(*outData);
  *outData = nullptr;
  return -1;
}

// Shared loader for certificates and keys. As the wrappers below use it, keyType 0 is a
// certificate, 1 a private key and 2 a public key. It turns any non-zero reader result into -1 and
// success into 0.
int readKey(VltsRsaCipher* h, int keyType, const char* path, const unsigned char* data, int len,
            const unsigned char* passwd, int passwdLen, const char* func, const char* nullMsg, const char* failMsg) {
  if (h == nullptr) {
    VLTS_LOG_ERR(func, "%s", nullMsg);
    return -1;
  }
  // A non-null path selects the file reader, otherwise the buffer is read. That is why the path
  // wrappers replace a null path with a non-null string: the call stays on the file branch and
  // doesn't fall through to a null buffer.
  int r = path ? Vlts_RsaReadFile_Inner(h->info, path, keyType, passwd, passwdLen)
               : Vlts_RsaReadBuf_Inner(h->info, data, len, keyType, passwd, passwdLen);
  if (r != 0) {
    VLTS_LOG_ERR(func, "%s", failMsg);
    return -1;
  }
  return 0;
}

}  // namespace

// The new record starts as CBC with 256 bits, padding 2 and the current default IV, so a 32-byte
// key works without any call to Vlts_SetAesOption.
VltsAesCipher* Vlts_CreateAesCipher() {
  return newHandle<VltsAesCipher>("Vlts_CreateAesCipher", "malloc failed, size:%d\n");
}
void Vlts_DestroyAesCipher(VltsAesCipher* h) { destroyHandle(h); }
void Vlts_DestroyRsaCipher(VltsRsaCipher* h) { destroyHandle(h); }
void Vlts_DestroyRc4Cipher(VltsRc4Cipher* h) { destroyHandle(h); }

// Changes the given handle, or makes a new one when h is null, and returns the handle that was
// configured. On failure it returns null but a handle passed in stays alive and owned by the
// caller, so keep the old pointer instead of overwriting it with the result.
VltsAesCipher* Vlts_SetAesOption(VltsAesCipher* h, int mode, int bits, const unsigned char* iv, int ivLen,
                                 int padding) {
  static const char* kFunc = "Vlts_SetAesOption";
  // Stays null when the caller supplied the handle. The error paths destroy created, not h, so
  // they release only what this call made.
  VltsAesCipher* created = nullptr;
  if (h == nullptr) {
    h = created = Vlts_CreateAesCipher();
    if (h == nullptr) {
      VLTS_LOG_ERR(kFunc, "create aes cipher failed.\n");
      return nullptr;
    }
  }
  // The number is an index into this table: 0 gives ECB, 1 CBC, 2 OFB. The names must stay among
  // those knownMode and runAes accept, and the range check below must match the table size.
  static const char* const kModes[] = {"ECB", "CBC", "OFB"};
  if (mode < 0 || mode > 2) {
    VLTS_LOG_ERR(kFunc, "cipherMode is undefined. mode:%d\n", mode);
    Vlts_DestroyAesCipher(created);
    return nullptr;
  }
  // Vlts_ResetAesOption checks all its arguments before it writes, so a refused call leaves the
  // caller's record with its former options.
  if (Vlts_ResetAesOption(h->info, kModes[mode], bits, iv, ivLen, padding) < 0) {
    VLTS_LOG_ERR(kFunc, "reset aes option failed.\n");
    Vlts_DestroyAesCipher(created);
    return nullptr;
  }
  return h;
}

int Vlts_AesEncrypt(VltsAesCipher* h, const unsigned char* data, int len, const unsigned char* key, int keyLen,
                    unsigned char** outData) {
  return aesOneShot(h, true, data, len, key, keyLen, outData);
}
int Vlts_AesDecrypt(VltsAesCipher* h, const unsigned char* data, int len, const unsigned char* key, int keyLen,
                    unsigned char** outData) {
  return aesOneShot(h, false, data, len, key, keyLen, outData);
}

// Writes into the caller's buffer of outLen bytes and allocates nothing, unlike Vlts_AesEncrypt.
// Encrypted data can be longer than the input, so leave room for padding.
int Vlts_AesEncrypt1(VltsAesCipher* h, const unsigned char* data, int len, const unsigned char* key, int keyLen,
                     unsigned char* out, unsigned int outLen) {
  if (h == nullptr) {
    VLTS_LOG_ERR("Vlts_AesEncrypt1", "the argument invalid, vltsCipherHandle:%p\n", (void*)h);
    return -1;
  }
  return Vlts_AesEncryptWithKey(h->info, data, len, key, keyLen > 0 ? static_cast<unsigned>(keyLen) : 0u, out, outLen);
}
int Vlts_AesDecrypt1(VltsAesCipher* h, const unsigned char* data, int len, const unsigned char* key, int keyLen,
                     unsigned char* out, unsigned int outLen) {
  if (h == nullptr) {
    VLTS_LOG_ERR("Vlts_AesDecrypt1", "the argument invalid, vltsAesCipher:%p\n", (void*)h);
    return -1;
  }
  return Vlts_AesDecryptWithKey(h->info, data, len, key, keyLen > 0 ? static_cast<unsigned>(keyLen) : 0u, out, outLen);
}

// First of the three streaming calls. Init, Update and Final all pass on the same h->info, so use
// one handle per running stream. As in the one-shot calls, a negative key length becomes 0.
int Vlts_AesCipherInit(VltsAesCipher* h, int direction, const unsigned char* key, int keyLen) {
  if (h == nullptr) {
    VLTS_LOG_ERR("Vlts_AesCipherInit", "the argument vltsAesCipher is null.\n");
    return -1;
  }
  return Vlts_AesCipherInitImp_Inner(h->info, direction, key, keyLen > 0 ? static_cast<unsigned>(keyLen) : 0u);
}
int Vlts_AesCipherUpdate(VltsAesCipher* h, const unsigned char* in, int inLen, unsigned char* out, int outLen) {
  if (h == nullptr) {
    VLTS_LOG_ERR("Vlts_AesCipherUpdate", "the argument vltsAesCipher is null.\n");
    return -1;
  }
  return Vlts_AesCipherUpdateImp_Inner(h->info, in, inLen, out, outLen);
}
int Vlts_AesCipherFinal(VltsAesCipher* h, unsigned char* out, int outLen) {
  if (h == nullptr) {
    VLTS_LOG_ERR("Vlts_AesCipherFinal", "the argument vltsAesCipher is null.\n");
    return -1;
  }
  return Vlts_AesCipherFinalImp_Inner(h->info, out, outLen);
}

// Stricter than the AES version: a handle without a record is not handed out. Plain free() is
// enough on that path, because info is null and there is nothing else to release.
VltsRsaCipher* Vlts_CreateRsaCipher() {
  VltsRsaCipher* h = newHandle<VltsRsaCipher>("Vlts_CreateRsaCipher", "malloc failed. size:%d\n");
  if (h != nullptr && h->info == nullptr) {
    VLTS_LOG_ERR("Vlts_CreateRsaCipher", "create cipherInfo failed.\n");
    free(h);
    return nullptr;
  }
  return h;
}

int Vlts_RsaSetPadding(VltsRsaCipher* h, int padding) {
  if (h == nullptr || h->info == nullptr) {
    VLTS_LOG_ERR("Vlts_RsaSetPadding", "param invalid. vltsRsaCipher:%p, vltsCipherInfo:%p\n", (void*)h,
                 h ? (void*)h->info : nullptr);
    return -1;
  }
  // Takes effect at the next Vlts_RsaPriDecrypt, Vlts_RsaPubEncryptEx or Vlts_RsaPubDecryptEx,
  // which read it from the record. It starts as 1, and signing and the ne text functions don't use
  // it.
  h->info->rsaPadding = padding;
  return 0;
}

int Vlts_SetCertPath(VltsRsaCipher* h, const char* path) {
  return readKey(h, 0, path ? path : "", nullptr, 0, nullptr, 0, "Vlts_SetCertPath", "param vltsRsaCipher invalid\n",
                 "read cert file failed.\n");
}
// Any non-zero isPrivate loads a private key (type 1), and zero loads a public key (type 2).
int Vlts_SetKeyPath(VltsRsaCipher* h, unsigned char isPrivate, const char* path, const unsigned char* passwd,
                    int passwdLen) {
  return readKey(h, isPrivate ? 1 : 2, path ? path : "", nullptr, 0, passwd, passwdLen, "Vlts_SetKeyPath",
                 "param vltsRsaCipher invalid\n", "read key file failed.\n");
}
// The null path is deliberate: it is what makes readKey take the buffer branch.
int Vlts_SetCertData(VltsRsaCipher* h, const unsigned char* data, int len) {
  return readKey(h, 0, nullptr, data, len, nullptr, 0, "Vlts_SetCertData", "param vltsRsaCipher invalid\n",
                 "read cert buf failed.\n");
}
int Vlts_SetKeyData(VltsRsaCipher* h, unsigned char isPrivate, const unsigned char* data, int len,
                    const unsigned char* passwd, int passwdLen) {
  return readKey(h, isPrivate ? 1 : 2, nullptr, data, len, passwd, passwdLen, "Vlts_SetKeyData", "param invalid\n",
                 "read key buf failed.\n");
}

// Writes the public key text into out; the size comes before the buffer in the parameter list.
int Vlts_GetPublicKeyInfo(VltsRsaCipher* h, int outSize, char* out) {
  static const char* kFunc = "Vlts_GetPublicKeyInfo";
  if (h == nullptr) {
    VLTS_LOG_ERR(kFunc, "param vltsRsaCipher invalid\n");
    return -1;
  }
  // Vlts_GetEncryptInfo insists on these two outputs, with at least 4 and 9 bytes, so they are
  // scratch space here and their contents are dropped.
  char asym[17] = {0};
  char list[129] = {0};
  if (Vlts_GetEncryptInfo(h->info, asym, sizeof asym, out, outSize, list, sizeof list) != 0) {
    VLTS_LOG_ERR(kFunc, "getEncryptInfo failed.\n");
    return -1;
  }
  return 0;
}

// Returns the plaintext length and a buffer the caller frees, or -1 with *outData null. The
// private key must have been loaded first, as Vlts_RsaDecrypt refuses a record without one.
int Vlts_RsaPriDecrypt(VltsRsaCipher* h, const unsigned char* data, int len, unsigned char** outData) {
  static const char* kFunc = "Vlts_RsaPriDecrypt";
  if (!rsaArgs(h, outData, kFunc)) return -1;
  *outData = nullptr;
  return rsaResult(Vlts_RsaDecrypt(h->info, data, len, outData), outData, kFunc, "privateKey decode failed.\n");
}
// Uses the handle's public key and padding, whereas Vlts_RsaPubEncrypt takes the key as text and
// passes padding 1.
int Vlts_RsaPubEncryptEx(VltsRsaCipher* h, const unsigned char* data, int len, unsigned char** outData) {
  static const char* kFunc = "Vlts_RsaPubEncryptEx";
  if (!rsaArgs(h, outData, kFunc)) return -1;
  *outData = nullptr;
  int r = Vlts_RsaEncode(h->info->publicKey, data, len > 0 ? static_cast<unsigned>(len) : 0u, h->info->rsaPadding,
                         outData);
  return rsaResult(r, outData, kFunc, "publickey encrypt failed.\n");
}
int Vlts_RsaPubDecryptEx(VltsRsaCipher* h, const unsigned char* data, int len, unsigned char** outData) {
  static const char* kFunc = "Vlts_RsaPubDecryptEx";
  if (!rsaArgs(h, outData, kFunc)) return -1;
  *outData = nullptr;
  int r = Vlts_RsaPubDecode(h->info->publicKey, data, len > 0 ? static_cast<unsigned>(len) : 0u, h->info->rsaPadding,
                            outData);
  return rsaResult(r, outData, kFunc, "publickey decrypt failed.\n");
}

int Vlts_RsaPubEncrypt(const char* ne, const unsigned char* data, int len, unsigned char** outData) {
  static const char* kFunc = "Vlts_RsaPubEncrypt";
  if (outData == nullptr) {
    VLTS_LOG_ERR(kFunc, "param outData invalid\n");
    return -1;
  }
  *outData = nullptr;
  return rsaResult(Vlts_RsaEncrypt_Inner(ne, data, len, 1, outData), outData, kFunc, "publicKey, encode failed.\n");
}
int Vlts_RsaPubDecrypt(const char* ne, const unsigned char* data, int len, unsigned char** outData) {
  static const char* kFunc = "Vlts_RsaPubDecrypt";
  if (outData == nullptr) {
    VLTS_LOG_ERR(kFunc, "param outData invalid\n");
    return -1;
  }
  *outData = nullptr;
  return rsaResult(Vlts_RsaPublicKeyDecrypt_Inner(ne, data, len, 1, outData), outData, kFunc,
                   "publicKey, decode failed.\n");
}

// Signs with the fixed padding value 1, whatever Vlts_RsaSetPadding stored. Vlts_RsaVerifyMessage
// passes the same 1, so the two must be changed together.
int Vlts_RsaSignMessage(VltsRsaCipher* h, const unsigned char* data, int len, int hash, unsigned char** outData) {
  static const char* kFunc = "Vlts_RsaSignMessage";
  if (!rsaArgs(h, outData, kFunc)) return -1;
  *outData = nullptr;
  return rsaResult(Vlts_RsaSign(h->info, data, len, 1, hash, outData), outData, kFunc, "privateKey sign failed.\n");
}

// The result of the inner check is returned unchanged, and hash must be the value used when
// signing.
int Vlts_RsaVerifyMessage(const char* ne, const unsigned char* data, int len, const unsigned char* sig, int sigLen,
                          int hash) {
  return Vlts_RsaVerify_Inner(ne, data, len, sig, sigLen, 1, hash);
}

int Vlts_WrapKey(unsigned char wrap, const unsigned char* key, int keyLen, const unsigned char* in, int inLen,
                 unsigned char* out, int outLen) {
  return Vlts_WrapKeyImp_Inner(wrap, key, keyLen, in, inLen, out, outLen);
}

// Returns null on every call, so the other RC4 functions get a null handle from it: init and crypt
// then answer -1, and destroy does nothing.
VltsRc4Cipher* Vlts_CreateRc4Cipher() {
  VLTS_LOG_ERR("Vlts_CreateRc4Cipher", "rc4 is cut out, compile with SUPPORT_RC4=1 if wanted\n");
  return nullptr;
}
int Vlts_Rc4CipherInit(VltsRc4Cipher* h, const unsigned char* key, int keyLen) {
  if (h == nullptr) {
    VLTS_LOG_ERR("Vlts_Rc4CipherInit", "param vltsRc4Cipher invalid\n");
    return -1;
  }
  return Vlts_Rc4CipherInitImp_Inner(h->info, key, keyLen);
}
int Vlts_Rc4CipherCrypt(VltsRc4Cipher* h, const unsigned char* in, int inLen, unsigned char* out, int outLen) {
  if (h == nullptr) {
    VLTS_LOG_ERR("Vlts_Rc4CipherCrypt", "the argument vltsRc4Cipher is null.\n");
    return -1;
  }
  return Vlts_Rc4CipherCryptImp_Inner(h->info, in, inLen, out, outLen);
}
