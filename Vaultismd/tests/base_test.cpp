/*
 * Checks the base helpers against fixed values: base64, hex, allocated hex strings, padding
 * arithmetic, reallocation and comparison. The base64 tests go through b64 and unb64, which check
 * the returned lengths and the terminator on each call, while the other tests call the library
 * directly.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "BaseApp/VltsBase.h"
#include "vlts_test_util.h"

namespace {
std::string b64(const std::string& in) {
  std::vector<char> out(static_cast<size_t>(Vlts_Base64EncodeLen(static_cast<int>(in.size()))));
  int n = Vlts_Base64Encode(out.data(), reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  // The returned count includes the terminator, as the encoded length does: one byte gives 5, not
  // 4.
  EXPECT_EQ(n, static_cast<int>(out.size()));
  return std::string(out.data());
}

std::string unb64(const std::string& text, int* count = nullptr) {
  // The 0xCC fill makes the zero found at out[n] a byte the decoder wrote, not one left by the
  // vector.
  std::vector<unsigned char> out(static_cast<size_t>(Vlts_Base64DecodeLen(text.c_str())), 0xCC);
  int n = Vlts_Base64Decode(out.data(), text.c_str());
  EXPECT_EQ(out[static_cast<size_t>(n)], 0);  // NUL after the bytes
  if (count) *count = n;
  return std::string(out.begin(), out.begin() + n);
}

TEST(Base64, Rfc4648Vectors) {
  const char* table[][2] = {{"", ""},         {"f", "Zg=="},       {"fo", "Zm8="},     {"foo", "Zm9v"},
                            {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto& row : table) {
    EXPECT_EQ(b64(row[0]), row[1]);
    EXPECT_EQ(unb64(row[1]), row[0]);
  }
}

TEST(Base64, LengthsAndStops) {
  EXPECT_EQ(Vlts_Base64EncodeLen(0), 1);
  EXPECT_EQ(Vlts_Base64EncodeLen(1), 5);
  EXPECT_EQ(Vlts_Base64EncodeLen(3), 5);
  EXPECT_EQ(Vlts_Base64EncodeLen(4), 9);
  EXPECT_EQ(b64("\x4D"), "TQ==");
  EXPECT_EQ(b64("Ma"), "TWE=");
  // Both texts give 4, three bytes and a terminator: padding does not reduce the reported room.
  EXPECT_EQ(Vlts_Base64DecodeLen("TWFu"), 4);
  EXPECT_EQ(Vlts_Base64DecodeLen("TWE="), 4);
  struct {
    const char* text;
    int bytes;
  } cases[] = {{"TWFu", 3}, {"TWE=", 2}, {"TWE", 2}, {"TQ", 1}, {"T", 0}, {"TW Fu", 1}, {"-_ab", 0}, {"_", 0}};
  for (auto& c : cases) {
    int n = -1;
    unb64(c.text, &n);
    EXPECT_EQ(n, c.bytes) << c.text;
  }
}

TEST(Base64, BinaryRoundTrip) {
  Bytes data = randomBytes(1000, 3);
  std::string text = b64(std::string(data.begin(), data.end()));
  std::string back = unb64(text);
  EXPECT_EQ(Bytes(back.begin(), back.end()), data);
}

TEST(Hex, NibblesAndBytes) {
  char h, l;
  Vlts_ByteToHex(0xAB, 1, &h, &l);
  EXPECT_EQ(std::string({h, l}), "AB");
  Vlts_ByteToHex(0xAB, 0, &h, &l);
  EXPECT_EQ(std::string({h, l}), "ab");
  // Case 2 is neither upper nor lower, so the letters A and B become NUL, while the decimal digits
  // of 0x09 below do not depend on it.
  Vlts_ByteToHex(0xAB, 2, &h, &l);
  EXPECT_EQ(h, '\0');
  EXPECT_EQ(l, '\0');
  Vlts_ByteToHex(0x09, 2, &h, &l);
  EXPECT_EQ(std::string({h, l}), "09");
  EXPECT_EQ(Vlts_NibbleToHexChar(16, 1), '\0');
  EXPECT_EQ(Vlts_HexCharToNibble('g'), 0);
  EXPECT_EQ(Vlts_HexCharToNibble('F'), 15);

  unsigned char out[4] = {0x11, 0x11, 0x11, 0x11};
  EXPECT_EQ(Vlts_HexToBytes("0aFf", 4, out), 2);
  EXPECT_EQ(out[0], 0x0A);
  EXPECT_EQ(out[1], 0xFF);
  // The third digit has no partner and is dropped.
  EXPECT_EQ(Vlts_HexToBytes("0aF", 3, out), 1);
  // A character that is not a hex digit counts as 0, so "zz" becomes one zero byte rather than an
  // error.
  EXPECT_EQ(Vlts_HexToBytes("zz", 2, out), 1);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(Vlts_HexToBytes("7", 1, out), 0);

  // RFC 4648 base16.
  const unsigned char foobar[] = "foobar";
  // Exactly twelve characters, so the encoder must not add a terminator.
  char text[12];
  EXPECT_EQ(Vlts_BytesToHex(foobar, 6, 1, text), 12);
  EXPECT_EQ(std::string(text, 12), "666F6F626172");
}

TEST(BaseString, EncodeAndDecode) {
  const unsigned char bytes[] = {0x00, 0x7F};
  char* text = nullptr;
  ASSERT_EQ(Vlts_BaseStringEncode(bytes, 2, &text), 4);
  EXPECT_STREQ(text, "007F");
  unsigned char* bin = nullptr;
  EXPECT_EQ(Vlts_BaseStringDecode(text, &bin), 2);
  EXPECT_EQ(bin[1], 0x7F);
  free(text);
  free(bin);

  LogCapture log;
  // A non-null start value shows that the failing call itself resets the pointer.
  bin = reinterpret_cast<unsigned char*>(1);
  EXPECT_EQ(Vlts_BaseStringDecode("A", &bin), -1);
  EXPECT_EQ(bin, nullptr);
  EXPECT_TRUE(log.contains("to bin failed.\n"));
  EXPECT_EQ(Vlts_BaseStringDecode("", &bin), -1);
  EXPECT_TRUE(log.contains("param invalid, from:"));
  EXPECT_EQ(Vlts_BaseStringEncode(bytes, 0, &text), -1);
  EXPECT_TRUE(log.contains("param invalid, from:"));
}

TEST(Padding, Arithmetic) {
  // Aligned input grows by a whole block in Vlts_PaddedLen, yet Vlts_PadCount reports 0 for the
  // same 16.
  EXPECT_EQ(Vlts_PaddedLen(16, 16), 32u);
  EXPECT_EQ(Vlts_PaddedLen(15, 16), 16u);
  EXPECT_EQ(Vlts_PaddedLen(0, 16), 16u);
  EXPECT_EQ(Vlts_PadCount(16, 16), 0u);
  EXPECT_EQ(Vlts_PadCount(15, 16), 1u);
  unsigned char zeros[16] = {0};
  // The count stops one short of the block, so sixteen zeros give 15.
  EXPECT_EQ(Vlts_ZeroPadCount(zeros, 16), 15);
  unsigned char a[4] = {0x41, 0, 0, 0};
  EXPECT_EQ(Vlts_ZeroPadCount(a, 4), 3);
  EXPECT_EQ(Vlts_LastBytePad(a, 1), 0x41u);
  EXPECT_EQ(Vlts_LastBytePad(a, 0), 0u);
}

TEST(Heap, CallocAndRealloc) {
  // A null pointer makes this a fresh allocation, which must come back zeroed.
  unsigned char* p = static_cast<unsigned char*>(Vlts_Realloc(nullptr, 8));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0);
  p = static_cast<unsigned char*>(Vlts_Realloc(p, 4096));
  ASSERT_NE(p, nullptr);
  free(p);
  EXPECT_TRUE(Vlts_ConstTimeEqual("abc", "abc", 3));
  EXPECT_FALSE(Vlts_ConstTimeEqual("abc", "abd", 3));
}
}  // namespace
