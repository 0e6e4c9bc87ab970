// Randomised cross-checks of the SM2 fast paths: the field arithmetic against a plain bit-serial
// reference kept here, and points against OpenSSL's own SM2 group.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <random>
#include <vector>

#include "GMCrypto/sm2_math.h"
#include "sm2_fixture.h"

namespace {
using namespace sm2;
// Each test seeds its own generator from this value or from this plus one, and SCOPED_TRACE prints
// the seed, so a failing run can be repeated with the same operands.
constexpr uint64_t kSeed = 0x5EED2013;

// ---- reference: x mod m by shift-and-subtract over the bits of a 512-bit x ----
struct Wide {
  // Lowest limb first: v[0] holds bits 0 to 63 and v[7] bits 448 to 511.
  uint64_t v[8];
};
// Long division one bit at a time. r is below m after each step, so doubling it and adding a bit
// gives at most 2m - 1, and one subtraction is enough. With m = 5 and x = 13 (binary 1101), r goes
// 1, 3, 6 - 5 = 1, 3.
Num refMod(const Wide& x, const Num& m) {
  // m can lie close to 2^256, so the doubled remainder may need bit 256; the fifth limb holds it.
  uint64_t r[5] = {0, 0, 0, 0, 0};
  uint64_t mm[5] = {m.v[0], m.v[1], m.v[2], m.v[3], 0};
  for (int bit = 511; bit >= 0; --bit) {
    // Runs from the top limb down, so each limb takes the old top bit of the one below before that
    // one is shifted.
    for (int i = 4; i > 0; --i) r[i] = (r[i] << 1) | (r[i - 1] >> 63);
    r[0] = (r[0] << 1) | ((x.v[bit / 64] >> (bit % 64)) & 1);
    // Stays true when all limbs are equal, so r == m is subtracted too and becomes 0.
    bool ge = true;
    for (int i = 4; i >= 0; --i)
      if (r[i] != mm[i]) {
        ge = r[i] > mm[i];
        break;
      }
    if (ge) {
      uint64_t borrow = 0;
      for (int i = 0; i < 5; ++i) {
        uint64_t d = r[i] - mm[i] - borrow;
        // The second test is for mm[i] all ones with a borrow coming in: the sum wraps to 0, and
        // r[i] < 0 alone would lose the borrow.
        borrow = (r[i] < mm[i] + borrow) || (mm[i] + borrow < mm[i]);
        r[i] = d;
      }
    }
  }
  return Num{{r[0], r[1], r[2], r[3]}};
}
Wide refMul(const Num& a, const Num& b) {
  // Schoolbook over 32-bit halves so that no 128-bit type is involved.
  uint32_t x[8], y[8];
  for (int i = 0; i < 4; ++i) {
    x[2 * i] = (uint32_t)a.v[i], x[2 * i + 1] = (uint32_t)(a.v[i] >> 32);
    y[2 * i] = (uint32_t)b.v[i], y[2 * i + 1] = (uint32_t)(b.v[i] >> 32);
  }
  uint32_t z[16] = {0};
  for (int i = 0; i < 8; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < 8; ++j) {
      // Cannot overflow: (2^32 - 1)^2 + 2 * (2^32 - 1) is exactly 2^64 - 1.
      uint64_t t = (uint64_t)x[i] * y[j] + z[i + j] + carry;
      z[i + j] = (uint32_t)t;
      carry = t >> 32;
    }
    // Row i is the first to reach z[i + 8], so the carry is stored and not added.
    z[i + 8] = (uint32_t)carry;
  }
  Wide w;
  for (int i = 0; i < 8; ++i) w.v[i] = z[2 * i] | (uint64_t)z[2 * i + 1] << 32;
  return w;
}
// Gives a * 2^(64 * shiftLimbs). A shift of 0 only widens, and 4 multiplies by 2^256, the
// Montgomery factor. More than 4 would write past v[7].
Wide widen(const Num& a, int shiftLimbs) {
  Wide w = {{0}};
  for (int i = 0; i < 4; ++i) w.v[i + shiftLimbs] = a.v[i];
  return w;
}

// Operands below m: random ones, and the edges 0, 1, m - 1 and values of all-ones limbs.
Num operand(std::mt19937_64& rng, const Num& m) {
  Num a;
  switch (rng() % 8) {
    case 0: a = Num{{rng() % 2, 0, 0, 0}}; break;
    // Gives m - 1 or m - 2. No borrow is passed on, so the lowest limb of m must be at least 2.
    case 1: a = m, a.v[0] -= 1 + rng() % 2; break;
    case 2: a = Num{{~0ULL, ~0ULL, ~0ULL, rng()}}; break;
    default: a = Num{{rng(), rng(), rng(), rng()}}; break;
  }
  // The random and all-ones values can be m or more, so they are reduced before use.
  return refMod(widen(a, 0), m);
}

class Sm2Random : public Sm2Test {};

TEST_F(Sm2Random, FieldArithmeticMatchesTheReference) {
  std::mt19937_64 rng(kSeed);
  SCOPED_TRACE("seed " + std::to_string(kSeed));
  Num testP;
  Bytes tp = hexBytes(testCurve().p);
  numFromBytes(testP, tp.data());
  Mont special = curve().p, order = curve().n;
  // The loop below picks its extra checks by this flag. If both moduli had the same setting,
  // either the montMulSm2P comparison or the general reduction would go untested without notice.
  ASSERT_TRUE(special.sm2Prime);
  ASSERT_FALSE(order.sm2Prime);
  for (const Mont* M : {&special, &order}) {
    for (int i = 0; i < 3000; ++i) {
      Num a = operand(rng, M->m), b = operand(rng, M->m), r, s;
      // montMul(a, b) * 2^256 = a * b (mod m)
      montMul(r, a, b, *M);
      // refMod in the next check would hide a result of m or more, so full reduction is checked on
      // its own.
      ASSERT_LT(numCmp(r, M->m), 0);
      // Shifting r up by four limbs undoes the division by 2^256, so the reference needs no
      // inverse.
      ASSERT_TRUE(numEqual(refMod(widen(r, 4), M->m), refMod(refMul(a, b), M->m))) << i;
      if (M->sm2Prime) {
        montMulSm2P(s, a, b);
        ASSERT_TRUE(numEqual(r, s));
        Num sq, sqRef;
        montSqrSm2P(sq, a);
        montMul(sqRef, a, a, *M);
        ASSERT_TRUE(numEqual(sq, sqRef)) << i;
      }
      Num one = {{1, 0, 0, 0}}, sum = refMod(widen(a, 0), M->m);
      Num sq, sqRef;
      montSqr(sq, a, *M);
      montMul(sqRef, a, a, *M);
      ASSERT_TRUE(numEqual(sq, sqRef)) << i;
      modAdd(r, a, b, *M);
      // Multiplying by one just widens a to eight limbs. b is then added with the last carry going
      // into limb 4, so the reference sum keeps its 257th bit until refMod.
      Wide ws = refMul(a, one);
      uint64_t carry = 0;
      for (int w = 0; w < 4; ++w) {
        unsigned __int128 t = (unsigned __int128)ws.v[w] + b.v[w] + carry;
        ws.v[w] = (uint64_t)t;
        carry = (uint64_t)(t >> 64);
      }
      ws.v[4] = carry;
      sum = refMod(ws, M->m);
      ASSERT_TRUE(numEqual(r, sum)) << i;
      // Taking b away again must give a, also when the sum has wrapped. With m = 7, a = 5 and b =
      // 4 the sum is 2, and 2 - 4 + 7 = 5.
      modSub(s, r, b, *M);
      ASSERT_TRUE(numEqual(s, a)) << i;
      if (i % 30 == 0 && !numIsZero(a)) {
        Num inv, prod;
        montInv(inv, a, *M);
        montMul(prod, inv, a, *M);
        // Zero has no inverse and is left out above. The product is in Montgomery form, so it
        // equals M->one (2^256 mod m) and not the plain number 1.
        ASSERT_TRUE(numEqual(prod, M->one)) << i;
      }
    }
  }
}

TEST_F(Sm2Random, InversionMatchesFermat) {
  // The divstep inversion against a^(m-2) by plain square-and-multiply over montMul.
  std::mt19937_64 rng(kSeed + 1);
  SCOPED_TRACE("seed " + std::to_string(kSeed + 1));
  Mont special = curve().p, order = curve().n;
  for (const Mont* M : {&special, &order}) {
    Num e = M->m;
    e.v[0] -= 2;
    auto fermat = [&](const Num& a) {
      // M->one is the neutral element of montMul, so leading zero bits of e leave acc unchanged.
      // For e = 5 (binary 101) acc goes a, a^2, then a^4 * a.
      Num acc = M->one;
      for (int i = 255; i >= 0; --i) {
        montMul(acc, acc, acc, *M);
        if ((e.v[i / 64] >> (i % 64)) & 1) montMul(acc, acc, a, *M);
      }
      return acc;
    };
    // Zero is included: its power is 0, so montInv has to return 0 for it as well. In a failure
    // message, indexes 0 to 5 are the fixed cases and the random ones start at 6.
    std::vector<Num> cases = {Num{{0, 0, 0, 0}}, Num{{1, 0, 0, 0}}, Num{{2, 0, 0, 0}}, M->one};
    Num mm1 = M->m, half = M->m;
    mm1.v[0] -= 1;
    // m is odd, so this is (m - 1) / 2. The loop runs upwards so that half.v[w + 1] is still
    // unshifted when its low bit is taken.
    for (int w = 0; w < 4; ++w) half.v[w] = half.v[w] >> 1 | (w < 3 ? half.v[w + 1] << 63 : 0);
    cases.push_back(mm1);
    cases.push_back(half);
    for (int i = 0; i < 500; ++i) cases.push_back(operand(rng, M->m));
    for (size_t i = 0; i < cases.size(); ++i) {
      Num inv;
      montInv(inv, cases[i], *M);
      ASSERT_TRUE(numEqual(inv, fermat(cases[i]))) << i;
    }
  }
}

// Owns both handles and frees them in the destructor, so use one instance in place and do not copy
// it.
struct OsslGroup {
  EC_GROUP* g = EC_GROUP_new_by_curve_name(NID_sm2);
  BN_CTX* ctx = BN_CTX_new();
  ~OsslGroup() {
    BN_CTX_free(ctx);
    EC_GROUP_free(g);
  }
  // k1*G + k2*P (P given affine, may be null), as affine x||y hex; "inf" at infinity.
  std::string mul(const Num& k1, const Num* k2, const Num* px, const Num* py) {
    unsigned char b[32];
    numToBytes(b, k1);
    BIGNUM* n1 = BN_bin2bn(b, 32, nullptr);
    BIGNUM *n2 = nullptr, *x = nullptr, *y = nullptr;
    EC_POINT* p = nullptr;
    // Without k2 the point and its factor stay null, and EC_POINT_mul computes k1*G alone. With
    // k2, px and py must be given too.
    if (k2) {
      numToBytes(b, *k2);
      n2 = BN_bin2bn(b, 32, nullptr);
      numToBytes(b, *px);
      x = BN_bin2bn(b, 32, nullptr);
      numToBytes(b, *py);
      y = BN_bin2bn(b, 32, nullptr);
      p = EC_POINT_new(g);
      EC_POINT_set_affine_coordinates(g, p, x, y, ctx);
    }
    EC_POINT* r = EC_POINT_new(g);
    EC_POINT_mul(g, r, n1, p, n2, ctx);
    std::string out = "inf";
    // Infinity has no affine coordinates, so it has to be sorted out before they are asked for.
    if (!EC_POINT_is_at_infinity(g, r)) {
      BIGNUM *rx = BN_new(), *ry = BN_new();
      EC_POINT_get_affine_coordinates(g, r, rx, ry, ctx);
      unsigned char xy[64];
      // Pads with leading zeros to 32 bytes, so a short coordinate still lines up with the output
      // of affineHex.
      BN_bn2binpad(rx, xy, 32);
      BN_bn2binpad(ry, xy + 32, 32);
      out = toHex(xy, 64);
      BN_free(rx);
      BN_free(ry);
    }
    // The OpenSSL free functions accept null, so the same calls serve both forms.
    EC_POINT_free(r);
    EC_POINT_free(p);
    BN_free(n1);
    BN_free(n2);
    BN_free(x);
    BN_free(y);
    return out;
  }
};

std::string numHex(const Num& n) {
  unsigned char b[32];
  numToBytes(b, n);
  return toHex(b, 32);
}

// Gives the same text as OsslGroup::mul, "inf" included, so results compare as strings whatever
// projective form p has.
std::string affineHex(const Point& p) {
  Num x, y;
  if (!pointToAffine(x, y, p)) return "inf";
  unsigned char xy[64];
  numToBytes(xy, x);
  numToBytes(xy + 32, y);
  return toHex(xy, 64);
}

// The result can be n or more. The secret multiplications get it as it is while OpenSSL gets the
// reduced value, so they have to cope with the full 256-bit range.
Num scalar(std::mt19937_64& rng) {
  Num k = {{rng(), rng(), rng(), rng()}};
  switch (rng() % 10) {
    case 0: k = Num{{rng() % 20, 0, 0, 0}}; break;            // tiny, including 0
    case 1: k = curve().n.m, k.v[0] -= rng() % 20; break;     // near n
    case 2: k.v[3] = 0, k.v[2] = 0; break;                   // short
    default: break;
  }
  return k;
}

TEST_F(Sm2Random, PointMultiplicationsMatchOpenSsl) {
  OsslGroup ossl;
  ASSERT_NE(ossl.g, nullptr);
  // k = n - 2j makes the last signed window meet +-its own multiple: the doubling case.
  for (uint64_t j = 1; j <= 20; ++j) {
    Num k = curve().n.m, two = {{2, 0, 0, 0}}, px, py;
    k.v[0] -= 2 * j;
    Point p, s;
    scalarMulPublic(p, two, nullptr, nullptr);
    ASSERT_TRUE(pointToAffine(px, py, p));
    // P is 2*G here, passed on just as scalarMulPublic left it; the random loop below first
    // rebuilds its point from affine coordinates.
    scalarMulSecret(s, k, p);
    Num zero = {{0, 0, 0, 0}};
    ASSERT_EQ(affineHex(s), ossl.mul(zero, &k, &px, &py)) << j;
    baseMulSecret(s, k);
    ASSERT_EQ(affineHex(s), ossl.mul(k, nullptr, nullptr, nullptr)) << j;
  }
  std::mt19937_64 rng(kSeed + 1);
  SCOPED_TRACE("seed " + std::to_string(kSeed + 1));
  for (int i = 0; i < 1000; ++i) {
    Num k = scalar(rng), kr;
    reduce(kr, k, curve().n);
    Point r;
    baseMulSecret(r, k);
    ASSERT_EQ(affineHex(r), ossl.mul(kr, nullptr, nullptr, nullptr)) << i << " k " << numHex(kr);
    if (i % 4) continue;
    // A random point P = j*G, then k*P (secret and public ways) and the double product.
    Num j = scalar(rng), jr, px, py, k2 = scalar(rng), k2r;
    reduce(jr, j, curve().n);
    reduce(k2r, k2, curve().n);
    Point p;
    scalarMulPublic(p, jr, nullptr, nullptr);
    // j can reduce to 0, for example when it was drawn as n itself. P is then infinity and has no
    // coordinates to hand to OpenSSL.
    if (!pointToAffine(px, py, p)) continue;
    Point q;
    pointFromAffine(q, px, py);
    Num zero = {{0, 0, 0, 0}};
    Point s;
    scalarMulSecret(s, k, q);
    std::string want = ossl.mul(zero, &kr, &px, &py);
    ASSERT_EQ(affineHex(s), want) << i << " k " << numHex(kr) << " j " << numHex(jr);
    Point pub;
    // k2r multiplies G and kr multiplies q, the same order as in OsslGroup::mul. Unlike
    // scalarMulSecret above, this call gets reduced scalars.
    scalarMulPublic(pub, k2r, &kr, &q);
    ASSERT_EQ(affineHex(pub), ossl.mul(k2r, &kr, &px, &py)) << i << " k " << numHex(kr) << " k2 " << numHex(k2r);
  }
}
}  // namespace
