/*
 * Checks the number and point arithmetic under the SM2 operations: scalar multiplication, point
 * addition, modular arithmetic, curve membership and the choice of field code. Results are
 * compared with curve constants, with algebraic identities or between routines that must agree.
 * The Sm2Math tests get the recommended curve from the fixture; the Sm2Init tests do without it,
 * because the calls that set the curve are what they examine.
 */
#include "sm2_fixture.h"

#include "GMCrypto/gm_util.h"
#include "GMCrypto/sm2_math.h"

namespace {
using namespace sm2;
using Sm2Math = Sm2Test;

Num numOf(const std::string& hex) {
  Num n;
  Bytes b = hexBytes(hex);
  numFromBytes(n, b.data());
  return n;
}
std::string hexOf(const Num& n) {
  unsigned char b[32];
  numToBytes(b, n);
  return toHex(b, 32);
}

TEST_F(Sm2Math, NMinusOneTimesGIsMinusG) {
  const CurveHex& c = recommendedCurve();
  Num k = numOf(c.n);
  // n is odd, so taking 1 off the low limb needs no borrow.
  k.v[0] -= 1;
  for (int secret = 0; secret < 2; ++secret) {
    Point r;
    if (secret)
      scalarMulSecret(r, k, curve().G);
    else
      scalarMulPublic(r, k, nullptr, nullptr);
    Num x, y, py = numOf(c.p), gy = numOf(c.gy), negY;
    // (n - 1)G = nG - G = -G, so x must be that of G and y must be p - gy.
    ASSERT_TRUE(pointToAffine(x, y, r));
    EXPECT_EQ(hexOf(x), c.gx);
    modSub(negY, py, gy, curve().p);
    EXPECT_EQ(hexOf(y), hexOf(negY));
  }
  // n*G is the point at infinity; so is a zero scalar.
  Point inf;
  scalarMulPublic(inf, numOf(c.n), nullptr, nullptr);
  EXPECT_TRUE(pointIsInfinity(inf));
  scalarMulSecret(inf, Num{{0, 0, 0, 0}}, curve().G);
  EXPECT_TRUE(pointIsInfinity(inf));
  Num x, y;
  EXPECT_FALSE(pointToAffine(x, y, inf));
}

TEST_F(Sm2Math, SecretAndPublicMultiplicationAgree) {
  for (unsigned i = 0; i < 6; ++i) {
    Bytes kb = randomBytes(32, i + 1);
    // Scalars 1 and 16 are set by hand; the other four come from randomBytes and are reduced below
    // n.
    if (i == 0) kb.assign(32, 0), kb[31] = 1;
    if (i == 1) kb.assign(32, 0), kb[31] = 16;
    Num k;
    numFromBytes(k, kb.data());
    reduce(k, k, curve().n);
    Point a, b;
    scalarMulSecret(a, k, curve().G);
    baseMulSecret(b, k);
    Point c;
    scalarMulPublic(c, k, nullptr, nullptr);
    Num ax, ay, bx, by, cx, cy;
    ASSERT_TRUE(pointToAffine(ax, ay, a));
    ASSERT_TRUE(pointToAffine(bx, by, b));
    ASSERT_TRUE(pointToAffine(cx, cy, c));
    EXPECT_TRUE(numEqual(ax, cx) && numEqual(ay, cy)) << i;
    EXPECT_TRUE(numEqual(bx, cx) && numEqual(by, cy)) << i;
  }
}

TEST_F(Sm2Math, AdditionHandlesInfinityEqualAndOppositePoints) {
  Point g = curve().G, inf, r, neg = curve().G, dbl;
  pointSetInfinity(inf);
  // X is compared without conversion, so adding infinity has to hand back the other point's own
  // coordinates.
  pointAdd(r, inf, g);
  EXPECT_TRUE(numEqual(r.X, g.X));
  pointAdd(r, g, inf);
  EXPECT_TRUE(numEqual(r.X, g.X));
  Point g2 = g;  // same value, different object
  // The general addition formula breaks down when both x agree: equal points need doubling,
  // opposite ones give infinity. Passing a copy makes sure that equality is found by value and not
  // by address.
  pointAdd(r, g, g2);
  pointDbl(dbl, g);
  Num rx, ry, dx, dy;
  ASSERT_TRUE(pointToAffine(rx, ry, r));
  ASSERT_TRUE(pointToAffine(dx, dy, dbl));
  EXPECT_TRUE(numEqual(rx, dx) && numEqual(ry, dy));
  ec_GFp_simple_invert_sm2_ex(neg);
  pointAdd(r, g, neg);
  EXPECT_TRUE(pointIsInfinity(r));
}

TEST_F(Sm2Math, NegatingInfinityReportsAndLeavesIt) {
  Point inf;
  pointSetInfinity(inf);
  Point before = inf;
  testing::internal::CaptureStdout();
  ec_GFp_simple_invert_sm2_ex(inf);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ec_GFp_simple_invert_sm2_ex err!!!\n");
  EXPECT_EQ(0, memcmp(&inf, &before, sizeof inf));
}

TEST_F(Sm2Math, OnCurveCheck) {
  const CurveHex& c = recommendedCurve();
  Bytes g = hexBytes(std::string(c.gx) + c.gy);
  EXPECT_TRUE(pointOnCurve(g.data()));
  g[63] ^= 1;
  EXPECT_FALSE(pointOnCurve(g.data()));
  // Coordinates at or above p are not a point's encoding.
  Bytes big = hexBytes(std::string(c.p) + c.gy);
  EXPECT_FALSE(pointOnCurve(big.data()));
}

TEST_F(Sm2Math, ModularArithmeticMatchesWideProducts) {
  // (n - 1)^2 mod n = 1 and the inverse of 2 doubles back to 1.
  const Mont& N = curve().n;
  Num nm1 = N.m, r, two = {{2, 0, 0, 0}}, half;
  nm1.v[0] -= 1;
  mulMod(r, nm1, nm1, N);
  EXPECT_EQ(hexOf(r), hexOf(Num{{1, 0, 0, 0}}));
  invMod(half, two, N);
  mulMod(r, half, two, N);
  EXPECT_EQ(hexOf(r), hexOf(Num{{1, 0, 0, 0}}));
  // Values above the modulus reduce.
  Num allOnes = {{~0ull, ~0ull, ~0ull, ~0ull}}, red;
  // 2^256 - 1 is less than 2n, so the result is 2^256 - 1 - n, reached by a single subtraction.
  reduce(red, allOnes, N);
  EXPECT_LT(numCmp(red, N.m), 0);
  Num back;
  modAdd(back, red, N.m, N);  // red + n would be 2^256 - 1 again modulo n
  EXPECT_TRUE(numEqual(back, red));
}

// The suites run once per field path (VLTS_SM2_IMPL caps it): make sure the cap took effect.
TEST_F(Sm2Math, FieldPathFollowsTheCap) {
  const char* cap = getenv("VLTS_SM2_IMPL");
  std::string want = cap ? cap : "", got = sm2FieldImpl();
#if defined(__x86_64__)
  // No cap asks for the same path as mulx, which falls back to mulq on a processor without BMI2
  // and ADX. Other values are expected back as given.
  if (want.empty() || want == "mulx") {
    want = gm_util::cpuHasBmi2Adx() ? "mulx" : "mulq";
  }
#else
  want = "portable";
#endif
  EXPECT_EQ(got, want);
}

TEST(Sm2Init, ParametersFirstThenRecommendedEndsRecommended) {
  // The threadsafe style runs the test program anew for the child, so the child does not inherit a
  // curve set by earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process: nothing has set up a curve yet.
  EXPECT_EXIT(
      {
        useCurve(testCurve());
        SM2_Init_ECCParameter();
        bool recommended = memcmp(curve().params, hexBytes(recommendedCurve().p).data(), 32) == 0;
        _exit(recommended ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // Once the first call has been spent, a further one must keep the test curve.
  EXPECT_EXIT(
      {
        SM2_Init_ECCParameter();
        SM2_Init_ECCParameter();
        useCurve(testCurve());
        SM2_Init_ECCParameter();
        bool test = memcmp(curve().params, hexBytes(testCurve().p).data(), 32) == 0;
        _exit(test ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Sm2Init, BadParametersAreRefused) {
  // Run alone, this is the first call and selects the recommended curve; after fixture tests,
  // TearDown has already put that curve back.
  SM2_Init_ECCParameter();
  const CurveHex& c = recommendedCurve();
  Bytes p = hexBytes(c.p), a = hexBytes(c.a), b = hexBytes(c.b), gx = hexBytes(c.gx), gy = hexBytes(c.gy),
        n = hexBytes(c.n);
  Bytes evenP = p;
  // p ends in FF, so this makes it even, and Montgomery arithmetic needs an odd modulus.
  evenP[31] ^= 1;
  EXPECT_EQ(SM2_Init_ECCParameter_ex(evenP.data(), a.data(), b.data(), gx.data(), gy.data(), n.data()), -1);
  Bytes offG = gy;
  // The last byte A0 becomes A2, which moves the base point off the curve.
  offG[31] ^= 2;
  EXPECT_EQ(SM2_Init_ECCParameter_ex(p.data(), a.data(), b.data(), gx.data(), offG.data(), n.data()), -1);
  EXPECT_EQ(SM2_Init_ECCParameter_ex(nullptr, a.data(), b.data(), gx.data(), gy.data(), n.data()), -1);
  EXPECT_EQ(memcmp(curve().params, p.data(), 32), 0);  // the context stayed and still works
  ECCrefPublicKey pub;
  ECCrefPrivateKey priv;
  ECCSignature sig;
  Bytes e(32, 3);
  ASSERT_EQ(SM2_GenerateKeyPair(&pub, &priv), 0);
  ASSERT_EQ(SM2_Sign(1, &priv, e.data(), 32, &sig), 0);
  EXPECT_EQ(SM2_Verify(1, &pub, e.data(), 32, &sig), 0);
}
}  // namespace
