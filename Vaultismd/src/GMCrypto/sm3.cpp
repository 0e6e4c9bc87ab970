#include "GMCrypto/sm3.h"
#include "GMCrypto/sm3_testing.h"

#include <cstdlib>
#include <cstring>

#include "BaseApp/VltsBase.h"
#include "GMCrypto/gm_util.h"
#include "Random/VltsRand.h"

#if defined(__x86_64__)
// GCC 12's AVX-512 headers trip -Wuninitialized on their own undefined-vector helpers.
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define VLTS_SM3_X86 1
#endif

namespace {
inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> ((32 - n) & 31)); }
inline uint32_t load32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void store32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
inline uint32_t P0(uint32_t x) { return x ^ rol(x, 9) ^ rol(x, 17); }
inline uint32_t P1(uint32_t x) { return x ^ rol(x, 15) ^ rol(x, 23); }

// T_j rotated left by j, per round.
struct RoundConstants {
  uint32_t t[64];
  constexpr RoundConstants() : t() {
    for (int j = 0; j < 64; ++j) {
      uint32_t base = j < 16 ? 0x79CC4519u : 0x7A879D8Au;
      int r = j % 32;
      t[j] = r ? (base << r) | (base >> (32 - r)) : base;
    }
  }
};
constexpr RoundConstants kT;

const uint32_t kIV[8] = {0x7380166F, 0x4914B2B9, 0x172442D7, 0xDA8A0600,
                         0xA96F30BC, 0x163138AA, 0xE38DEE4D, 0xB0FB0E4E};

// One round; the caller rotates the roles of the eight words instead of moving them.
#define SM3_EXPAND(i) \
  (P1(w[(i) - 16] ^ w[(i) - 9] ^ rol(w[(i) - 3], 15)) ^ rol(w[(i) - 13], 7) ^ w[(i) - 6])
// The message word for round j + 4 is expanded inside round j so that it overlaps the round.
#define SM3_ROUND(A, B, C, D, E, F, G, H, j, FF, GG)               \
  do {                                                             \
    if ((j) + 4 >= 16) w[(j) + 4] = SM3_EXPAND((j) + 4);           \
    uint32_t a12 = rol(A, 12);                                     \
    uint32_t ss1 = rol(a12 + E + kT.t[j], 7);                      \
    uint32_t ss2 = ss1 ^ a12;                                      \
    uint32_t tt1 = ss2 + (FF(A, B, C) + (D + (w[j] ^ w[(j) + 4]))); \
    uint32_t tt2 = ss1 + (GG(E, F, G) + (H + w[j]));               \
    B = rol(B, 9);                                                 \
    D = tt1;                                                       \
    F = rol(F, 19);                                                \
    H = P0(tt2);                                                   \
  } while (0)

#define FF0(x, y, z) ((x) ^ (y) ^ (z))
#define GG0(x, y, z) ((x) ^ (y) ^ (z))
#define FF1(x, y, z) (((x) & (y)) | (((x) | (y)) & (z)))
#define GG1(x, y, z) ((((y) ^ (z)) & (x)) ^ (z))

#define SM3_ROUND4(j, FF, GG)                               \
  SM3_ROUND(a, b, c, d, e, f, g, h, (j), FF, GG);           \
  SM3_ROUND(d, a, b, c, h, e, f, g, (j) + 1, FF, GG);       \
  SM3_ROUND(c, d, a, b, g, h, e, f, (j) + 2, FF, GG);       \
  SM3_ROUND(b, c, d, a, f, g, h, e, (j) + 3, FF, GG)

__attribute__((always_inline)) inline void compressBody(uint32_t st[8], const unsigned char* p, size_t count) {
  uint32_t w[68];
  while (count--) {
    for (int i = 0; i < 16; ++i) w[i] = load32(p + 4 * i);
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];
    SM3_ROUND4(0, FF0, GG0);
    SM3_ROUND4(4, FF0, GG0);
    SM3_ROUND4(8, FF0, GG0);
    SM3_ROUND4(12, FF0, GG0);
    SM3_ROUND4(16, FF1, GG1);
    SM3_ROUND4(20, FF1, GG1);
    SM3_ROUND4(24, FF1, GG1);
    SM3_ROUND4(28, FF1, GG1);
    SM3_ROUND4(32, FF1, GG1);
    SM3_ROUND4(36, FF1, GG1);
    SM3_ROUND4(40, FF1, GG1);
    SM3_ROUND4(44, FF1, GG1);
    SM3_ROUND4(48, FF1, GG1);
    SM3_ROUND4(52, FF1, GG1);
    SM3_ROUND4(56, FF1, GG1);
    SM3_ROUND4(60, FF1, GG1);
    st[0] ^= a; st[1] ^= b; st[2] ^= c; st[3] ^= d;
    st[4] ^= e; st[5] ^= f; st[6] ^= g; st[7] ^= h;
    p += 64;
  }
}

#ifdef VLTS_SM3_X86
// AVX-512 path: the message words of four blocks are expanded at once, one block per 128-bit lane,
// and that work is spread over the rounds of the block before, where it fills idle ports instead of
// stalling the rounds. Word j of lane L sits at (j / 4) * 16 + L * 4 + j % 4, and W[j] ^ W[j + 4]
// 256 words further on, so one pointer reaches both.
#define SM3_TARGET512 __attribute__((target("avx512f,avx512vl,avx512bw,bmi,bmi2")))

// Four new words from the sixteen before; lane 3 needs the new lane 0 (W[j-3]) and is mended after,
// which works because P1 is linear.
SM3_TARGET512 inline __m512i expandStep(__m512i a, __m512i b, __m512i c, __m512i d) {
  __m512i w9 = _mm512_alignr_epi8(c, b, 12), w3 = _mm512_bsrli_epi128(d, 4);
  __m512i w13 = _mm512_alignr_epi8(b, a, 12), w6 = _mm512_alignr_epi8(d, c, 8);
  __m512i t = _mm512_ternarylogic_epi32(a, w9, _mm512_rol_epi32(w3, 15), 0x96);
  t = _mm512_ternarylogic_epi32(t, _mm512_rol_epi32(t, 15), _mm512_rol_epi32(t, 23), 0x96);
  __m512i n = _mm512_ternarylogic_epi32(t, _mm512_rol_epi32(w13, 7), w6, 0x96);
  __m512i f = _mm512_bslli_epi128(n, 12);  // P1(rol15(x)) = rol15(x) ^ rol30(x) ^ rol6(x)
  return _mm512_xor_si512(
      n, _mm512_ternarylogic_epi32(_mm512_rol_epi32(f, 15), _mm512_rol_epi32(f, 30), _mm512_rol_epi32(f, 6), 0x96));
}

// The same step without AVX-512: rotations from two shifts, three-way xors in two.
#define SM3_ROL128(x, n) _mm_or_si128(_mm_slli_epi32((x), (n)), _mm_srli_epi32((x), 32 - (n)))
__attribute__((target("avx2"))) inline __m128i expandStep128(__m128i a, __m128i b, __m128i c, __m128i d) {
  __m128i w9 = _mm_alignr_epi8(c, b, 12), w3 = _mm_srli_si128(d, 4);
  __m128i w13 = _mm_alignr_epi8(b, a, 12), w6 = _mm_alignr_epi8(d, c, 8);
  __m128i t = _mm_xor_si128(_mm_xor_si128(a, w9), SM3_ROL128(w3, 15));
  t = _mm_xor_si128(_mm_xor_si128(t, SM3_ROL128(t, 15)), SM3_ROL128(t, 23));
  __m128i n = _mm_xor_si128(_mm_xor_si128(t, SM3_ROL128(w13, 7)), w6);
  __m128i f = _mm_slli_si128(n, 12);
  return _mm_xor_si128(n, _mm_xor_si128(_mm_xor_si128(SM3_ROL128(f, 15), SM3_ROL128(f, 30)), SM3_ROL128(f, 6)));
}

// Words 4i..4i+3 of four consecutive blocks, big-endian.
SM3_TARGET512 inline __m512i loadGroup(const unsigned char* p, int i) {
  const __m512i bswap =
      _mm512_broadcast_i32x4(_mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3));
  __m512i v = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)));
  for (int l = 1; l < 4; ++l) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64 * l + 16 * i));
    v = l == 1 ? _mm512_inserti32x4(v, x, 1) : l == 2 ? _mm512_inserti32x4(v, x, 2) : _mm512_inserti32x4(v, x, 3);
  }
  return _mm512_shuffle_epi8(v, bswap);
}

// Expansion step k of the four blocks at pn into nw.
#define SM3_EXPAND4(k)                                                                   \
  do {                                                                                   \
    if ((k) == 0) {                                                                      \
      for (int i = 0; i < 4; ++i) {                                                      \
        q[i] = loadGroup(pn, i);                                                         \
        _mm512_store_si512(nw + 16 * i, q[i]);                                           \
      }                                                                                  \
      for (int i = 0; i < 3; ++i) _mm512_store_si512(nw + 256 + 16 * i, _mm512_xor_si512(q[i], q[i + 1])); \
    } else if ((k) <= 13) {                                                              \
      q[(k) + 3] = expandStep(q[(k) - 1], q[k], q[(k) + 1], q[(k) + 2]);                 \
      if ((k) + 3 < 16) _mm512_store_si512(nw + 16 * ((k) + 3), q[(k) + 3]);             \
      _mm512_store_si512(nw + 256 + 16 * ((k) + 2), _mm512_xor_si512(q[(k) + 2], q[(k) + 3])); \
    }                                                                                    \
  } while (0)

// Expansion step k of the one block at pn into nw, three groups of words ahead of the rounds that
// read them; LOAD, STEP, STORE and XOR are the vector width's own.
#define SM3_EXPAND1_WITH(k, LOAD, STEP, STORE, XOR)                                      \
  do {                                                                                   \
    if ((k) == 0)                                                                        \
      for (int i = 0; i < 4; ++i) {                                                      \
        q[i] = LOAD(pn + 16 * i);                                                        \
        STORE(nw + 16 * i, q[i]);                                                        \
        if (i) STORE(nw + 256 + 16 * (i - 1), XOR(q[i - 1], q[i]));                      \
      }                                                                                  \
    if ((k) <= 12) {                                                                     \
      q[(k) + 4] = STEP(q[k], q[(k) + 1], q[(k) + 2], q[(k) + 3]);                       \
      if ((k) + 4 < 16) STORE(nw + 16 * ((k) + 4), q[(k) + 4]);                          \
      STORE(nw + 256 + 16 * ((k) + 3), XOR(q[(k) + 3], q[(k) + 4]));                     \
    }                                                                                    \
  } while (0)

// Sixteen big-endian bytes into lane 0.
__attribute__((target("avx2"))) inline __m128i loadOne128(const unsigned char* p) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                          _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3));
}
__attribute__((target("avx2"))) inline void store128(uint32_t* p, __m128i v) {
  _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}
SM3_TARGET512 inline __m512i loadOne512(const unsigned char* p) { return _mm512_zextsi128_si512(loadOne128(p)); }
SM3_TARGET512 inline void store512(uint32_t* p, __m512i v) { _mm512_store_si512(p, v); }
#define SM3_EXPAND1(k) SM3_EXPAND1_WITH(k, loadOne512, expandStep, store512, _mm512_xor_si512)

SM3_TARGET512 void expandFour(const unsigned char* pn, uint32_t* nw) {
  __m512i q[17];
  for (int k = 0; k <= 13; ++k) SM3_EXPAND4(k);
}

// One round in hand-allocated instructions, as the compiler's register copies cost a sixth of the
// time: D and H take TT1 and TT2 in place, B and F are rotated in place, and gn doubles as scratch
// once TT2 has it. The sums take the late value last. gn is the next round's G ^ (E & (F ^ G)),
// built from the parts of P0 so that it does not wait for the whole new E.
template <uint32_t V>
struct Sm3Const {
  static constexpr uint32_t value = V;
};
#define SM3_A_HEAD                                  \
  "rorx $20, %[rA], %[t1]\n\t"                      \
  "lea %c[T](%[t1], %[rE]), %[t2]\n\t"              \
  "rorx $25, %[t2], %[t2]\n\t"                      \
  "xor %[t2], %[t1]\n\t"                            \
  "add %c[W](%[w]), %[rH]\n\t"
#define SM3_A_LO                                    \
  "mov %[rF], %[t3]\n\t"                            \
  "xor %[rG], %[t3]\n\t"                            \
  "xor %[rE], %[t3]\n\t"                            \
  "add %[t3], %[rH]\n\t"                            \
  "add %[t2], %[rH]\n\t"                            \
  "add %c[WP](%[w]), %[rD]\n\t"                            \
  "mov %[rB], %[t3]\n\t"                            \
  "xor %[rC], %[t3]\n\t"                            \
  "xor %[rA], %[t3]\n\t"                            \
  "add %[t3], %[rD]\n\t"                            \
  "add %[t1], %[rD]\n\t"                            \
  "rorx $23, %[rH], %[t2]\n\t"                      \
  "rorx $15, %[rH], %[t3]\n\t"                      \
  "xor %[t2], %[rH]\n\t"
#define SM3_A_HI                                    \
  "add %[gn], %[rH]\n\t"                            \
  "add %[t2], %[rH]\n\t"                            \
  "rorx $23, %[rH], %[t2]\n\t"                      \
  "rorx $15, %[rH], %[t3]\n\t"                      \
  "xor %[t2], %[rH]\n\t"                            \
  "add %c[WP](%[w]), %[rD]\n\t"                            \
  "mov %[rB], %[t2]\n\t"                            \
  "xor %[rC], %[t2]\n\t"                            \
  "andn %[rB], %[t2], %[gn]\n\t"                    \
  "add %[gn], %[rD]\n\t"                            \
  "and %[rA], %[t2]\n\t"                            \
  "add %[t2], %[rD]\n\t"                            \
  "add %[t1], %[rD]\n\t"
#define SM3_A_ROT                                   \
  "rorx $23, %[rB], %[rB]\n\t"                      \
  "rorx $13, %[rF], %[rF]\n\t"
#define SM3_A_GN                                    \
  "mov %[rE], %[t1]\n\t"                            \
  "xor %[rF], %[t1]\n\t"                            \
  "mov %[t1], %[gn]\n\t"                            \
  "and %[t3], %[gn]\n\t"                            \
  "xor %[rF], %[gn]\n\t"                            \
  "and %[rH], %[t1]\n\t"                            \
  "xor %[t3], %[rH]\n\t"                            \
  "xor %[t1], %[gn]\n\t"
#define SM3_A_END "xor %[t3], %[rH]\n\t"
// W[j] and W'[j] are read at fixed offsets from w (W' lies 256 words on), under a memory clobber:
// as memory operands they would each take an address register of their own with clang, and the
// round leaves none spare ("inline assembly requires more registers than available").
#define SM3_ASM(code, A, B, C, D, E, F, G, H, j)                                                            \
  asm(code                                                                                                 \
      : [rA] "+r"(A), [rB] "+r"(B), [rC] "+r"(C), [rD] "+r"(D), [rE] "+r"(E), [rF] "+r"(F), [rG] "+r"(G),      \
        [rH] "+r"(H), [gn] "+r"(gn), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3)                          \
      : [w] "r"(w), [W] "i"(4 * (((j) >> 2) * 16 + ((j) & 3))), [WP] "i"(4 * (256 + ((j) >> 2) * 16 + ((j) & 3))), \
        [T] "i"(Sm3Const<kT.t[j]>::value)                                                                   \
      : "cc", "memory")
#define SM3_ROUND_A(A, B, C, D, E, F, G, H, j)                                                             \
  do {                                                                                                     \
    uint32_t t1, t2, t3;                                                                                   \
    if ((j) < 15)                                                                                          \
      SM3_ASM(SM3_A_HEAD SM3_A_LO SM3_A_ROT SM3_A_END, A, B, C, D, E, F, G, H, j);                           \
    else if ((j) == 15)                                                                                    \
      SM3_ASM(SM3_A_HEAD SM3_A_LO SM3_A_ROT SM3_A_GN, A, B, C, D, E, F, G, H, j);                            \
    else if ((j) < 63)                                                                                     \
      SM3_ASM(SM3_A_HEAD SM3_A_HI SM3_A_ROT SM3_A_GN, A, B, C, D, E, F, G, H, j);                            \
    else                                                                                                   \
      SM3_ASM(SM3_A_HEAD SM3_A_HI SM3_A_ROT SM3_A_END, A, B, C, D, E, F, G, H, j);                           \
  } while (0)

#define SM3_GROUP(k, EXP)                                     \
  do {                                                        \
    EXP(k);                                                   \
    SM3_ROUND_A(a, b, c, d, e, f, g, h, 4 * (k));             \
    SM3_ROUND_A(d, a, b, c, h, e, f, g, 4 * (k) + 1);         \
    SM3_ROUND_A(c, d, a, b, g, h, e, f, 4 * (k) + 2);         \
    SM3_ROUND_A(b, c, d, a, f, g, h, e, 4 * (k) + 3);         \
  } while (0)
// One block of rounds on st from the words at w, with EXP(k) run before the four rounds of group k.
#define SM3_BLOCK(EXP)                                                                                \
  do {                                                                                                \
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7], gn = 0; \
    SM3_GROUP(0, EXP); SM3_GROUP(1, EXP); SM3_GROUP(2, EXP); SM3_GROUP(3, EXP);                       \
    SM3_GROUP(4, EXP); SM3_GROUP(5, EXP); SM3_GROUP(6, EXP); SM3_GROUP(7, EXP);                       \
    SM3_GROUP(8, EXP); SM3_GROUP(9, EXP); SM3_GROUP(10, EXP); SM3_GROUP(11, EXP);                     \
    SM3_GROUP(12, EXP); SM3_GROUP(13, EXP); SM3_GROUP(14, EXP); SM3_GROUP(15, EXP);                   \
    st[0] ^= a; st[1] ^= b; st[2] ^= c; st[3] ^= d;                                                   \
    st[4] ^= e; st[5] ^= f; st[6] ^= g; st[7] ^= h;                                                   \
  } while (0)

// One block from expanded words. kExpandNext also expands the four blocks at pn into nw;
// kExpandOwn expands this block itself (pn, nw == words) just ahead of its rounds.
enum ExpandMode { kExpanded, kExpandNext, kExpandOwn };
// The expansion macros index q with the group number; clang also checks the indices of the
// branches that the group number rules out (q[k - 1] for group 0, q[k + 3] past group 13).
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Warray-bounds"
#endif
template <ExpandMode MODE>
SM3_TARGET512 __attribute__((always_inline)) inline void roundsLane(uint32_t st[8], const uint32_t* words,
                                                                   const unsigned char* pn, uint32_t* nw) {
  const uint32_t* w = words;
  __m512i q[17];
  (void)q;
  (void)pn;
  (void)nw;
#define SM3_EXPAND_MODE(k)                        \
  do {                                            \
    if (MODE == kExpandNext) SM3_EXPAND4(k);      \
    if (MODE == kExpandOwn) SM3_EXPAND1(k);       \
  } while (0)
  SM3_BLOCK(SM3_EXPAND_MODE);
#undef SM3_EXPAND_MODE
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// Fewer than four blocks: each expands itself in lane 0. Kept out of line so that the loop over
// groups keeps its own register assignment.
SM3_TARGET512 __attribute__((noinline)) void compressFew512(uint32_t st[8], const unsigned char* p, size_t count) {
  alignas(64) uint32_t w[512];
  for (; count; --count, p += 64) roundsLane<kExpandOwn>(st, w, p, w);
}

SM3_TARGET512 void compress512(uint32_t st[8], const unsigned char* p, size_t count) {
  alignas(64) uint32_t w[2][512];
  size_t groups = count / 4;
  if (groups) expandFour(p, w[0]);
  for (size_t i = 0; i < groups; ++i, p += 256) {
    int cur = static_cast<int>(i & 1);
    if (i + 1 < groups)
      roundsLane<kExpandNext>(st, w[cur], p + 256, w[cur ^ 1]);
    else
      roundsLane<kExpanded>(st, w[cur], nullptr, nullptr);
    for (int l = 1; l < 4; ++l) roundsLane<kExpanded>(st, w[cur] + 4 * l, nullptr, nullptr);
  }
  if (count % 4) compressFew512(st, p, count % 4);
}
// AVX2 path: the AVX-512 one's rounds (BMI's non-destructive rotate and andn in every step), each
// block expanding itself in lane 0 of SSE registers.
__attribute__((target("arch=x86-64-v3"))) void compressV3(uint32_t st[8], const unsigned char* p, size_t count) {
  alignas(64) uint32_t buf[512];
  for (; count; --count, p += 64) {
    const uint32_t* w = buf;
    const unsigned char* pn = p;
    uint32_t* nw = buf;
    __m128i q[17];
#define SM3_EXPAND1_128(k) SM3_EXPAND1_WITH(k, loadOne128, expandStep128, store128, _mm_xor_si128)
    SM3_BLOCK(SM3_EXPAND1_128);
#undef SM3_EXPAND1_128
  }
}
#endif
void compressDefault(uint32_t st[8], const unsigned char* p, size_t count) { compressBody(st, p, count); }

typedef void (*CompressFn)(uint32_t*, const unsigned char*, size_t);
// Picked at first use rather than through an ifunc, whose resolver runs before sanitizer runtimes
// are ready. VLTS_SM3_IMPL=portable or =avx2 caps the choice, for the tests of the other paths.
CompressFn pickCompress() {
  const gm_util::ImplCap cap = gm_util::implCap("VLTS_SM3_IMPL", "avx2");
  bool portableOnly = cap == gm_util::kCapPortable, no512 = cap != gm_util::kCapNone;
#ifdef VLTS_SM3_X86
  __builtin_cpu_init();
  bool v3 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  if (!no512 && v3 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512bw"))
    return compress512;
  if (!portableOnly && v3) return compressV3;
#else
  (void)portableOnly;
  (void)no512;
#endif
  return compressDefault;
}

CompressFn chosenCompress() {
  static const CompressFn f = pickCompress();
  return f;
}

void compressBlocks(uint32_t st[8], const unsigned char* p, size_t count) { chosenCompress()(st, p, count); }
}  // namespace

const char* sm3_impl_name() {
  CompressFn f = chosenCompress();
#ifdef VLTS_SM3_X86
  if (f == compress512) return "avx512";
  if (f == compressV3) return "avx2";
#endif
  return f == compressDefault ? "portable" : "unknown";
}

void sm3_starts(sm3_ctx* ctx) {
  memcpy(ctx->state, kIV, sizeof kIV);
  ctx->blocks = 0;
  ctx->buffered = 0;
}

void wc_sm3_compress_ex(sm3_ctx* ctx, const unsigned char block[64]) { compressBlocks(ctx->state, block, 1); }

void sm3_update(sm3_ctx* ctx, const unsigned char* input, int length) {
  if (length <= 0) return;
  size_t len = static_cast<size_t>(length);
  if (ctx->buffered) {
    size_t gap = 64 - ctx->buffered;
    if (len < gap) {
      memcpy(ctx->buffer + ctx->buffered, input, len);
      ctx->buffered += static_cast<uint32_t>(len);
      return;
    }
    memcpy(ctx->buffer + ctx->buffered, input, gap);
    compressBlocks(ctx->state, ctx->buffer, 1);
    ctx->blocks++;
    input += gap;
    len -= gap;
    ctx->buffered = 0;
  }
  size_t whole = len / 64;
  if (whole) {
    compressBlocks(ctx->state, input, whole);
    ctx->blocks += static_cast<uint32_t>(whole);
    input += whole * 64;
    len -= whole * 64;
  }
  memcpy(ctx->buffer, input, len);
  ctx->buffered = static_cast<uint32_t>(len);
}

void sm3_finish(sm3_ctx* ctx, unsigned char output[32]) {
  uint64_t bits = (uint64_t(ctx->blocks) * 64 + ctx->buffered) * 8;
  size_t n = ctx->buffered;
  ctx->buffer[n++] = 0x80;
  if (n > 56) {
    memset(ctx->buffer + n, 0, 64 - n);
    compressBlocks(ctx->state, ctx->buffer, 1);
    n = 0;
  }
  memset(ctx->buffer + n, 0, 56 - n);
  store32(ctx->buffer + 56, static_cast<uint32_t>(bits >> 32));
  store32(ctx->buffer + 60, static_cast<uint32_t>(bits));
  compressBlocks(ctx->state, ctx->buffer, 1);
  for (int i = 0; i < 8; ++i) store32(output + 4 * i, ctx->state[i]);
}

void sm3(const unsigned char* input, int length, unsigned char output[32]) {
  sm3_ctx ctx;
  sm3_starts(&ctx);
  sm3_update(&ctx, input, length);
  sm3_finish(&ctx, output);
  Vlts_Cleanse(&ctx, sizeof ctx);
}

void sm3_hmac_starts(sm3_ctx* ctx, const unsigned char* key, int keylen) {
  unsigned char digest[32];
  if (keylen > 64) {
    sm3(key, keylen, digest);
    key = digest;
    keylen = 32;
  }
  memset(ctx->ipad, 0x36, 64);
  memset(ctx->opad, 0x5C, 64);
  for (int i = 0; i < keylen; ++i) {
    ctx->ipad[i] ^= key[i];
    ctx->opad[i] ^= key[i];
  }
  sm3_starts(ctx);
  sm3_update(ctx, ctx->ipad, 64);
  Vlts_Cleanse(digest, sizeof digest);
}

void sm3_hmac_update(sm3_ctx* ctx, const unsigned char* input, int length) { sm3_update(ctx, input, length); }

void sm3_hmac_finish(sm3_ctx* ctx, unsigned char output[32]) {
  unsigned char inner[32];
  sm3_finish(ctx, inner);
  sm3_starts(ctx);
  sm3_update(ctx, ctx->opad, 64);
  sm3_update(ctx, inner, 32);
  sm3_finish(ctx, output);
  Vlts_Cleanse(inner, sizeof inner);
}

void sm3_hmac(const unsigned char* key, int keylen, const unsigned char* input, int length,
              unsigned char output[32]) {
  sm3_ctx ctx;
  sm3_hmac_starts(&ctx, key, keylen);
  sm3_hmac_update(&ctx, input, length);
  sm3_hmac_finish(&ctx, output);
  Vlts_Cleanse(&ctx, sizeof ctx);
}

void sm3kdf(unsigned char* output, int outlen, const unsigned char* z, int zlen) {
  // Z is absorbed once; each counter continues from a copy of that state.
  sm3_ctx base;
  sm3_starts(&base);
  sm3_update(&base, z, zlen);
  unsigned char digest[32];
  for (uint32_t ct = 1; outlen > 0; ++ct) {
    sm3_ctx ctx = base;
    unsigned char counter[4];
    store32(counter, ct);
    sm3_update(&ctx, counter, 4);
    sm3_finish(&ctx, digest);
    int take = outlen < 32 ? outlen : 32;
    memcpy(output, digest, static_cast<size_t>(take));
    output += take;
    outlen -= take;
    Vlts_Cleanse(&ctx, sizeof ctx);
  }
  Vlts_Cleanse(&base, sizeof base);
  Vlts_Cleanse(digest, sizeof digest);
}

int sm3_file(void) { return 0; }

int genrandom(unsigned char* buffer, int length) { return Vlts_Rand(buffer, length) == 0 ? 0 : -1; }
