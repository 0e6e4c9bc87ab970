/*
 * Converts bytes to and from base64 and hex, escapes text for URLs and turns an HTTP date into
 * seconds since 1970. The converters use outLen both ways: on entry it holds the room in out, on
 * success the count written. Both base64 encoders go through encodeGroups, which pads only the end
 * of what it is given, so base64_encode_lines can feed it three bytes at a time. The time
 * difference rests on vqk_parseHttpDate, which cuts up the caller's text.
 */
#include "GMCrypto/vqk_codec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Plain base64 of data into out (room for the encoded length); returns the characters written.
unsigned int encodeGroups(const unsigned char* data, unsigned int len, char* out) {
  unsigned int o = 0, i = 0;
  for (; i + 2 < len; i += 3) {
    const unsigned v = (unsigned(data[i]) << 16) | (unsigned(data[i + 1]) << 8) | data[i + 2];
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  // One or two bytes are left over. The byte 'b' (0x62) gives the 6-bit values 24 and 32, so "Yg"
  // and two '='; a second byte would fill the third character instead.
  if (i < len) {
    unsigned v = unsigned(data[i]) << 16;
    if (i + 1 < len) v |= unsigned(data[i + 1]) << 8;
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = (i + 1 < len) ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = '=';
  }
  return o;
}
}  // namespace

extern "C" {

unsigned int vqk_base64EncodeMaxLen(unsigned int n) { return (n + 2) / 3 * 4; }

int vqk_base64Encode(const unsigned char* data, unsigned int len, char* out, unsigned int* outLen) {
  // Null data is accepted together with len 0, which encodes to an empty text.
  if ((data == nullptr && len) || out == nullptr || outLen == nullptr) return VQK_ERR_NULL;
  const unsigned int need = vqk_base64EncodeMaxLen(len);
  if (*outLen < need) return VQK_ERR_SPACE;
  const unsigned int n = encodeGroups(data, len, out);
  out[n] = '\0';
  *outLen = n;
  return 0;
}

unsigned int vqk_base64DecodeMaxLen(unsigned int n) { return n / 4 * 3 + (n % 4 ? 3 : 0); }

int vqk_base64Decode(const char* text, unsigned int len, unsigned char* out, unsigned int* outLen) {
  if (text == nullptr || out == nullptr || outLen == nullptr) return -1;
  // The output is bounded by the caller's capacity, never by the text alone.
  const unsigned int cap = *outLen;
  unsigned int o = 0, n = 0;
  unsigned v = 0;
  for (unsigned int i = 0; i < len; ++i) {
    const unsigned char c = (unsigned char)text[i];
    if (c == '\n' || c == '\r' || c == ' ') continue;
    if (c == '=') break;
    const int d = b64Value(c);
    if (d < 0) return -1;
    v = (v << 6) | unsigned(d);
    // Four 6-bit digits make 24 bits, written as three bytes. Clearing v and n afterwards lets the
    // tail code below see just the digits of an incomplete group.
    if (++n == 4) {
      if (o + 3 > cap) return -1;
      out[o++] = (unsigned char)(v >> 16);
      out[o++] = (unsigned char)(v >> 8);
      out[o++] = (unsigned char)v;
      n = 0;
      v = 0;
    }
  }
  // After padding only padding and white space may follow.
  if (n == 2 || n == 3) {
    if (o + (n - 1) > cap) return -1;
    // Two digits carry 12 bits, of which the low 4 are filler: "TQ" gives 19 * 64 + 16 = 1232, and
    // 1232 >> 4 is 0x4D. Three digits carry 18 bits with 2 of filler, hence the shifts by 10 and
    // 2.
    if (n == 2) {
      out[o++] = (unsigned char)(v >> 4);
    } else {
      out[o++] = (unsigned char)(v >> 10);
      out[o++] = (unsigned char)(v >> 2);
    }
  }
  *outLen = o;
  return 0;
}

int vqk_hexEncode(const unsigned char* data, unsigned int len, char* out, unsigned int* outLen) {
  if (data == nullptr || out == nullptr || outLen == nullptr) return VQK_ERR_NULL;
  // Halving the capacity instead of doubling len keeps the test free of overflow, and once it
  // passes, len * 2 cannot wrap either. No terminator is written.
  if (*outLen / 2 < len) return VQK_ERR_SPACE;
  static const char d[] = "0123456789ABCDEF";
  for (unsigned int i = 0; i < len; ++i) {
    out[2 * i] = d[data[i] >> 4];
    out[2 * i + 1] = d[data[i] & 15];
  }
  *outLen = len * 2;
  return 0;
}

int vqk_hexDecode(const char* text, unsigned int len, unsigned char* out, unsigned int* outLen) {
  if (text == nullptr || out == nullptr || outLen == nullptr) return VQK_ERR_NULL;
  if (*outLen < len / 2) return VQK_ERR_SPACE;
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (unsigned int i = 0; i < len / 2; ++i) {
    const int h = nib(text[2 * i]), l = nib(text[2 * i + 1]);
    // Bytes before the bad digit are already in out, but *outLen keeps its old value.
    if (h < 0 || l < 0) return VQK_ERR_REPLY;
    out[i] = (unsigned char)(h << 4 | l);
  }
  *outLen = len / 2;
  return 0;
}

int vqk_urlEncode(const char* text, unsigned int len, char* out, unsigned int* outLen) {
  if (text == nullptr || out == nullptr || outLen == nullptr) return VQK_ERR_NULL;
  const unsigned int cap = *outLen;
  unsigned int o = 0;
  static const char d[] = "0123456789ABCDEF";
  for (unsigned int i = 0; i < len; ++i) {
    const unsigned char c = (unsigned char)text[i];
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                       c == '-' || c == '.' || c == '_';
    if (plain || c == ' ') {
      if (o + 1 >= cap) break;
      out[o++] = plain ? (char)c : '+';
    } else {
      // Three characters for the escape and one kept for the terminator.
      if (o + 4 > cap) return VQK_ERR_SPACE;
      out[o++] = '%';
      out[o++] = d[c >> 4];
      out[o++] = d[c & 15];
    }
  }
  // Both branches above leave one position free, so this test fails only for a capacity of 0. The
  // terminator is not counted in *outLen.
  if (o < cap) out[o] = '\0';
  *outLen = o;
  return 0;
}

int vqk_getTimeDiffForLocal(char* httpDate) {
  const long long server = vqk_parseHttpDate(httpDate);
  if (server < 0) return -1;
  // Positive when the date is ahead of the local clock: 1000 against 940 gives 60.
  return (int)(server - (long long)time(nullptr));
}

}  // extern "C"

long long vqk_parseHttpDate(char* httpDate) {
  if (httpDate == nullptr) return -1;
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char* tok[8];
  char* save = nullptr;
  // "Thu, 01 Jan 1970 00:01:40 GMT" splits into eight tokens, the zone being the last, and yields
  // 100. The tokens point into httpDate, so it must be writable.
  char* p = strtok_r(httpDate, ", :", &save);
  for (int i = 0; i < 8; ++i) {
    if (p == nullptr) return -1;
    tok[i] = p;
    p = strtok_r(nullptr, ", :", &save);
  }
  struct tm t;
  memset(&t, 0, sizeof t);
  for (int i = 0; i < 7; ++i)
    if (strcmp(tok[0], kDays[i]) == 0) t.tm_wday = i;
  for (int i = 0; i < 12; ++i)
    if (strcmp(tok[2], kMonths[i]) == 0) t.tm_mon = i;
  t.tm_mday = atoi(tok[1]);
  // struct tm counts years from 1900, so the lower limit of 70 below is 1970.
  t.tm_year = atoi(tok[3]) - 1900;
  t.tm_hour = atoi(tok[4]);
  t.tm_min = atoi(tok[5]);
  t.tm_sec = atoi(tok[6]);
  if (t.tm_mday < 1 || t.tm_mday > 31 || t.tm_year < 70 || t.tm_year > 1100 || t.tm_hour > 23 || t.tm_min > 59 ||
      t.tm_sec > 60)
    return -1;
  // The HTTP date is GMT: converted as such, not as local time.
  const time_t v = timegm(&t);
  return v < 0 ? -1 : (long long)v;
}

int base64_encode_lines(char* out, int mode, const unsigned char* data, unsigned int len, unsigned int* outLen) {
  if (outLen == nullptr || (data == nullptr && len) || mode < 0 || mode > 2) return -1;
  const unsigned int enc = vqk_base64EncodeMaxLen(len);
  const unsigned int lines = (enc + 63) / 64;
  // Mode 1 escapes every '+', '=' and line feed into three characters: the worst case is counted.
  const unsigned int need = mode == 0 ? enc + lines : mode == 1 ? 3 * (enc + lines) : enc;
  if (out == nullptr) {
    *outLen = need;
    return -202;
  }
  if (*outLen < need) return -3;
  unsigned int o = 0;
  char group[4];
  unsigned int written = 0;
  auto put = [&](char c) {
    if (mode == 1 && (c == '+' || c == '=' || c == '\n')) {
      static const char d[] = "0123456789ABCDEF";
      out[o++] = '%';
      out[o++] = d[(unsigned char)c >> 4];
      out[o++] = d[(unsigned char)c & 15];
    } else {
      out[o++] = c;
    }
  };
  for (unsigned int i = 0; i < len; i += 3) {
    const unsigned int take = len - i < 3 ? len - i : 3;
    // Each piece but the last is three bytes, so '=' can appear only in the final group.
    encodeGroups(data + i, take, group);
    for (char c : group) put(c);
    written += 4;
    // The test on len stops a double line feed when the text ends on a full line: 48 bytes give 64
    // characters, and the line after the loop adds the one feed.
    if (mode != 2 && written % 64 == 0 && i + 3 < len) put('\n');
  }
  if (mode != 2 && len) put('\n');
  // In modes 0 and 2 need is exact, so a difference means the count and the loop disagree. In mode
  // 1 it is an upper bound.
  if (mode != 1 && o != need) return -2;
  *outLen = o;
  return 0;
}
