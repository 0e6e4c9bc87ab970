#pragma once
// SM2 arithmetic: Montgomery fields for the curve prime and the group order, Jacobian points and
// scalar multiplication, over the one process-wide curve context.
#include <cstddef>
#include <cstdint>

namespace sm2 {

// A 256-bit number, least significant 64-bit limb first.
struct Num {
  uint64_t v[4];
};

// Arithmetic modulo an odd m < 2^256 in Montgomery form (R = 2^256).
struct Mont {
  Num m;
  uint64_t minv;  // -m^-1 mod 2^64
  Num rr;         // R^2 mod m
  Num rrr;        // R^3 mod m, to bring an inverse back into Montgomery form
  Num one;        // R mod m
  bool sm2Prime;  // m is the recommended curve's prime: the fast reduction applies
};

// Jacobian point with coordinates in Montgomery form; Z = 0 is the point at infinity.
struct Point {
  Num X, Y, Z;
};

// Affine point in Montgomery form, for the precomputed base-point table.
struct AffinePoint {
  Num x, y;
};

struct Curve {
  Mont p, n;
  Num a, b;        // Montgomery form
  bool aIsMinus3;  // allows the cheaper doubling
  Point G;
  AffinePoint gOdd[128];  // G, 3G, ..., 255G for the windowed method of public scalars
  AffinePoint gComb[52][16];  // [(j + 1) * 32^i]G for every signed 5-bit window i of a scalar
  unsigned char params[192];  // p, a, b, Gx, Gy, n as 32-byte big-endian strings
  int nBits;
  bool valid;
};

const Curve& curve();
// Builds the context from six 32-byte big-endian values; false (context unchanged) when p or n is
// even or below 3, or G is not on the curve.
bool buildCurve(const unsigned char p[32], const unsigned char a[32], const unsigned char b[32],
                const unsigned char gx[32], const unsigned char gy[32], const unsigned char n[32]);

// ---- numbers ----
void numFromBytes(Num& r, const unsigned char in[32]);
void numToBytes(unsigned char out[32], const Num& a);
bool numIsZero(const Num& a);
int numCmp(const Num& a, const Num& b);
bool numEqual(const Num& a, const Num& b);

// ---- modular arithmetic (operands reduced below m unless stated) ----
void modAdd(Num& r, const Num& a, const Num& b, const Mont& M);
void modSub(Num& r, const Num& a, const Num& b, const Mont& M);
void montMul(Num& r, const Num& a, const Num& b, const Mont& M);
// Montgomery product modulo the recommended prime, by its special form (no multiplications in the
// reduction); exposed for the tests.
void montMulSm2P(Num& r, const Num& a, const Num& b);
void montSqrSm2P(Num& r, const Num& a);
// Which path the recommended prime takes: "portable", "mulq" (x86-64) or "mulx" (BMI2 + ADX).
const char* sm2FieldImpl();
// Puts the recommended prime on the named path whatever the processor reports; for the
// constant-time check under valgrind, whose processor model shows no ADX. False for an unknown name.
bool sm2ForceFieldImpl(const char* name);
void montSqr(Num& r, const Num& a, const Mont& M);  // the square, by the prime's special form when it has one
void toMont(Num& r, const Num& a, const Mont& M);    // any a < 2^256
void fromMont(Num& r, const Num& a, const Mont& M);
void reduce(Num& r, const Num& a, const Mont& M);    // a mod m for any a < 2^256
void montInv(Num& r, const Num& a, const Mont& M);   // Montgomery in, Montgomery out; 0 for 0
void mulMod(Num& r, const Num& a, const Num& b, const Mont& M);  // plain form
void invMod(Num& r, const Num& a, const Mont& M);    // plain form; 0 for 0

// ---- points ----
void pointSetInfinity(Point& r);
bool pointIsInfinity(const Point& p);
void pointDbl(Point& r, const Point& p);
void pointAdd(Point& r, const Point& p, const Point& q);  // handles every special case
// Y becomes p - Y; prints an error and leaves the point when it is at infinity or Y = 0.
void ec_GFp_simple_invert_sm2_ex(Point& p);
// Affine x, y in plain form; false for the point at infinity.
bool pointToAffine(Num& x, Num& y, const Point& p);
void pointFromAffine(Point& r, const Num& x, const Num& y);  // any x, y < 2^256, taken mod p
// Whether x||y (big-endian, each below p) satisfies the curve equation.
bool pointOnCurve(const unsigned char xy[64]);

// k*P for a secret k (constant time in k): signed 5-bit windows with constant-time table selection.
// k is reduced modulo n first; a zero scalar gives the point at infinity.
void scalarMulSecret(Point& r, const Num& k, const Point& p);
// k1*G + k2*P for public scalars (windowed NAF, variable time).
void scalarMulPublic(Point& r, const Num& k1, const Num* k2, const Point* p);
// Whether the affine x of p, reduced modulo n, equals t (< n), without an inversion; false at infinity.
bool pointXModNEquals(const Point& p, const Num& t);

// k*G for a secret k, over the table built with the curve.
void baseMulSecret(Point& r, const Num& k);

}  // namespace sm2
