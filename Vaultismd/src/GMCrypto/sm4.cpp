#include "GMCrypto/sm4.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "BaseApp/VltsBase.h"
#include "GMCrypto/gm_util.h"
#include "GMCrypto/sm4_testing.h"

#if defined(__x86_64__) || defined(__i386__)
// GCC 12's AVX-512 headers trip -Wuninitialized on their own undefined-vector helpers.
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define VLTS_SM4_X86 1
#endif

namespace {
// The S-box is computed, never looked up, so no load address depends on key or data:
// S(x) = A * inv(A * x + C) + C in GF(2^8) mod x^8+x^7+x^6+x^5+x^4+x^2+1. That field is isomorphic
// to the AES field, so with GFNI the S-box is one affine map, one affine-after-inverse map.
constexpr uint64_t kPreMatrix = 0x4C287DB91A22505DULL;   // A then the field isomorphism
constexpr int kPreConst = 0x3E;
constexpr uint64_t kPostMatrix = 0xF3AB34A974A6B589ULL;  // the inverse isomorphism then A
constexpr int kPostConst = 0xD3;

const uint32_t kFK[4] = {0xA3B1BAC6, 0x56AA3350, 0x677D9197, 0xB27022DC};

constexpr uint32_t rolc(uint32_t x, int n) { return n ? (x << n) | (x >> (32 - n)) : x; }
inline uint32_t load32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void store32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
inline uint32_t linearL(uint32_t b) { return b ^ rolc(b, 2) ^ rolc(b, 10) ^ rolc(b, 18) ^ rolc(b, 24); }

// ---- portable path: the four S-box bytes of a word at once, in straight-line arithmetic ----
inline uint32_t gfDouble4(uint32_t x) { return ((x & 0x7F7F7F7Fu) << 1) ^ (((x >> 7) & 0x01010101u) * 0xF5u); }
inline uint32_t gfMul4(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i) {
    r ^= a & (((b >> i) & 0x01010101u) * 0xFFu);
    a = gfDouble4(a);
  }
  return r;
}
inline uint32_t affineA4(uint32_t x) {
  static constexpr uint32_t kCols[8] = {0xCB, 0x97, 0x2F, 0x5E, 0xBC, 0x79, 0xF2, 0xE5};
  uint32_t r = 0;
  for (int j = 0; j < 8; ++j) r ^= ((x >> j) & 0x01010101u) * kCols[j];
  return r ^ 0xD3D3D3D3u;
}
uint32_t tauPortable(uint32_t x) {
  uint32_t a = affineA4(x);
  uint32_t a2 = gfMul4(a, a), a3 = gfMul4(a2, a), a6 = gfMul4(a3, a3), a12 = gfMul4(a6, a6);
  uint32_t a14 = gfMul4(a12, a2), a15 = gfMul4(a12, a3);
  uint32_t t = a15;
  for (int i = 0; i < 4; ++i) t = gfMul4(t, t);  // a^240
  return affineA4(gfMul4(t, a14));                 // a^254 = a^-1 (0 stays 0)
}

#define SM4_ROUNDS4(i)                                 \
  x0 ^= linearL(tau(x1 ^ x2 ^ x3 ^ rk[(i)]));          \
  x1 ^= linearL(tau(x2 ^ x3 ^ x0 ^ rk[(i) + 1]));      \
  x2 ^= linearL(tau(x3 ^ x0 ^ x1 ^ rk[(i) + 2]));      \
  x3 ^= linearL(tau(x0 ^ x1 ^ x2 ^ rk[(i) + 3]))

// One block with a word-wise S-box; attr carries the target of the S-box used.
#define SM4_SCALAR_BLOCK(name, attr, tauFn)                                            \
  attr void name(const uint32_t* rk, const unsigned char* in, unsigned char* out) {   \
    auto tau = tauFn;                                                                  \
    uint32_t x0 = load32(in), x1 = load32(in + 4), x2 = load32(in + 8), x3 = load32(in + 12); \
    for (int i = 0; i < 32; i += 4) {                                                  \
      SM4_ROUNDS4(i);                                                                  \
    }                                                                                  \
    store32(out, x3);                                                                  \
    store32(out + 4, x2);                                                              \
    store32(out + 8, x1);                                                              \
    store32(out + 12, x0);                                                             \
  }

SM4_SCALAR_BLOCK(blockPortable, , tauPortable)

template <void (*Block)(const uint32_t*, const unsigned char*, unsigned char*)>
void blocks16Serial(const uint32_t* rk, const unsigned char* in, unsigned char* out) {
  for (int b = 0; b < 16; ++b) Block(rk, in + 16 * b, out + 16 * b);
}

// n whole blocks of CBC encryption; iv is left holding the last ciphertext block.
template <void (*Block)(const uint32_t*, const unsigned char*, unsigned char*)>
void cbcEncryptSerial(const uint32_t* rk, unsigned char iv[16], const unsigned char* in, unsigned char* out,
                      size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char t[16];
    for (int j = 0; j < 16; ++j) t[j] = in[16 * i + j] ^ iv[j];
    Block(rk, t, out + 16 * i);
    memcpy(iv, out + 16 * i, 16);
  }
}

// n whole blocks of OFB; iv is left holding the last stream block.
template <void (*Block)(const uint32_t*, const unsigned char*, unsigned char*)>
void ofbSerial(const uint32_t* rk, unsigned char iv[16], const unsigned char* in, unsigned char* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    Block(rk, iv, iv);
    for (int j = 0; j < 16; ++j) out[16 * i + j] = in[16 * i + j] ^ iv[j];
  }
}

#ifdef VLTS_SM4_X86
// Without GFNI: AES-NI's last round gives the AES S-box on every byte, and the AES and SM4 S-boxes
// differ by affine maps, done as two 16-entry nibble shuffles each (register look-ups, no memory
// index). The word is broadcast to all four columns, so the ShiftRows of that round moves nothing.
#define SM4_AESNI __attribute__((target("ssse3,aes")))
SM4_AESNI inline __m128i nibbleAffine(__m128i x, __m128i lo, __m128i hi) {
  const __m128i mask = _mm_set1_epi8(0x0F);
  return _mm_xor_si128(_mm_shuffle_epi8(lo, _mm_and_si128(x, mask)),
                       _mm_shuffle_epi8(hi, _mm_and_si128(_mm_srli_epi16(x, 4), mask)));
}
SM4_AESNI inline uint32_t tauAesni(uint32_t x) {
  const __m128i preLo = _mm_setr_epi8(0x00, (char)0x8C, 0x30, (char)0xBC, (char)0x85, 0x09, (char)0xB5, 0x39,
                                      (char)0x9F, 0x13, (char)0xAF, 0x23, 0x1A, (char)0x96, 0x2A, (char)0xA6);
  const __m128i preHi = _mm_setr_epi8(0x3E, (char)0xE2, 0x10, (char)0xCC, (char)0xFB, 0x27, (char)0xD5, 0x09,
                                      0x36, (char)0xEA, 0x18, (char)0xC4, (char)0xF3, 0x2F, (char)0xDD, 0x01);
  const __m128i postLo = _mm_setr_epi8(0x00, (char)0xB8, (char)0xCA, 0x72, 0x3E, (char)0x86, (char)0xF4, 0x4C,
                                       0x67, (char)0xDF, (char)0xAD, 0x15, 0x59, (char)0xE1, (char)0x93, 0x2B);
  const __m128i postHi = _mm_setr_epi8(0x6C, (char)0x8C, 0x3C, (char)0xDC, (char)0xF1, 0x11, (char)0xA1, 0x41,
                                       (char)0xAC, 0x4C, (char)0xFC, 0x1C, 0x31, (char)0xD1, 0x61, (char)0x81);
  __m128i v = nibbleAffine(_mm_set1_epi32(static_cast<int>(x)), preLo, preHi);
  v = _mm_aesenclast_si128(v, _mm_setzero_si128());
  return static_cast<uint32_t>(_mm_cvtsi128_si32(nibbleAffine(v, postLo, postHi)));
}
SM4_SCALAR_BLOCK(blockAesni, SM4_AESNI, tauAesni)

#define SM4_GFNI __attribute__((target("gfni,avx512f,avx512bw,avx512vl")))

SM4_GFNI uint32_t tauGfni(uint32_t x) {
  __m128i v = _mm_cvtsi32_si128(static_cast<int>(x));
  v = _mm_gf2p8affine_epi64_epi8(v, _mm_set1_epi64x(static_cast<long long>(kPreMatrix)), kPreConst);
  v = _mm_gf2p8affineinv_epi64_epi8(v, _mm_set1_epi64x(static_cast<long long>(kPostMatrix)), kPostConst);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// One block, latency first. The words are kept as y = M(x), M the byte-wise linear part of the
// S-box's first affine map: the S-box input is then a plain XOR of y words, and M(L(S(.))) is, per
// byte rotation d, one affine-after-inverse map D_d; L commutes with byte rotations, so
// M(L(S(z))) = sum of rol(D_d inv(z), 8d). D_1 = D_2 and D_0 = D_1 + D_3, so two inverse maps
// per round suffice: a third would queue behind them on the two ports that run them.
constexpr uint64_t kRoundMatrix1 = 0x2C020425162040ADULL;
constexpr uint64_t kRoundMatrix3 = 0x280FBCB4FF84C11AULL;
constexpr uint32_t kRoundConst = 0x63636363u;  // M(L(c)) for the S-box's output constant c
constexpr uint64_t kInverseM = 0xB3A4F5863284728BULL;

// The round keys mapped the same way, with the first map's constant and the round's output
// constant folded in (a round then adds its key straight from memory).
constexpr int kKeyConst = kPreConst ^ static_cast<int>(kRoundConst & 0xFF);
SM4_GFNI inline void mapRoundKeys(const uint32_t* rk, uint32_t kp[32]) {
  const __m512i pre = _mm512_set1_epi64(static_cast<long long>(kPreMatrix));
  _mm512_store_si512(kp, _mm512_gf2p8affine_epi64_epi8(_mm512_loadu_si512(rk), pre, kKeyConst));
  _mm512_store_si512(kp + 16, _mm512_gf2p8affine_epi64_epi8(_mm512_loadu_si512(rk + 16), pre, kKeyConst));
}
// Wiped inline (a call per block would cost a tenth of it); the barrier keeps the stores.
SM4_GFNI inline void wipeRoundKeys(uint32_t kp[32]) {
  _mm512_store_si512(kp, _mm512_setzero_si512());
  _mm512_store_si512(kp + 16, _mm512_setzero_si512());
  __asm__ __volatile__("" : : "r"(kp) : "memory");
}
SM4_GFNI inline __m128i bswapWords() { return _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3); }
// A block in bytes to its four words in y form, and back.
SM4_GFNI inline __m128i toY(const unsigned char* in) {
  return _mm_gf2p8affine_epi64_epi8(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), bswapWords()),
                                    _mm_set1_epi64x(static_cast<long long>(kPreMatrix)), 0);
}
SM4_GFNI inline __m128i fromY(__m128i v) {
  return _mm_shuffle_epi8(_mm_gf2p8affine_epi64_epi8(v, _mm_set1_epi64x(static_cast<long long>(kInverseM)), 0),
                          bswapWords());
}

// The 32 rounds on the words of a block in y form, each word in the low lane of its register;
// afterwards y3, y2, y1, y0 are the output words, still in y form. The words stay apart so that
// a chained mode can start the next block's first round before this block's last one ends (that
// round's input does not depend on the last word).
SM4_GFNI inline void roundsY(const uint32_t* kp, __m128i& y0, __m128i& y1, __m128i& y2, __m128i& y3) {
  const __m128i d1 = _mm_set1_epi64x(static_cast<long long>(kRoundMatrix1));
  const __m128i d3 = _mm_set1_epi64x(static_cast<long long>(kRoundMatrix3));
  const __m128i c = _mm_set1_epi32(static_cast<int>(kRoundConst));
  const __m128i rot16 = _mm_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2);
  const __m128i k0 = _mm_set1_epi32(static_cast<int>(kp[0]));
  __m128i z = _mm_ternarylogic_epi32(y1, y2, _mm_ternarylogic_epi32(y3, k0, c, 0x96), 0x96);
  // z' = (b ^ c ^ k ^ a) ^ T(z); the rotated terms are combined first, then the rest.
  // The word a itself (a ^ T(z) = z' ^ w ^ const) is written back one round late, after that
  // round's inverse maps: written at once it would compete with them for their two ports.
  // pw starts so that the first write-back leaves y3 as it is.
  __m128i pw = _mm_ternarylogic_epi32(y1, y2, k0, 0x96);
#define SM4_YROUND(a, b, cc, pa, knext)                                                                   \
  {                                                                                                      \
    __m128i a1 = _mm_gf2p8affineinv_epi64_epi8(z, d1, 0);                                                \
    __m128i a3 = _mm_gf2p8affineinv_epi64_epi8(z, d3, 0);                                                \
    pa = _mm_ternarylogic_epi32(z, pw, c, 0x96);                                                         \
    __m128i q = _mm_ternarylogic_epi32(_mm_rol_epi32(a1, 8), _mm_shuffle_epi8(a1, rot16), _mm_rol_epi32(a3, 24), \
                                       0x96);                                                            \
    pw = _mm_ternarylogic_epi32(b, cc, _mm_set1_epi32(static_cast<int>(knext)), 0x96);                   \
    z = _mm_xor_si128(_mm_ternarylogic_epi32(_mm_xor_si128(pw, a), a1, a3, 0x96), q);                    \
  }
  for (int i = 0; i < 32; i += 4) {
    SM4_YROUND(y0, y2, y3, y3, kp[i + 1]);
    SM4_YROUND(y1, y3, y0, y0, kp[i + 2]);
    SM4_YROUND(y2, y0, y1, y1, kp[i + 3]);
    SM4_YROUND(y3, y1, y2, y2, kp[(i + 4) & 31]);
  }
  y3 = _mm_ternarylogic_epi32(z, pw, c, 0x96);
#undef SM4_YROUND
}

// A block in y form split into its words, and the output words packed back.
SM4_GFNI inline void splitWords(__m128i v, __m128i& y0, __m128i& y1, __m128i& y2, __m128i& y3) {
  y0 = v;
  y1 = _mm_srli_si128(v, 4);
  y2 = _mm_srli_si128(v, 8);
  y3 = _mm_srli_si128(v, 12);
}
SM4_GFNI inline __m128i packOutput(__m128i y0, __m128i y1, __m128i y2, __m128i y3) {
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(y3, y2), _mm_unpacklo_epi32(y1, y0));
}

SM4_GFNI void blockGfni(const uint32_t* rk, const unsigned char* in, unsigned char* out) {
  alignas(64) uint32_t kp[32];
  mapRoundKeys(rk, kp);
  __m128i y0, y1, y2, y3;
  splitWords(toY(in), y0, y1, y2, y3);
  roundsY(kp, y0, y1, y2, y3);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), fromY(packOutput(y0, y1, y2, y3)));
  wipeRoundKeys(kp);
}

// CBC encryption and the OFB stream, block after block: the schedule is mapped once per call and
// the chaining value never leaves y form, since the maps are linear (y(p ^ c) = y(p) ^ y(c)).
// The output words are fed on one by one (word j of the next input is output word j, for CBC
// XORed with plaintext word j), never through a packed register.
template <bool Cbc>
SM4_GFNI void chainGfni(const uint32_t* rk, unsigned char iv[16], const unsigned char* in, unsigned char* out,
                        size_t n) {
  alignas(64) uint32_t kp[32];
  mapRoundKeys(rk, kp);
  __m128i y0, y1, y2, y3;
  splitWords(toY(iv), y3, y2, y1, y0);  // as if iv were an output
  for (size_t i = 0; i < n; ++i) {
    __m128i x0 = y3, x1 = y2, x2 = y1, x3 = y0;
    if (Cbc) {
      __m128i p0, p1, p2, p3;
      splitWords(toY(in + 16 * i), p0, p1, p2, p3);
      x0 = _mm_xor_si128(x0, p0);
      x1 = _mm_xor_si128(x1, p1);
      x2 = _mm_xor_si128(x2, p2);
      x3 = _mm_xor_si128(x3, p3);
    }
    y0 = x0;
    y1 = x1;
    y2 = x2;
    y3 = x3;
    roundsY(kp, y0, y1, y2, y3);
    __m128i v = fromY(packOutput(y0, y1, y2, y3));
    if (!Cbc) v = _mm_xor_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), v);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), fromY(packOutput(y0, y1, y2, y3)));
  wipeRoundKeys(kp);
}

SM4_GFNI inline __m512i roundF512(__m512i a, __m512i b, __m512i c, __m512i d, uint32_t k) {
  __m512i t = _mm512_ternarylogic_epi32(b, c, _mm512_xor_si512(d, _mm512_set1_epi32(static_cast<int>(k))), 0x96);
  t = _mm512_gf2p8affine_epi64_epi8(t, _mm512_set1_epi64(static_cast<long long>(kPreMatrix)), kPreConst);
  t = _mm512_gf2p8affineinv_epi64_epi8(t, _mm512_set1_epi64(static_cast<long long>(kPostMatrix)), kPostConst);
  __m512i r = _mm512_ternarylogic_epi32(a, t, _mm512_rol_epi32(t, 2), 0x96);
  __m512i u = _mm512_ternarylogic_epi32(_mm512_rol_epi32(t, 10), _mm512_rol_epi32(t, 18), _mm512_rol_epi32(t, 24), 0x96);
  return _mm512_xor_si512(r, u);
}

// 4x4 transpose of 32-bit words inside every 128-bit lane; it is its own inverse.
SM4_GFNI inline void transpose4(__m512i& a, __m512i& b, __m512i& c, __m512i& d) {
  __m512i t0 = _mm512_unpacklo_epi32(a, b), t1 = _mm512_unpackhi_epi32(a, b);
  __m512i t2 = _mm512_unpacklo_epi32(c, d), t3 = _mm512_unpackhi_epi32(c, d);
  a = _mm512_unpacklo_epi64(t0, t2);
  b = _mm512_unpackhi_epi64(t0, t2);
  c = _mm512_unpacklo_epi64(t1, t3);
  d = _mm512_unpackhi_epi64(t1, t3);
}

// Sixteen independent blocks, one per 32-bit lane of each word register.
SM4_GFNI void blocks16Gfni(const uint32_t* rk, const unsigned char* in, unsigned char* out) {
  const __m512i bswap = _mm512_broadcast_i32x4(_mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3));
  __m512i x0 = _mm512_shuffle_epi8(_mm512_loadu_si512(in), bswap);
  __m512i x1 = _mm512_shuffle_epi8(_mm512_loadu_si512(in + 64), bswap);
  __m512i x2 = _mm512_shuffle_epi8(_mm512_loadu_si512(in + 128), bswap);
  __m512i x3 = _mm512_shuffle_epi8(_mm512_loadu_si512(in + 192), bswap);
  transpose4(x0, x1, x2, x3);
  for (int i = 0; i < 32; i += 4) {
    x0 = roundF512(x0, x1, x2, x3, rk[i]);
    x1 = roundF512(x1, x2, x3, x0, rk[i + 1]);
    x2 = roundF512(x2, x3, x0, x1, rk[i + 2]);
    x3 = roundF512(x3, x0, x1, x2, rk[i + 3]);
  }
  transpose4(x3, x2, x1, x0);
  _mm512_storeu_si512(out, _mm512_shuffle_epi8(x3, bswap));
  _mm512_storeu_si512(out + 64, _mm512_shuffle_epi8(x2, bswap));
  _mm512_storeu_si512(out + 128, _mm512_shuffle_epi8(x1, bswap));
  _mm512_storeu_si512(out + 192, _mm512_shuffle_epi8(x0, bswap));
}
#endif

struct Impl {
  uint32_t (*tau)(uint32_t);
  void (*block)(const uint32_t*, const unsigned char*, unsigned char*);
  void (*blocks16)(const uint32_t*, const unsigned char*, unsigned char*);
  bool wide;  // blocks16 really works on sixteen at once (a padded tail pays off)
  void (*cbcEncrypt)(const uint32_t*, unsigned char*, const unsigned char*, unsigned char*, size_t);
  void (*ofb)(const uint32_t*, unsigned char*, const unsigned char*, unsigned char*, size_t);
  const char* name;
};

// VLTS_SM4_IMPL=portable or =aesni caps the choice, for the tests of the other paths.
Impl pickImpl() {
  const gm_util::ImplCap cap = gm_util::implCap("VLTS_SM4_IMPL", "aesni");
  bool portableOnly = cap == gm_util::kCapPortable, noGfni = cap != gm_util::kCapNone;
#ifdef VLTS_SM4_X86
  __builtin_cpu_init();
  if (!noGfni && __builtin_cpu_supports("gfni") && __builtin_cpu_supports("avx512f") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
    return Impl{tauGfni, blockGfni, blocks16Gfni, true, chainGfni<true>, chainGfni<false>, "gfni"};
  if (!portableOnly && __builtin_cpu_supports("aes") && __builtin_cpu_supports("ssse3"))
    return Impl{tauAesni, blockAesni, blocks16Serial<blockAesni>, false, cbcEncryptSerial<blockAesni>,
                  ofbSerial<blockAesni>, "aesni"};
#else
  (void)portableOnly;
  (void)noGfni;
#endif
  return Impl{tauPortable, blockPortable, blocks16Serial<blockPortable>, false, cbcEncryptSerial<blockPortable>,
              ofbSerial<blockPortable>, "portable"};
}
const Impl& impl() {
  static const Impl i = pickImpl();
  return i;
}

uint32_t ck(int i) {
  uint32_t v = 0;
  for (int j = 0; j < 4; ++j) v = v << 8 | static_cast<uint32_t>(((4 * i + j) * 7) & 0xFF);
  return v;
}

void expandKey(const unsigned char key[16], uint32_t rk[32]) {
  auto tau = impl().tau;
  uint32_t k[4];
  for (int i = 0; i < 4; ++i) k[i] = load32(key + 4 * i) ^ kFK[i];
  for (int i = 0; i < 32; ++i) {
    uint32_t b = tau(k[1] ^ k[2] ^ k[3] ^ ck(i));
    uint32_t next = k[0] ^ b ^ rolc(b, 13) ^ rolc(b, 23);
    rk[i] = next;
    k[0] = k[1];
    k[1] = k[2];
    k[2] = k[3];
    k[3] = next;
  }
  Vlts_Cleanse(k, sizeof k);
}

inline void cryptBlock(const uint32_t* rk, const unsigned char* in, unsigned char* out) { impl().block(rk, in, out); }

// n independent blocks: sixteen at a time, a short tail through a padded group or one by one.
void cryptBlocks(const uint32_t* rk, const unsigned char* in, unsigned char* out, size_t n) {
  const Impl& f = impl();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) f.blocks16(rk, in + 16 * i, out + 16 * i);
  if (n - i >= 4 && f.wide) {
    unsigned char buf[256] = {0};
    memcpy(buf, in + 16 * i, 16 * (n - i));
    f.blocks16(rk, buf, buf);
    memcpy(out + 16 * i, buf, 16 * (n - i));
    Vlts_Cleanse(buf, sizeof buf);
    return;
  }
  for (; i < n; ++i) f.block(rk, in + 16 * i, out + 16 * i);
}

size_t blockCount(int length) { return (static_cast<size_t>(length) + 15) / 16; }

// ---- the cache ----
constexpr int kEntries = 16;
constexpr uint32_t kStreamBlocks = 1024;

struct CacheEntry {
  uint32_t inUse;
  uint32_t streamValid;
  uint32_t streamBlocks;
  unsigned char key[16];
  uint32_t roundKeys[32];
  unsigned char iv[16];
  unsigned char stream[kStreamBlocks][16];
};

struct Cache {
  std::mutex mutex;
  CacheEntry entries[kEntries];
  uint64_t computed = 0;
};
Cache& cache() {
  static Cache* c = new Cache();  // lives as long as the library; never torn down
  return *c;
}

CacheEntry* findByKey(Cache& c, const unsigned char key[16]) {
  for (CacheEntry& e : c.entries)
    if (e.inUse && Vlts_ConstTimeEqual(e.key, key, 16)) return &e;  // keys: no early exit on a prefix
  return nullptr;
}

CacheEntry* findByRoundKeys(Cache& c, const uint32_t rk[32]) {
  for (CacheEntry& e : c.entries)
    if (e.inUse && Vlts_ConstTimeEqual(e.roundKeys, rk, sizeof e.roundKeys)) return &e;
  return nullptr;
}

void cachedSchedule(const unsigned char key[16], uint32_t rk[32]) {
  Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (CacheEntry* e = findByKey(c, key)) {
    memcpy(rk, e->roundKeys, sizeof e->roundKeys);
    return;
  }
  expandKey(key, rk);
  for (CacheEntry& e : c.entries) {
    if (!e.inUse) {
      memcpy(e.key, key, 16);
      memcpy(e.roundKeys, rk, sizeof e.roundKeys);
      e.inUse = 1;
      return;
    }
  }
  // All entries taken: the schedule is used uncached.
}

void reverseKeys(uint32_t rk[32]) {
  for (int i = 0; i < 16; ++i) {
    uint32_t t = rk[i];
    rk[i] = rk[31 - i];
    rk[31 - i] = t;
  }
}

void xorBytes(unsigned char* out, const unsigned char* a, const unsigned char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = a[i] ^ b[i];
}
}  // namespace

void sm4_setup_encrypt(sm4_ctx* ctx, const unsigned char key[16]) {
  ctx->mode = SM4_ENCRYPT;
  expandKey(key, ctx->roundKeys);
}

void sm4_setup_decrypt(sm4_ctx* ctx, const unsigned char key[16]) {
  ctx->mode = SM4_DECRYPT;
  expandKey(key, ctx->roundKeys);
  reverseKeys(ctx->roundKeys);
}

void sm4_setup_encrypt_cached(sm4_ctx* ctx, const unsigned char key[16]) {
  ctx->mode = SM4_ENCRYPT;
  cachedSchedule(key, ctx->roundKeys);
}

void sm4_setup_decrypt_cached(sm4_ctx* ctx, const unsigned char key[16]) {
  ctx->mode = SM4_DECRYPT;
  cachedSchedule(key, ctx->roundKeys);
  reverseKeys(ctx->roundKeys);
}

void sm4_block(const uint32_t roundKeys[32], const unsigned char in[16], unsigned char out[16]) {
  cryptBlock(roundKeys, in, out);
}

void sm4_ecb(sm4_ctx* ctx, int mode, int length, const unsigned char* input, unsigned char* output) {
  if ((mode != SM4_ENCRYPT && mode != SM4_DECRYPT) || length <= 0) return;
  cryptBlocks(ctx->roundKeys, input, output, blockCount(length));
}

void sm4_cbc(sm4_ctx* ctx, int mode, int length, const unsigned char iv[16], const unsigned char* input,
             unsigned char* output) {
  if (length <= 0) return;
  unsigned char v[16];
  memcpy(v, iv, 16);
  size_t n = blockCount(length);
  if (mode == SM4_ENCRYPT) {
    impl().cbcEncrypt(ctx->roundKeys, v, input, output, n);
  } else {
    // Groups of blocks decrypt together; the ciphertext is copied first as output may overlap input.
    unsigned char c[256], p[256];
    for (size_t i = 0; i < n; i += 16) {
      size_t m = n - i < 16 ? n - i : 16;
      memcpy(c, input + 16 * i, 16 * m);
      cryptBlocks(ctx->roundKeys, c, p, m);
      xorBytes(output + 16 * i, p, v, 16);
      xorBytes(output + 16 * i + 16, p + 16, c, 16 * (m - 1));
      memcpy(v, c + 16 * (m - 1), 16);
    }
    Vlts_Cleanse(p, sizeof p);
  }
}

void sm4_cbc_keyed(int mode, int length, const unsigned char key[16], const unsigned char iv[16],
                   const unsigned char* input, unsigned char* output) {
  sm4_ctx ctx;
  if (mode == SM4_ENCRYPT)
    sm4_setup_encrypt(&ctx, key);
  else
    sm4_setup_decrypt(&ctx, key);
  sm4_cbc(&ctx, mode, length, iv, input, output);
  Vlts_Cleanse(&ctx, sizeof ctx);
}

void sm4_ofb(sm4_ctx* ctx, int length, const unsigned char iv[16], const unsigned char* input,
             unsigned char* output) {
  if (length <= 0) return;
  unsigned char k[16];
  memcpy(k, iv, 16);
  size_t len = static_cast<size_t>(length), whole = len / 16;
  impl().ofb(ctx->roundKeys, k, input, output, whole);
  if (len % 16) {
    cryptBlock(ctx->roundKeys, k, k);
    xorBytes(output + 16 * whole, input + 16 * whole, k, len % 16);
  }
  Vlts_Cleanse(k, sizeof k);
}

void sm4_ofb_cached(sm4_ctx* ctx, int length, const unsigned char iv[16], const unsigned char* input,
                    unsigned char* output) {
  if (length <= 0) return;
  Cache& c = cache();
  const size_t len = static_cast<size_t>(length);
  const size_t blocks = blockCount(length);
  // The cached part of the stream is copied out under the lock; the cipher work runs unlocked so
  // that threads do not queue behind each other, and new blocks are stored afterwards.
  thread_local unsigned char stream[kStreamBlocks][16];
  uint32_t have = 0, base = 0;
  bool storable = false;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (CacheEntry* e = findByRoundKeys(c, ctx->roundKeys)) {
      const bool ivMatches = e->streamValid && memcmp(e->iv, iv, 16) == 0;
      if (ivMatches) {
        have = blocks < e->streamBlocks ? static_cast<uint32_t>(blocks) : e->streamBlocks;
        memcpy(stream, e->stream, static_cast<size_t>(have) * 16);
      }
      storable = ivMatches || !e->streamValid;
      base = ivMatches ? e->streamBlocks : 0;
    }
  }
  unsigned char k[16];
  memcpy(k, iv, 16);
  uint64_t computed = 0;
  size_t i = 0;
  for (size_t off = 0; off < len; off += 16, ++i) {
    if (i < have) {
      memcpy(k, stream[i], 16);
    } else {
      cryptBlock(ctx->roundKeys, k, k);
      ++computed;
      if (i < kStreamBlocks) memcpy(stream[i], k, 16);
    }
    xorBytes(output + off, input + off, k, len - off < 16 ? len - off : 16);
  }
  const uint32_t end = static_cast<uint32_t>(blocks < kStreamBlocks ? blocks : kStreamBlocks);
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    c.computed += computed;
    CacheEntry* e = findByRoundKeys(c, ctx->roundKeys);
    // Appended only where the entry's stream still ends where it ended before, so that blocks
    // 0..streamBlocks-1 stay the exact stream of its IV.
    if (storable && e && end > base && e->streamBlocks == base &&
        (e->streamValid ? memcmp(e->iv, iv, 16) == 0 : base == 0)) {
      if (!e->streamValid) memcpy(e->iv, iv, 16);
      memcpy(e->stream[base], stream[base], static_cast<size_t>(end - base) * 16);
      e->streamBlocks = end;
      e->streamValid = 1;
    }
  }
  Vlts_Cleanse(k, sizeof k);
  Vlts_Cleanse(stream, static_cast<size_t>(end) * 16);
}

void sm4_ofb_keyed(int length, const unsigned char key[16], const unsigned char iv[16], const unsigned char* input,
                   unsigned char* output) {
  sm4_ctx ctx;
  sm4_setup_encrypt(&ctx, key);
  sm4_ofb(&ctx, length, iv, input, output);
  Vlts_Cleanse(&ctx, sizeof ctx);
}

Sm4CacheView sm4_cache_view(const unsigned char key[16]) {
  Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  Sm4CacheView v{};
  if (CacheEntry* e = findByKey(c, key)) {
    v.cached = true;
    v.streamBlocks = e->streamBlocks;
    memcpy(v.iv, e->iv, 16);
  }
  return v;
}

const char* sm4_impl_name() { return impl().name; }

uint64_t sm4_cache_computed_blocks() {
  Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.computed;
}
