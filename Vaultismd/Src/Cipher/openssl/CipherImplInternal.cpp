/*
 * These functions check arguments, call OpenSSL or the base crypto helpers, log failures and turn
 * them into -1. The RSA operations build a temporary public key from text, use it once and free
 * it, while the key readers replace a slot inside the caller's record. AES runs as init, update
 * and final over the context kept in that record, so one record can serve only one running
 * operation at a time. Key wrapping needs no record, and the RC4 entry points just report that
 * they are unavailable.
 */
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>

#include "BaseApp/VltsBase.h"
#include "BaseApp/VltsLog.h"
#include "BaseApp/openssl/Crypto.h"
#include "BaseApp/openssl/VltsOsslError.h"
#include "Cipher/CipherImpl.h"

// The text belongs to a temporary VltsOsslError that lives until the end of the full expression,
// so use this directly as a log argument and never store the pointer.
#define OSSL_ERR() (VltsOsslError().c_str())

namespace {

// A public key from N/E text for one operation; null after logging.
EVP_PKEY* neKey(const char* ne, const char* func) {
  EVP_PKEY* key = nullptr;
  if (Vlts_GetPublicKeyByNE(ne, &key) != 0) {
    VLTS_LOG_ERR(func, "get public rsa key fail\n");
    return nullptr;
  }
  return key;
}

// Bits choose the row and the mode text the column: 192 with "CBC" gives EVP_aes_192_cbc. An
// unlisted size or mode, lower-case "cbc" included, gives null, which init reports as an invalid
// type.
const EVP_CIPHER* streamCipher(int bits, const char* mode) {
  const bool ofb = strcmp(mode, "OFB") == 0, cbc = strcmp(mode, "CBC") == 0, ecb = strcmp(mode, "ECB") == 0;
  switch (bits) {
    case 128: return ofb ? EVP_aes_128_ofb() : cbc ? EVP_aes_128_cbc() : ecb ? EVP_aes_128_ecb() : nullptr;
    case 192: return ofb ? EVP_aes_192_ofb() : cbc ? EVP_aes_192_cbc() : ecb ? EVP_aes_192_ecb() : nullptr;
    case 256: return ofb ? EVP_aes_256_ofb() : cbc ? EVP_aes_256_cbc() : ecb ? EVP_aes_256_ecb() : nullptr;
    default: return nullptr;
  }
}

// Shared body of the file and buffer readers. The old key is dropped before the read, so a failed
// read leaves the slot null and not holding the previous key.
int readInto(VltsCipherInfo* info, int keyType, const char* func, const char* path, const unsigned char* buf,
             int bufLen, const unsigned char* passwd, int passwdLen) {
  if (info == nullptr) {
    VLTS_LOG_ERR(func, "param vltsCipherInfo invalid\n");
    return -1;
  }
  EVP_PKEY** slot = keyType == 1 ? &info->privateKey : &info->publicKey;
  // EVP_PKEY_free accepts null, so a slot that was never filled needs no test.
  EVP_PKEY_free(*slot);
  *slot = nullptr;
  // A null path is what selects the buffer, so the file reader must hand over a non-null path even
  // when its own caller gave none.
  int r = path ? Vlts_RsaKeyRead(path, slot, keyType, passwd, passwdLen)
               : Vlts_RsaKeyReadBuf(buf, bufLen, slot, keyType, passwd, passwdLen);
  if (r != 0) {
    VLTS_LOG_ERR(func, "read file failed.\n");
    // Releases whatever the reader may have left in the slot before it reported failure.
    EVP_PKEY_free(*slot);
    *slot = nullptr;
    return -1;
  }
  return 0;
}

}  // namespace

int Vlts_RsaEncrypt_Inner(const char* ne, const unsigned char* from, int len, int padding, unsigned char** outData) {
  static const char* kFunc = "Vlts_RsaEncrypt_Inner";
  EVP_PKEY* key = neKey(ne, kFunc);
  if (key == nullptr) return -1;
  // A negative length becomes 0 before the cast; converted directly, -1 would turn into
  // 4294967295.
  int r = Vlts_RsaEncode(key, from, len > 0 ? static_cast<unsigned int>(len) : 0u, padding, outData);
  // Freed before the result is examined, so the success and failure exits both release the key.
  EVP_PKEY_free(key);
  // Zero counts as failure too, so callers see either -1 or a positive length.
  if (r <= 0) {
    VLTS_LOG_ERR(kFunc, "public encrypt fail\n");
    return -1;
  }
  return r;
}

int Vlts_RsaPublicKeyDecrypt_Inner(const char* ne, const unsigned char* from, int len, int padding,
                                   unsigned char** outData) {
  static const char* kFunc = "Vlts_RsaPublicKeyDecrypt_Inner";
  EVP_PKEY* key = neKey(ne, kFunc);
  if (key == nullptr) return -1;
  int r = Vlts_RsaPubDecode(key, from, len > 0 ? static_cast<unsigned int>(len) : 0u, padding, outData);
  EVP_PKEY_free(key);
  if (r <= 0) {
    VLTS_LOG_ERR(kFunc, "publicKey decode fail\n");
    return -1;
  }
  return r;
}

int Vlts_RsaVerify_Inner(const char* ne, const unsigned char* data, int len, const unsigned char* sig, int sigLen,
                         int padding, int hash) {
  static const char* kFunc = "Vlts_RsaVerify_Inner";
  EVP_PKEY* key = neKey(ne, kFunc);
  if (key == nullptr) return -1;
  int r = Vlts_Rsa_Verify(key, data, len > 0 ? static_cast<unsigned int>(len) : 0u, sig,
                          sigLen > 0 ? static_cast<unsigned int>(sigLen) : 0u, padding, hash);
  EVP_PKEY_free(key);
  // Here 0 is the success value, unlike the encrypt and decrypt calls above, where success is a
  // positive length.
  if (r != 0) {
    VLTS_LOG_ERR(kFunc, "public key verify fail\n");
    return -1;
  }
  return 0;
}

int Vlts_RsaReadFile_Inner(VltsCipherInfo* info, const char* path, int keyType, const unsigned char* passwd,
                           int passwdLen) {
  if (path == nullptr) {
    // A missing path reads nothing; the slot is still emptied as for any failed read.
    return readInto(info, keyType, "Vlts_RsaReadFile_Inner", "", nullptr, 0, passwd, passwdLen);
  }
  return readInto(info, keyType, "Vlts_RsaReadFile_Inner", path, nullptr, 0, passwd, passwdLen);
}

int Vlts_RsaReadBuf_Inner(VltsCipherInfo* info, const unsigned char* buf, int bufLen, int keyType,
                          const unsigned char* passwd, int passwdLen) {
  return readInto(info, keyType, "Vlts_RsaReadBuf_Inner", nullptr, buf, bufLen, passwd, passwdLen);
}

// Prepares the record's context for one operation. The cipher is chosen first, then the key length
// is checked against it, and only then are key and IV loaded, since EVP needs to know the cipher
// before it can judge a key. A failure after the context exists leaves it in the record, where the
// next init resets it.
int Vlts_AesCipherInitImp_Inner(VltsCipherInfo* info, int direction, const unsigned char* key, unsigned int keyLen) {
  static const char* kFunc = "Vlts_AesCipherInitImp_Inner";
  if (info == nullptr || key == nullptr || (keyLen != 16 && keyLen != 24 && keyLen != 32)) {
    VLTS_LOG_ERR(kFunc, "param invalid, vltsCipherInfo:%p, key:%p, keyLen:%u\n", (void*)info, (const void*)key,
                 keyLen);
    return -1;
  }
  // The reset clears the key and any buffered partial block of the previous operation, so nothing
  // carries over into the new one.
  if (info->cipher != nullptr) {
    EVP_CIPHER_CTX_reset(info->cipher);
  } else if ((info->cipher = EVP_CIPHER_CTX_new()) == nullptr) {
    VLTS_LOG_ERR(kFunc, "EVP CIPHER CTX new failed, errMsg:%s\n", OSSL_ERR());
    return -1;
  }
  if (info->padding != 2 && info->padding != 3) {
    VLTS_LOG_ERR(kFunc, "not support padding, padding:%d\n", info->padding);
    return -1;
  }
  info->direction = direction;
  const EVP_CIPHER* c = streamCipher(info->bits, info->mode);
  if (c == nullptr) {
    VLTS_LOG_ERR(kFunc, "type invalid, bit:%d, mode:%s\n", info->bits, info->mode);
    return -1;
  }
  // EVP takes -1 as "keep the current direction", so the value is reduced to 1 for encrypting and
  // 0 for everything else.
  const int enc = direction == 1 ? 1 : 0;
  if (EVP_CipherInit_ex(info->cipher, c, nullptr, nullptr, nullptr, enc) != 1) {
    VLTS_LOG_ERR(kFunc, "EVP CipherInit evp cipher failed, errMsg:%s\n", OSSL_ERR());
    return -1;
  }
  // AES ciphers have a fixed key length, so this rejects a key that does not fit info->bits: with
  // bits 256 a 16-byte key passes the check at the top and fails here.
  if (EVP_CIPHER_CTX_set_key_length(info->cipher, static_cast<int>(keyLen)) != 1) {
    VLTS_LOG_ERR(kFunc, "EVP CipherInit key len failed, errMsg:%s\n", OSSL_ERR());
    return -1;
  }
  // The null cipher keeps the one set above. EVP works on its own copy of the IV, so info->iv
  // stays unchanged and each init starts from it again; ECB ignores it.
  if (EVP_CipherInit_ex(info->cipher, nullptr, nullptr, key, info->iv, enc) != 1) {
    VLTS_LOG_ERR(kFunc, "EVP CipherInit key and iv failed, errMsg:%s\n", OSSL_ERR());
    return -1;
  }
  // With padding off, CBC and ECB need a total input that is a multiple of 16: 32 bytes pass, 20
  // make the final step fail when encrypting. OFB is unaffected.
  if (EVP_CIPHER_CTX_set_padding(info->cipher, info->padding == 2 ? 1 : 0) != 1) {
    VLTS_LOG_ERR(kFunc, "EVP CipherInit set padding failed, errMsg:%s\n", OSSL_ERR());
    return -1;
  }
  return 0;
}

// Can be called repeatedly between init and final; the result is the number of bytes written,
// which may be 0 while a block is still incomplete. Encrypting 20 bytes in CBC asks for 36 bytes
// of room, writes 16 and holds 4 back for the next call.
int Vlts_AesCipherUpdateImp_Inner(VltsCipherInfo* info, const unsigned char* in, int inLen, unsigned char* out,
                                  int outLen) {
  static const char* kFunc = "Vlts_AesCipherUpdateImp_Inner";
  // A block cipher's update may release a held-back block besides its input: the output needs
  // input + 16 there (OFB writes exactly the input).
  if (info == nullptr || info->cipher == nullptr || in == nullptr || out == nullptr || inLen <= 0 || outLen <= 0 ||
      inLen > 0x7FFFFFFF - 16 || outLen < inLen + (EVP_CIPHER_CTX_get_block_size(info->cipher) > 1 ? 16 : 0)) {
    VLTS_LOG_ERR(kFunc, "param invalid, cipherInfo:%p, cipher:%p, inData:%p, outData:%p, inLen:%d, outLen:%d\n",
                 (void*)info, info ? (void*)info->cipher : nullptr, (const void*)in, (void*)out, inLen, outLen);
    return -1;
  }
  int n = 0;
  if (EVP_CipherUpdate(info->cipher, out, &n, in, inLen) != 1) {
    VLTS_LOG_ERR(kFunc, "EVP CipherUpdate failed, errMsg:%s\n", OSSL_ERR());
    VLTS_LOG_ERR(kFunc, "cipher fail, mode:%s, padding:%d\n", info->mode, info->padding);
    return -1;
  }
  return n;
}

// Ends the operation and writes what update held back, so out must point just past the bytes
// already produced. With padding on, encrypting adds a last block of 16 bytes, while decrypting
// checks and strips the padding and fails if it is malformed.
int Vlts_AesCipherFinalImp_Inner(VltsCipherInfo* info, unsigned char* out, int outLen) {
  static const char* kFunc = "Vlts_AesCipherFinalImp_Inner";
  if (info == nullptr || info->cipher == nullptr || out == nullptr || outLen < 16) {
    VLTS_LOG_ERR(kFunc, "param invalid, cipherInfo:%p, cipher:%p, outData:%p, outLen:%d\n", (void*)info,
                 info ? (void*)info->cipher : nullptr, (void*)out, outLen);
    return -1;
  }
  int n = 0;
  if (EVP_CipherFinal_ex(info->cipher, out, &n) != 1) {
    VLTS_LOG_ERR(kFunc, "EVP CipherFinal failed, errMsg:%s\n", OSSL_ERR());
    VLTS_LOG_ERR(kFunc, "cipher fail, mode:%s, padding:%d\n", info->mode, info->padding);
    return -1;
  }
  return n;
}

// Wrapping makes the data 8 bytes longer and unwrapping 8 shorter: 32 bytes wrap to 40, and those
// 40 unwrap to 32. The input must be at least 16 bytes and a multiple of 8.
int Vlts_WrapKeyImp_Inner(unsigned char wrap, const unsigned char* key, int keyLen, const unsigned char* in, int inLen,
                          unsigned char* out, int outLen) {
  static const char* kFunc = "Vlts_WrapKeyImp_Inner";
  if (in == nullptr || out == nullptr || key == nullptr || inLen <= 15 || inLen % 8 != 0 ||
      inLen > 0x7FFFFFFF - 8 || (wrap ? outLen < inLen + 8 : outLen < inLen - 8) ||
      (keyLen != 16 && keyLen != 24 && keyLen != 32)) {
    VLTS_LOG_ERR(kFunc,
                 "wrap param invalid, inData:%p, outDataBuf:%p, key:%p, inDataLen:%d, isWrap:%d, outDataBufLen:%d, "
                 "keyLen:%d\n",
                 (const void*)in, (void*)out, (const void*)key, inLen, wrap ? 1 : 0, outLen, keyLen);
    return -1;
  }
  return Vlts_AesKeyWrap(wrap != 0, key, keyLen, in, inLen, out, kFunc);
}

namespace {
int rc4CutOut(const char* func) {
  VLTS_LOG_ERR(func, "rc4 is cut out, compile with SUPPORT_RC4=1 if wanted\n");
  return -1;
}
}  // namespace

// The bare ellipsis accepts any argument list, so callers compile unchanged and get -1 at run
// time; the arguments are never read.
int Vlts_Rc4CipherInitImp_Inner(...) { return rc4CutOut("Vlts_Rc4CipherInitImp_Inner"); }
int Vlts_Rc4CipherCryptImp_Inner(...) { return rc4CutOut("Vlts_Rc4CipherCryptImp_Inner"); }
