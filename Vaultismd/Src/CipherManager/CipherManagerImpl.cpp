/*
 * Derives file keys, writes buffers as compressed and encrypted data files, reads them back, and
 * scores passwords. Writing compresses, then encrypts, then puts a little-endian header in front;
 * reading checks the header and undoes the steps in reverse, handing back the raw bytes when there
 * is no key or no known header. The IV and the inflation limit come from process-wide settings
 * behind a mutex, and the IV is not stored in the file, so writer and reader must run with the
 * same one. Buffers handed out belong to the caller, who frees them.
 */
#include "CipherManager/CipherManagerImpl.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "BaseApp/VltsBase.h"
#include "BaseApp/VltsLog.h"
#include "BaseApp/openssl/Crypto.h"
#include "Hash/openssl/VltsHash.h"

namespace {

constexpr size_t kMiB = 1048576;

std::mutex& settingsMutex() {
  static std::mutex m;
  return m;
}
// Hands out the shared object itself, so a caller must hold settingsMutex for as long as it uses
// the reference.
VltsDataFileSettings& settings() {
  static VltsDataFileSettings s = {{0}, 64 * kMiB};
  return s;
}

// Builds the value byte by byte, so host byte order and alignment do not matter: 01 02 00 00 gives
// 0x0201. Each byte is widened to unsigned before the shift, since 0x80 or more moved up 24 places
// would not fit a signed int.
unsigned int le32(const unsigned char* p) {
  return static_cast<unsigned int>(p[0]) | static_cast<unsigned int>(p[1]) << 8 |
         static_cast<unsigned int>(p[2]) << 16 | static_cast<unsigned int>(p[3]) << 24;
}
void putLe32(unsigned char* p, unsigned int v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Closes the stream on every way out of a function. Code that closes the stream itself must set f
// to null, or it would be closed twice.
struct FileCloser {
  FILE* f;
  ~FileCloser() {
    if (f) fclose(f);
  }
};

}  // namespace

// Returns a copy made under the lock, so a later change does not affect a call that has already
// fetched its settings.
VltsDataFileSettings Vlts_GetDataFileSettings() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  return settings();
}

void Vlts_SetDataFileSettings(const VltsDataFileSettings& s) {
  std::lock_guard<std::mutex> lock(settingsMutex());
  settings() = s;
}

// From 1 MiB the sizes run 2, 4, 8, 9, 10 MiB and so on; Vlts_UncompressImpl cuts the result down
// to its limit.
size_t Vlts_UncompressNextSize(size_t size) { return size < 8 * kMiB ? size * 2 : size + kMiB; }

// Masks the fix part, takes its MD5 and returns the digest as hex text. The 32 hex characters
// themselves are the AES-256 key, so they must not be decoded back to 16 bytes. The fix part must
// not be null, as strlen reads it; getEncryptKeyImpl checks that first.
int Vlts_GetV1KeyImpl(const char* keyFixPart, unsigned char** outData) {
  static const char* kFunc = "Vlts_GetV1KeyImpl";
  size_t len = strlen(keyFixPart);
  unsigned char* mixed = static_cast<unsigned char*>(Vlts_Calloc(len + 1));
  if (mixed == nullptr) {
    VLTS_LOG_MEM(kFunc, "allocate memory failed.\n");
    return -1;
  }
  // The mask is the 1-based position modulo 256: 'A' (0x41) at index 0 becomes 0x40, and the byte
  // at index 255 is XORed with 0 and stays as it is.
  for (size_t i = 0; i < len; ++i)
    mixed[i] = static_cast<unsigned char>(static_cast<unsigned char>(keyFixPart[i]) ^ ((i + 1) & 0xFF));
  unsigned char md5[16];
  int n = Vlts_HASH(1, mixed, static_cast<int>(len), sizeof md5, md5);
  Vlts_Cleanse(mixed, len);
  free(mixed);
  if (n != 16) {
    Vlts_Cleanse(md5, sizeof md5);
    return -1;
  }
  // 32 hex digits plus room for a terminator; the returned length leaves the terminator out.
  unsigned char* key = static_cast<unsigned char*>(Vlts_Calloc(33));
  if (key == nullptr) {
    VLTS_LOG_MEM(kFunc, "allocate failed.\n");
    Vlts_Cleanse(md5, sizeof md5);
    return -1;
  }
  Vlts_BytesToHex(md5, 16, 0, reinterpret_cast<char*>(key));
  Vlts_Cleanse(md5, sizeof md5);
  *outData = key;
  return 32;
}

// Picks the derivation by key version: 0 and 1 give the same key, 2 is refused. Not every failure
// sets *outData to null, so callers must go by the return value.
int getEncryptKeyImpl(const char* keyFixPart, int version, unsigned char** outData) {
  static const char* kFunc = "getEncryptKeyImpl";
  if (keyFixPart == nullptr || keyFixPart[0] == '\0' || outData == nullptr) {
    // The fix part is key material: only whether it is there is logged.
    VLTS_LOG_ERR(kFunc, "param invalid, pKeyFixPart:%p, pKeyFixPart[0]:%x, outData:%p\n", (const void*)keyFixPart,
                 keyFixPart && keyFixPart[0] ? 1u : 0u, (void*)outData);
    return -1;
  }
  if (version == 0 || version == 1) return Vlts_GetV1KeyImpl(keyFixPart, outData);
  if (version == 2) {
    VLTS_LOG(4, kFunc, "tee is not support\n");
    return -1;
  }
  *outData = nullptr;
  VLTS_LOG_ERR(kFunc, "invalid, version:%d\n", version);
  return -1;
}

// Turns a key factor into the short tag kept in a version 2 header. Writing stores it and reading
// recomputes and compares it, so a change here makes existing version 2 files fail that
// comparison.
int makeKeyfactStr(const char* keyFactor, char* out, int outLen) {
  static const char* kFunc = "makeKeyfactStr";
  if (keyFactor == nullptr || out == nullptr || outLen < 16) {
    VLTS_LOG_ERR(kFunc, "param invalid, pKeyFactor:%p, pKeyFactorStr:%p, keyFactorStrLen:%d(>=16)\n",
                 (const void*)keyFactor, (void*)out, outLen);
    return -1;
  }
  unsigned char digest[64];
  if (Vlts_HASH(4, reinterpret_cast<const unsigned char*>(keyFactor), static_cast<int>(strlen(keyFactor)),
                sizeof digest, digest) != 64) {
    VLTS_LOG_ERR(kFunc, "hash key factor failed\n");
    return -1;
  }
  // Eight digest bytes give 16 hex digits, and the terminator then replaces the last one. 15
  // digits and the zero byte exactly fill the 16-byte header field.
  Vlts_BytesToHex(digest, 8, 1, out);
  out[15] = '\0';
  // The string is derived from key material; it is stored in the file but not logged.
  VLTS_LOG(4, kFunc, "get keyfactor str done\n");
  return 0;
}

// Loads the whole file into a heap block the caller frees. An empty file is no error: it returns 0
// with a null buffer, so callers must tell 0 from -1.
long Vlts_ReadSrcFile(const char* path, unsigned char** outData) {
  static const char* kFunc = "Vlts_ReadSrcFile";
  FileCloser fc{fopen(path, "rb")};
  if (fc.f == nullptr) {
    VLTS_LOG_ERR(kFunc, "open file failed, the errstr:%s.\n", strerror(errno));
    return -1;
  }
  long len = -1;
  if (fseek(fc.f, 0, SEEK_END) == 0) len = ftell(fc.f);
  // The cap keeps both the length and length + 1 within an int, which callers rely on when they
  // narrow the result. A failed seek leaves len at -1 and ends here too.
  if (len < 0 || len > 0x7FFFFFFE) {
    VLTS_LOG_ERR(kFunc, "the filelen:%ld.\n", len);
    return -1;
  }
  if (len == 0) {
    VLTS_LOG_ERR(kFunc, "empty file\n");
    *outData = nullptr;
    return 0;
  }
  rewind(fc.f);
  unsigned char* buf = static_cast<unsigned char*>(Vlts_Calloc(static_cast<size_t>(len) + 1));
  if (buf == nullptr) {
    VLTS_LOG_MEM(kFunc, "allocate failed. size:%ld\n", len + 1);
    return -1;
  }
  if (fread(buf, 1, static_cast<size_t>(len), fc.f) != static_cast<size_t>(len)) {
    VLTS_LOG_ERR(kFunc, "fread failed.\n");
    free(buf);
    return -1;
  }
  *outData = buf;
  return len;
}

// Recognizes the format from the header alone, without a key. A return of 0 only means the file
// could be read: *version stays -1 for an empty, short or unknown file, which Vlts_ReadCipherFile
// takes as plain data.
int getFileVerImpl(const char* path, int* version) {
  static const char* kFunc = "getFileVerImpl";
  if (path == nullptr || path[0] == '\0' || version == nullptr) {
    VLTS_LOG_ERR(kFunc, "param invaild, pPath:%p, pPath[0]:%x, pVersion:%p\n", (const void*)path,
                 path ? static_cast<unsigned>(static_cast<unsigned char>(path[0])) : 0u, (void*)version);
    return -1;
  }
  *version = -1;
  unsigned char* data = nullptr;
  long len = Vlts_ReadSrcFile(path, &data);
  if (len < 0) {
    VLTS_LOG_ERR(kFunc, "readFileInner failed.\n");
    return -1;
  }
  if (len == 0) {
    VLTS_LOG(4, kFunc, "empty file\n");
    return 0;
  }
  if (len < kVltsFileHeadV1) {
    VLTS_LOG_ERR(kFunc, "file len too small, cur:%d, need:%d\n", static_cast<int>(len), kVltsFileHeadV1);
  } else {
    // The version 1 test comes before the second length check because a file of 12 to 27 bytes can
    // hold a version 1 header but not a version 2 one. The low magic tells the formats apart; the
    // third word is 1 in both.
    unsigned int hm = le32(data), lm = le32(data + 4), hv = le32(data + 8);
    if (hm == kVltsFileHighMagic && lm == kVltsFileLowMagicV1 && hv == 1) {
      *version = 1;
    } else if (len < kVltsFileHeadV2) {
      VLTS_LOG_ERR(kFunc, "file len too small, cur:%d, need:%d\n", static_cast<int>(len), kVltsFileHeadV2);
    } else if (hm == kVltsFileHighMagic && lm == kVltsFileLowMagicV2 && hv == 1) {
      *version = 2;
    } else {
      VLTS_LOG_ERR(kFunc, "head info unknown, HM:0x%08X, LM:0x%08X, version:%d\n", hm, lm, static_cast<int>(hv));
    }
  }
  free(data);
  return 0;
}

// The inflated size is not stored anywhere, so this tries a buffer, and on "too small" grows it
// and starts over from the first input byte. *outData is passed in as the block to grow, so on
// entry it must be null or a heap block.
int Vlts_UncompressImpl(const unsigned char* data, int len, unsigned char** outData) {
  static const char* kFunc = "Vlts_UncompressImpl";
  const size_t bound = Vlts_GetDataFileSettings().maxInflated;
  size_t size = kMiB < bound ? kMiB : bound;
  for (;;) {
    unsigned char* grown = static_cast<unsigned char*>(Vlts_Realloc(*outData, size));
    *outData = grown;
    if (grown == nullptr) {
      VLTS_LOG_MEM(kFunc, "allocate failed.\n");
      return -1;
    }
    // uncompress overwrites outLen, so the full capacity has to be set again for each try.
    uLongf outLen = static_cast<uLongf>(size);
    int ret = uncompress(grown, &outLen, data, static_cast<uLong>(len));
    if (ret == Z_OK) {
      // Trims the buffer to the data plus one zero byte. When the data filled the buffer exactly,
      // this grows it by one byte instead, so it can fail and is checked.
      unsigned char* shrunk = static_cast<unsigned char*>(realloc(grown, outLen + 1));
      if (shrunk == nullptr) {
        VLTS_LOG_MEM(kFunc, "allocate outData failed.\n");
        free(grown);
        *outData = nullptr;
        return -1;
      }
      shrunk[outLen] = 0;
      *outData = shrunk;
      return static_cast<int>(outLen);
    }
    // Only a full output buffer is worth another try; other errors would repeat. A body that
    // inflates to exactly the limit still passes, because the last try runs with size equal to
    // bound.
    if (ret != Z_BUF_ERROR || size >= bound) {
      if (ret == Z_BUF_ERROR)
        VLTS_LOG_ERR(kFunc, "uncompress refused, the data inflates past %zu bytes\n", bound);
      else
        VLTS_LOG_ERR(kFunc, "uncompress failed ret:%d\n", ret);
      free(grown);
      *outData = nullptr;
      return -1;
    }
    size = Vlts_UncompressNextSize(size);
    if (size > bound) size = bound;
  }
}

// Returns the number of bytes written, header included. Versions 0 and 1 produce the same file;
// version 2 also needs a key factor for its tag. Empty data is refused, and the key must be 32
// bytes, although reading also accepts 16 and 24.
int Vlts_WriteFileImpl(const char* path, const unsigned char* key, int keyLen, const unsigned char* data, int dataLen,
                       int version, const char* keyFactor) {
  static const char* kFunc = "Vlts_WriteFileImpl";
  if (!(version == 0 || version == 1 || (version == 2 && keyFactor != nullptr))) {
    VLTS_LOG_ERR(kFunc, "version invalid, version:%d, pKeyFactor:%p\n", version, (const void*)keyFactor);
    return -1;
  }
  if (path == nullptr || path[0] == '\0' || key == nullptr || keyLen != 32 || data == nullptr || dataLen <= 0) {
    VLTS_LOG_ERR(kFunc, "param invalid. path:%p, path[0]:%x, decryptKey:%p, data:%p, keyLen:%d, dataLen:%d\n",
                 (const void*)path, path ? static_cast<unsigned>(static_cast<unsigned char>(path[0])) : 0u,
                 (const void*)key, (const void*)data, keyLen, dataLen);
    return -1;
  }
  // compressBound gives the worst case, which for data that does not compress is larger than the
  // input.
  uLongf zLen = compressBound(static_cast<uLong>(dataLen)) + 1;
  unsigned char* z = static_cast<unsigned char*>(Vlts_Calloc(zLen));
  if (z == nullptr) {
    VLTS_LOG_MEM(kFunc, "allocate outData failed. size:%d\n", static_cast<int>(zLen));
    return -1;
  }
  int ret = compress(z, &zLen, data, static_cast<uLong>(dataLen));
  if (ret != Z_OK) {
    VLTS_LOG_ERR(kFunc, "compress failed error code:%d.\n", ret);
    free(z);
    return -1;
  }
  // CBC output is a whole number of 16-byte blocks, at most one block longer than its input: 100
  // compressed bytes become 112, within the 116 reserved.
  unsigned int encCap = static_cast<unsigned int>(zLen) + 16;
  unsigned char* enc = static_cast<unsigned char*>(Vlts_Calloc(encCap));
  if (enc == nullptr) {
    VLTS_LOG_MEM(kFunc, "malloc failed. size:%u\n", encCap);
    free(z);
    return -1;
  }
  unsigned char iv[16];
  memcpy(iv, Vlts_GetDataFileSettings().iv, 16);
  int encLen = Vlts_AesCBCEncode(key, 256, z, static_cast<unsigned int>(zLen), iv, 16, 2, enc, encCap);
  free(z);
  if (encLen <= 0) {
    VLTS_LOG_ERR(kFunc, "encode failed!\n");
    free(enc);
    return -1;
  }
  // Layout: high magic at 0, low magic at 4, the number 1 at 8, and for version 2 the 16-byte key
  // factor tag at 12. That makes 12 or 28 bytes.
  unsigned char head[kVltsFileHeadV2] = {0};
  putLe32(head, kVltsFileHighMagic);
  putLe32(head + 4, version == 2 ? kVltsFileLowMagicV2 : kVltsFileLowMagicV1);
  putLe32(head + 8, 1);
  size_t headLen = kVltsFileHeadV1;
  if (version == 2) {
    if (makeKeyfactStr(keyFactor, reinterpret_cast<char*>(head + 12), 16) != 0) {
      VLTS_LOG_ERR(kFunc, "make keyfact str failed\n");
      free(enc);
      return -1;
    }
    headLen = kVltsFileHeadV2;
  }
  // Opening with "wb" empties an existing file, so compression, encryption and the tag are
  // finished first; a failure in any of them leaves the old file as it was.
  FileCloser fc{fopen(path, "wb")};
  if (fc.f == nullptr) {
    VLTS_LOG_ERR(kFunc, "open file failed,the errstr:%s.\n", strerror(errno));
    free(enc);
    return -1;
  }
  int rc = -1;
  if (fwrite(head, 1, headLen, fc.f) != headLen ||
      fwrite(enc, 1, static_cast<size_t>(encLen), fc.f) != static_cast<size_t>(encLen)) {
    VLTS_LOG_ERR(kFunc, "write file failed, errorstr:%s\n", strerror(errno));
  } else {
    // fflush has to come first: fsync only sees what has already left the stdio buffer for the
    // kernel.
    int flushRet = fflush(fc.f);
    int syncRet = flushRet == 0 ? fsync(fileno(fc.f)) : -1;
    if (flushRet != 0 || syncRet != 0)
      VLTS_LOG_ERR(kFunc, "fflush or fsyncRet file failed, the flushRet:%d,fsyncRet:%d.\n", flushRet, syncRet);
    else
      rc = static_cast<int>(headLen) + encLen;
  }
  free(enc);
  // Closed by hand because fclose can still report a write error, which must turn the result into
  // -1. Clearing f afterwards keeps FileCloser from closing it again.
  if (fc.f != nullptr && fclose(fc.f) != 0) rc = -1;
  fc.f = nullptr;
  return rc;
}

// Returns the length of the decrypted data, or of the raw file when it is passed through. The
// version is what the caller expects, and a known header of the other version is an error, not
// plain data.
int Vlts_ReadFileImpl(const char* path, const unsigned char* key, int keyLen, int version, const char* keyFactor,
                      unsigned char** outData) {
  static const char* kFunc = "Vlts_ReadFileImpl";
  if (version < 0 || version > 2) {
    VLTS_LOG_ERR(kFunc, "version invalid, version:%d\n", version);
    return -1;
  }
  if (path == nullptr || path[0] == '\0' || outData == nullptr) {
    VLTS_LOG_ERR(kFunc, "param invaild, pPath:%p, pPath[0]:%x, ppOutData:%p\n", (const void*)path,
                 path ? static_cast<unsigned>(static_cast<unsigned char>(path[0])) : 0u, (void*)outData);
    return -1;
  }
  unsigned char* file = nullptr;
  long fileLen = Vlts_ReadSrcFile(path, &file);
  if (fileLen < 0) {
    VLTS_LOG_ERR(kFunc, "readFileInner failed.\n");
    return -1;
  }
  const int len = static_cast<int>(fileLen);
  // Gives the file buffer itself to the caller, so paths that use it must not free it. For an
  // empty file that means a null pointer and length 0.
  auto plain = [&](void) {
    *outData = file;
    return len;
  };
  if (key == nullptr || keyLen == 0) {
    VLTS_LOG_ERR(kFunc, "key invalid, return plain filedata, fileLen:%d\n", len);
    return plain();
  }
  const int head = version == 2 ? kVltsFileHeadV2 : kVltsFileHeadV1;
  if (len < head) {
    VLTS_LOG_ERR(kFunc, "file head not big enough, fileLen:%d\n", len);
    return plain();
  }
  unsigned int hm = le32(file), lm = le32(file + 4);
  if (hm != kVltsFileHighMagic || (lm != kVltsFileLowMagicV1 && lm != kVltsFileLowMagicV2)) {
    VLTS_LOG_ERR(kFunc, "head info can't be recognized, HM:0x%08X, LM:0x%08X\n", hm, lm);
    return plain();
  }
  const bool tee = version == 2;
  // From here on the file counts as encrypted, so failures return -1 instead of passing ciphertext
  // off as plain data.
  if (file[8] != 1 || lm != (tee ? kVltsFileLowMagicV2 : kVltsFileLowMagicV1)) {
    VLTS_LOG_ERR(kFunc, "verify fail, version:0x%02X, lowMagic:0x%08X, isTeeKey:%s\n", file[8], lm,
                 tee ? "true" : "false");
    free(file);
    return -1;
  }
  // With a null key factor the tag is not compared, and the key alone decides whether the body can
  // be read. The comparison covers all 16 bytes, terminator included.
  if (tee && keyFactor != nullptr) {
    char str[16] = {0};
    if (makeKeyfactStr(keyFactor, str, sizeof str) != 0) {
      VLTS_LOG_ERR(kFunc, "make keyfact str failed\n");
      free(file);
      return -1;
    }
    if (memcmp(str, file + 12, 16) != 0) {
      VLTS_LOG_ERR(kFunc, "key factor cmp fail\n");
      free(file);
      return -1;
    }
  }
  const unsigned int bodyLen = static_cast<unsigned int>(len - head);
  unsigned char* body = static_cast<unsigned char*>(Vlts_Calloc(bodyLen + 16));
  if (body == nullptr) {
    VLTS_LOG_MEM(kFunc, "malloc failed, size:%u\n", bodyLen + 16);
    free(file);
    return -1;
  }
  unsigned char iv[16];
  memcpy(iv, Vlts_GetDataFileSettings().iv, 16);
  // Other key lengths never reach the cipher; they take the same failure path as a decode error.
  // The cipher wants bits, so 32 bytes become 256.
  int plainLen = keyLen == 16 || keyLen == 24 || keyLen == 32
                     ? Vlts_AesCBCDecode(key, keyLen * 8, file + head, bodyLen, iv, 16, 2, body, bodyLen + 16)
                     : -1;
  free(file);
  if (plainLen <= 0) {
    VLTS_LOG_ERR(kFunc, "decode failed\n");
    free(body);
    return -1;
  }
  int r = Vlts_UncompressImpl(body, plainLen, outData);
  free(body);
  if (r < 0) {
    VLTS_LOG_ERR(kFunc, "uncompress failed ret:%d\n", r);
    return -1;
  }
  return r;
}

// Adds points for length and for each kind of character, then a bonus for mixing kinds. "Abc123!x"
// gets 25 for length, 20 for both cases, 20 for several digits, 10 for one symbol and 5 for having
// all kinds: 80. The highest score is 95, and 0 means empty or refused.
int Vlts_ScorePasswordImpl(const char* password) {
  static const char* kFunc = "Vlts_ScorePasswordImpl";
  if (password == nullptr || password[0] == '\0') {
    VLTS_LOG_ERR(kFunc, "the password is null.\n");
    return 0;
  }
  const size_t L = strlen(password);
  int score = L <= 4 ? 5 : L <= 7 ? 10 : 25;
  int digits = 0, upper = 0, lower = 0, others = 0;
  for (size_t i = 0; i < L; ++i) {
    unsigned char c = static_cast<unsigned char>(password[i]);
    // Accepts only visible ASCII, so a space or any byte of a multi-byte UTF-8 character makes the
    // whole password score 0.
    if (c <= 0x20 || c >= 0x7F) {
      VLTS_LOG_ERR(kFunc, "the input passwd include invisible flag.\n");
      return 0;
    }
    if (strchr("\"&':;", c) != nullptr) {
      VLTS_LOG_ERR(kFunc, "the input password include flag is unavaliable.\n");
      return 0;
    }
    if (c >= '0' && c <= '9')
      ++digits;
    else if (c >= 'A' && c <= 'Z')
      ++upper;
    else if (c >= 'a' && c <= 'z')
      ++lower;
    else
      ++others;
  }
  if (upper || lower) score += (upper && lower) ? 20 : 10;
  if (digits) score += digits == 1 ? 10 : 20;
  if (others) score += others == 1 ? 10 : 25;
  // At most one bonus applies, so the order matters: all four kinds give 5, letters of one case
  // with digits and symbols 3, letters with digits 2. Without letters there is none.
  if (digits && upper && lower && others) return score + 5;
  if (!(upper || lower)) return score;
  if (digits && others) return score + 3;
  if (digits) return score + 2;
  return score;
}
