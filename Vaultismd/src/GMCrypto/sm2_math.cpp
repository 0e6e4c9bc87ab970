#include "GMCrypto/sm2_math.h"

#include <cstdio>
#include <cstring>

namespace sm2 {
namespace {
typedef unsigned __int128 u128;

// Plain data, zero at load: no guard on the hot path.
Curve g_curve;
inline Curve& mutableCurve() { return g_curve; }

// Mask of all ones when cond is 1, zero when 0 (cond must be 0 or 1).
inline uint64_t maskOf(uint64_t cond) { return 0 - cond; }

inline void numSelect(Num& r, const Num& a, const Num& b, uint64_t maskA) {
  for (int i = 0; i < 4; ++i) r.v[i] = (a.v[i] & maskA) | (b.v[i] & ~maskA);
}

inline uint64_t isZeroMask(const Num& a) {
  uint64_t x = a.v[0] | a.v[1] | a.v[2] | a.v[3];
  return maskOf(((x | (0 - x)) >> 63) ^ 1);
}

// r = a - b over 256 bits; returns the borrow.
inline uint64_t sub256(Num& r, const Num& a, const Num& b) {
  uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    u128 d = (u128)a.v[i] - b.v[i] - borrow;
    r.v[i] = (uint64_t)d;
    borrow = (uint64_t)(d >> 64) & 1;
  }
  return borrow;
}

inline uint64_t add256(Num& r, const Num& a, const Num& b) {
  uint64_t carry = 0;
  for (int i = 0; i < 4; ++i) {
    u128 s = (u128)a.v[i] + b.v[i] + carry;
    r.v[i] = (uint64_t)s;
    carry = (uint64_t)(s >> 64);
  }
  return carry;
}

void montSetup(Mont& M, const Num& m) {
  M.m = m;
  uint64_t inv = 1;  // Newton iteration for m^-1 mod 2^64
  for (int i = 0; i < 7; ++i) inv *= 2 - m.v[0] * inv;
  M.minv = 0 - inv;
  Num x = {{1, 0, 0, 0}};
  if (numCmp(x, m) >= 0) x = Num{{0, 0, 0, 0}};
  for (int i = 0; i < 512; ++i) {
    modAdd(x, x, x, M);
    if (i == 255) M.one = x;
  }
  M.rr = x;
  Num two = {{2, 0, 0, 0}};
  sub256(M.mMinus2, m, two);
}

// The field operations below take and give Montgomery form modulo p.
inline void fmul(Num& r, const Num& a, const Num& b) { montMul(r, a, b, mutableCurve().p); }
inline void fsqr(Num& r, const Num& a) { montMul(r, a, a, mutableCurve().p); }
inline void fadd(Num& r, const Num& a, const Num& b) { modAdd(r, a, b, mutableCurve().p); }
inline void fsub(Num& r, const Num& a, const Num& b) { modSub(r, a, b, mutableCurve().p); }

void pointSelect(Point& r, const Point& a, const Point& b, uint64_t maskA) {
  numSelect(r.X, a.X, b.X, maskA);
  numSelect(r.Y, a.Y, b.Y, maskA);
  numSelect(r.Z, a.Z, b.Z, maskA);
}

// The addition formula without special cases: callers handle infinity and equal inputs.
void addGeneric(Point& r, const Point& p, const Point& q, Num* hOut, Num* rOut) {
  Num z1z1, z2z2, u1, u2, s1, s2, h, rr, t;
  fsqr(z1z1, p.Z);
  fsqr(z2z2, q.Z);
  fmul(u1, p.X, z2z2);
  fmul(u2, q.X, z1z1);
  fmul(t, q.Z, z2z2);
  fmul(s1, p.Y, t);
  fmul(t, p.Z, z1z1);
  fmul(s2, q.Y, t);
  fsub(h, u2, u1);
  fsub(rr, s2, s1);
  if (hOut) *hOut = h;
  if (rOut) *rOut = rr;
  Num hh, hhh, v, x3, y3, z3;
  fsqr(hh, h);
  fmul(hhh, h, hh);
  fmul(v, u1, hh);
  fsqr(x3, rr);
  fsub(x3, x3, hhh);
  fsub(x3, x3, v);
  fsub(x3, x3, v);
  fsub(t, v, x3);
  fmul(y3, rr, t);
  fmul(t, s1, hhh);
  fsub(y3, y3, t);
  fmul(z3, p.Z, q.Z);
  fmul(z3, z3, h);
  r.X = x3;
  r.Y = y3;
  r.Z = z3;
}

// Constant-time sum for the fixed window: acc may be at infinity, q never is.
void addCt(Point& acc, const Point& q, uint64_t skipMask) {
  Point sum;
  addGeneric(sum, acc, q, nullptr, nullptr);
  uint64_t accInf = isZeroMask(acc.Z);
  Point pick;
  pointSelect(pick, q, sum, accInf);
  pointSelect(acc, acc, pick, skipMask);
}

// Constant-time table lookup: every entry is read.
void tableSelect(Point& r, const Point* table, int count, uint64_t index) {
  memset(&r, 0, sizeof r);
  for (int i = 0; i < count; ++i) {
    uint64_t d = (uint64_t)i ^ index;
    uint64_t eq = maskOf(((d | (0 - d)) >> 63) ^ 1);
    for (int w = 0; w < 4; ++w) {
      r.X.v[w] |= table[i].X.v[w] & eq;
      r.Y.v[w] |= table[i].Y.v[w] & eq;
      r.Z.v[w] |= table[i].Z.v[w] & eq;
    }
  }
}

void buildTable16(Point table[16], const Point& p) {
  pointSetInfinity(table[0]);
  table[1] = p;
  for (int i = 2; i < 16; ++i) {
    if (i % 2 == 0)
      pointDbl(table[i], table[i / 2]);
    else
      pointAdd(table[i], table[i - 1], p);
  }
}

void fixedWindow(Point& r, const Num& kIn, const Point table[16]) {
  const Curve& c = mutableCurve();
  Num k;
  reduce(k, kIn, c.n);
  Point acc;
  pointSetInfinity(acc);
  for (int pos = 63; pos >= 0; --pos) {
    if (pos != 63)
      for (int d = 0; d < 4; ++d) pointDbl(acc, acc);
    uint64_t w = (k.v[pos / 16] >> (4 * (pos % 16))) & 0xF;
    Point sel;
    tableSelect(sel, table, 16, w);
    uint64_t skip = maskOf(((w | (0 - w)) >> 63) ^ 1);
    addCt(acc, sel, skip);
  }
  r = acc;
  memset(&k, 0, sizeof k);
}

// Width-5 NAF digits, least significant first; returns the count.
int wnaf(int8_t out[260], const Num& kIn) {
  uint64_t k[5] = {kIn.v[0], kIn.v[1], kIn.v[2], kIn.v[3], 0};
  int len = 0;
  auto nonzero = [&]() { return (k[0] | k[1] | k[2] | k[3] | k[4]) != 0; };
  while (nonzero()) {
    int d = 0;
    if (k[0] & 1) {
      d = (int)(k[0] & 31);
      if (d >= 16) d -= 32;
      // k -= d
      if (d > 0) {
        uint64_t borrow = (uint64_t)d;
        for (int i = 0; i < 5 && borrow; ++i) {
          uint64_t old = k[i];
          k[i] = old - borrow;
          borrow = old < borrow;
        }
      } else {
        uint64_t carry = (uint64_t)(-d);
        for (int i = 0; i < 5 && carry; ++i) {
          k[i] += carry;
          carry = k[i] < carry;
        }
      }
    }
    out[len++] = (int8_t)d;
    for (int i = 0; i < 4; ++i) k[i] = (k[i] >> 1) | (k[i + 1] << 63);
    k[4] >>= 1;
  }
  return len;
}

void oddMultiples(Point table[8], const Point& p) {
  Point twice;
  pointDbl(twice, p);
  table[0] = p;
  for (int i = 1; i < 8; ++i) pointAdd(table[i], table[i - 1], twice);
}

void addDigit(Point& acc, const Point table[8], int d) {
  if (d == 0) return;
  Point t = table[(d < 0 ? -d : d) / 2];
  if (d < 0 && !numIsZero(t.Y)) fsub(t.Y, Num{{0, 0, 0, 0}}, t.Y);
  pointAdd(acc, acc, t);
}
}  // namespace

const Curve& curve() { return mutableCurve(); }

void numFromBytes(Num& r, const unsigned char in[32]) {
  for (int i = 0; i < 4; ++i) {
    uint64_t w = 0;
    for (int j = 0; j < 8; ++j) w = w << 8 | in[(3 - i) * 8 + j];
    r.v[i] = w;
  }
}

void numToBytes(unsigned char out[32], const Num& a) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j) out[(3 - i) * 8 + j] = (unsigned char)(a.v[i] >> (56 - 8 * j));
}

bool numIsZero(const Num& a) { return (a.v[0] | a.v[1] | a.v[2] | a.v[3]) == 0; }

int numCmp(const Num& a, const Num& b) {
  for (int i = 3; i >= 0; --i) {
    if (a.v[i] != b.v[i]) return a.v[i] < b.v[i] ? -1 : 1;
  }
  return 0;
}

bool numEqual(const Num& a, const Num& b) {
  return ((a.v[0] ^ b.v[0]) | (a.v[1] ^ b.v[1]) | (a.v[2] ^ b.v[2]) | (a.v[3] ^ b.v[3])) == 0;
}

void modAdd(Num& r, const Num& a, const Num& b, const Mont& M) {
  Num s, t;
  uint64_t carry = add256(s, a, b);
  uint64_t borrow = sub256(t, s, M.m);
  // Keep s only when there was no carry and s < m.
  uint64_t keep = maskOf((carry ^ 1) & borrow);
  numSelect(r, s, t, keep);
}

void modSub(Num& r, const Num& a, const Num& b, const Mont& M) {
  Num d, t;
  uint64_t borrow = sub256(d, a, b);
  add256(t, d, M.m);
  numSelect(r, t, d, maskOf(borrow));
}

void montMul(Num& r, const Num& a, const Num& b, const Mont& M) {
  uint64_t t[6] = {0, 0, 0, 0, 0, 0};
  const uint64_t* m = M.m.v;
  for (int i = 0; i < 4; ++i) {
    u128 x;
    uint64_t carry = 0;
    for (int j = 0; j < 4; ++j) {
      x = (u128)a.v[j] * b.v[i] + t[j] + carry;
      t[j] = (uint64_t)x;
      carry = (uint64_t)(x >> 64);
    }
    x = (u128)t[4] + carry;
    t[4] = (uint64_t)x;
    t[5] = (uint64_t)(x >> 64);
    uint64_t q = t[0] * M.minv;
    x = (u128)q * m[0] + t[0];
    carry = (uint64_t)(x >> 64);
    for (int j = 1; j < 4; ++j) {
      x = (u128)q * m[j] + t[j] + carry;
      t[j - 1] = (uint64_t)x;
      carry = (uint64_t)(x >> 64);
    }
    x = (u128)t[4] + carry;
    t[3] = (uint64_t)x;
    t[4] = t[5] + (uint64_t)(x >> 64);
  }
  Num s = {{t[0], t[1], t[2], t[3]}}, d;
  uint64_t borrow = sub256(d, s, M.m);
  uint64_t keep = maskOf((t[4] ^ 1) & borrow);
  numSelect(r, s, d, keep);
}

void toMont(Num& r, const Num& a, const Mont& M) { montMul(r, a, M.rr, M); }

void fromMont(Num& r, const Num& a, const Mont& M) {
  Num one = {{1, 0, 0, 0}};
  montMul(r, a, one, M);
}

void reduce(Num& r, const Num& a, const Mont& M) {
  Num t;
  toMont(t, a, M);
  fromMont(r, t, M);
}

void montInv(Num& r, const Num& a, const Mont& M) {
  // Fermat: a^(m-2). The exponent is public, so its bit pattern may steer the loop.
  Num acc = M.one;
  for (int i = 255; i >= 0; --i) {
    montMul(acc, acc, acc, M);
    if ((M.mMinus2.v[i / 64] >> (i % 64)) & 1) montMul(acc, acc, a, M);
  }
  r = acc;
}

void mulMod(Num& r, const Num& a, const Num& b, const Mont& M) {
  Num t;
  montMul(t, a, b, M);
  montMul(r, t, M.rr, M);
}

void invMod(Num& r, const Num& a, const Mont& M) {
  Num t;
  toMont(t, a, M);
  montInv(t, t, M);
  fromMont(r, t, M);
}

void pointSetInfinity(Point& r) {
  r.X = mutableCurve().p.one;
  r.Y = mutableCurve().p.one;
  r.Z = Num{{0, 0, 0, 0}};
}

bool pointIsInfinity(const Point& p) { return numIsZero(p.Z); }

void pointDbl(Point& r, const Point& p) {
  const Curve& c = mutableCurve();
  Num yy, zz, s, m, t, x3, y3, z3;
  fsqr(yy, p.Y);
  fsqr(zz, p.Z);
  if (c.aIsMinus3) {
    Num u, v;
    fsub(u, p.X, zz);
    fadd(v, p.X, zz);
    fmul(m, u, v);
    fadd(t, m, m);
    fadd(m, t, m);
  } else {
    fsqr(t, p.X);
    fadd(m, t, t);
    fadd(m, m, t);
    fsqr(t, zz);
    fmul(t, t, c.a);
    fadd(m, m, t);
  }
  fmul(z3, p.Y, p.Z);
  fadd(z3, z3, z3);
  fmul(s, p.X, yy);
  fadd(s, s, s);
  fadd(s, s, s);
  fsqr(x3, m);
  fsub(x3, x3, s);
  fsub(x3, x3, s);
  fsqr(t, yy);
  fadd(t, t, t);
  fadd(t, t, t);
  fadd(t, t, t);
  fsub(y3, s, x3);
  fmul(y3, y3, m);
  fsub(y3, y3, t);
  r.X = x3;
  r.Y = y3;
  r.Z = z3;
}

void pointAdd(Point& r, const Point& p, const Point& q) {
  if (&p == &q) return pointDbl(r, p);
  if (pointIsInfinity(p)) {
    r = q;
    return;
  }
  if (pointIsInfinity(q)) {
    r = p;
    return;
  }
  Num h, rr;
  Point sum;
  addGeneric(sum, p, q, &h, &rr);
  if (numIsZero(h)) {
    if (numIsZero(rr))
      pointDbl(r, p);
    else
      pointSetInfinity(r);
    return;
  }
  r = sum;
}

void ec_GFp_simple_invert_sm2_ex(Point& p) {
  if (pointIsInfinity(p) || numIsZero(p.Y)) {
    printf("ec_GFp_simple_invert_sm2_ex err!!!\n");
    return;
  }
  fsub(p.Y, Num{{0, 0, 0, 0}}, p.Y);
}

bool pointToAffine(Num& x, Num& y, const Point& p) {
  if (pointIsInfinity(p)) return false;
  const Mont& F = mutableCurve().p;
  Num zi, zi2, zi3, t;
  montInv(zi, p.Z, F);
  fsqr(zi2, zi);
  fmul(zi3, zi2, zi);
  fmul(t, p.X, zi2);
  fromMont(x, t, F);
  fmul(t, p.Y, zi3);
  fromMont(y, t, F);
  return true;
}

void pointFromAffine(Point& r, const Num& x, const Num& y) {
  const Mont& F = mutableCurve().p;
  toMont(r.X, x, F);
  toMont(r.Y, y, F);
  r.Z = F.one;
}

bool pointOnCurve(const unsigned char xy[64]) {
  const Curve& c = mutableCurve();
  Num x, y;
  numFromBytes(x, xy);
  numFromBytes(y, xy + 32);
  if (numCmp(x, c.p.m) >= 0 || numCmp(y, c.p.m) >= 0) return false;
  Num xm, ym, lhs, rhs;
  toMont(xm, x, c.p);
  toMont(ym, y, c.p);
  fsqr(lhs, ym);
  fsqr(rhs, xm);
  fadd(rhs, rhs, c.a);
  fmul(rhs, rhs, xm);
  fadd(rhs, rhs, c.b);
  return numEqual(lhs, rhs);
}

void scalarMulSecret(Point& r, const Num& k, const Point& p) {
  Point table[16];
  buildTable16(table, p);
  fixedWindow(r, k, table);
}

void baseMulSecret(Point& r, const Num& kIn) {
  // One constant-time lookup and addition per window over the precomputed multiples of G;
  // the partial sums stay below n, so no addition meets equal or opposite points.
  const Curve& c = mutableCurve();
  Num k;
  reduce(k, kIn, c.n);
  Point acc;
  pointSetInfinity(acc);
  for (int pos = 0; pos < 64; ++pos) {
    uint64_t w = (k.v[pos / 16] >> (4 * (pos % 16))) & 0xF;
    Point sel;
    tableSelect(sel, c.gComb[pos], 16, w);
    uint64_t skip = maskOf(((w | (0 - w)) >> 63) ^ 1);
    addCt(acc, sel, skip);
  }
  r = acc;
  memset(&k, 0, sizeof k);
}

void scalarMulPublic(Point& r, const Num& k1, const Num* k2, const Point* p) {
  const Curve& c = mutableCurve();
  int8_t d1[260], d2[260];
  int n1 = wnaf(d1, k1);
  int n2 = 0;
  Point table[8];
  if (k2 && p) {
    n2 = wnaf(d2, *k2);
    oddMultiples(table, *p);
  }
  Point acc;
  pointSetInfinity(acc);
  for (int i = (n1 > n2 ? n1 : n2) - 1; i >= 0; --i) {
    if (!pointIsInfinity(acc)) pointDbl(acc, acc);
    if (i < n1) addDigit(acc, c.gOdd, d1[i]);
    if (i < n2) addDigit(acc, table, d2[i]);
  }
  r = acc;
}

bool buildCurve(const unsigned char p[32], const unsigned char a[32], const unsigned char b[32],
                const unsigned char gx[32], const unsigned char gy[32], const unsigned char n[32]) {
  Num pn, nn;
  numFromBytes(pn, p);
  numFromBytes(nn, n);
  Num three = {{3, 0, 0, 0}};
  if (!(pn.v[0] & 1) || !(nn.v[0] & 1) || numCmp(pn, three) < 0 || numCmp(nn, three) < 0) return false;
  Curve& c = mutableCurve();
  // On refusal the previous curve is rebuilt from its parameters (the context is too large to copy).
  unsigned char saved[192];
  memcpy(saved, c.params, sizeof saved);
  bool hadCurve = c.valid;
  memset(&c, 0, sizeof c);
  montSetup(c.p, pn);
  montSetup(c.n, nn);
  Num an, bn, x, y;
  numFromBytes(an, a);
  numFromBytes(bn, b);
  numFromBytes(x, gx);
  numFromBytes(y, gy);
  toMont(c.a, an, c.p);
  toMont(c.b, bn, c.p);
  Num minus3;
  Num three2 = {{3, 0, 0, 0}};
  sub256(minus3, pn, three2);
  Num ar;
  reduce(ar, an, c.p);
  c.aIsMinus3 = numEqual(ar, minus3);
  memcpy(c.params, p, 32);
  memcpy(c.params + 32, a, 32);
  memcpy(c.params + 64, b, 32);
  memcpy(c.params + 96, gx, 32);
  memcpy(c.params + 128, gy, 32);
  memcpy(c.params + 160, n, 32);
  unsigned char g[64];
  memcpy(g, gx, 32);
  memcpy(g + 32, gy, 32);
  if (!pointOnCurve(g)) {
    memset(&c, 0, sizeof c);
    if (hadCurve) buildCurve(saved, saved + 32, saved + 64, saved + 96, saved + 128, saved + 160);
    return false;
  }
  pointFromAffine(c.G, x, y);
  oddMultiples(c.gOdd, c.G);
  Point base = c.G;
  for (int pos = 0; pos < 64; ++pos) {
    buildTable16(c.gComb[pos], base);
    for (int d = 0; d < 4; ++d) pointDbl(base, base);
  }
  int bits = 256;
  while (bits > 0 && !((nn.v[(bits - 1) / 64] >> ((bits - 1) % 64)) & 1)) --bits;
  c.nBits = bits;
  c.valid = true;
  return true;
}

}  // namespace sm2
