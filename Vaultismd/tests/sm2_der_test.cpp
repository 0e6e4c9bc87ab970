/*
 * Pins the DER forms that the SM2 library writes and reads for public keys, signatures and cipher
 * texts. Records made from generated keys, real encryptions or fixed bytes go through an encoder,
 * back through the decoder, and are compared. The refusal tests damage a good encoding or build a
 * bad one by hand, expect an exact error code, and look at a pre-filled output to see that nothing
 * was written. The shared fixture sets the curve before each test.
 */
#include "sm2_fixture.h"

namespace {
using Sm2Der = Sm2Test;

TEST_F(Sm2Der, PublicKeyForms) {
  ECCrefPublicKey pub, back;
  ECCrefPrivateKey priv;
  ASSERT_EQ(SM2_GenerateKeyPair(&pub, &priv), 0);
  unsigned char der[68];
  int len = 0;
  ASSERT_EQ(EncodePublicKey(&pub, der, &len), 0);
  // 68 is 2 header bytes plus 66 of content: 64 coordinate bytes and 2 in front of them, so offset
  // 3 is the last byte before x.
  ASSERT_EQ(len, 68);
  ASSERT_EQ(DecodePublicKey(&back, der, 68), 0);
  EXPECT_EQ(0, memcmp(&back, &pub, sizeof pub));
  memset(&back, 0x33, sizeof back);
  EXPECT_EQ(DecodePublicKey(&back, der, 67), SM2_ERR_DER_LEN);
  Bytes bad(der, der + 68);
  bad[0] = 0x04;
  EXPECT_EQ(DecodePublicKey(&back, bad.data(), 68), SM2_ERR_DER_TAG);
  bad = Bytes(der, der + 68);
  // The length byte has to be 0x42, which is 66; 0x41 no longer agrees with the 68 bytes passed
  // in.
  bad[1] = 0x41;
  EXPECT_EQ(DecodePublicKey(&back, bad.data(), 68), SM2_ERR_DER_LEN);
  bad = Bytes(der, der + 68);
  bad[3] = 0x02;
  EXPECT_EQ(DecodePublicKey(&back, bad.data(), 68), SM2_ERR_DER_TAG);
  EXPECT_EQ(back.bits, 0x33333333u);  // nothing written on failure
}

// Both values go right-aligned into the 64-byte fields. The buffer is large enough: with a 00 in
// front of both integers the encoding takes 2 + 35 + 35 = 72 bytes.
Bytes encodeSig(const Bytes& r, const Bytes& s) {
  ECCSignature sig;
  setField(sig.r, r);
  setField(sig.s, s);
  unsigned char der[80];
  int len = 0;
  EncodeECCSignature(&sig, der, &len);
  return Bytes(der, der + len);
}

TEST_F(Sm2Der, SignatureKeepsFullIntegersAndReadsMinimalOnes) {
  Bytes r = hexBytes("80" + std::string(62, '1')), s = hexBytes("00" + std::string(62, '2'));
  Bytes der = encodeSig(r, s);
  // r starts with 0x80, so a 00 must come first to keep the INTEGER positive. Its length becomes
  // 0x21, and the sequence holds 35 + 34 = 69 = 0x45 bytes.
  EXPECT_EQ(toHex(der).substr(0, 12), "304502210080");
  EXPECT_EQ(toHex(der).substr(74, 6), "022000");  // leading zero byte of s kept
  ECCSignature back;
  ASSERT_EQ(DecodeECCSignature(&back, der.data(), static_cast<int>(der.size())), 0);
  EXPECT_EQ(fieldValue(back.r), r);
  EXPECT_EQ(fieldValue(back.s), s);
  // The minimal form (as OpenSSL writes it) reads to the same values.
  Bytes minimal = minimalSigDer(r.data(), s.data());
  ASSERT_NE(minimal, der);
  ASSERT_EQ(DecodeECCSignature(&back, minimal.data(), static_cast<int>(minimal.size())), 0);
  EXPECT_EQ(fieldValue(back.s), s);
}

TEST_F(Sm2Der, MalformedSignaturesAreRefusedWithoutWriting) {
  // Neither 0x11 nor 0x22 has its high bit set, so no padding is added and the offsets are fixed:
  // the header of r is at 2, that of s at 36, and the total is 70 bytes.
  Bytes good = encodeSig(Bytes(32, 0x11), Bytes(32, 0x22));
  struct Case {
    const char* what;
    Bytes der;
    int code;
  };
  auto mutate = [&](size_t at, unsigned char v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  Bytes truncated(good.begin(), good.end() - 1);
  Bytes extra = good;
  extra.push_back(0);
  // Here the outer length grows with the data, so the sequence agrees with the buffer and only the
  // leftover byte after s can give the error away.
  Bytes overLong = good;
  overLong[1] = static_cast<unsigned char>(overLong[1] + 1);
  overLong.push_back(0);
  Case cases[] = {
      {"sequence tag", mutate(0, 0x31), SM2_ERR_DER_TAG},
      {"integer tag", mutate(2, 0x03), SM2_ERR_DER_TAG},
      {"r length past the end", mutate(3, 0x7F), SM2_ERR_DER_LEN},
      {"r length 0x22", mutate(3, 0x22), SM2_ERR_DER_LEN},
      {"r length zero", mutate(3, 0x00), SM2_ERR_DER_LEN},
      {"s tag", mutate(36, 0x04), SM2_ERR_DER_TAG},
      {"truncated", truncated, SM2_ERR_DER_LEN},
      {"trailing byte", extra, SM2_ERR_DER_LEN},
      {"trailing byte inside the sequence", overLong, SM2_ERR_DER_LEN},
      {"long-form sequence length", Bytes{0x30, 0x81, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}, SM2_ERR_DER_LEN},
      {"negative short integer", Bytes{0x30, 0x06, 0x02, 0x01, 0x81, 0x02, 0x01, 0x01}, SM2_ERR_DER_TAG},
      {"33 bytes without the zero", Bytes{0x30, 0x25, 0x02, 0x21, 0x01}, SM2_ERR_DER_LEN},
      {"empty", Bytes{}, SM2_ERR_DER_LEN},
  };
  for (auto& c : cases) {
    ECCSignature out;
    memset(&out, 0x44, sizeof out);
    EXPECT_EQ(DecodeECCSignature(&out, c.der.data(), static_cast<int>(c.der.size())), c.code) << c.what;
    EXPECT_EQ(out.r[0], 0x44) << c.what;
  }
}

ECCCipher sampleCipher(size_t len) {
  ECCrefPublicKey pub;
  ECCrefPrivateKey priv;
  EXPECT_EQ(SM2_GenerateKeyPair(&pub, &priv), 0);
  Bytes msg = randomBytes(len, 4);
  ECCCipher c;
  // A one-byte cipher text 0x00 is written like the empty one (one zero byte), so it cannot round
  // trip; such a draw (1 in 256) is taken again.
  do {
    EXPECT_EQ(SM2_Encrypt(&pub, msg.data(), static_cast<int>(len), &c), 0);
  } while (len == 1 && c.C[0] == 0);
  return c;
}

Bytes encodeCipher(const ECCCipher& c) {
  unsigned char der[300];
  int len = 0;
  EXPECT_EQ(EncodeECCCipher(&c, der, &len), 0);
  return Bytes(der, der + len);
}

TEST_F(Sm2Der, CipherRoundTripsAndUsesMinimalIntegers) {
  // 136 is the longest text. When both coordinates need padding it takes 3 + 35 + 35 + 34 + 139 =
  // 246 bytes, which is the limit checked below.
  for (size_t len : {0, 1, 90, 136}) {
    ECCCipher c = sampleCipher(len);
    Bytes der = encodeCipher(c);
    ASSERT_LE(der.size(), 246u);
    ECCCipher back;
    ASSERT_EQ(DecodeECCCipher(&back, der.data(), static_cast<int>(der.size())), 0);
    // The whole record is compared, so bytes past the end of the cipher text must match too.
    EXPECT_EQ(0, memcmp(&back, &c, sizeof c)) << len;
  }
  // Small coordinates shrink; a 31-byte INTEGER reads right-aligned.
  ECCCipher c = sampleCipher(5);
  memset(c.x + 32, 0, 1);
  c.x[33] = 0x12;
  Bytes der = encodeCipher(c);
  ECCCipher back;
  // The edited x no longer belongs to a point on the curve, yet decoding is expected to succeed:
  // it deals with form only.
  ASSERT_EQ(DecodeECCCipher(&back, der.data(), static_cast<int>(der.size())), 0);
  EXPECT_EQ(fieldValue(back.x), fieldValue(c.x));
  EXPECT_EQ(der[der[1] == 0x81 ? 4 : 3], 31);
}

TEST_F(Sm2Der, MalformedCiphersAreRefusedWithoutWriting) {
  ECCCipher c = sampleCipher(10);
  c.x[32] = 0x01;  // fixed sizes make offsets known: x and y 32 bytes, no padding
  c.y[32] = 0x02;
  Bytes good = encodeCipher(c);
  ASSERT_EQ(good[1], 0x72);  // 2+32 + 2+32 + 2+32 + 2+10
  auto mutate = [&](size_t at, unsigned char v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  Bytes truncated(good.begin(), good.end() - 1);
  // 0x81 announces one length byte, so the 0x02 that was the tag of x is now read as a length of
  // 2.
  Bytes bigL = good;
  bigL[1] = 0x81;
  // The codes are pinned per field: a set high bit in x expects SM2_ERR_DER_LEN, one in y expects
  // SM2_ERR_DER_TAG.
  struct Case {
    const char* what;
    Bytes der;
    int code;
  } cases[] = {
      {"sequence tag", mutate(0, 0x30 + 1), SM2_ERR_DER_TAG},
      {"x tag", mutate(2, 0x04), SM2_ERR_DER_TAG},
      {"x length 0x22", mutate(3, 0x22), SM2_ERR_DER_LEN},
      {"x length past the end", mutate(3, 0x7F), SM2_ERR_DER_LEN},
      {"x negative", mutate(4, 0x81), SM2_ERR_DER_LEN},
      {"y negative", mutate(38, 0x82), SM2_ERR_DER_TAG},
      {"hash tag", mutate(70, 0x05), SM2_ERR_DER_TAG},
      {"hash length", mutate(71, 0x1F), SM2_ERR_DER_LEN},
      {"cipher tag", mutate(104, 0x03), SM2_ERR_DER_TAG},
      {"cipher length short", mutate(105, 9), SM2_ERR_DER_LEN},
      {"cipher length long", mutate(105, 11), SM2_ERR_DER_LEN},
      {"truncated", truncated, SM2_ERR_DER_LEN},
      {"sequence length form", bigL, SM2_ERR_DER_LEN},
  };
  for (auto& k : cases) {
    ECCCipher out;
    memset(&out, 0x44, sizeof out);
    EXPECT_EQ(DecodeECCCipher(&out, k.der.data(), static_cast<int>(k.der.size())), k.code) << k.what;
    EXPECT_EQ(out.L, 0x44444444u) << k.what;
  }
  // A cipher text above 136 bytes is refused even when the lengths agree.
  Bytes big = {0x30, 0x81, 0xB4, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01, 0x04, 0x20};
  big.insert(big.end(), 32, 0);
  big.insert(big.end(), {0x04, 0x81, 0x89});
  big.insert(big.end(), 137, 0);
  // 0xB4 is 180 = 3 + 3 + 34 + 3 + 137, so the lengths agree and only the 136-byte limit can
  // refuse the input.
  ASSERT_EQ(big.size(), 3u + 0xB4);
  ECCCipher out;
  EXPECT_EQ(DecodeECCCipher(&out, big.data(), static_cast<int>(big.size())), SM2_ERR_DER_LEN);
}

TEST_F(Sm2Der, EncoderRefusesARecordWithAnImpossibleLength) {
  ECCCipher c = sampleCipher(3);
  c.L = 137;
  unsigned char der[400];
  int len = -5;
  EXPECT_EQ(EncodeECCCipher(&c, der, &len), SM2_ERR_DER_LEN);
  EXPECT_EQ(len, -5);
}
}  // namespace
