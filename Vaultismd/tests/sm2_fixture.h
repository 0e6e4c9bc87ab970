/*
 * Supplies the curve constants, record builders and test class shared by the SM2 tests. Curves are
 * kept as upper-case hex so that tests can compare them directly with printed results; useCurve
 * turns one into bytes and installs it. The active curve outlives a single test, so Sm2Test sets
 * it before each one and restores it afterwards.
 */
#pragma once
// Curves and record helpers for the SM2 tests.
#include <gtest/gtest.h>

#include "GMCrypto/sm2.h"
#include "GMCrypto/sm2_testing.h"
#include "vlts_test_util.h"

struct CurveHex {
  const char *p, *a, *b, *gx, *gy, *n;
};

inline const CurveHex& recommendedCurve() {
  static const CurveHex c = {
      "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF",
      "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC",
      "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93",
      "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7",
      "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0",
      "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123"};
  return c;
}

// The 256-bit prime test curve of the standard's examples.
inline const CurveHex& testCurve() {
  static const CurveHex c = {
      "8542D69E4C044F18E8B92435BF6FF7DE457283915C45517D722EDB8B08F1DFC3",
      "787968B4FA32C3FD2417842E73BBFEFF2F3C848B6831D7E0EC65228B3937E498",
      "63E4C6D3B23B0C849CF84241484BFE48F61D59A5B16BA06E6E12D1DA27C5249A",
      "421DEBD61B62EAB6746434EBC3CC315E32220B3BADD50BDC4C4E6C147FEDD43D",
      "0680512BCBB42C07D47349D2153B70C4E5D7FDFCBFA36EA1A85841B9E46E09A2",
      "8542D69E4C044F18E8B92435BF6FF7DD297720630485628D5AE74EE7C32E79B7"};
  return c;
}

inline int useCurve(const CurveHex& c) {
  Bytes p = hexBytes(c.p), a = hexBytes(c.a), b = hexBytes(c.b), gx = hexBytes(c.gx), gy = hexBytes(c.gy),
        n = hexBytes(c.n);
  return SM2_Init_ECCParameter_ex(p.data(), a.data(), b.data(), gx.data(), gy.data(), n.data());
}

// Right-aligns v in the field and zeroes the rest, so a lone FF ends up in byte 63. v must not
// exceed 64 bytes, or the offset wraps around.
inline void setField(unsigned char field[64], const Bytes& v) {
  memset(field, 0, 64);
  memcpy(field + 64 - v.size(), v.data(), v.size());
}
inline Bytes fieldValue(const unsigned char field[64]) { return Bytes(field + 32, field + 64); }

// Clearing the whole record first lets tests compare it by memcmp with one the library filled.
inline ECCrefPublicKey pubKey(const Bytes& x, const Bytes& y) {
  ECCrefPublicKey k;
  memset(&k, 0, sizeof k);
  k.bits = 256;
  setField(k.x, x);
  setField(k.y, y);
  return k;
}
inline ECCrefPrivateKey privKey(const Bytes& d) {
  ECCrefPrivateKey k;
  memset(&k, 0, sizeof k);
  k.bits = 256;
  setField(k.K, d);
  return k;
}

// Every SM2 test runs on the recommended curve unless it switches on purpose.
class Sm2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first call in a process selects the recommended curve and later ones leave the curve
    // alone. Spending it here keeps a later call from undoing a switch made inside a test.
    SM2_Init_ECCParameter();
    ASSERT_EQ(useCurve(recommendedCurve()), 0);
  }
  void TearDown() override {
    // The empty list drops scripted scalars that a test left over.
    sm2_testing_fix_k({});
    useCurve(recommendedCurve());
  }
};

inline const Bytes& defaultId() {
  static const Bytes id = strBytes("1234567812345678");
  return id;
}

// SM3(Z || msg) with the default identity.
inline Bytes zDigest(const ECCrefPublicKey& pub, const Bytes& msg) {
  Bytes e(32);
  SM2_Sm3Hash(msg.data(), static_cast<int>(msg.size()), defaultId().data(), 16, &pub, e.data());
  return e;
}
