#include "GMCrypto/sm2_math.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "BaseApp/VltsBase.h"
#include "GMCrypto/gm_util.h"
#include "GMCrypto/sm2_field_x86.h"

namespace sm2 {
namespace {
typedef unsigned __int128 u128;

// Plain data, zero at load: no guard on the hot path.
Curve g_curve;
inline Curve& mutableCurve() { return g_curve; }

// Mask of all ones when cond is 1, zero when 0 (cond must be 0 or 1). The empty asm hides from the
// optimiser that the mask is one of those two: clang otherwise turns (a & m) | (b & ~m) into a load
// from an address picked by the condition, which leaks it (the memcheck constant-time check saw it).
inline uint64_t maskOf(uint64_t cond) {
  uint64_t mask = 0 - cond;
  __asm__("" : "+r"(mask));
  return mask;
}

inline void numSelect(Num& r, const Num& a, const Num& b, uint64_t maskA) {
  for (int i = 0; i < 4; ++i) r.v[i] = (a.v[i] & maskA) | (b.v[i] & ~maskA);
}

inline uint64_t isZeroMask(const Num& a) {
  uint64_t x = a.v[0] | a.v[1] | a.v[2] | a.v[3];
  return maskOf(((x | (0 - x)) >> 63) ^ 1);
}

// r = a - b over 256 bits; returns the borrow. The carry intrinsics give plain adc/sbb chains.
#if defined(__x86_64__)
inline uint64_t sub256(Num& r, const Num& a, const Num& b) {
  unsigned long long t0, t1, t2, t3;
  unsigned char c = _subborrow_u64(0, a.v[0], b.v[0], &t0);
  c = _subborrow_u64(c, a.v[1], b.v[1], &t1);
  c = _subborrow_u64(c, a.v[2], b.v[2], &t2);
  c = _subborrow_u64(c, a.v[3], b.v[3], &t3);
  r.v[0] = t0, r.v[1] = t1, r.v[2] = t2, r.v[3] = t3;
  return c;
}

inline uint64_t add256(Num& r, const Num& a, const Num& b) {
  unsigned long long t0, t1, t2, t3;
  unsigned char c = _addcarry_u64(0, a.v[0], b.v[0], &t0);
  c = _addcarry_u64(c, a.v[1], b.v[1], &t1);
  c = _addcarry_u64(c, a.v[2], b.v[2], &t2);
  c = _addcarry_u64(c, a.v[3], b.v[3], &t3);
  r.v[0] = t0, r.v[1] = t1, r.v[2] = t2, r.v[3] = t3;
  return c;
}
#else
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
#endif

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
  montMul(M.rrr, M.rr, M.rr, M);
}

const Num kSm2P = {{0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFF00000000ULL, 0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFEFFFFFFFFULL}};

#if defined(__x86_64__)
typedef unsigned long long ull;
// t[0..4] += a * bi, the carry out added to t5: low halves, then high halves one limb up.
__attribute__((always_inline)) inline void rowMulAdd(ull& t0, ull& t1, ull& t2, ull& t3, ull& t4, ull& t5,
                                                     const uint64_t a[4], uint64_t bi) {
  u128 p0 = (u128)a[0] * bi, p1 = (u128)a[1] * bi, p2 = (u128)a[2] * bi, p3 = (u128)a[3] * bi;
  unsigned char c = _addcarry_u64(0, t0, (uint64_t)p0, &t0);
  c = _addcarry_u64(c, t1, (uint64_t)p1, &t1);
  c = _addcarry_u64(c, t2, (uint64_t)p2, &t2);
  c = _addcarry_u64(c, t3, (uint64_t)p3, &t3);
  c = _addcarry_u64(c, t4, 0, &t4);
  t5 += c;
  c = _addcarry_u64(0, t1, (uint64_t)(p0 >> 64), &t1);
  c = _addcarry_u64(c, t2, (uint64_t)(p1 >> 64), &t2);
  c = _addcarry_u64(c, t3, (uint64_t)(p2 >> 64), &t3);
  c = _addcarry_u64(c, t4, (uint64_t)(p3 >> 64), &t4);
  t5 += c;
}
// One reduction step: (t + q p) / 2^64 with q = t0, as t / 2^64 + q c (see mulSm2P); top is the
// limb above t3. Returns the carry out of the new t3.
__attribute__((always_inline)) inline unsigned char reduceStepSm2P(ull& t0, ull& t1, ull& t2, ull& t3, ull top) {
  ull q = t0, lo = q << 32, hi = q >> 32, c0, c1, c2, c3;
  unsigned char c = _subborrow_u64(0, q, lo, &c0);
  c = _subborrow_u64(c, 0, hi, &c1);
  c = _subborrow_u64(c, 0, lo, &c2);
  _subborrow_u64(c, q, hi, &c3);
  c = _addcarry_u64(0, t1, c0, &t0);
  c = _addcarry_u64(c, t2, c1, &t1);
  c = _addcarry_u64(c, t3, c2, &t2);
  return _addcarry_u64(c, top, c3, &t3);
}
#endif

__attribute__((always_inline)) inline void mulSm2P(Num& r, const Num& a, const Num& b) {
  // Word-serial Montgomery. With p = 2^256 - 2^224 - 2^96 + 2^64 - 1, -p^-1 = 1 mod 2^64, so the
  // multiplier is the low limb q, and (t + q p) / 2^64 = t / 2^64 + q c with c = (p + 1) / 2^64
  // = 2^192 - 2^160 - 2^32 + 1: q c = [q, 0, 0, q] - [q << 32, q >> 32, q << 32, q >> 32], no products.
#if defined(__x86_64__)
  ull t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0, t5;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    t5 = 0;
    rowMulAdd(t0, t1, t2, t3, t4, t5, a.v, b.v[i]);
    t4 = t5 + reduceStepSm2P(t0, t1, t2, t3, t4);
  }
#else
  uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    uint64_t bi = b.v[i];
    u128 x = (u128)a.v[0] * bi + t0;
    t0 = (uint64_t)x;
    x = (u128)a.v[1] * bi + t1 + (uint64_t)(x >> 64);
    t1 = (uint64_t)x;
    x = (u128)a.v[2] * bi + t2 + (uint64_t)(x >> 64);
    t2 = (uint64_t)x;
    x = (u128)a.v[3] * bi + t3 + (uint64_t)(x >> 64);
    t3 = (uint64_t)x;
    x = (u128)t4 + (uint64_t)(x >> 64);
    t4 = (uint64_t)x;
    uint64_t t5 = (uint64_t)(x >> 64);
    uint64_t q = t0, lo = q << 32, hi = q >> 32;
    u128 d = (u128)q - lo;
    uint64_t c0 = (uint64_t)d, br = (uint64_t)(d >> 64) & 1;
    d = (u128)0 - hi - br;
    uint64_t c1 = (uint64_t)d;
    br = (uint64_t)(d >> 64) & 1;
    d = (u128)0 - lo - br;
    uint64_t c2 = (uint64_t)d;
    br = (uint64_t)(d >> 64) & 1;
    uint64_t c3 = q - hi - br;
    x = (u128)t1 + c0;
    t0 = (uint64_t)x;
    x = (u128)t2 + c1 + (uint64_t)(x >> 64);
    t1 = (uint64_t)x;
    x = (u128)t3 + c2 + (uint64_t)(x >> 64);
    t2 = (uint64_t)x;
    x = (u128)t4 + c3 + (uint64_t)(x >> 64);
    t3 = (uint64_t)x;
    t4 = t5 + (uint64_t)(x >> 64);
  }
#endif
  Num v = {{t0, t1, t2, t3}}, w;
  uint64_t borrow = sub256(w, v, kSm2P);
  numSelect(r, v, w, maskOf((t4 ^ 1) & borrow));
}

#if defined(__x86_64__)
// a^2 as eight limbs: each cross product once, doubled, then the diagonal added.
__attribute__((always_inline)) inline void square512(const Num& a, ull& t0, ull& t1, ull& t2, ull& t3, ull& t4,
                                                     ull& t5, ull& t6, ull& t7) {
  const uint64_t* v = a.v;
  u128 p01 = (u128)v[0] * v[1], p02 = (u128)v[0] * v[2], p03 = (u128)v[0] * v[3];
  u128 p12 = (u128)v[1] * v[2], p13 = (u128)v[1] * v[3], p23 = (u128)v[2] * v[3];
  t1 = (uint64_t)p01;
  t5 = 0;
  // Row a0 * (a1, a2, a3).
  unsigned char c = _addcarry_u64(0, (uint64_t)(p01 >> 64), (uint64_t)p02, &t2);
  c = _addcarry_u64(c, (uint64_t)(p02 >> 64), (uint64_t)p03, &t3);
  _addcarry_u64(c, (uint64_t)(p03 >> 64), 0, &t4);
  // Row a1 * (a2, a3): low halves, then high halves.
  c = _addcarry_u64(0, t3, (uint64_t)p12, &t3);
  c = _addcarry_u64(c, t4, (uint64_t)p13, &t4);
  _addcarry_u64(c, t5, 0, &t5);
  c = _addcarry_u64(0, t4, (uint64_t)(p12 >> 64), &t4);
  _addcarry_u64(c, t5, (uint64_t)(p13 >> 64), &t5);
  // Row a2 * a3.
  c = _addcarry_u64(0, t5, (uint64_t)p23, &t5);
  _addcarry_u64(c, (uint64_t)(p23 >> 64), 0, &t6);
  // Double.
  t7 = t6 >> 63;
  t6 = (t6 << 1) | (t5 >> 63);
  t5 = (t5 << 1) | (t4 >> 63);
  t4 = (t4 << 1) | (t3 >> 63);
  t3 = (t3 << 1) | (t2 >> 63);
  t2 = (t2 << 1) | (t1 >> 63);
  t1 <<= 1;
  u128 s0 = (u128)v[0] * v[0], s1 = (u128)v[1] * v[1], s2 = (u128)v[2] * v[2], s3 = (u128)v[3] * v[3];
  t0 = (uint64_t)s0;
  c = _addcarry_u64(0, t1, (uint64_t)(s0 >> 64), &t1);
  c = _addcarry_u64(c, t2, (uint64_t)s1, &t2);
  c = _addcarry_u64(c, t3, (uint64_t)(s1 >> 64), &t3);
  c = _addcarry_u64(c, t4, (uint64_t)s2, &t4);
  c = _addcarry_u64(c, t5, (uint64_t)(s2 >> 64), &t5);
  c = _addcarry_u64(c, t6, (uint64_t)s3, &t6);
  _addcarry_u64(c, t7, (uint64_t)(s3 >> 64), &t7);
}

// r = X + H (mod m) for a reduced low half X = (x0..x3, x4) <= m and the high half H < m.
__attribute__((always_inline)) inline void addHighHalf(Num& r, ull x0, ull x1, ull x2, ull x3, ull x4, ull t4, ull t5,
                                                       ull t6, ull t7, const Num& m) {
  unsigned char c = _addcarry_u64(0, x0, t4, &x0);
  c = _addcarry_u64(c, x1, t5, &x1);
  c = _addcarry_u64(c, x2, t6, &x2);
  c = _addcarry_u64(c, x3, t7, &x3);
  x4 += c;
  Num x = {{x0, x1, x2, x3}}, w;
  uint64_t borrow = sub256(w, x, m);
  numSelect(r, x, w, maskOf((x4 ^ 1) & borrow));
}

// Squares: the low half reduced as in the products, the high half added (T R^-1 = H + (L + q m) / R,
// both terms at most m).
__attribute__((always_inline)) inline void sqrSm2P(Num& r, const Num& a) {
  ull t0, t1, t2, t3, t4, t5, t6, t7, u4 = 0;
  square512(a, t0, t1, t2, t3, t4, t5, t6, t7);
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) u4 = reduceStepSm2P(t0, t1, t2, t3, u4);
  addHighHalf(r, t0, t1, t2, t3, u4, t4, t5, t6, t7, kSm2P);
}

void sqrGeneric(Num& r, const Num& a, const Mont& M) {
  ull t0, t1, t2, t3, t4, t5, t6, t7, u4 = 0, u5;
  square512(a, t0, t1, t2, t3, t4, t5, t6, t7);
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    u5 = 0;
    rowMulAdd(t0, t1, t2, t3, u4, u5, M.m.v, t0 * M.minv);  // t0 becomes 0
    t0 = t1, t1 = t2, t2 = t3, t3 = u4, u4 = u5;
  }
  addHighHalf(r, t0, t1, t2, t3, u4, t4, t5, t6, t7, M.m);
}
#else
inline void sqrSm2P(Num& r, const Num& a) { mulSm2P(r, a, a); }
void sqrGeneric(Num& r, const Num& a, const Mont& M) { montMul(r, a, a, M); }
#endif

// Field paths for the curve prime: the general Montgomery product (custom curves), and for the
// recommended prime its portable form and, on x86-64, the two assembly forms.
enum FieldImpl { kGeneric, kPortable, kMulq, kMulx };
// The best path for the recommended prime on this machine, read once at curve set-up; the curve's
// own path (g_fieldImpl) is kGeneric for a custom curve. Plain data: the hot paths read no guard.
int g_sm2Impl = kPortable;
int g_fieldImpl = kGeneric;

// VLTS_SM2_IMPL=portable or =mulq caps the choice, for the tests of the other paths.
int pickSm2Impl() {
  const gm_util::ImplCap cap = gm_util::implCap("VLTS_SM2_IMPL", "mulq");
  bool portableOnly = cap == gm_util::kCapPortable, noMulx = cap != gm_util::kCapNone;
#ifdef VLTS_SM2_X86
  if (!noMulx && gm_util::cpuHasBmi2Adx()) return kMulx;
  if (!portableOnly) return kMulq;
#else
  (void)portableOnly;
  (void)noMulx;
#endif
  return kPortable;
}

// Additions modulo the field's prime (a compile-time constant for the recommended one).
template <class Mod>
struct FieldAddSub {
  static inline void add(Num& r, const Num& a, const Num& b) {
    Num s, t;
    uint64_t carry = add256(s, a, b);
    uint64_t borrow = sub256(t, s, Mod::m());
    numSelect(r, s, t, maskOf((carry ^ 1) & borrow));
  }
  static inline void sub(Num& r, const Num& a, const Num& b) {
    Num d, t;
    uint64_t borrow = sub256(d, a, b);
    add256(t, d, Mod::m());
    numSelect(r, t, d, maskOf(borrow));
  }
  // a / 2: a, or a + m for an odd a, shifted right with the carry on top.
  static inline void half(Num& r, const Num& a) {
    uint64_t odd = maskOf(a.v[0] & 1);
    const Num& m = Mod::m();
    Num mm = {{m.v[0] & odd, m.v[1] & odd, m.v[2] & odd, m.v[3] & odd}}, t;
    uint64_t carry = add256(t, a, mm);
    for (int i = 0; i < 3; ++i) r.v[i] = t.v[i] >> 1 | t.v[i + 1] << 63;
    r.v[3] = t.v[3] >> 1 | carry << 63;
  }
};
struct CurveModulus {
  static const Num& m() { return mutableCurve().p.m; }
};
struct Sm2Modulus {
  static const Num& m() { return kSm2P; }
};

// The field operations below take and give Montgomery form modulo p.
struct FieldGeneric : FieldAddSub<CurveModulus> {
  static void mul(Num& r, const Num& a, const Num& b) { montMul(r, a, b, mutableCurve().p); }
  static void sqr(Num& r, const Num& a) { montMul(r, a, a, mutableCurve().p); }
};
struct FieldPortable : FieldAddSub<Sm2Modulus> {
  static inline void mul(Num& r, const Num& a, const Num& b) { mulSm2P(r, a, b); }
  static inline void sqr(Num& r, const Num& a) { sqrSm2P(r, a); }
};
#ifdef VLTS_SM2_X86
struct FieldAsmAddSub {
  __attribute__((always_inline)) static inline void add(Num& r, const Num& a, const Num& b) { x86::addP(r, a, b); }
  __attribute__((always_inline)) static inline void sub(Num& r, const Num& a, const Num& b) { x86::subP(r, a, b); }
  __attribute__((always_inline)) static inline void half(Num& r, const Num& a) { x86::halfP(r, a); }
};
struct FieldMulq : FieldAsmAddSub {
  static inline void mul(Num& r, const Num& a, const Num& b) { x86::mulMulq(r, a, b); }
  static inline void sqr(Num& r, const Num& a) { x86::mulMulq(r, a, a); }
};
struct FieldMulx : FieldAsmAddSub {
  static inline void mul(Num& r, const Num& a, const Num& b) { x86::mulMulx(r, a, b); }
  static inline void sqr(Num& r, const Num& a) { x86::sqrMulx(r, a); }
};
#endif

// Runs fn with the field type of the path: the point code is instantiated once per path and the
// choice is made once per operation, not per field product.
template <class Fn>
inline void withField(int impl, Fn&& fn) {
  switch (impl) {
#ifdef VLTS_SM2_X86
    case kMulx: fn(FieldMulx{}); return;
    case kMulq: fn(FieldMulq{}); return;
#endif
    case kPortable: fn(FieldPortable{}); return;
    default: fn(FieldGeneric{}); return;
  }
}
template <class Fn>
inline void withCurveField(Fn&& fn) {
  withField(g_fieldImpl, fn);
}

// Single field operations for the code outside the point loops.
inline void fmul(Num& r, const Num& a, const Num& b) {
  withCurveField([&](auto f) { decltype(f)::mul(r, a, b); });
}
inline void fsqr(Num& r, const Num& a) {
  withCurveField([&](auto f) { decltype(f)::sqr(r, a); });
}
inline void fadd(Num& r, const Num& a, const Num& b) { FieldAddSub<CurveModulus>::add(r, a, b); }
inline void fsub(Num& r, const Num& a, const Num& b) { FieldAddSub<CurveModulus>::sub(r, a, b); }

void pointSelect(Point& r, const Point& a, const Point& b, uint64_t maskA) {
  numSelect(r.X, a.X, b.X, maskA);
  numSelect(r.Y, a.Y, b.Y, maskA);
  numSelect(r.Z, a.Z, b.Z, maskA);
}

// The end of a Jacobian addition: X3 = R^2 - H^3 - 2 U1 H^2, Y3 = R (U1 H^2 - X3) - S1 H^3.
template <class F>
void addFinish(Point& r, const Num& u1, const Num& s1, const Num& h, const Num& rr) {
  Num hh, hhh, v, t;
  F::sqr(hh, h);
  F::mul(hhh, h, hh);
  F::mul(v, u1, hh);
  F::sqr(r.X, rr);
  F::sub(r.X, r.X, hhh);
  F::sub(r.X, r.X, v);
  F::sub(r.X, r.X, v);
  F::sub(t, v, r.X);
  F::mul(r.Y, rr, t);
  F::mul(t, s1, hhh);
  F::sub(r.Y, r.Y, t);
}

// The addition formula without special cases: callers handle infinity and equal inputs. r is
// neither p nor q; qzz, qzzz are q's Z^2 and Z^3 when the caller has them.
template <class F>
void addGeneric(Point& r, const Point& p, const Point& q, Num* hOut, Num* rOut, const Num* qzz = nullptr,
                const Num* qzzz = nullptr) {
  // Z3 and X3 first: a following doubling starts on them.
  Num z1z1, z2z2, z1z2, u1, u2, s1, s2, h, rr, t;
  F::sqr(z1z1, p.Z);
  if (qzz) {
    z2z2 = *qzz;
    t = *qzzz;
  } else {
    F::sqr(z2z2, q.Z);
    F::mul(t, q.Z, z2z2);
  }
  F::mul(z1z2, p.Z, q.Z);
  F::mul(u1, p.X, z2z2);
  F::mul(u2, q.X, z1z1);
  F::sub(h, u2, u1);
  F::mul(r.Z, z1z2, h);
  F::mul(s1, p.Y, t);
  F::mul(t, p.Z, z1z1);
  F::mul(s2, q.Y, t);
  F::sub(rr, s2, s1);
  if (hOut) *hOut = h;
  if (rOut) *rOut = rr;
  addFinish<F>(r, u1, s1, h, rr);
}

template <class F>
void dbl(Point& r, const Point& p) {
  // The usual Jacobian doubling with the point scaled by 1/2 ((X, Y, Z) ~ (X/4, Y/8, Z/2)):
  // L = M/2, X3 = L^2 - 2S, Y3 = L(S - X3) - Y^4, Z3 = YZ with S = XY^2; one halving takes the
  // place of six small multiples.
  // The order lets a run of doublings overlap: the chain through Z^2 and M starts with the
  // previous Z3 and X3, while its Y3 is still being finished; Y^2 waits until it is needed.
  const Curve& c = mutableCurve();
  Num yy, zz, s, l, t, y4;
  F::sqr(zz, p.Z);
  if (c.aIsMinus3) {
    Num u, v, m;
    F::sub(u, p.X, zz);
    F::add(v, p.X, zz);
    F::mul(m, u, v);  // M = 3m
    F::half(t, m);
    F::add(l, m, t);
  } else {
    Num m;
    F::sqr(t, p.X);
    F::add(m, t, t);
    F::add(m, m, t);
    F::sqr(t, zz);
    F::mul(t, t, c.a);
    F::add(m, m, t);
    F::half(l, m);
  }
  F::sqr(yy, p.Y);
  // Written straight into r (which may be p): each input is read before its slot is written.
  F::mul(r.Z, p.Y, p.Z);
  F::mul(s, p.X, yy);
  F::sqr(y4, yy);
  // Y3 as L (3S - L^2) - Y^4 waits for L^2 only, not for X3.
  Num s2, s3, ll;
  F::add(s2, s, s);
  F::add(s3, s2, s);
  F::sqr(ll, l);
  F::sub(t, s3, ll);
  F::mul(r.Y, t, l);
  F::sub(r.X, ll, s2);
  F::sub(r.Y, r.Y, y4);
}

// p + q from the formula's sum, h and r: h = 0 means equal x, so equal points double and opposite
// ones cancel. r may alias p.
template <class F>
void takeSum(Point& r, const Point& p, const Point& sum, const Num& h, const Num& rr) {
  if (!numIsZero(h)) {
    r = sum;
  } else if (numIsZero(rr)) {
    dbl<F>(r, p);
  } else {
    pointSetInfinity(r);
  }
}

// Every special case handled; qzz, qzzz as for addGeneric.
template <class F>
void addPoints(Point& r, const Point& p, const Point& q, const Num* qzz = nullptr, const Num* qzzz = nullptr) {
  if (&p == &q) return dbl<F>(r, p);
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
  addGeneric<F>(sum, p, q, &h, &rr, qzz, qzzz);
  takeSum<F>(r, p, sum, h, rr);
}

// Constant-time sum for the windowed methods: acc may be at infinity, q never is.
template <class F>
void addCt(Point& acc, const Point& q, uint64_t skipMask) {
  Point sum;
  addGeneric<F>(sum, acc, q, nullptr, nullptr);
  uint64_t accInf = isZeroMask(acc.Z);
  Point pick;
  pointSelect(pick, q, sum, accInf);
  pointSelect(acc, acc, pick, skipMask);
}

// acc + (x, y) for an affine point (8M + 3S) into r (not acc), without special cases; h and rr
// tell them apart (h = 0: equal x).
template <class F>
void addMixed(Point& r, const Point& acc, const Num& x, const Num& y, Num& h, Num& rr) {
  Num z2, z3, u2, s2;
  F::sqr(z2, acc.Z);
  F::mul(z3, z2, acc.Z);
  F::mul(u2, x, z2);
  F::mul(s2, y, z3);
  F::sub(h, u2, acc.X);
  F::sub(rr, s2, acc.Y);
  F::mul(r.Z, acc.Z, h);
  addFinish<F>(r, acc.X, acc.Y, h, rr);
}

// acc + q for an affine q, without a branch; a constant-time caller handles acc at infinity and
// the skipped window.
template <class F>
void addMixedCt(Point& acc, const AffinePoint& q, uint64_t skipMask) {
  const Num& one = mutableCurve().p.one;
  Num h, rr;
  Point sum;
  addMixed<F>(sum, acc, q.x, q.y, h, rr);
  Point qj = {q.x, q.y, one}, pick;
  pointSelect(pick, qj, sum, isZeroMask(acc.Z));
  pointSelect(acc, acc, pick, skipMask);
}

void tableSelectAffine(AffinePoint& r, const AffinePoint* table, int count, uint64_t index) {
  memset(&r, 0, sizeof r);
  for (int i = 0; i < count; ++i) {
    uint64_t d = (uint64_t)i ^ index;
    uint64_t eq = maskOf(((d | (0 - d)) >> 63) ^ 1);
    for (int w = 0; w < 4; ++w) {
      r.x.v[w] |= table[i].x.v[w] & eq;
      r.y.v[w] |= table[i].y.v[w] & eq;
    }
  }
}

// Affine forms of n Jacobian points with one inversion (Montgomery's trick); a point at infinity
// (only on a curve of tiny order) comes out as (0, 0).
template <class F>
void batchToAffine(AffinePoint* out, const Point* in, int n) {
  const Mont& FP = mutableCurve().p;
  Num* prefix = new Num[n];
  auto zOf = [&](int i) -> const Num& { return numIsZero(in[i].Z) ? FP.one : in[i].Z; };
  prefix[0] = zOf(0);
  for (int i = 1; i < n; ++i) F::mul(prefix[i], prefix[i - 1], zOf(i));
  Num inv;
  montInv(inv, prefix[n - 1], FP);
  for (int i = n - 1; i >= 0; --i) {
    Num zi, zi2;
    if (i > 0) {
      F::mul(zi, inv, prefix[i - 1]);
      F::mul(inv, inv, zOf(i));
    } else {
      zi = inv;
    }
    F::sqr(zi2, zi);
    F::mul(out[i].x, in[i].X, zi2);
    F::mul(zi2, zi2, zi);
    F::mul(out[i].y, in[i].Y, zi2);
    if (numIsZero(in[i].Z)) out[i] = AffinePoint{};
  }
  delete[] prefix;
}

// addCt that also covers acc = +-q (a doubling, or infinity), at the cost of one doubling.
template <class F>
void addCtComplete(Point& acc, const Point& q, uint64_t skipMask) {
  Point sum, twice;
  Num h, rr;
  addGeneric<F>(sum, acc, q, &h, &rr);
  dbl<F>(twice, acc);
  uint64_t hz = isZeroMask(h), rz = isZeroMask(rr);
  pointSelect(sum, twice, sum, hz & rz);
  numSelect(sum.Z, Num{{0, 0, 0, 0}}, sum.Z, hz & ~rz);
  Point pick;
  pointSelect(pick, q, sum, isZeroMask(acc.Z));
  pointSelect(acc, acc, pick, skipMask);
}

// Constant-time table lookup: every entry is read. The sum stays local: in r it would be stored
// back on each entry, as r might alias the table.
void tableSelect(Point& r, const Point* table, int count, uint64_t index) {
  Point acc = {};
  for (int i = 0; i < count; ++i) {
    uint64_t d = (uint64_t)i ^ index;
    uint64_t eq = maskOf(((d | (0 - d)) >> 63) ^ 1);
    for (int w = 0; w < 4; ++w) {
      acc.X.v[w] |= table[i].X.v[w] & eq;
      acc.Y.v[w] |= table[i].Y.v[w] & eq;
      acc.Z.v[w] |= table[i].Z.v[w] & eq;
    }
  }
  r = acc;
}

// Signed window i of k (bits 5i-1 .. 5i+4, Booth recoding without branches): |digit| in 0..16,
// neg = 1 for a negative digit.
uint64_t boothDigit(const Num& k, int i, uint64_t& neg) {
  int pos = 5 * i - 1;
  uint64_t w;
  if (pos < 0) {
    w = (k.v[0] << 1) & 0x3F;
  } else {
    int limb = pos / 64, off = pos % 64;
    w = k.v[limb] >> off;
    if (off > 58 && limb < 3) w |= k.v[limb + 1] << (64 - off);
    w &= 0x3F;
  }
  neg = w >> 5;
  uint64_t s = 0 - neg;
  uint64_t d = ((63 - w) & s) | (w & ~s);
  return (d >> 1) + (d & 1);
}

// y becomes p - y when neg is 1, in constant time.
template <class F>
inline void condNegate(Num& y, uint64_t neg) {
  Num ny;
  F::sub(ny, Num{{0, 0, 0, 0}}, y);
  numSelect(y, ny, y, maskOf(neg));
}

// k*P over signed 5-bit windows, most significant first, with the multiples P..16P. Before each
// addition the running value is 32 times a prefix of k (or infinity); it can equal +-digit * P only
// in the last window (k = n - 2|digit|), which therefore uses the complete addition. Out of line
// with either compiler, so that the wipe check (scripts/check-wipes) finds its wipes here.
template <class F>
__attribute__((noinline)) void signedWindow(Point& r, const Num& kIn, const Point& p) {
  const Curve& c = mutableCurve();
  Point table[16];
  table[0] = p;
  dbl<F>(table[1], p);
  // (j + 1) P: the even multiples by doubling, which costs half an addition.
  for (int j = 2; j < 16; ++j) {
    if (j & 1)
      dbl<F>(table[j], table[j / 2]);
    else
      addPoints<F>(table[j], table[j - 1], p);
  }
  Num k;
  reduce(k, kIn, c.n);
  Point acc, sel;
  pointSetInfinity(acc);
  for (int i = 51; i >= 0; --i) {
    if (i != 51)
      for (int d = 0; d < 5; ++d) dbl<F>(acc, acc);
    uint64_t neg, d = boothDigit(k, i, neg);
    tableSelect(sel, table, 16, d - 1);  // d = 0 matches no entry
    condNegate<F>(sel.Y, neg);
    uint64_t skip = maskOf(((d | (0 - d)) >> 63) ^ 1);
    if (i == 0)
      addCtComplete<F>(acc, sel, skip);
    else
      addCt<F>(acc, sel, skip);
  }
  r = acc;
  Vlts_Cleanse(&k, sizeof k);
  Vlts_Cleanse(&sel, sizeof sel);
  Vlts_Cleanse(table, sizeof table);
}

// Width-w NAF digits, least significant first; returns the count.
int wnaf(int16_t out[260], const Num& kIn, int width) {
  const int full = 1 << width, half = full >> 1;
  uint64_t k[5] = {kIn.v[0], kIn.v[1], kIn.v[2], kIn.v[3], 0};
  int len = 0;
  auto nonzero = [&]() { return (k[0] | k[1] | k[2] | k[3] | k[4]) != 0; };
  while (nonzero()) {
    int d = 0;
    if (k[0] & 1) {
      d = (int)(k[0] & (uint64_t)(full - 1));
      if (d >= half) d -= full;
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
    out[len++] = (int16_t)d;
    for (int i = 0; i < 4; ++i) k[i] = (k[i] >> 1) | (k[i + 1] << 63);
    k[4] >>= 1;
  }
  return len;
}

template <class F>
void oddMultiples(Point table[8], const Point& p) {
  Point twice;
  dbl<F>(twice, p);
  table[0] = p;
  for (int i = 1; i < 8; ++i) addPoints<F>(table[i], table[i - 1], twice);
}

// A public table entry with Z^2 and Z^3 kept, which each addition of it would otherwise compute.
struct CachedPoint {
  Point p;
  Num zz, zzz;
};

// acc + (+-q) for public values, every special case handled.
template <class F>
void addAffineDigit(Point& acc, const AffinePoint* table, int d) {
  if (d == 0) return;
  const AffinePoint& q = table[(d < 0 ? -d : d) / 2];
  Point t = {q.x, q.y, mutableCurve().p.one};
  if (d < 0 && !numIsZero(t.Y)) F::sub(t.Y, Num{{0, 0, 0, 0}}, t.Y);
  if (pointIsInfinity(acc)) {
    acc = t;
    return;
  }
  Num h, rr;
  Point sum;
  addMixed<F>(sum, acc, t.X, t.Y, h, rr);
  takeSum<F>(acc, acc, sum, h, rr);
}

template <class F>
void addDigit(Point& acc, const CachedPoint table[8], int d) {
  if (d == 0) return;
  const CachedPoint& e = table[(d < 0 ? -d : d) / 2];
  Point t = e.p;
  if (d < 0 && !numIsZero(t.Y)) F::sub(t.Y, Num{{0, 0, 0, 0}}, t.Y);
  addPoints<F>(acc, acc, t, &e.zz, &e.zzz);
}
// Out of line with either compiler, as signedWindow.
template <class F>
__attribute__((noinline)) void baseMul(Point& r, const Num& kIn) {
  // Signed 5-bit windows (digits -16..16): one constant-time
  // lookup of |digit| * 32^i G, a constant-time negation and a mixed addition per window. The
  // partial sums stay smaller in magnitude than the next term and below n, so for 0 < k < n no
  // addition meets equal or opposite points.
  const Curve& c = mutableCurve();
  Num k;
  reduce(k, kIn, c.n);
  Point acc;
  AffinePoint sel;
  pointSetInfinity(acc);
  for (int i = 0; i < 52; ++i) {
    uint64_t neg, d = boothDigit(k, i, neg);
    tableSelectAffine(sel, c.gComb[i], 16, d - 1);  // d = 0 matches no entry
    condNegate<F>(sel.y, neg);
    uint64_t skip = maskOf(((d | (0 - d)) >> 63) ^ 1);
    addMixedCt<F>(acc, sel, skip);
  }
  r = acc;
  Vlts_Cleanse(&k, sizeof k);
  Vlts_Cleanse(&sel, sizeof sel);
}

template <class F>
void mulPublic(Point& r, const Num& k1, const Num* k2, const Point* p) {
  const Curve& c = mutableCurve();
  int16_t d1[260], d2[260];
  int n1 = wnaf(d1, k1, 9);
  int n2 = 0;
  CachedPoint table[8];
  if (k2 && p) {
    n2 = wnaf(d2, *k2, 5);
    Point odd[8];
    oddMultiples<F>(odd, *p);
    for (int i = 0; i < 8; ++i) {
      table[i].p = odd[i];
      F::sqr(table[i].zz, odd[i].Z);
      F::mul(table[i].zzz, table[i].zz, odd[i].Z);
    }
  }
  Point acc;
  pointSetInfinity(acc);
  for (int i = (n1 > n2 ? n1 : n2) - 1; i >= 0; --i) {
    if (!pointIsInfinity(acc)) dbl<F>(acc, acc);
    if (i < n1) addAffineDigit<F>(acc, c.gOdd, d1[i]);
    if (i < n2) addDigit<F>(acc, table, d2[i]);
  }
  r = acc;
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

// The recommended prime's products over the machine's path (or the one VLTS_SM2_IMPL caps it to).
void montMulSm2P(Num& r, const Num& a, const Num& b) {
  withField(g_sm2Impl, [&](auto f) { decltype(f)::mul(r, a, b); });
}
void montSqrSm2P(Num& r, const Num& a) {
  withField(g_sm2Impl, [&](auto f) { decltype(f)::sqr(r, a); });
}
void montSqr(Num& r, const Num& a, const Mont& M) {
  if (M.sm2Prime)
    montSqrSm2P(r, a);
  else
    sqrGeneric(r, a, M);
}

const char* const kImplNames[] = {"generic", "portable", "mulq", "mulx"};

const char* sm2FieldImpl() { return kImplNames[g_sm2Impl]; }

bool sm2ForceFieldImpl(const char* name) {
  for (int i = kPortable; i <= kMulx; ++i) {
#ifndef VLTS_SM2_X86
    if (i != kPortable) break;
#endif
    if (strcmp(name, kImplNames[i]) != 0) continue;
    g_sm2Impl = i;
    if (mutableCurve().p.sm2Prime) g_fieldImpl = i;
    return true;
  }
  return false;
}

void montMul(Num& r, const Num& a, const Num& b, const Mont& M) {
  if (M.sm2Prime) return montMulSm2P(r, a, b);
#if defined(__x86_64__)
  ull t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0, t5;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    t5 = 0;
    rowMulAdd(t0, t1, t2, t3, t4, t5, a.v, b.v[i]);
    rowMulAdd(t0, t1, t2, t3, t4, t5, M.m.v, t0 * M.minv);  // t0 becomes 0
    t0 = t1, t1 = t2, t2 = t3, t3 = t4, t4 = t5;
  }
  Num s = {{t0, t1, t2, t3}}, d;
  uint64_t borrow = sub256(d, s, M.m);
  numSelect(r, s, d, maskOf((t4 ^ 1) & borrow));
#else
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
#endif
}

void toMont(Num& r, const Num& a, const Mont& M) {
  if (!M.sm2Prime) return montMul(r, a, M.rr, M);
  // The fast products want operands below p; a < 2^256 < 2p needs at most one subtraction.
  Num t;
  uint64_t borrow = sub256(t, a, M.m);
  numSelect(t, a, t, maskOf(borrow));
  montMul(r, t, M.rr, M);
}

void fromMont(Num& r, const Num& a, const Mont& M) {
  Num one = {{1, 0, 0, 0}};
  montMul(r, a, one, M);
}

void reduce(Num& r, const Num& a, const Mont& M) {
  Num t;
  toMont(t, a, M);
  fromMont(r, t, M);
}

namespace {
// Constant-time inversion by divsteps (Bernstein-Yang): 12 batches of 62 steps cover the 741 that
// 256-bit inputs may need. Numbers in the batches are five signed 62-bit limbs, the lower four in
// [0, 2^62) and the top one signed.
const int64_t kM62 = (int64_t)(((uint64_t)1 << 62) - 1);
struct S62 {
  int64_t v[5];
};
struct Trans {
  int64_t u, v, q, r;  // [f', g'] = [u v; q r] [f, g] / 2^62
};

void toS62(S62& r, const Num& a) {
  const uint64_t* x = a.v;
  r.v[0] = (int64_t)(x[0] & kM62);
  r.v[1] = (int64_t)((x[0] >> 62 | x[1] << 2) & kM62);
  r.v[2] = (int64_t)((x[1] >> 60 | x[2] << 4) & kM62);
  r.v[3] = (int64_t)((x[2] >> 58 | x[3] << 6) & kM62);
  r.v[4] = (int64_t)(x[3] >> 56);
}

// 62 divsteps on the low bits of f and g, without branches on them.
int64_t divsteps62(int64_t delta, uint64_t f, uint64_t g, Trans& t) {
  uint64_t u = 1, v = 0, q = 0, r = 1;
  for (int i = 0; i < 62; ++i) {
    uint64_t c1 = (uint64_t)((-delta) >> 63);  // delta > 0
    uint64_t c2 = 0 - (g & 1);
    uint64_t x = (f ^ c1) - c1, y = (u ^ c1) - c1, z = (v ^ c1) - c1;
    g += x & c2;
    q += y & c2;
    r += z & c2;
    c1 &= c2;  // swap: f takes g, g becomes g - f
    delta = (int64_t)(((uint64_t)delta ^ c1) - c1) + 1;
    f += g & c1;
    u += q & c1;
    v += r & c1;
    g >>= 1;
    u <<= 1;
    v <<= 1;
  }
  t.u = (int64_t)u, t.v = (int64_t)v, t.q = (int64_t)q, t.r = (int64_t)r;
  return delta;
}

// [a, b] = ([u v; q r] [a, b] + [ma, mb] m) / 2^62, exact: the low 62 bits cancel.
void transform(S62& a, S62& b, const Trans& t, const S62& m, uint64_t ma, uint64_t mb) {
  typedef __int128 i128;
  i128 ca = 0, cb = 0;
  for (int i = 0; i < 5; ++i) {
    ca += (i128)t.u * a.v[i] + (i128)t.v * b.v[i] + (i128)(int64_t)ma * m.v[i];
    cb += (i128)t.q * a.v[i] + (i128)t.r * b.v[i] + (i128)(int64_t)mb * m.v[i];
    if (i) {
      a.v[i - 1] = (int64_t)ca & kM62;
      b.v[i - 1] = (int64_t)cb & kM62;
    }
    ca >>= 62;
    cb >>= 62;
  }
  a.v[4] = (int64_t)ca;
  b.v[4] = (int64_t)cb;
}

void updateFg(S62& f, S62& g, const Trans& t) { transform(f, g, t, S62{{0, 0, 0, 0, 0}}, 0, 0); }

// d, e follow the same steps modulo m; a multiple of m clears the low 62 bits before the shift.
// Each batch grows their bound by at most m, so twelve batches stay far inside five limbs.
void updateDe(S62& d, S62& e, const Trans& t, const S62& m, uint64_t mInv62) {
  uint64_t md = (0 - ((uint64_t)t.u * (uint64_t)d.v[0] + (uint64_t)t.v * (uint64_t)e.v[0]) * mInv62) & kM62;
  uint64_t me = (0 - ((uint64_t)t.q * (uint64_t)d.v[0] + (uint64_t)t.r * (uint64_t)e.v[0]) * mInv62) & kM62;
  transform(d, e, t, m, md, me);
}

// x (|x| < 16 m, sign flipped when neg is all ones) to [0, m), in constant time.
void s62ToNum(Num& r, const S62& x, uint64_t neg, const Num& m) {
  uint64_t w[5];
  w[0] = (uint64_t)x.v[0] | (uint64_t)x.v[1] << 62;
  w[1] = (uint64_t)x.v[1] >> 2 | (uint64_t)x.v[2] << 60;
  w[2] = (uint64_t)x.v[2] >> 4 | (uint64_t)x.v[3] << 58;
  w[3] = (uint64_t)x.v[3] >> 6 | (uint64_t)x.v[4] << 56;
  w[4] = (uint64_t)(x.v[4] >> 8);
  u128 c = neg & 1;
  for (int i = 0; i < 5; ++i) {
    c += w[i] ^ neg;
    w[i] = (uint64_t)c;
    c >>= 64;
  }
  // Add 16 m to make it positive (below 32 m), then take off 16 m, 8 m, ..., m where it fits.
  uint64_t ms[5] = {m.v[0], m.v[1], m.v[2], m.v[3], 0};
  uint64_t m16[5];
  for (int i = 4; i > 0; --i) m16[i] = ms[i] << 4 | ms[i - 1] >> 60;
  m16[0] = ms[0] << 4;
  c = 0;
  for (int i = 0; i < 5; ++i) {
    c += (u128)w[i] + m16[i];
    w[i] = (uint64_t)c;
    c >>= 64;
  }
  for (int k = 4; k >= 0; --k) {
    uint64_t mk[5], t[5], borrow = 0;
    for (int i = 4; i > 0; --i) mk[i] = k ? (ms[i] << k | ms[i - 1] >> (64 - k)) : ms[i];
    mk[0] = ms[0] << k;
    for (int i = 0; i < 5; ++i) {
      u128 dd = (u128)w[i] - mk[i] - borrow;
      t[i] = (uint64_t)dd;
      borrow = (uint64_t)(dd >> 64) & 1;
    }
    uint64_t keep = maskOf(borrow);
    for (int i = 0; i < 5; ++i) w[i] = (w[i] & keep) | (t[i] & ~keep);
  }
  for (int i = 0; i < 4; ++i) r.v[i] = w[i];
}
}  // namespace

void montInv(Num& r, const Num& a, const Mont& M) {
  // a R -> a^-1 R^-1 by divsteps, then times R^3 (Montgomery) for a^-1 R. 0 stays 0.
  S62 f, g, d = {{0, 0, 0, 0, 0}}, e = {{1, 0, 0, 0, 0}}, m;
  toS62(m, M.m);
  f = m;
  toS62(g, a);
  uint64_t mInv62 = (0 - M.minv) & kM62;
  int64_t delta = 1;
  Trans t;
  for (int i = 0; i < 12; ++i) {
    delta = divsteps62(delta, (uint64_t)f.v[0] | (uint64_t)f.v[1] << 62, (uint64_t)g.v[0] | (uint64_t)g.v[1] << 62, t);
    updateDe(d, e, t, m, mInv62);
    updateFg(f, g, t);
  }
  Num inv;
  s62ToNum(inv, d, (uint64_t)(f.v[4] >> 63), M.m);
  montMul(r, inv, M.rrr, M);
  // The whole state follows the (possibly secret) input: all of it goes.
  Vlts_Cleanse(&f, sizeof f);
  Vlts_Cleanse(&g, sizeof g);
  Vlts_Cleanse(&d, sizeof d);
  Vlts_Cleanse(&e, sizeof e);
  Vlts_Cleanse(&t, sizeof t);
  Vlts_Cleanse(&delta, sizeof delta);
  Vlts_Cleanse(&inv, sizeof inv);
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
  Vlts_Cleanse(&t, sizeof t);
}

void pointSetInfinity(Point& r) {
  r.X = mutableCurve().p.one;
  r.Y = mutableCurve().p.one;
  r.Z = Num{{0, 0, 0, 0}};
}

bool pointIsInfinity(const Point& p) { return numIsZero(p.Z); }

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

void pointDbl(Point& r, const Point& p) {
  withCurveField([&](auto f) { dbl<decltype(f)>(r, p); });
}

void pointAdd(Point& r, const Point& p, const Point& q) {
  withCurveField([&](auto f) { addPoints<decltype(f)>(r, p, q); });
}

void scalarMulSecret(Point& r, const Num& k, const Point& p) {
  withCurveField([&](auto f) { signedWindow<decltype(f)>(r, k, p); });
}

void baseMulSecret(Point& r, const Num& k) {
  withCurveField([&](auto f) { baseMul<decltype(f)>(r, k); });
}

void scalarMulPublic(Point& r, const Num& k1, const Num* k2, const Point* p) {
  withCurveField([&](auto f) { mulPublic<decltype(f)>(r, k1, k2, p); });
}

bool pointXModNEquals(const Point& p, const Num& t) {
  if (pointIsInfinity(p)) return false;
  // x = X / Z^2 lies in [0, p): x mod n = t means x = t or x = t + n (when below p).
  const Curve& c = mutableCurve();
  Num zz, cand = t, m, sum;
  if (numCmp(t, c.p.m) >= 0) return false;  // n may exceed p on a custom curve
  fsqr(zz, p.Z);
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      if (add256(sum, t, c.n.m) || numCmp(sum, c.p.m) >= 0) break;
      cand = sum;
    }
    toMont(m, cand, c.p);
    fmul(m, m, zz);
    if (numEqual(m, p.X)) return true;
  }
  return false;
}

bool buildCurve(const unsigned char p[32], const unsigned char a[32], const unsigned char b[32],
                const unsigned char gx[32], const unsigned char gy[32], const unsigned char n[32]) {
  Num pn, nn;
  numFromBytes(pn, p);
  numFromBytes(nn, n);
  Num three = {{3, 0, 0, 0}};
  if (!(pn.v[0] & 1) || !(nn.v[0] & 1) || numCmp(pn, three) < 0 || numCmp(nn, three) < 0) return false;
  static const bool picked = (g_sm2Impl = pickSm2Impl(), true);
  (void)picked;
  g_fieldImpl = kGeneric;  // until the prime is known
  Curve& c = mutableCurve();
  // On refusal the previous curve is rebuilt from its parameters (the context is too large to copy).
  unsigned char saved[192];
  memcpy(saved, c.params, sizeof saved);
  bool hadCurve = c.valid;
  memset(&c, 0, sizeof c);
  montSetup(c.p, pn);
  montSetup(c.n, nn);
  c.p.sm2Prime = numEqual(pn, kSm2P);
  g_fieldImpl = c.p.sm2Prime ? g_sm2Impl : kGeneric;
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
  {
    Point odd[128], twice;
    pointDbl(twice, c.G);
    odd[0] = c.G;
    for (int i = 1; i < 128; ++i) pointAdd(odd[i], odd[i - 1], twice);
    withCurveField([&](auto f) { batchToAffine<decltype(f)>(c.gOdd, odd, 128); });
  }
  {
    // Built in Jacobian form, stored affine.
    Point* jac = new Point[52 * 16];
    Point base = c.G;
    for (int i = 0; i < 52; ++i) {
      Point* t = jac + 16 * i;
      t[0] = base;
      pointDbl(t[1], base);
      for (int j = 2; j < 16; ++j) pointAdd(t[j], t[j - 1], base);
      for (int d = 0; d < 5; ++d) pointDbl(base, base);
    }
    AffinePoint* aff = new AffinePoint[52 * 16];
    withCurveField([&](auto f) { batchToAffine<decltype(f)>(aff, jac, 52 * 16); });
    for (int i = 0; i < 52; ++i)
      for (int j = 0; j < 16; ++j) c.gComb[i][j] = aff[16 * i + j];
    delete[] aff;
    delete[] jac;
  }
  int bits = 256;
  while (bits > 0 && !((nn.v[(bits - 1) / 64] >> ((bits - 1) % 64)) & 1)) --bits;
  c.nBits = bits;
  c.valid = true;
  return true;
}

}  // namespace sm2
