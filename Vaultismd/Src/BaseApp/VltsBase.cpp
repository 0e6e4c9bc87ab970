/*
 * Converts bytes to and from base64 and hexadecimal text, computes padding lengths, and wraps heap
 * allocation, comparison and wiping. The plain converters write into buffers that the caller has
 * sized, so a base64 call is preceded by its length function. Vlts_BaseStringEncode and
 * Vlts_BaseStringDecode instead allocate the result with Vlts_Calloc and hand it to the caller,
 * who releases it with free. The base64 decode table is the one piece of shared state, and it is
 * read-only once built.
 */
#include "BaseApp/VltsBase.h"

#include <cstdlib>
#include <cstring>

#include "BaseApp/VltsLog.h"

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Reverse of kAlphabet: 'A' maps to 0 and '/' to 63. The value 64 marks bytes outside the
// alphabet, '=' and the terminating NUL among them, which is what ends the scan in countBase64.
struct DecodeTable {
  unsigned char v[256];
  DecodeTable() {
    memset(v, 64, sizeof v);
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
  }
};
const DecodeTable& table() {
  // The first call builds the table; C++ guarantees that concurrent first calls build it once.
  static const DecodeTable t;
  return t;
}

int countBase64(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const DecodeTable& t = table();
  int m = 0;
  while (t.v[p[m]] < 64) ++m;
  return m;
}
}  // namespace

// Counts the terminating NUL as well: 4 bytes need (4 + 2) / 3 * 4 + 1 = 9.
int Vlts_Base64EncodeLen(int len) { return (len + 2) / 3 * 4 + 1; }

// The returned count includes the NUL, so three input bytes give 5.
int Vlts_Base64Encode(char* out, const unsigned char* in, int len) {
  char* p = out;
  int i = 0;
  for (; i < len - 2; i += 3) {
    *p++ = kAlphabet[(in[i] >> 2) & 0x3F];
    *p++ = kAlphabet[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)];
    *p++ = kAlphabet[((in[i + 1] & 0x0F) << 2) | (in[i + 2] >> 6)];
    *p++ = kAlphabet[in[i + 2] & 0x3F];
  }
  if (i < len) {
    *p++ = kAlphabet[(in[i] >> 2) & 0x3F];
    // One leftover byte becomes two characters and "==", two leftover bytes become three
    // characters and a single '='.
    if (i == len - 1) {
      *p++ = kAlphabet[(in[i] & 0x03) << 4];
      *p++ = '=';
    } else {
      *p++ = kAlphabet[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)];
      *p++ = kAlphabet[(in[i + 1] & 0x0F) << 2];
    }
    *p++ = '=';
  }
  *p++ = '\0';
  return static_cast<int>(p - out);
}

// An upper bound with room for the NUL: "TWE=" has 3 alphabet characters, so this gives 4 while
// the decoder returns 2.
int Vlts_Base64DecodeLen(const char* text) {
  int m = countBase64(text);
  return (m + 3) / 4 * 3 + 1;
}

int Vlts_Base64Decode(unsigned char* out, const char* text) {
  const DecodeTable& t = table();
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
  int m = countBase64(text);
  unsigned char* o = out;
  int left = m;
  // The strict comparison leaves a final group of up to four characters to the code below, which
  // handles full and short groups alike.
  while (left > 4) {
    *o++ = static_cast<unsigned char>(t.v[in[0]] << 2 | t.v[in[1]] >> 4);
    *o++ = static_cast<unsigned char>(t.v[in[1]] << 4 | t.v[in[2]] >> 2);
    *o++ = static_cast<unsigned char>(t.v[in[2]] << 6 | t.v[in[3]]);
    in += 4;
    left -= 4;
  }
  // The last group of 1..4 characters yields one byte fewer than it has characters.
  if (left > 1) *o++ = static_cast<unsigned char>(t.v[in[0]] << 2 | t.v[in[1]] >> 4);
  if (left > 2) *o++ = static_cast<unsigned char>(t.v[in[1]] << 4 | t.v[in[2]] >> 2);
  if (left > 3) *o++ = static_cast<unsigned char>(t.v[in[2]] << 6 | t.v[in[3]]);
  *o = '\0';
  return static_cast<int>(o - out);
}

// A character that is not a hex digit reads as 0, just like '0', so a caller that must tell them
// apart checks the text first.
unsigned char Vlts_HexCharToNibble(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  return 0;
}

// The case flag matters for 10 to 15 alone and must then be exactly 0 or 1; other flags give NUL.
char Vlts_NibbleToHexChar(unsigned int value, int upper) {
  if (value <= 9) return static_cast<char>('0' + value);
  if (value > 15) return '\0';
  if (upper == 1) return static_cast<char>('A' + value - 10);
  if (upper == 0) return static_cast<char>('a' + value - 10);
  return '\0';
}

void Vlts_ByteToHex(unsigned char byte, int upper, char* high, char* low) {
  *high = Vlts_NibbleToHexChar(byte >> 4, upper);
  *low = Vlts_NibbleToHexChar(byte & 0x0F, upper);
}

void Vlts_HexPairToByte(char high, char low, unsigned char* out) {
  *out = static_cast<unsigned char>(Vlts_HexCharToNibble(high) << 4 | Vlts_HexCharToNibble(low));
}

// Writes no terminator.
int Vlts_BytesToHex(const unsigned char* in, unsigned int len, int upper, char* out) {
  for (unsigned int i = 0; i < len; ++i) Vlts_ByteToHex(in[i], upper, &out[2 * i], &out[2 * i + 1]);
  return static_cast<int>(2 * len);
}

// Digits pair up from the left and an unpaired last one is ignored: "ABC" gives the single byte
// 0xAB.
int Vlts_HexToBytes(const char* in, unsigned int len, unsigned char* out) {
  unsigned int n = 0;
  for (unsigned int i = 0; i + 1 < len; i += 2) Vlts_HexPairToByte(in[i], in[i + 1], &out[n++]);
  return static_cast<int>(n);
}

int Vlts_BaseStringEncode(const unsigned char* from, int len, char** outData) {
  static const char* kFunc = "Vlts_BaseStringEncode";
  if (from == nullptr || len <= 0 || outData == nullptr) {
    VLTS_LOG_ERR(kFunc, "param invalid, from:%p, outData:%p, len:%d\n", (const void*)from, (void*)outData, len);
    return -1;
  }
  // The extra byte stays zero from the allocation and terminates the text.
  size_t size = 2 * static_cast<size_t>(len) + 1;
  char* out = static_cast<char*>(Vlts_Calloc(size));
  *outData = out;
  if (out == nullptr) {
    VLTS_LOG_MEM(kFunc, "malloc failed. size:%u\n", static_cast<unsigned>(size));
    return -1;
  }
  return Vlts_BytesToHex(from, static_cast<unsigned>(len), 1, out);
}

int Vlts_BaseStringDecode(const char* from, unsigned char** outData) {
  static const char* kFunc = "Vlts_BaseStringDecode";
  if (from == nullptr || from[0] == '\0' || outData == nullptr) {
    VLTS_LOG_ERR(kFunc, "param invalid, from:%p, from[0]:%02X, outData:%p\n", (const void*)from,
                 from ? static_cast<unsigned char>(from[0]) : 0u, (void*)outData);
    return -1;
  }
  size_t len = strlen(from);
  size_t size = (len + 1) / 2;
  unsigned char* out = static_cast<unsigned char*>(Vlts_Calloc(size));
  *outData = out;
  if (out == nullptr) {
    VLTS_LOG_MEM(kFunc, "malloc failed. size:%u\n", static_cast<unsigned>(size));
    return -1;
  }
  int n = Vlts_HexToBytes(from, static_cast<unsigned>(len), out);
  // Reached with a single digit, which forms no pair.
  if (n <= 0) {
    free(out);
    *outData = nullptr;
    VLTS_LOG_ERR(kFunc, "to bin failed.\n");
    return -1;
  }
  return n;
}

// Adds between 1 and block bytes: with a block of 16, both 16 and 20 become 32. block must not be
// 0.
unsigned int Vlts_PaddedLen(unsigned int len, unsigned int block) { return len + (block - len % block); }

// Unlike Vlts_PaddedLen, a full block needs nothing: 16 gives 0, 20 gives 12.
unsigned int Vlts_PadCount(unsigned int len, unsigned int block) { return (block - len % block) % block; }

// Byte 0 is never counted, so sixteen zero bytes give 15.
int Vlts_ZeroPadCount(const unsigned char* buf, int len) {
  int n = 0;
  for (int i = len - 1; i > 0 && buf[i] == 0; --i) ++n;
  return n;
}

unsigned int Vlts_LastBytePad(const unsigned char* buf, int len) { return len > 0 ? buf[len - 1] : 0u; }

void* Vlts_Calloc(size_t size) { return calloc(1, size); }

// On failure the old block is freed, so callers overwrite their pointer with the result. Bytes
// gained by growing are not zeroed, unlike a first allocation.
void* Vlts_Realloc(void* block, size_t size) {
  if (block == nullptr) return Vlts_Calloc(size);
  void* grown = realloc(block, size);
  if (grown == nullptr) free(block);
  return grown;
}

// Differences are collected over the full length with no early exit, so the running time does not
// show where the inputs differ.
int Vlts_ConstTimeEqual(const void* a, const void* b, size_t len) {
  const volatile unsigned char* x = static_cast<const volatile unsigned char*>(a);
  const volatile unsigned char* y = static_cast<const volatile unsigned char*>(b);
  unsigned char diff = 0;
  for (size_t i = 0; i < len; ++i) diff |= static_cast<unsigned char>(x[i] ^ y[i]);
  return diff == 0;
}

void Vlts_Cleanse(void* p, size_t len) { explicit_bzero(p, len); }
