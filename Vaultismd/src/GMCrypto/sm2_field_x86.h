#pragma once
// Arithmetic modulo the recommended curve prime in x86-64 assembly: Montgomery products for any
// x86-64 (mul/adc) and for BMI2 + ADX (mulx with the two carry chains of adcx/adox, and a square of
// its own), sums, differences and halves. Operands below p; results below p. No branch and no
// address depends on the values: the final corrections go by cmov or masks.
//
// Word-serial Montgomery with q = the low limb (-p^-1 = 1 mod 2^64): after each row,
// (t + q p) / 2^64 = t / 2^64 + q c with q c = [q, 0, 0, q] - [q << 32, q >> 32, q << 32, q >> 32].
// The running value stays below 2p and every row sum below p (2^64 + 1) < 2^320, so five limbs
// hold it and the row's carry out is always zero.
#include <cstdint>

#include "GMCrypto/sm2_math.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define VLTS_SM2_X86 1

namespace sm2 {
namespace x86 {

// The two limbs of p that no sign-extended immediate can carry (the others are all ones), and
// 2^32 - 1.
alignas(32) static const uint64_t kP13[3] = {0xFFFFFFFF00000000ULL, 0xFFFFFFFEFFFFFFFFULL, 0xFFFFFFFFULL};

#define VLTS_S(x) #x
// t1..t4 += q c, carry into t5, with lo = q << 32, hi = q >> 32 and rdx = q already there.
// c = [q - lo, -hi, -lo, q - hi] by one borrow chain (-x - b as ~x + 1 - b), then one carry chain;
// t5 serves as a temporary and is zeroed by mov, which leaves the flags.
#define VLTS_RED(q, t1, t2, t3, t4, t5)                                                              \
  "movq %[hi], %[" VLTS_S(t5) "]\n\t"                                                               \
  "notq %[" VLTS_S(t5) "]\n\t"                                                                      \
  "subq %[lo], %[" VLTS_S(q) "]\n\t"                                                                \
  "sbbq $-1, %[" VLTS_S(t5) "]\n\t"                                                                 \
  "notq %[lo]\n\t"                                                                                  \
  "sbbq $-1, %[lo]\n\t"                                                                             \
  "sbbq %[hi], %%rdx\n\t"                                                                           \
  "addq %[" VLTS_S(q) "], %[" VLTS_S(t1) "]\n\t"                                                     \
  "adcq %[" VLTS_S(t5) "], %[" VLTS_S(t2) "]\n\t"                                                    \
  "adcq %[lo], %[" VLTS_S(t3) "]\n\t"                                                               \
  "movl $0, %k[" VLTS_S(t5) "]\n\t"                                                                 \
  "adcq %%rdx, %[" VLTS_S(t4) "]\n\t"                                                               \
  "adcq $0, %[" VLTS_S(t5) "]\n\t"
// q << 32 and q >> 32 by shifts, and rdx = q.
#define VLTS_SPLIT_SHIFT(q)                                                                          \
  "movq %[" VLTS_S(q) "], %[lo]\n\t"                                                                \
  "shlq $32, %[lo]\n\t"                                                                             \
  "movq %[" VLTS_S(q) "], %[hi]\n\t"                                                                \
  "shrq $32, %[hi]\n\t"                                                                             \
  "movq %[" VLTS_S(q) "], %%rdx\n\t"
// With mulx: q c = (2^32 - 1)(2^160 - 1) q = v 2^128 - w for w = (2^32 - 1) q and
// v = (2^64 - 2^32) q, two products and no shifts; t5 must be zero.
#define VLTS_RED_MULX(q, t1, t2, t3, t4, t5)                                                         \
  "movq %[" VLTS_S(q) "], %%rdx\n\t"                                                                \
  "mulxq %[k32m1], %[lo], %[hi]\n\t"                                                                \
  "mulxq %[p1], %%rdx, %[" VLTS_S(q) "]\n\t"                                                        \
  "subq %[lo], %[" VLTS_S(t1) "]\n\t"                                                               \
  "sbbq %[hi], %[" VLTS_S(t2) "]\n\t"                                                               \
  "sbbq $0, %[" VLTS_S(t3) "]\n\t"                                                                  \
  "sbbq $0, %[" VLTS_S(t4) "]\n\t"                                                                  \
  "sbbq $0, %[" VLTS_S(t5) "]\n\t"                                                                  \
  "addq %%rdx, %[" VLTS_S(t3) "]\n\t"                                                               \
  "adcq %[" VLTS_S(q) "], %[" VLTS_S(t4) "]\n\t"                                                    \
  "adcq $0, %[" VLTS_S(t5) "]\n\t"
#define VLTS_RED_SHIFT(q, t1, t2, t3, t4, t5) VLTS_SPLIT_SHIFT(q) VLTS_RED(q, t1, t2, t3, t4, t5)

// Row i >= 1 with mulx: t0..t4 += a * b[i] (rdx), over both carry chains; z is zeroed first and
// also clears both flags.
#define VLTS_ROW_MULX(off, t0, t1, t2, t3, t4, z)                                                    \
  "movq " VLTS_S(off) "(%[b]), %%rdx\n\t"                                                            \
  "xorl %k[" VLTS_S(z) "], %k[" VLTS_S(z) "]\n\t"                                                    \
  "mulxq 0(%[a]), %[lo], %[hi]\n\t"                                                                  \
  "adcxq %[lo], %[" VLTS_S(t0) "]\n\t"                                                               \
  "adoxq %[hi], %[" VLTS_S(t1) "]\n\t"                                                               \
  "mulxq 8(%[a]), %[lo], %[hi]\n\t"                                                                  \
  "adcxq %[lo], %[" VLTS_S(t1) "]\n\t"                                                               \
  "adoxq %[hi], %[" VLTS_S(t2) "]\n\t"                                                               \
  "mulxq 16(%[a]), %[lo], %[hi]\n\t"                                                                 \
  "adcxq %[lo], %[" VLTS_S(t2) "]\n\t"                                                               \
  "adoxq %[hi], %[" VLTS_S(t3) "]\n\t"                                                               \
  "mulxq 24(%[a]), %[lo], %[hi]\n\t"                                                                 \
  "adcxq %[lo], %[" VLTS_S(t3) "]\n\t"                                                               \
  "adoxq %[hi], %[" VLTS_S(t4) "]\n\t"                                                               \
  "adcxq %[" VLTS_S(z) "], %[" VLTS_S(t4) "]\n\t"

// Row i >= 1 with mul: t0..t4 += a * b[i], the running carry in hi (z is unused: RED sets it).
#define VLTS_ROW_MULQ_LIMB(aoff, boff, t)                                                            \
  "movq " VLTS_S(aoff) "(%[a]), %%rax\n\t"                                                           \
  "mulq " VLTS_S(boff) "(%[b])\n\t"                                                                  \
  "addq %[hi], %[" VLTS_S(t) "]\n\t"                                                                 \
  "adcq $0, %%rdx\n\t"                                                                               \
  "addq %%rax, %[" VLTS_S(t) "]\n\t"                                                                 \
  "adcq $0, %%rdx\n\t"                                                                               \
  "movq %%rdx, %[hi]\n\t"
#define VLTS_ROW_MULQ(off, t0, t1, t2, t3, t4, z)                                                    \
  "movq 0(%[a]), %%rax\n\t"                                                                          \
  "mulq " VLTS_S(off) "(%[b])\n\t"                                                                   \
  "addq %%rax, %[" VLTS_S(t0) "]\n\t"                                                                \
  "adcq $0, %%rdx\n\t"                                                                               \
  "movq %%rdx, %[hi]\n\t"                                                                            \
  VLTS_ROW_MULQ_LIMB(8, off, t1) VLTS_ROW_MULQ_LIMB(16, off, t2) VLTS_ROW_MULQ_LIMB(24, off, t3)     \
  "addq %[hi], %[" VLTS_S(t4) "]\n\t"

// The result [x4, x5, x0, x1] with top x2 is below 2p: take p off when it fits, by cmov.
#define VLTS_FINAL(tmp)                                                                              \
  "movq %[x4], %[lo]\n\t"                                                                            \
  "movq %[x5], %[hi]\n\t"                                                                            \
  "movq %[x0], " tmp "\n\t"                                                                          \
  "movq %[x1], %[x3]\n\t"                                                                            \
  "subq $-1, %[lo]\n\t"                                                                              \
  "sbbq %[p1], %[hi]\n\t"                                                                        \
  "sbbq $-1, " tmp "\n\t"                                                                            \
  "sbbq %[p3], %[x3]\n\t"                                                                        \
  "sbbq $0, %[x2]\n\t"                                                                               \
  "cmovncq %[lo], %[x4]\n\t"                                                                         \
  "cmovncq %[hi], %[x5]\n\t"                                                                         \
  "cmovncq " tmp ", %[x0]\n\t"                                                                       \
  "cmovncq %[x3], %[x1]\n\t"                                                                         \
  "movq %[x4], 0(%[r])\n\t"                                                                          \
  "movq %[x5], 8(%[r])\n\t"                                                                          \
  "movq %[x0], 16(%[r])\n\t"                                                                         \
  "movq %[x1], 24(%[r])\n\t"

typedef uint64_t Limbs[4];

// The products and the square name the limbs they read and write by a memory clobber (volatile,
// since no register output is used), not by memory operands: clang gives every memory operand an
// address register of its own, and these blocks leave none spare ("inline assembly requires more
// registers than available").

inline void mulMulx(Num& r, const Num& a, const Num& b) {
  uint64_t x0, x1, x2, x3, x4, x5, lo, hi, d;
  __asm__ volatile(
      "movq 0(%[b]), %%rdx\n\t"
      "xorl %k[x5], %k[x5]\n\t"
      "mulxq 0(%[a]), %[x0], %[x1]\n\t"
      "mulxq 8(%[a]), %[lo], %[x2]\n\t"
      "addq %[lo], %[x1]\n\t"
      "mulxq 16(%[a]), %[lo], %[x3]\n\t"
      "adcq %[lo], %[x2]\n\t"
      "mulxq 24(%[a]), %[lo], %[x4]\n\t"
      "adcq %[lo], %[x3]\n\t"
      "adcq $0, %[x4]\n\t"
      VLTS_RED_MULX(x0, x1, x2, x3, x4, x5)
      VLTS_ROW_MULX(8, x1, x2, x3, x4, x5, x0)
      VLTS_RED_MULX(x1, x2, x3, x4, x5, x0)
      VLTS_ROW_MULX(16, x2, x3, x4, x5, x0, x1)
      VLTS_RED_MULX(x2, x3, x4, x5, x0, x1)
      VLTS_ROW_MULX(24, x3, x4, x5, x0, x1, x2)
      VLTS_RED_MULX(x3, x4, x5, x0, x1, x2)
      VLTS_FINAL("%%rdx")
      : [x0] "=&r"(x0), [x1] "=&r"(x1), [x2] "=&r"(x2), [x3] "=&r"(x3), [x4] "=&r"(x4), [x5] "=&r"(x5),
        [lo] "=&r"(lo), [hi] "=&r"(hi), "=&d"(d)
      : [r] "r"(r.v), [a] "r"(a.v), [b] "r"(b.v), [p1] "m"(kP13[0]), [p3] "m"(kP13[1]), [k32m1] "m"(kP13[2])
      : "cc", "memory");
}

inline void mulMulq(Num& r, const Num& a, const Num& b) {
  uint64_t x0, x1, x2, x3, x4, x5, lo, hi, ax, d;
  __asm__ volatile(
      "movq 0(%[a]), %%rax\n\t"
      "mulq 0(%[b])\n\t"
      "movq %%rax, %[x0]\n\t"
      "movq %%rdx, %[x1]\n\t"
      "movq 8(%[a]), %%rax\n\t"
      "mulq 0(%[b])\n\t"
      "addq %%rax, %[x1]\n\t"
      "adcq $0, %%rdx\n\t"
      "movq %%rdx, %[x2]\n\t"
      "movq 16(%[a]), %%rax\n\t"
      "mulq 0(%[b])\n\t"
      "addq %%rax, %[x2]\n\t"
      "adcq $0, %%rdx\n\t"
      "movq %%rdx, %[x3]\n\t"
      "movq 24(%[a]), %%rax\n\t"
      "mulq 0(%[b])\n\t"
      "addq %%rax, %[x3]\n\t"
      "adcq $0, %%rdx\n\t"
      "movq %%rdx, %[x4]\n\t"
      "xorl %k[x5], %k[x5]\n\t"
      VLTS_RED_SHIFT(x0, x1, x2, x3, x4, x5)
      VLTS_ROW_MULQ(8, x1, x2, x3, x4, x5, x0)
      VLTS_RED_SHIFT(x1, x2, x3, x4, x5, x0)
      VLTS_ROW_MULQ(16, x2, x3, x4, x5, x0, x1)
      VLTS_RED_SHIFT(x2, x3, x4, x5, x0, x1)
      VLTS_ROW_MULQ(24, x3, x4, x5, x0, x1, x2)
      VLTS_RED_SHIFT(x3, x4, x5, x0, x1, x2)
      VLTS_FINAL("%%rax")
      : [x0] "=&r"(x0), [x1] "=&r"(x1), [x2] "=&r"(x2), [x3] "=&r"(x3), [x4] "=&r"(x4), [x5] "=&r"(x5),
        [lo] "=&r"(lo), [hi] "=&r"(hi), "=&a"(ax), "=&d"(d)
      : [r] "r"(r.v), [a] "r"(a.v), [b] "r"(b.v), [p1] "m"(kP13[0]), [p3] "m"(kP13[1])
      : "cc", "memory");
}

// r = a^2 / 2^256 mod p with mulx: each cross product once, doubled on the carry chain while the
// overflow chain adds the squares; then (L + Q p) / 2^256 + H for the low and high halves (each
// at most p, so one subtraction of p finishes). H waits in r while L is reduced.
inline void sqrMulx(Num& r, const Num& a) {
  uint64_t x0, x1, x2, x3, x4, x5, x6, x7, lo, hi, d;
  __asm__ volatile(
      "movq 0(%[a]), %%rdx\n\t"
      "mulxq 8(%[a]), %[x1], %[x2]\n\t"
      "mulxq 16(%[a]), %[lo], %[x3]\n\t"
      "addq %[lo], %[x2]\n\t"
      "mulxq 24(%[a]), %[lo], %[x4]\n\t"
      "adcq %[lo], %[x3]\n\t"
      "adcq $0, %[x4]\n\t"
      "movq 8(%[a]), %%rdx\n\t"
      "xorl %k[x5], %k[x5]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[x3]\n\t"
      "adoxq %[hi], %[x4]\n\t"
      "mulxq 24(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[x4]\n\t"
      "adoxq %[hi], %[x5]\n\t"
      "movl $0, %k[x6]\n\t"
      "adcxq %[x6], %[x5]\n\t"
      "movq 16(%[a]), %%rdx\n\t"
      "mulxq 24(%[a]), %[lo], %[x6]\n\t"
      "addq %[lo], %[x5]\n\t"
      "adcq $0, %[x6]\n\t"
      "movq 0(%[a]), %%rdx\n\t"
      "xorl %k[x7], %k[x7]\n\t"
      "mulxq %%rdx, %[x0], %[hi]\n\t"
      "adcxq %[x1], %[x1]\n\t"
      "adoxq %[hi], %[x1]\n\t"
      "movq 8(%[a]), %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "adcxq %[x2], %[x2]\n\t"
      "adoxq %[lo], %[x2]\n\t"
      "adcxq %[x3], %[x3]\n\t"
      "adoxq %[hi], %[x3]\n\t"
      "movq 16(%[a]), %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "adcxq %[x4], %[x4]\n\t"
      "adoxq %[lo], %[x4]\n\t"
      "adcxq %[x5], %[x5]\n\t"
      "adoxq %[hi], %[x5]\n\t"
      "movq 24(%[a]), %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "adcxq %[x6], %[x6]\n\t"
      "adoxq %[lo], %[x6]\n\t"
      "adcxq %[x7], %[x7]\n\t"
      "adoxq %[hi], %[x7]\n\t"
      // Every limb of a is read: H may go to r even when r is a.
      "movq %[x4], 0(%[r])\n\t"
      "movq %[x5], 8(%[r])\n\t"
      "movq %[x6], 16(%[r])\n\t"
      "movq %[x7], 24(%[r])\n\t"
      "xorl %k[x4], %k[x4]\n\t"
      "movl $0, %k[x5]\n\t"
      VLTS_RED_MULX(x0, x1, x2, x3, x4, x5)
      "movl $0, %k[x0]\n\t"
      VLTS_RED_MULX(x1, x2, x3, x4, x5, x0)
      "movl $0, %k[x1]\n\t"
      VLTS_RED_MULX(x2, x3, x4, x5, x0, x1)
      "movl $0, %k[x2]\n\t"
      VLTS_RED_MULX(x3, x4, x5, x0, x1, x2)
      "addq 0(%[r]), %[x4]\n\t"
      "adcq 8(%[r]), %[x5]\n\t"
      "adcq 16(%[r]), %[x0]\n\t"
      "adcq 24(%[r]), %[x1]\n\t"
      "adcq $0, %[x2]\n\t"
      VLTS_FINAL("%%rdx")
      : [x0] "=&r"(x0), [x1] "=&r"(x1), [x2] "=&r"(x2), [x3] "=&r"(x3), [x4] "=&r"(x4), [x5] "=&r"(x5),
        [x6] "=&r"(x6), [x7] "=&r"(x7), [lo] "=&r"(lo), [hi] "=&r"(hi), "=&d"(d)
      : [r] "r"(r.v), [a] "r"(a.v), [p1] "m"(kP13[0]), [p3] "m"(kP13[1]), [k32m1] "m"(kP13[2])
      : "cc", "memory");
}

// r = a + b mod p: the sum, and the sum less p kept when that does not borrow.
__attribute__((always_inline)) inline void addP(Num& r, const Num& a, const Num& b) {
  uint64_t s0, s1, s2, s3, u0, u1, u2, u3, top;
  __asm__(
      "movq 0(%[a]), %[s0]\n\t"
      "movq 8(%[a]), %[s1]\n\t"
      "movq 16(%[a]), %[s2]\n\t"
      "movq 24(%[a]), %[s3]\n\t"
      "xorl %k[top], %k[top]\n\t"
      "addq 0(%[b]), %[s0]\n\t"
      "adcq 8(%[b]), %[s1]\n\t"
      "adcq 16(%[b]), %[s2]\n\t"
      "adcq 24(%[b]), %[s3]\n\t"
      "adcq $0, %[top]\n\t"
      "movq %[s0], %[u0]\n\t"
      "movq %[s1], %[u1]\n\t"
      "movq %[s2], %[u2]\n\t"
      "movq %[s3], %[u3]\n\t"
      "subq $-1, %[u0]\n\t"
      "sbbq %[p1], %[u1]\n\t"
      "sbbq $-1, %[u2]\n\t"
      "sbbq %[p3], %[u3]\n\t"
      "sbbq $0, %[top]\n\t"
      "cmovncq %[u0], %[s0]\n\t"
      "cmovncq %[u1], %[s1]\n\t"
      "cmovncq %[u2], %[s2]\n\t"
      "cmovncq %[u3], %[s3]\n\t"
      "movq %[s0], 0(%[r])\n\t"
      "movq %[s1], 8(%[r])\n\t"
      "movq %[s2], 16(%[r])\n\t"
      "movq %[s3], 24(%[r])\n\t"
      : [s0] "=&r"(s0), [s1] "=&r"(s1), [s2] "=&r"(s2), [s3] "=&r"(s3), [u0] "=&r"(u0), [u1] "=&r"(u1),
        [u2] "=&r"(u2), [u3] "=&r"(u3), [top] "=&r"(top), "=m"(*(Limbs*)r.v)
      : [r] "r"(r.v), [a] "r"(a.v), [b] "r"(b.v), [p1] "m"(kP13[0]), [p3] "m"(kP13[1]),
        "m"(*(const Limbs*)a.v), "m"(*(const Limbs*)b.v)
      : "cc");
}

// r = a - b mod p: the difference, plus p masked by the borrow.
__attribute__((always_inline)) inline void subP(Num& r, const Num& a, const Num& b) {
  uint64_t d0, d1, d2, d3, u1, u3, mask;
  __asm__(
      "movq 0(%[a]), %[d0]\n\t"
      "movq 8(%[a]), %[d1]\n\t"
      "movq 16(%[a]), %[d2]\n\t"
      "movq 24(%[a]), %[d3]\n\t"
      "subq 0(%[b]), %[d0]\n\t"
      "sbbq 8(%[b]), %[d1]\n\t"
      "sbbq 16(%[b]), %[d2]\n\t"
      "sbbq 24(%[b]), %[d3]\n\t"
      "sbbq %[mask], %[mask]\n\t"
      "movq %[mask], %[u1]\n\t"
      "andq %[p1], %[u1]\n\t"
      "movq %[mask], %[u3]\n\t"
      "andq %[p3], %[u3]\n\t"
      "addq %[mask], %[d0]\n\t"
      "adcq %[u1], %[d1]\n\t"
      "adcq %[mask], %[d2]\n\t"
      "adcq %[u3], %[d3]\n\t"
      "movq %[d0], 0(%[r])\n\t"
      "movq %[d1], 8(%[r])\n\t"
      "movq %[d2], 16(%[r])\n\t"
      "movq %[d3], 24(%[r])\n\t"
      : [d0] "=&r"(d0), [d1] "=&r"(d1), [d2] "=&r"(d2), [d3] "=&r"(d3), [u1] "=&r"(u1), [u3] "=&r"(u3),
        [mask] "=&r"(mask), "=m"(*(Limbs*)r.v)
      : [r] "r"(r.v), [a] "r"(a.v), [b] "r"(b.v), [p1] "m"(kP13[0]), [p3] "m"(kP13[1]),
        "m"(*(const Limbs*)a.v), "m"(*(const Limbs*)b.v)
      : "cc");
}

// r = a / 2 mod p: a plus p masked by a's low bit, shifted right with the carry on top.
__attribute__((always_inline)) inline void halfP(Num& r, const Num& a) {
  uint64_t x0, x1, x2, x3, m, u1, u3, top;
  __asm__(
      "movq 0(%[a]), %[x0]\n\t"
      "movq 8(%[a]), %[x1]\n\t"
      "movq 16(%[a]), %[x2]\n\t"
      "movq 24(%[a]), %[x3]\n\t"
      "movq %[x0], %[m]\n\t"
      "andq $1, %[m]\n\t"
      "negq %[m]\n\t"
      "movq %[m], %[u1]\n\t"
      "andq %[p1], %[u1]\n\t"
      "movq %[m], %[u3]\n\t"
      "andq %[p3], %[u3]\n\t"
      "xorl %k[top], %k[top]\n\t"
      "addq %[m], %[x0]\n\t"
      "adcq %[u1], %[x1]\n\t"
      "adcq %[m], %[x2]\n\t"
      "adcq %[u3], %[x3]\n\t"
      "adcq $0, %[top]\n\t"
      "shrdq $1, %[x1], %[x0]\n\t"
      "shrdq $1, %[x2], %[x1]\n\t"
      "shrdq $1, %[x3], %[x2]\n\t"
      "shrdq $1, %[top], %[x3]\n\t"
      "movq %[x0], 0(%[r])\n\t"
      "movq %[x1], 8(%[r])\n\t"
      "movq %[x2], 16(%[r])\n\t"
      "movq %[x3], 24(%[r])\n\t"
      : [x0] "=&r"(x0), [x1] "=&r"(x1), [x2] "=&r"(x2), [x3] "=&r"(x3), [m] "=&r"(m), [u1] "=&r"(u1),
        [u3] "=&r"(u3), [top] "=&r"(top), "=m"(*(Limbs*)r.v)
      : [r] "r"(r.v), [a] "r"(a.v), [p1] "m"(kP13[0]), [p3] "m"(kP13[1]), "m"(*(const Limbs*)a.v)
      : "cc");
}

#undef VLTS_FINAL
#undef VLTS_ROW_MULQ
#undef VLTS_ROW_MULQ_LIMB
#undef VLTS_ROW_MULX
#undef VLTS_RED_SHIFT
#undef VLTS_RED_MULX
#undef VLTS_SPLIT_SHIFT
#undef VLTS_RED
#undef VLTS_S

}  // namespace x86
}  // namespace sm2
#endif
