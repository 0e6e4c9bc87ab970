// Encoders of the key-management client, cross-checked against OpenSSL's base64 where it applies.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <ctime>

#include "GMCrypto/vqk_codec.h"
#include "vlts_test_util.h"

namespace {

// n goes in as the capacity and comes back as the length written. "ERR" cannot be mistaken for a
// result, because padded base64 has a length that is a multiple of four.
std::string enc(const Bytes& b, unsigned cap = 1000) {
  std::string out(cap + 1, '\0');
  unsigned n = cap;
  if (vqk_base64Encode(b.data(), (unsigned)b.size(), &out[0], &n) != 0) return "ERR";
  out.resize(n);
  return out;
}

TEST(KmsCodec, Base64EncodeMatchesOpenSslAndPads) {
  EXPECT_EQ(enc({'a'}), "YQ==");
  EXPECT_EQ(enc({'a', 'b'}), "YWI=");
  EXPECT_EQ(enc({'a', 'b', 'c'}), "YWJj");
  char out[8];
  // One byte encodes to four characters, so a capacity of 3 must be refused.
  unsigned n = 3;
  const unsigned char one = 1;
  EXPECT_EQ(vqk_base64Encode(&one, 1, out, &n), 4099);
  for (unsigned len : {0u, 1u, 15u, 16u, 17u, 100u}) {
    Bytes b = randomBytes(len, len + 7);
    // The extra byte is for the terminator EVP_EncodeBlock writes but leaves out of its return
    // value. For 16 bytes the text is 4 * (18 / 3) = 24 characters.
    std::string ref(4 * ((len + 2) / 3) + 1, '\0');
    ref.resize((size_t)EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&ref[0]), b.data(), (int)len));
    EXPECT_EQ(enc(b), ref) << len;
    EXPECT_EQ(vqk_base64EncodeMaxLen(len), ref.size());
  }
}

TEST(KmsCodec, Base64DecodeSkipsWhiteSpaceAndRefusesOthers) {
  // The breaks fall inside the four-character groups as well as between them, so the decoder has
  // to carry a partial group across white space.
  const std::string t = "YW\nJj\r\nZG Vm";
  unsigned char out[16];
  unsigned n = sizeof out;
  ASSERT_EQ(vqk_base64Decode(t.data(), (unsigned)t.size(), out, &n), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "abcdef");
  // The length is both input and output, so it is set back to the full capacity before each call.
  n = sizeof out;
  EXPECT_EQ(vqk_base64Decode("YW*j", 4, out, &n), -1);
  n = sizeof out;
  ASSERT_EQ(vqk_base64Decode("YQ==", 4, out, &n), 0);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(vqk_base64DecodeMaxLen(8), 6u);
  // A partial group counts as a whole one: 9 characters round up to three groups, hence 9 bytes.
  EXPECT_EQ(vqk_base64DecodeMaxLen(9), 9u);
  // An output smaller than the text needs is refused, not overrun.
  n = 2;
  EXPECT_EQ(vqk_base64Decode("YWJj", 4, out, &n), -1);
}

TEST(KmsCodec, UrlEncode) {
  // A space becomes '+', so a real '+' has to be escaped to stay distinct. The characters * - . _
  // pass through unchanged.
  const std::string in = "a Z9*-._+/=%";
  char out[64];
  unsigned n = sizeof out;
  ASSERT_EQ(vqk_urlEncode(in.data(), (unsigned)in.size(), out, &n), 0);
  EXPECT_EQ(std::string(out, n), "a+Z9*-._%2B%2F%3D%25");
  n = 3;  // room for one plain character and the terminator, not for an escape
  EXPECT_EQ(vqk_urlEncode("a+", 2, out, &n), 4099);
  EXPECT_EQ(vqk_urlEncode(nullptr, 2, out, &n), 4098);
}

TEST(KmsCodec, Hex) {
  const unsigned char b[] = {0x00, 0xAB, 0x7F};
  char out[6];
  // Six is exactly two digits per byte. Unlike the URL encoder, this one needs no room for a
  // terminator.
  unsigned n = 6;
  ASSERT_EQ(vqk_hexEncode(b, 3, out, &n), 0);
  EXPECT_EQ(std::string(out, n), "00AB7F");
  n = 5;
  EXPECT_EQ(vqk_hexEncode(b, 3, out, &n), 4099);
  unsigned char back[3];
  n = 3;
  // Decoding takes both letter cases, although encoding writes upper case.
  ASSERT_EQ(vqk_hexDecode("00ab7F", 6, back, &n), 0);
  EXPECT_EQ(Bytes(back, back + 3), Bytes(b, b + 3));
  n = 2;
  EXPECT_EQ(vqk_hexDecode("00ab7F", 6, back, &n), 4099);
  EXPECT_EQ(vqk_hexDecode(nullptr, 6, back, &n), 4098);
}

TEST(KmsCodec, Base64Lines) {
  struct Case {
    unsigned len;
    int mode;
    std::string shape;  // 'c' encoded characters count, then line feeds
    unsigned chars, feeds;
  };
  // 48 bytes give 64 characters, one full line with its feed. 51 bytes give 68, so mode 0 breaks
  // after 64 and ends the short line too, while mode 2 adds no feeds.
  for (const Case& c : {Case{48, 0, "", 64, 1}, Case{51, 0, "", 68, 2}, Case{51, 2, "", 68, 0}}) {
    Bytes b = randomBytes(c.len, 3);
    unsigned need = 0;
    // A null output is a size query: it returns -202 and stores the needed size.
    EXPECT_EQ(base64_encode_lines(nullptr, c.mode, b.data(), c.len, &need), -202);
    std::string out(need + 1, '\0');
    unsigned n = need;
    ASSERT_EQ(base64_encode_lines(&out[0], c.mode, b.data(), c.len, &n), 0);
    out.resize(n);
    unsigned feeds = 0;
    for (char ch : out) feeds += ch == '\n';
    EXPECT_EQ(feeds, c.feeds);
    EXPECT_EQ(out.size() - feeds, c.chars);
    if (c.len == 51 && c.mode == 0) {
      EXPECT_EQ(out[64], '\n');
      EXPECT_EQ(out.back(), '\n');
    }
    // One byte less than the reported size has to fail.
    n = need - 1;
    EXPECT_EQ(base64_encode_lines(&out[0], c.mode, b.data(), c.len, &n), -3);
  }
  // Mode 1 escapes; even an input full of '+' and '=' fits the size it asks for.
  Bytes plus(48, 0xFB);
  unsigned need = 0;
  base64_encode_lines(nullptr, 1, plus.data(), 48, &need);
  std::string out(need, '\0');
  unsigned n = need;
  ASSERT_EQ(base64_encode_lines(&out[0], 1, plus.data(), 48, &n), 0);
  out.resize(n);
  EXPECT_EQ(out.find('+'), std::string::npos);
  EXPECT_NE(out.find("%2B"), std::string::npos);
  // The closing line feed is escaped as well.
  EXPECT_EQ(out.substr(out.size() - 3), "%0A");
}

// The server's Date is GMT whatever the local zone.
TEST(KmsCodec, HttpDateIsReadAsGmt) {
  const time_t now = time(nullptr);
  struct tm g;
  gmtime_r(&now, &g);
  char date[64];
  strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &g);
  const char* old = getenv("TZ");
  // Copied because setenv may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  for (const char* tz : {"UTC", "Asia/Shanghai", "America/New_York", "Pacific/Kiritimati"}) {
    setenv("TZ", tz, 1);
    tzset();
    // The function takes a writable pointer, so each zone starts from a fresh copy.
    std::string d = date;
    const int off = vqk_getTimeDiffForLocal(&d[0]);
    // Two seconds allow for the clock moving on during the test. Reading the date as local time
    // would be hours out, such as 28800 seconds in Shanghai.
    EXPECT_LE(std::abs(off), 2) << tz;
  }
  // An unset TZ is removed again rather than set to an empty string, which would mean UTC instead
  // of the system's zone.
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
  std::string noZone = "Tue, 15 Nov 1994 08:12:31";
  EXPECT_EQ(vqk_getTimeDiffForLocal(&noZone[0]), -1);
  std::string bad = "garbage";
  EXPECT_EQ(vqk_getTimeDiffForLocal(&bad[0]), -1);
  std::string known = "Sun, 06 Nov 1994 08:49:37 GMT";
  // 9075 days after the epoch is 784080000, and 08:49:37 adds 31777.
  EXPECT_EQ(vqk_parseHttpDate(&known[0]), 784111777LL);
}

}  // namespace
