/*
 * Loads RSA keys and performs RSA encryption and signatures, AES in ECB, CBC and OFB modes, and
 * AES key wrap, on top of OpenSSL's EVP interface. A caller first obtains an EVP_PKEY from one of
 * the key readers, passes it to the RSA functions and remains its owner. Public functions check
 * arguments and log failures, then hand the work to shared helpers: rsaBlock and digestCtx for
 * RSA, aesRaw for the AES modes. RSA results are allocated for the caller, while AES results go
 * into the caller's buffer. Nothing is remembered between calls; AES chaining state travels in the
 * caller's iv.
 */
#include "BaseApp/openssl/Crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BaseApp/VltsBase.h"
#include "BaseApp/VltsLog.h"
#include "BaseApp/openssl/VltsOsslError.h"

// The pointer comes out of the VltsOsslError() expression itself, so use it directly as a log
// argument within the same statement and do not store it.
#define OSSL_ERR() (VltsOsslError().c_str())

namespace {

// Keys restricted to RSA-PSS carry a different base id in OpenSSL and are therefore turned away
// here.
bool isRsa(const EVP_PKEY* k) { return k != nullptr && EVP_PKEY_get_base_id(k) == EVP_PKEY_RSA; }

// Keeps only RSA keys; frees anything else.
EVP_PKEY* keepRsa(EVP_PKEY* k) {
  // A null key takes the second path too; EVP_PKEY_free accepts null, so loaders can pass a failed
  // read straight in.
  if (isRsa(k)) return k;
  EVP_PKEY_free(k);
  return nullptr;
}

// Copies one RSA number into a new heap buffer as big-endian bytes and returns its length, which
// can be shorter than the modulus: an exponent of 65537 gives 3 bytes in a buffer of 256 for a
// 2048-bit key. The caller frees the buffer. func is the public name used in the log.
int getBn(const EVP_PKEY* rsa, const char* name, unsigned char** outData, bool allowZeroSize, const char* func) {
  if (rsa == nullptr || outData == nullptr) {
    VLTS_LOG_ERR(func, "the argument invalid, rsa:%p, outData:%p\n", (const void*)rsa, (void*)outData);
    return -1;
  }
  int size = Vlts_RsaSize(rsa);
  // With allowZeroSize a size of 0 passes this test, but the number would then have to fit in 0
  // bytes, so the call still ends in -1 further down.
  if (size < 0 || (!allowZeroSize && size == 0)) {
    VLTS_LOG_ERR(func, "get RSA size failed. size:%d\n", size);
    return -1;
  }
  *outData = static_cast<unsigned char*>(Vlts_Calloc(size > 0 ? static_cast<size_t>(size) : 1));
  if (*outData == nullptr) {
    VLTS_LOG_MEM(func, "malloc failed, size:%d\n", size);
    return -1;
  }
  // Has to start as null: EVP_PKEY_get_bn_param then allocates the number itself.
  BIGNUM* bn = nullptr;
  int n = -1;
  // BN_bn2bin does no bounds check, so the length is compared with the buffer first.
  if (EVP_PKEY_get_bn_param(rsa, name, &bn) == 1 && BN_num_bytes(bn) <= size) n = BN_bn2bin(bn, *outData);
  // The number may be the private exponent, hence the clearing variant; it also accepts the null
  // left by a failed lookup.
  BN_clear_free(bn);
  if (n <= 0) {
    VLTS_LOG_ERR(func, "bn to bin buf failed, errMsg:%s\n", OSSL_ERR());
    free(*outData);
    *outData = nullptr;
    return -1;
  }
  return n;
}

// One RSA block operation through an EVP key context. kind: 0 encrypt, 1 decrypt, 2 sign (raw,
// private encrypt), 3 verify-recover (public decrypt). Returns bytes written or -1.
int rsaBlock(EVP_PKEY* rsa, int kind, int osslPadding, const unsigned char* in, size_t inLen, unsigned char* out,
             size_t outCap) {
  // A new context per block keeps the settings of one operation from reaching the next. The key is
  // only referenced and stays with the caller.
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, rsa, nullptr);
  if (ctx == nullptr) return -1;
  int ok = 0;
  switch (kind) {
    case 0: ok = EVP_PKEY_encrypt_init(ctx); break;
    case 1: ok = EVP_PKEY_decrypt_init(ctx); break;
    case 2: ok = EVP_PKEY_sign_init(ctx); break;
    default: ok = EVP_PKEY_verify_recover_init(ctx); break;
  }
  // Padding can be set only after the init call has fixed the operation. A failed step leaves ok
  // at 0 or below, which skips the remaining ones.
  if (ok == 1) ok = EVP_PKEY_CTX_set_rsa_padding(ctx, osslPadding);
  // OAEP keeps SHA-1 for the hash and MGF1: peers decrypt with those.
  if (ok > 0 && osslPadding == RSA_PKCS1_OAEP_PADDING) {
    ok = EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1());
    if (ok > 0) ok = EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1());
  }
  // Goes in as the capacity of out and comes back as the number of bytes written.
  size_t n = outCap;
  if (ok > 0) {
    switch (kind) {
      case 0: ok = EVP_PKEY_encrypt(ctx, out, &n, in, inLen); break;
      case 1: ok = EVP_PKEY_decrypt(ctx, out, &n, in, inLen); break;
      // No signature digest is set on the context, so the input is padded and signed as it stands,
      // without a digest identifier in front. Verify-recover below returns those same bytes.
      case 2: ok = EVP_PKEY_sign(ctx, out, &n, in, inLen); break;
      default: ok = EVP_PKEY_verify_recover(ctx, out, &n, in, inLen); break;
    }
  }
  EVP_PKEY_CTX_free(ctx);
  return ok == 1 ? static_cast<int>(n) : -1;
}

// Whatever is not OAEP becomes PKCS#1, so callers check the code beforehand.
int osslPad(int padding) { return padding == VLTS_RSA_OAEP ? RSA_PKCS1_OAEP_PADDING : RSA_PKCS1_PADDING; }

// mode is 'E' for ECB and 'C' for CBC; other characters select OFB. The null result for an unknown
// key size is kept out of aesRaw by validBits in the public functions.
const EVP_CIPHER* aesCipher(char mode, int bits) {
  switch (bits) {
    case 128: return mode == 'E' ? EVP_aes_128_ecb() : mode == 'C' ? EVP_aes_128_cbc() : EVP_aes_128_ofb();
    case 192: return mode == 'E' ? EVP_aes_192_ecb() : mode == 'C' ? EVP_aes_192_cbc() : EVP_aes_192_ofb();
    case 256: return mode == 'E' ? EVP_aes_256_ecb() : mode == 'C' ? EVP_aes_256_cbc() : EVP_aes_256_ofb();
    default: return nullptr;
  }
}

bool validBits(int bits) { return bits == 128 || bits == 192 || bits == 256; }

// Raw AES over whole blocks (or any length for OFB) without padding; the IV is updated in place
// (CBC: last ciphertext block, OFB: last keystream block). 0, or -1 on a key set-up failure, -2
// on a later failure.
int aesRaw(char mode, bool enc, const unsigned char* key, int bits, unsigned char* iv, const unsigned char* in,
           size_t len, unsigned char* out) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return -1;
  int rc = 0;
  // For ECB the iv is null, and the mode ignores it.
  if (EVP_CipherInit_ex(ctx, aesCipher(mode, bits), nullptr, key, iv, enc ? 1 : 0) != 1) {
    rc = -1;
  } else {
    // EVP pads by default: encrypting 16 bytes would then produce 32, and decrypting would
    // interpret and strip the last block. Padding is done by padInput and unpaddedLen instead, so
    // EVP has to leave the length alone.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0, m = 0;
    // Input and output lengths must match exactly. In ECB and CBC a length that is not a multiple
    // of 16 makes the final call fail.
    if (EVP_CipherUpdate(ctx, out, &n, in, static_cast<int>(len)) != 1 ||
        EVP_CipherFinal_ex(ctx, out + n, &m) != 1 || static_cast<size_t>(n + m) != len)
      rc = -2;
    else if (iv != nullptr)
      EVP_CIPHER_CTX_get_updated_iv(ctx, iv, 16);
  }
  EVP_CIPHER_CTX_free(ctx);
  return rc;
}

// Padded copy of the plaintext (codes 1 and 2), or the data itself (code 3).
struct PaddedInput {
  // Owned, and wiped before release because it holds plaintext; it stays null for code 3, where
  // data points into the caller's buffer. Pass the struct by reference, since two objects holding
  // the same copy would both free it.
  unsigned char* copy = nullptr;
  const unsigned char* data = nullptr;
  unsigned int len = 0;
  ~PaddedInput() {
    if (copy) {
      Vlts_Cleanse(copy, len);
      free(copy);
    }
  }
};

// 0, or -1 after logging.
int padInput(const unsigned char* from, unsigned int flen, int padding, PaddedInput& p, const char* func,
             const char* overflowFmt) {
  if (padding == 3) {
    p.data = from;
    p.len = flen;
    return 0;
  }
  // At least one byte is added, even to full blocks: 20 bytes become 32 with 12 of padding, and 16
  // become 32 with 16.
  unsigned int encLen = Vlts_PaddedLen(flen, 16);
  // Catches wrap-around of the unsigned sum: 4294967290 plus 6 bytes of padding comes out as 0,
  // which is below flen.
  if (encLen < flen || encLen > flen + 16) {
    VLTS_LOG_ERR(func, overflowFmt, encLen, flen);
    return -1;
  }
  p.copy = static_cast<unsigned char*>(Vlts_Calloc(encLen));
  if (p.copy == nullptr) {
    VLTS_LOG_MEM(func, "allocate memory failed. size:%u\n", encLen);
    return -1;
  }
  memcpy(p.copy, from, flen);
  // Code 2 writes the pad count into the added bytes, twelve times 0x0C for 20 bytes of input.
  // Code 1 needs no step here because Vlts_Calloc has already zeroed them.
  if (padding == 2) memset(p.copy + flen, static_cast<int>(encLen - flen), encLen - flen);
  p.data = p.copy;
  p.len = encLen;
  return 0;
}

// Length of the plaintext after removing the padding, or -1 when the padding does not fit.
// Pad-count padding must be 1..16 equal bytes; zero padding strips the trailing zeros it finds.
int unpaddedLen(const unsigned char* out, unsigned int len, int padding) {
  if (padding == 3) return static_cast<int>(len);
  if (padding == 1) {
    unsigned int p = static_cast<unsigned int>(Vlts_ZeroPadCount(out, static_cast<int>(len)));
    if (p >= len) return -1;
    // Padding adds at most 16 bytes, so a longer run of zeros is not treated as padding and the
    // full length is returned. For 32 bytes ending in twelve zeros the result is 20.
    return p > 16 ? static_cast<int>(len) : static_cast<int>(len - p);
  }
  unsigned int p = Vlts_LastBytePad(out, static_cast<int>(len));
  // The last byte states the count. A count equal to the whole length is refused as well, which
  // fits the encoders: they do not accept empty input, so a valid message keeps at least one byte.
  if (p == 0 || p > 16 || p >= len) return -1;
  unsigned char bad = 0;
  // Checks the complete run without stopping at the first mismatch. With 32 bytes and a count of
  // 12, bytes 20 to 31 must equal 0x0C.
  for (unsigned int i = len - p; i < len; ++i) bad |= static_cast<unsigned char>(out[i] ^ p);
  return bad ? -1 : static_cast<int>(len - p);
}

int aesEncode(char mode, const char* func, const unsigned char* key, int bits, const unsigned char* from,
              unsigned int flen, unsigned char* iv, int padding, unsigned char* outData, unsigned int outDataLen) {
  // Its destructor wipes and frees the padded copy on every return below.
  PaddedInput p;
  if (padInput(from, flen, padding, p, func,
               mode == 'E' ? "inner error, encLen:%u, flen:%u.\n" : "inner error, encLen:%u, flen:%u\n") != 0)
    return -1;
  // Compared with the padded length, not flen: 16 bytes under code 1 or 2 need an output buffer of
  // 32.
  if (outDataLen < p.len) {
    VLTS_LOG_ERR(func,
                 mode == 'E' ? "the input buf is too short, the outDataLen:%u, encLen:%u.\n"
                             : "the encode out buf is too short, the outDataLen:%u, encLen:%u\n",
                 outDataLen, p.len);
    return -1;
  }
  int rc = aesRaw(mode, true, key, bits, iv, p.data, p.len, outData);
  if (rc != 0) {
    VLTS_LOG_ERR(func, "AES set encrypt key failed, errMsg:%s\n", OSSL_ERR());
    return -1;
  }
  // The ciphertext length, which exceeds flen whenever padding was added.
  return static_cast<int>(p.len);
}

// Decrypts first and judges the padding afterwards, so outData must hold all flen bytes even
// though the returned length is usually shorter. Bytes beyond that length are leftover padding. In
// CBC the iv has already moved on when the padding is refused.
int aesDecode(char mode, const char* func, const unsigned char* key, int bits, const unsigned char* from,
              unsigned int flen, unsigned char* iv, int padding, unsigned char* outData) {
  if (aesRaw(mode, false, key, bits, iv, from, flen, outData) != 0) {
    VLTS_LOG_ERR(func, "AES set decrypt key failed, errMsg:%s\n", OSSL_ERR());
    return -1;
  }
  int n = unpaddedLen(outData, flen, padding);
  if (n < 0) {
    // The count is taken again purely for the log line.
    unsigned int p = padding == 1 ? static_cast<unsigned int>(Vlts_ZeroPadCount(outData, static_cast<int>(flen)))
                                  : Vlts_LastBytePad(outData, static_cast<int>(flen));
    VLTS_LOG_ERR(func,
                 mode == 'E' ? "decode failed, the dataLen:%u, input:%u\n"
                             : "decode failed, the calculate padding:%u, input:%u.\n",
                 p, flen);
    // Nothing of a badly padded plaintext is handed out.
    Vlts_Cleanse(outData, flen);
    return -1;
  }
  return n;
}

}  // namespace

// OpenSSL calls this when a PEM private key is encrypted; userdata is the VltsPasswd that
// Vlts_RsaKeyReadBuf passes along. The result is the passphrase length with no terminator written,
// or 0 with buf untouched when there is no passphrase or it does not fit.
int Vlts_CipherPasswdCallBack(char* buf, int size, int /*rwflag*/, void* userdata) {
  static const char* kFunc = "Vlts_CipherPasswdCallBack";
  VltsPasswd* pw = static_cast<VltsPasswd*>(userdata);
  if (pw == nullptr || pw->len <= 0) {
    VLTS_LOG_ERR(kFunc, "the argument is invailed, pirvkey:%p, len:%d\n", (void*)pw, pw ? pw->len : 0);
    return 0;
  }
  if (pw->len > size) {
    VLTS_LOG_ERR(kFunc, "the size too long, inlen:%d, maxlen:%d\n", pw->len, size);
    return 0;
  }
  memcpy(buf, pw->passwd, static_cast<size_t>(pw->len));
  return pw->len;
}

// keyType 1 reads a PEM private key and 0 a PEM certificate. Other values read a public key, given
// either as "N:...,E:..." text or as PEM. Once the arguments pass, *rsa is set to null without
// freeing what it held, so a caller releases an earlier key first; it stays null on failure.
int Vlts_RsaKeyReadBuf(const unsigned char* buf, int bufLen, EVP_PKEY** rsa, int keyType, const unsigned char* passwd,
                       int passwdLen) {
  static const char* kFunc = "Vlts_RsaKeyReadBuf";
  if (buf == nullptr || bufLen <= 0 || rsa == nullptr) {
    VLTS_LOG_ERR(kFunc, "the argument invalid, buf:%p, bufLen:%d, rsa:%p\n", (const void*)buf, bufLen, (void*)rsa);
    return -1;
  }
  *rsa = nullptr;
  // The length test comes before the two byte reads. Vlts_GetPublicKeyByNEBuf frees the key it
  // finds in *rsa, which is why *rsa has been cleared by now.
  if (keyType != 0 && keyType != 1 && bufLen >= 2 && buf[0] == 'N' && buf[1] == ':') {
    if (Vlts_GetPublicKeyByNEBuf(reinterpret_cast<const char*>(buf), bufLen, rsa) != 0) {
      VLTS_LOG_ERR(kFunc, "get PublicKey By NE fail\n");
      return -1;
    }
    return 0;
  }
  BIO* bio = BIO_new_mem_buf(buf, bufLen);
  if (bio == nullptr) {
    VLTS_LOG_ERR(kFunc, "bio read memory failed, errMsg:%s\n", OSSL_ERR());
    return -1;
  }
  if (keyType == 1) {
    VltsPasswd pw;
    memset(&pw, 0, sizeof pw);
    // A missing or oversized passphrase is not an error yet: len stays 0, an unencrypted key still
    // loads, and an encrypted one gets nothing from the callback.
    if (passwd != nullptr && passwdLen > 0 && passwdLen <= static_cast<int>(sizeof pw.passwd)) {
      memcpy(pw.passwd, passwd, static_cast<size_t>(passwdLen));
      pw.len = passwdLen;
    }
    EVP_PKEY* k = PEM_read_bio_PrivateKey(bio, nullptr, Vlts_CipherPasswdCallBack, &pw);
    // The stack copy of the passphrase is wiped as soon as parsing ends, before the outcome is
    // examined, so both results are covered.
    Vlts_Cleanse(&pw, sizeof pw);
    BIO_free(bio);
    k = keepRsa(k);
    if (k == nullptr) {
      VLTS_LOG_ERR(kFunc, "read pri evp key failed, errMsg:%s\n", OSSL_ERR());
      return -1;
    }
    *rsa = k;
    VLTS_LOG(4, kFunc, "get pri rsa key success\n");
    return 0;
  }
  if (keyType == 0) {
    X509* cert = PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (cert == nullptr) {
      VLTS_LOG_ERR(kFunc, "read x509 key failed, errMsg:%s\n", OSSL_ERR());
      return -1;
    }
    // X509_get_pubkey returns a reference of its own, so the certificate can be freed while the
    // key lives on.
    EVP_PKEY* k = keepRsa(X509_get_pubkey(cert));
    X509_free(cert);
    if (k == nullptr) {
      VLTS_LOG_ERR(kFunc, "read pub evp key from x509 failed, errMsg:%s\n", OSSL_ERR());
      return -1;
    }
    *rsa = k;
    VLTS_LOG(4, kFunc, "get pub key success\n");
    return 0;
  }
  // PKCS#1 "RSA PUBLIC KEY" first, then SubjectPublicKeyInfo "PUBLIC KEY".
  EVP_PKEY* pk1 = nullptr;
  OSSL_DECODER_CTX* dctx =
      OSSL_DECODER_CTX_new_for_pkey(&pk1, "PEM", "type-specific", "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr);
  // The return value is not needed: pk1 remains null when nothing was decoded, and keepRsa below
  // decides on that.
  if (dctx != nullptr) OSSL_DECODER_from_bio(dctx, bio);
  OSSL_DECODER_CTX_free(dctx);
  BIO_free(bio);
  if ((pk1 = keepRsa(pk1)) != nullptr) {
    *rsa = pk1;
    VLTS_LOG(4, kFunc, "get pub key success\n");
    return 0;
  }
  // A key in the second format passes here too, so this line in the log does not by itself mean
  // that loading failed.
  VLTS_LOG_ERR(kFunc, "get rsa pub key by pkcs1 failed, errMsg:%s\n", OSSL_ERR());
  // The first attempt has consumed the earlier BIO, so the second one starts from a new BIO at the
  // beginning of buf.
  bio = BIO_new_mem_buf(buf, bufLen);
  if (bio == nullptr) {
    VLTS_LOG_ERR(kFunc, "bio read memory failed, errMsg:%s\n", OSSL_ERR());
    return -1;
  }
  EVP_PKEY* k = keepRsa(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  if (k == nullptr) {
    VLTS_LOG_ERR(kFunc, "get rsa pub key by pkcs8 failed, errMsg:%s\n", OSSL_ERR());
    return -1;
  }
  *rsa = k;
  VLTS_LOG(4, kFunc, "get pub key success\n");
  return 0;
}

// Reads the whole file into memory and leaves the format to Vlts_RsaKeyReadBuf; keyType and the
// passphrase mean the same as there.
int Vlts_RsaKeyRead(const char* path, EVP_PKEY** rsa, int keyType, const unsigned char* passwd, int passwdLen) {
  static const char* kFunc = "Vlts_RsaKeyRead";
  if (path == nullptr || rsa == nullptr) {
    VLTS_LOG_ERR(kFunc, "the argument invalid, path:%p, rsa:%p\n", (const void*)path, (void*)rsa);
    return -1;
  }
  struct stat st;
  memset(&st, 0, sizeof st);
  // stat succeeds on an empty file and the size test then rejects it; clearing errno keeps an old
  // error out of that log line.
  errno = 0;
  // The upper limit is the largest int, because the buffer reader takes its length as int.
  if (stat(path, &st) != 0 || st.st_size <= 0 || st.st_size > 0x7FFFFFFF) {
    int e = errno;
    VLTS_LOG_ERR(kFunc, "stat fail, file size:%d, errno:%d, errmsg:%s\n", static_cast<int>(st.st_size), e,
                 strerror(e));
    return -1;
  }
  size_t size = static_cast<size_t>(st.st_size);
  unsigned char* content = static_cast<unsigned char*>(malloc(size));
  if (content == nullptr) {
    VLTS_LOG_MEM(kFunc, "malloc fail, size:%d\n", static_cast<int>(size));
    return -1;
  }
  FILE* f = fopen(path, "rb");
  if (f == nullptr) {
    int e = errno;
    VLTS_LOG_ERR(kFunc, "open file fail, errno:%d, errmsg:%s\n", e, strerror(e));
    free(content);
    return -1;
  }
  size_t got = fread(content, 1, size, f);
  // Saved at once, since fclose may change errno before it is logged.
  int e = errno;
  fclose(f);
  int rc = -1;
  // A file that shrank after stat gives a short read and is refused rather than parsed in part.
  if (got != size) {
    VLTS_LOG_ERR(kFunc, "read file fail, errno:%d, errmsg:%s\n", e, strerror(e));
  } else {
    rc = Vlts_RsaKeyReadBuf(content, static_cast<int>(size), rsa, keyType, passwd, passwdLen);
    if (rc != 0) VLTS_LOG_ERR(kFunc, "get rsa key from buf fail\n");
  }
  // The bytes may be a private key, so they are wiped whether or not parsing worked.
  Vlts_Cleanse(content, size);
  free(content);
  return rc;
}

// For zero-terminated text. A null pointer becomes length 0, which the buffer version rejects.
int Vlts_GetPublicKeyByNE(const char* text, EVP_PKEY** rsa) {
  return Vlts_GetPublicKeyByNEBuf(text, text ? static_cast<int>(strnlen(text, 0x7FFFFFFF)) : 0, rsa);
}

// Builds a public key from text such as "N:C5A1,E:010001": the comma is at index 6, so the modulus
// digits are "C5A1" and the exponent digits "010001". On success the key already in *rsa is freed
// and replaced, so *rsa must be null or a valid key on entry; on failure it is left as it was.
int Vlts_GetPublicKeyByNEBuf(const char* text, int len, EVP_PKEY** rsa) {
  static const char* kFunc = "Vlts_GetPublicKeyByNE";
  if (text == nullptr || len <= 0 || text[0] == '\0' || rsa == nullptr) {
    VLTS_LOG_ERR(kFunc, "param invalid, strPublicKey:%p, %02X, pRsa:%p\n", (const void*)text,
                 text && len > 0 ? static_cast<unsigned char>(text[0]) : 0u, (void*)rsa);
    return -1;
  }
  // Stops at the first NUL or at len, whichever comes first, so the buffer need not be terminated.
  std::string s(text, strnlen(text, static_cast<size_t>(len)));
  size_t comma = s.find(',');
  // Having the comma at index 2 or later keeps comma - 2 below from wrapping around.
  if (comma == std::string::npos || s.size() <= 4 || comma <= 1 || s.compare(0, 2, "N:") != 0 ||
      s.compare(comma + 1, 2, "E:") != 0) {
    VLTS_LOG_ERR(kFunc, "The public key is invalid, the strPublic key:%s.\n", s.c_str());
    return -1;
  }
  // The exponent runs to the end of the text, so even a trailing line break makes the key invalid.
  // An empty number passes the digit test and is refused by Vlts_BaseStringDecode.
  std::string nHex = s.substr(2, comma - 2), eHex = s.substr(comma + 3);
  // Only hex digits: the byte decoder would read other characters as zero nibbles.
  if (nHex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
      eHex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    VLTS_LOG_ERR(kFunc, "The public key is invalid, the strPublic key:%s.\n", s.c_str());
    return -1;
  }
  unsigned char* n = nullptr;
  unsigned char* e = nullptr;
  int nLen = Vlts_BaseStringDecode(nHex.c_str(), &n);
  if (nLen <= 0) {
    VLTS_LOG_ERR(kFunc, "baseString decode N failed.\n");
    free(n);
    return -1;
  }
  int eLen = Vlts_BaseStringDecode(eHex.c_str(), &e);
  if (eLen <= 0) {
    VLTS_LOG_ERR(kFunc, "baseString decode E failed.\n");
    free(n);
    free(e);
    return -1;
  }
  BIGNUM* bnN = BN_bin2bn(n, nLen, nullptr);
  BIGNUM* bnE = BN_bin2bn(e, eLen, nullptr);
  // Both BIGNUMs hold their own copies, so the byte buffers can go before the results are checked.
  free(n);
  free(e);
  if (bnN == nullptr || bnE == nullptr || BN_is_zero(bnN) || BN_is_zero(bnE)) {
    VLTS_LOG_ERR(kFunc, "The public key is invalid, the strPublic key:%s.\n", s.c_str());
    BN_free(bnN);
    BN_free(bnE);
    return -1;
  }
  EVP_PKEY* key = nullptr;
  // The builder only points at the two numbers until OSSL_PARAM_BLD_to_param copies them, so they
  // are freed after the key has been made. The free functions below accept null, which lets one
  // clean-up path serve every outcome.
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  if (bld && bnN && bnE && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bnN) == 1 &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, bnE) == 1)
    params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = params ? EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr) : nullptr;
  if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx) != 1 ||
      EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1) {
    VLTS_LOG_ERR(kFunc, "The public key is invalid, the strPublic key:%s.\n", s.c_str());
    key = nullptr;
  }
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(bnN);
  BN_free(bnE);
  if (key == nullptr) return -1;
  EVP_PKEY_free(*rsa);
  *rsa = key;
  return 0;
}

// The modulus length in bytes, 256 for a 2048-bit key. Null and non-RSA keys give 0, which callers
// treat as a failed size check.
int Vlts_RsaSize(const EVP_PKEY* rsa) { return isRsa(rsa) ? EVP_PKEY_get_size(rsa) : 0; }

int Vlts_RsaGetN(const EVP_PKEY* rsa, unsigned char** outData) {
  return getBn(rsa, OSSL_PKEY_PARAM_RSA_N, outData, false, "Vlts_RsaGetN");
}
int Vlts_RsaGetE(const EVP_PKEY* rsa, unsigned char** outData) {
  return getBn(rsa, OSSL_PKEY_PARAM_RSA_E, outData, false, "Vlts_RsaGetE");
}
// Requires a private key: a public one has no such parameter, so the lookup fails and the result
// is -1.
int Vlts_RsaGetD(const EVP_PKEY* rsa, unsigned char** outData) {
  return getBn(rsa, OSSL_PKEY_PARAM_RSA_D, outData, true, "Vlts_RsaGetD");
}

// Encrypts input of arbitrary length as a series of independent RSA blocks and returns the total
// length. *outData is overwritten without being freed, so it must not hold the last pointer to a
// buffer.
int Vlts_RsaEncode(EVP_PKEY* rsa, const unsigned char* from, unsigned int flen, int padding, unsigned char** outData) {
  static const char* kFunc = "Vlts_RsaEncode";
  if (rsa == nullptr || from == nullptr || outData == nullptr || flen == 0 ||
      (padding != VLTS_RSA_PKCS1 && padding != VLTS_RSA_OAEP)) {
    VLTS_LOG_ERR(kFunc, "the argument invalid. rsa:%p, from:%p, outData:%p, flen:%u, padding:%d(==%d or %d)\n",
                 (void*)rsa, (const void*)from, (void*)outData, flen, padding, 1, 2);
    return -1;
  }
  int size = Vlts_RsaSize(rsa);
  if (size < kVltsRsaMinSize) {
    VLTS_LOG_ERR(kFunc, "get RSA size failed. size:%d\n", size);
    return -1;
  }
  // PKCS#1 padding takes at least 11 bytes, and OAEP takes 2 * 20 + 2 = 42 with the 20-byte SHA-1
  // hash set in rsaBlock; a different hash there needs a different number here. A 256-byte key
  // thus leaves 245 or 214 bytes per block.
  const unsigned int block = static_cast<unsigned int>(size - (padding == VLTS_RSA_PKCS1 ? 11 : 42));
  size_t total = 0;
  *outData = nullptr;
  // With a 256-byte key and PKCS#1, 500 bytes split into 245, 245 and 10 and produce 768. A failed
  // Vlts_Realloc has already freed the earlier blocks and left *outData null, so returning at once
  // leaks nothing.
  for (unsigned int off = 0; off < flen; off += block) {
    *outData = static_cast<unsigned char*>(Vlts_Realloc(*outData, total + static_cast<size_t>(size)));
    if (*outData == nullptr) {
      VLTS_LOG_MEM(kFunc, "malloc failed. size:%d\n", static_cast<int>(total) + size);
      return -1;
    }
    unsigned int n = flen - off < block ? flen - off : block;
    int r = rsaBlock(rsa, 0, osslPad(padding), from + off, n, *outData + total, static_cast<size_t>(size));
    if (r <= 0) {
      VLTS_LOG_ERR(kFunc, "RSA public encrypt failed, errMsg:%s\n", OSSL_ERR());
      free(*outData);
      *outData = nullptr;
      return -1;
    }
    total += static_cast<size_t>(r);
  }
  return static_cast<int>(total);
}

// Undoes the block splitting of Vlts_RsaEncode. With isPrivate false it recovers data processed
// with the private key, such as a signature made with hash code 0, and then takes PKCS#1 padding
// only.
int Vlts_RsaDecodeInner(EVP_PKEY* rsa, const unsigned char* from, unsigned int flen, int padding,
                        unsigned char** outData, bool isPrivate) {
  const char* kFunc = isPrivate ? "Vlts_RsaDecode" : "Vlts_RsaPubDecode";
  if (rsa == nullptr || from == nullptr || outData == nullptr || flen == 0 ||
      (padding != VLTS_RSA_PKCS1 && padding != VLTS_RSA_OAEP)) {
    VLTS_LOG_ERR(kFunc, "the argument invalid. rsa:%p, from:%p, outData:%p, flen:%u, padding:%d(==%d or %d)\n",
                 (void*)rsa, (const void*)from, (void*)outData, flen, padding, 1, 2);
    return -1;
  }
  if (!isPrivate && padding == VLTS_RSA_OAEP) {
    VLTS_LOG_ERR(kFunc, "padding type is invalid for public decode, padding: OAEP\n");
    return -1;
  }
  int size = Vlts_RsaSize(rsa);
  // Ciphertext comes in whole key-sized blocks: 768 bytes fit a 256-byte key, 700 do not. The size
  // is tested first, ahead of the remainder.
  if (size < kVltsRsaMinSize || flen % static_cast<unsigned int>(size) != 0) {
    VLTS_LOG_ERR(kFunc, "the rsa is invalid or flen is invalid, flen:%u, rsaSize:%d.\n", flen, size);
    return -1;
  }
  size_t total = 0;
  *outData = nullptr;
  // The buffer grows by a full key size per block although the plaintext is shorter, because the
  // padding overhead is known only after decryption. total advances by the real length, so the
  // pieces join without gaps.
  for (unsigned int off = 0; off < flen; off += static_cast<unsigned int>(size)) {
    *outData = static_cast<unsigned char*>(Vlts_Realloc(*outData, total + static_cast<size_t>(size)));
    if (*outData == nullptr) {
      VLTS_LOG_MEM(kFunc, "realloc failed, size:%d\n", static_cast<int>(total) + size);
      return -1;
    }
    int r = isPrivate ? rsaBlock(rsa, 1, osslPad(padding), from + off, static_cast<size_t>(size), *outData + total,
                                 static_cast<size_t>(size))
                      : rsaBlock(rsa, 3, RSA_PKCS1_PADDING, from + off, static_cast<size_t>(size), *outData + total,
                                 static_cast<size_t>(size));
    // An empty block counts as a failure too; Vlts_RsaEncode does not produce one.
    if (r <= 0) {
      VLTS_LOG_ERR(kFunc, "rsa decrypt failed, errMsg:%s\n", OSSL_ERR());
      // Plaintext from the earlier blocks is wiped, so a failure part-way leaves the caller
      // nothing.
      Vlts_Cleanse(*outData, total);
      free(*outData);
      *outData = nullptr;
      return -1;
    }
    total += static_cast<size_t>(r);
  }
  return static_cast<int>(total);
}

int Vlts_RsaDecode(EVP_PKEY* rsa, const unsigned char* from, unsigned int flen, int padding, unsigned char** outData) {
  return Vlts_RsaDecodeInner(rsa, from, flen, padding, outData, true);
}
int Vlts_RsaPubDecode(EVP_PKEY* rsa, const unsigned char* from, unsigned int flen, int padding,
                      unsigned char** outData) {
  return Vlts_RsaDecodeInner(rsa, from, flen, padding, outData, false);
}

// Code 0 succeeds with a null digest and nid 0, which the signature functions take as "use the
// data as it is". Either output pointer may be null.
int getHashInfo(int hash, const EVP_MD** md, int* nid) {
  const EVP_MD* m = nullptr;
  int id = 0;
  switch (hash) {
    case 0: break;
    case 1: m = EVP_md5(); id = NID_md5; break;
    case 2: m = EVP_sha1(); id = NID_sha1; break;
    case 3: m = EVP_sha256(); id = NID_sha256; break;
    case 4: m = EVP_sha512(); id = NID_sha512; break;
    default: VLTS_LOG_ERR("getHashInfo", "hash is not support, hash:%d\n", hash); return -1;
  }
  if (md) *md = m;
  if (nid) *nid = id;
  return 0;
}

namespace {
// Digest-sign or -verify set-up shared by both directions; messages differ by verb.
EVP_MD_CTX* digestCtx(EVP_PKEY* rsa, const EVP_MD* md, bool sign, const char* func) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) {
    VLTS_LOG_ERR(func, "create evp md ctx failed, errMsg:%s\n", OSSL_ERR());
    return nullptr;
  }
  // Belongs to ctx and is released with it, so it is not freed here. On success ctx passes to the
  // caller, who frees it.
  EVP_PKEY_CTX* pctx = nullptr;
  int ok = sign ? EVP_DigestSignInit(ctx, &pctx, md, nullptr, rsa) : EVP_DigestVerifyInit(ctx, &pctx, md, nullptr, rsa);
  if (ok != 1) {
    VLTS_LOG_ERR(func, sign ? "sign init failed, errMsg:%s\n" : "verify init failed, errMsg:%s\n", OSSL_ERR());
  } else if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) <= 0) {
    VLTS_LOG_ERR(func, sign ? "sign set padding failed, errMsg:%s\n" : "verify set padding failed, errMsg:%s\n",
                 OSSL_ERR());
  } else {
    return ctx;
  }
  EVP_MD_CTX_free(ctx);
  return nullptr;
}
}  // namespace

namespace {
// Digest and key size of a signature operation; the size, or -1 after logging.
int signSetup(EVP_PKEY* rsa, int hash, const EVP_MD** md, const char* func) {
  // Success can leave *md null, for hash code 0; callers test for that before using the digest
  // path.
  if (getHashInfo(hash, md, nullptr) != 0) {
    VLTS_LOG_ERR(func, "get hash info fail, hash:%d\n", hash);
    return -1;
  }
  int size = Vlts_RsaSize(rsa);
  if (size < kVltsRsaMinSize) {
    VLTS_LOG_ERR(func, "the public key rsaSize is not safe, rsaSize:%d\n", size);
    return -1;
  }
  return size;
}
}  // namespace

// Signs and returns the signature length. Unlike Vlts_RsaEncode, this hands the incoming *outData
// to Vlts_Realloc, so it must be null or a heap block that may be resized. Arguments that fail the
// checks leave it unchanged; later failures free it and set it to null.
int Vlts_Rsa_Sign(EVP_PKEY* rsa, const unsigned char* from, unsigned int flen, int padding, int hash,
                  unsigned char** outData) {
  static const char* kFunc = "Vlts_Rsa_Sign";
  if (rsa == nullptr || from == nullptr || outData == nullptr || flen == 0 || padding != VLTS_RSA_PKCS1) {
    VLTS_LOG_ERR(kFunc, "the argument is invalid, rsa:%p, from:%p, flen:%u, outData:%p, padding:%d(==%d)\n",
                 (void*)rsa, (const void*)from, flen, (void*)outData, padding, 1);
    return -1;
  }
  const EVP_MD* md = nullptr;
  const int size = signSetup(rsa, hash, &md, kFunc);
  if (size < 0) return -1;
  *outData = static_cast<unsigned char*>(Vlts_Realloc(*outData, static_cast<size_t>(size)));
  if (*outData == nullptr) {
    VLTS_LOG_MEM(kFunc, "malloc failed, size:%d\n", size);
    return -1;
  }
  int r = -1;
  // Without a digest the input itself goes into the RSA block, so it is limited by the PKCS#1
  // overhead: 245 bytes for a 256-byte key.
  if (md == nullptr) {
    r = rsaBlock(rsa, 2, RSA_PKCS1_PADDING, from, flen, *outData, static_cast<size_t>(size));
    if (r <= 0) VLTS_LOG_ERR(kFunc, "RSA_sign NID_undef failed, errMsg:%s\n", OSSL_ERR());
  } else if (EVP_MD_CTX* ctx = digestCtx(rsa, md, true, kFunc)) {
    // Carries the buffer capacity in and the signature length out.
    size_t n = static_cast<size_t>(size);
    if (EVP_DigestSignUpdate(ctx, from, flen) != 1)
      VLTS_LOG_ERR(kFunc, "sign update failed, errMsg:%s\n", OSSL_ERR());
    else if (EVP_DigestSignFinal(ctx, *outData, &n) != 1)
      VLTS_LOG_ERR(kFunc, "sign final failed, errMsg:%s\n", OSSL_ERR());
    else
      r = static_cast<int>(n);
    EVP_MD_CTX_free(ctx);
  }
  if (r <= 0) {
    free(*outData);
    *outData = nullptr;
    return -1;
  }
  return r;
}

// Returns 0 for a matching signature and -1 for a mismatch or any error, so the result must not be
// read as a boolean. padding and hash have to be the ones used for signing.
int Vlts_Rsa_Verify(EVP_PKEY* rsa, const unsigned char* data, unsigned int dataLen, const unsigned char* sig,
                    unsigned int sigLen, int padding, int hash) {
  static const char* kFunc = "Vlts_Rsa_Verify";
  if (rsa == nullptr || data == nullptr || sig == nullptr || dataLen == 0 || sigLen == 0 || padding != VLTS_RSA_PKCS1) {
    VLTS_LOG_ERR(kFunc, "the argument is invalid, rsa:%p, data:%p, dataLen:%u, sig:%p, sigLen:%u, padding:%d(==%d)\n",
                 (void*)rsa, (const void*)data, dataLen, (const void*)sig, sigLen, padding, 1);
    return -1;
  }
  const EVP_MD* md = nullptr;
  const int size = signSetup(rsa, hash, &md, kFunc);
  if (size < 0) return -1;
  if (md == nullptr) {
    unsigned char* out = static_cast<unsigned char*>(Vlts_Calloc(static_cast<size_t>(size)));
    if (out == nullptr) {
      VLTS_LOG_MEM(kFunc, "malloc failed, size:%d\n", size);
      return -1;
    }
    // Recovers the bytes that Vlts_Rsa_Sign embedded for hash code 0, to be compared with data
    // directly.
    int r = rsaBlock(rsa, 3, RSA_PKCS1_PADDING, sig, sigLen, out, static_cast<size_t>(size));
    int rc = -1;
    if (r <= 0)
      VLTS_LOG_ERR(kFunc, "RSA verify NID_undef failed, errMsg:%s\n", OSSL_ERR());
    else if (static_cast<unsigned int>(r) != dataLen || memcmp(out, data, dataLen) != 0)
      VLTS_LOG_ERR(kFunc, "compare failed, outDataLen:%d, dataLen:%d\n", r, static_cast<int>(dataLen));
    else
      rc = 0;
    free(out);
    return rc;
  }
  EVP_MD_CTX* ctx = digestCtx(rsa, md, false, kFunc);
  if (ctx == nullptr) return -1;
  int rc = -1;
  // EVP reports a wrong signature as 0 and other errors as negative values, so success is tested
  // as exactly 1.
  if (EVP_DigestVerifyUpdate(ctx, data, dataLen) != 1)
    VLTS_LOG_ERR(kFunc, "verify update failed, errMsg:%s\n", OSSL_ERR());
  else if (EVP_DigestVerifyFinal(ctx, sig, sigLen) != 1)
    VLTS_LOG_ERR(kFunc, "verify final failed, errMsg:%s\n", OSSL_ERR());
  else
    rc = 0;
  EVP_MD_CTX_free(ctx);
  return rc;
}

// ---- AES ----
int Vlts_AesECBEncode(const unsigned char* key, int bits, const unsigned char* from, unsigned int flen, int padding,
                      unsigned char* outData, unsigned int outDataLen) {
  static const char* kFunc = "Vlts_AesECBEncode";
  // Padding codes: 1 fills with zeros, 2 with the pad count, 3 adds nothing. Code 3 is therefore
  // the one that needs whole 16-byte blocks. Output space is checked later, in aesEncode, once the
  // padded length is known.
  if (key == nullptr || from == nullptr || outData == nullptr || flen == 0 || !validBits(bits) || padding < 1 ||
      padding > 3 || (padding == 3 && flen % 16 != 0)) {
    VLTS_LOG_ERR(kFunc, "the argument invalid, key:%p, from:%p, outData:%p, bits:%d, flen:%u, padding:%d\n",
                 (const void*)key, (const void*)from, (void*)outData, bits, flen, padding);
    return -1;
  }
  return aesEncode('E', kFunc, key, bits, from, flen, nullptr, padding, outData, outDataLen);
}

// Expects whole blocks for every padding code, and an output buffer as large as the ciphertext,
// since padding is removed only after decryption.
int Vlts_AesECBDecode(const unsigned char* key, int bits, const unsigned char* from, unsigned int flen, int padding,
                      unsigned char* outData, unsigned int outDataLen) {
  static const char* kFunc = "Vlts_AesECBDecode";
  if (key == nullptr || from == nullptr || outData == nullptr || !validBits(bits) || padding < 1 || padding > 3 ||
      flen == 0 || flen % 16 != 0 || outDataLen < flen) {
    VLTS_LOG_ERR(kFunc,
                 "the argument invalid, key:%p, from:%p, outData:%p, bits:%d, padding:%d, flen:%u, outDataLen:%u\n",
                 (const void*)key, (const void*)from, (void*)outData, bits, padding, flen, outDataLen);
    return -1;
  }
  return aesDecode('E', kFunc, key, bits, from, flen, nullptr, padding, outData);
}

// The iv buffer is overwritten with the last ciphertext block. Callers keep a copy of the starting
// value for decryption, or pass the buffer on unchanged to continue the chain in another call.
int Vlts_AesCBCEncode(const unsigned char* key, int bits, const unsigned char* from, unsigned int flen,
                      unsigned char* iv, unsigned int ivLen, int padding, unsigned char* outData,
                      unsigned int outDataLen) {
  static const char* kFunc = "Vlts_AesCBCEncode";
  if (key == nullptr || from == nullptr || iv == nullptr || outData == nullptr || flen == 0 || ivLen != 16 ||
      !validBits(bits) || padding < 1 || padding > 3 || (padding == 3 && flen % 16 != 0)) {
    VLTS_LOG_ERR(kFunc,
                 "the argument invalid, key:%p, from:%p, iv:%p, outData:%p, bits:%d, flen:%u, len:%u, padding:%d\n",
                 (const void*)key, (const void*)from, (void*)iv, (void*)outData, bits, flen, ivLen, padding);
    return -1;
  }
  return aesEncode('C', kFunc, key, bits, from, flen, iv, padding, outData, outDataLen);
}

// Needs the iv that encryption started with, not the one it left behind; afterwards the buffer
// holds the last ciphertext block of this input.
int Vlts_AesCBCDecode(const unsigned char* key, int bits, const unsigned char* from, unsigned int flen,
                      unsigned char* iv, unsigned int ivLen, int padding, unsigned char* outData,
                      unsigned int outDataLen) {
  static const char* kFunc = "Vlts_AesCBCDecode";
  if (key == nullptr || from == nullptr || iv == nullptr || outData == nullptr || !validBits(bits) || padding < 1 ||
      padding > 3 || flen == 0 || flen % 16 != 0 || ivLen != 16 || outDataLen < flen) {
    VLTS_LOG_ERR(kFunc,
                 "the argument invalid, key:%p, from:%p, iv:%p, outData:%p, bits:%d, flen:%u, padding:%d, ivLen:%u, "
                 "outDataLen:%u\n",
                 (const void*)key, (const void*)from, (void*)iv, (void*)outData, bits, flen, padding, ivLen,
                 outDataLen);
    return -1;
  }
  return aesDecode('C', kFunc, key, bits, from, flen, iv, padding, outData);
}

namespace {
// Works on any non-zero length and adds no padding, so output and input are equally long. The iv
// becomes the last keystream block. Each call starts on a new block, so splitting a stream matches
// one long call only if all pieces except the last are multiples of 16.
int aesOfb(bool enc, const unsigned char* key, int bits, const unsigned char* from, unsigned int flen,
           unsigned char* iv, unsigned int ivLen, unsigned char* outData, unsigned int outDataLen) {
  const char* kFunc = enc ? "Vlts_AesOFBEncode" : "Vlts_AesOFBDecode";
  if (key == nullptr || from == nullptr || iv == nullptr || outData == nullptr || !validBits(bits) || flen == 0 ||
      ivLen != 16 || outDataLen < flen) {
    VLTS_LOG_ERR(kFunc,
                 "the argument invalid, key:%p, from:%p, iv:%p, outData:%p, bits:%d, ivLen:%u, flen:%u, "
                 "outDataLen:%u\n",
                 (const void*)key, (const void*)from, (void*)iv, (void*)outData, bits, ivLen, flen, outDataLen);
    return -1;
  }
  // OFB is the same keystream both ways; the encrypt direction is used for either.
  if (aesRaw('O', true, key, bits, iv, from, flen, outData) != 0) {
    VLTS_LOG_ERR(kFunc, enc ? "AES set encrypt key failed, errMsg:%s\n" : "AES set decrypt key failed, errMsg:%s\n",
                 OSSL_ERR());
    return -1;
  }
  return static_cast<int>(flen);
}
}  // namespace

// The unnamed int sits where the other modes take their padding code and is ignored.
int Vlts_AesOFBEncode(const unsigned char* key, int bits, const unsigned char* from, unsigned int flen,
                      unsigned char* iv, unsigned int ivLen, int, unsigned char* outData, unsigned int outDataLen) {
  return aesOfb(true, key, bits, from, flen, iv, ivLen, outData, outDataLen);
}
int Vlts_AesOFBDecode(const unsigned char* key, int bits, const unsigned char* from, unsigned int flen,
                      unsigned char* iv, unsigned int ivLen, int, unsigned char* outData, unsigned int outDataLen) {
  return aesOfb(false, key, bits, from, flen, iv, ivLen, outData, outDataLen);
}

// Wraps or unwraps key material and returns the output length: wrapping adds 8 bytes and
// unwrapping removes them, so 16 bytes become 24 and back. Input comes in multiples of 8 bytes, at
// least 16 to wrap and 24 to unwrap, and out must have room for the result. func names the caller
// in the log.
int Vlts_AesKeyWrap(bool wrap, const unsigned char* key, int keyLen, const unsigned char* in, int inLen,
                    unsigned char* out, const char* func) {
  // Any length other than 16 or 24 selects AES-256, which reads 32 key bytes, so callers pass 16,
  // 24 or 32.
  const EVP_CIPHER* c = keyLen == 16 ? EVP_aes_128_wrap() : keyLen == 24 ? EVP_aes_192_wrap() : EVP_aes_256_wrap();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) {
    VLTS_LOG_ERR(func, wrap ? "set aes enc key failed, errMsg:%s\n" : "set aes dec key failed, errMsg:%s\n",
                 OSSL_ERR());
    return -1;
  }
  // EVP wants wrap modes enabled explicitly, so the flag is set before the cipher is initialised.
  EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  int rc = -1;
  // The null iv selects the standard initial value, which unwrapping checks to detect a wrong key
  // or altered data.
  if (EVP_CipherInit_ex(ctx, c, nullptr, key, nullptr, wrap ? 1 : 0) != 1) {
    VLTS_LOG_ERR(func, wrap ? "set aes enc key failed, errMsg:%s\n" : "set aes dec key failed, errMsg:%s\n",
                 OSSL_ERR());
  } else {
    int n = 0, m = 0;
    if (EVP_CipherUpdate(ctx, out, &n, in, inLen) != 1 || EVP_CipherFinal_ex(ctx, out + n, &m) != 1 || n + m <= 0) {
      VLTS_LOG_ERR(func, wrap ? "wrap key failed, errMsg:%s\n" : "unwrap key failed, errMsg:%s\n", OSSL_ERR());
      // An unwrap yields inLen - 8 bytes, so that many are cleared when it fails and no unverified
      // key material stays in out.
      if (!wrap) Vlts_Cleanse(out, static_cast<size_t>(inLen - 8));
    } else {
      rc = n + m;
    }
  }
  EVP_CIPHER_CTX_free(ctx);
  return rc;
}
