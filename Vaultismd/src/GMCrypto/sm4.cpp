#include "GMCrypto/sm4.h"

#include <cstring>
#include <mutex>

#include "BaseApp/VltsBase.h"
#include "GMCrypto/sm4_testing.h"

namespace {
const unsigned char kSbox[256] = {
    0xD6, 0x90, 0xE9, 0xFE, 0xCC, 0xE1, 0x3D, 0xB7, 0x16, 0xB6, 0x14, 0xC2, 0x28, 0xFB, 0x2C, 0x05,
    0x2B, 0x67, 0x9A, 0x76, 0x2A, 0xBE, 0x04, 0xC3, 0xAA, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99,
    0x9C, 0x42, 0x50, 0xF4, 0x91, 0xEF, 0x98, 0x7A, 0x33, 0x54, 0x0B, 0x43, 0xED, 0xCF, 0xAC, 0x62,
    0xE4, 0xB3, 0x1C, 0xA9, 0xC9, 0x08, 0xE8, 0x95, 0x80, 0xDF, 0x94, 0xFA, 0x75, 0x8F, 0x3F, 0xA6,
    0x47, 0x07, 0xA7, 0xFC, 0xF3, 0x73, 0x17, 0xBA, 0x83, 0x59, 0x3C, 0x19, 0xE6, 0x85, 0x4F, 0xA8,
    0x68, 0x6B, 0x81, 0xB2, 0x71, 0x64, 0xDA, 0x8B, 0xF8, 0xEB, 0x0F, 0x4B, 0x70, 0x56, 0x9D, 0x35,
    0x1E, 0x24, 0x0E, 0x5E, 0x63, 0x58, 0xD1, 0xA2, 0x25, 0x22, 0x7C, 0x3B, 0x01, 0x21, 0x78, 0x87,
    0xD4, 0x00, 0x46, 0x57, 0x9F, 0xD3, 0x27, 0x52, 0x4C, 0x36, 0x02, 0xE7, 0xA0, 0xC4, 0xC8, 0x9E,
    0xEA, 0xBF, 0x8A, 0xD2, 0x40, 0xC7, 0x38, 0xB5, 0xA3, 0xF7, 0xF2, 0xCE, 0xF9, 0x61, 0x15, 0xA1,
    0xE0, 0xAE, 0x5D, 0xA4, 0x9B, 0x34, 0x1A, 0x55, 0xAD, 0x93, 0x32, 0x30, 0xF5, 0x8C, 0xB1, 0xE3,
    0x1D, 0xF6, 0xE2, 0x2E, 0x82, 0x66, 0xCA, 0x60, 0xC0, 0x29, 0x23, 0xAB, 0x0D, 0x53, 0x4E, 0x6F,
    0xD5, 0xDB, 0x37, 0x45, 0xDE, 0xFD, 0x8E, 0x2F, 0x03, 0xFF, 0x6A, 0x72, 0x6D, 0x6C, 0x5B, 0x51,
    0x8D, 0x1B, 0xAF, 0x92, 0xBB, 0xDD, 0xBC, 0x7F, 0x11, 0xD9, 0x5C, 0x41, 0x1F, 0x10, 0x5A, 0xD8,
    0x0A, 0xC1, 0x31, 0x88, 0xA5, 0xCD, 0x7B, 0xBD, 0x2D, 0x74, 0xD0, 0x12, 0xB8, 0xE5, 0xB4, 0xB0,
    0x89, 0x69, 0x97, 0x4A, 0x0C, 0x96, 0x77, 0x7E, 0x65, 0xB9, 0xF1, 0x09, 0xC5, 0x6E, 0xC6, 0x84,
    0x18, 0xF0, 0x7D, 0xEC, 0x3A, 0xDC, 0x4D, 0x20, 0x79, 0xEE, 0x5F, 0x3E, 0xD7, 0xCB, 0x39, 0x48};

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

// The round function T = L(tau(x)) as four byte-indexed tables built from the S-box: each table
// holds L of one S-box byte in its position, so a round costs four lookups and no rotations.
struct RoundTables {
  uint32_t t[4][256];
  uint32_t ck[32];
  RoundTables() {
    for (int i = 0; i < 256; ++i) {
      for (int pos = 0; pos < 4; ++pos) {
        uint32_t b = uint32_t(kSbox[i]) << (24 - 8 * pos);
        t[pos][i] = b ^ rolc(b, 2) ^ rolc(b, 10) ^ rolc(b, 18) ^ rolc(b, 24);
      }
    }
    for (int i = 0; i < 32; ++i) {
      uint32_t v = 0;
      for (int j = 0; j < 4; ++j) v = v << 8 | static_cast<uint32_t>(((4 * i + j) * 7) & 0xFF);
      ck[i] = v;
    }
  }
};
const RoundTables& tables() {
  static const RoundTables t;
  return t;
}

inline uint32_t tau(uint32_t x) {
  return uint32_t(kSbox[x >> 24]) << 24 | uint32_t(kSbox[(x >> 16) & 0xFF]) << 16 |
         uint32_t(kSbox[(x >> 8) & 0xFF]) << 8 | kSbox[x & 0xFF];
}

void expandKey(const unsigned char key[16], uint32_t rk[32]) {
  const RoundTables& t = tables();
  uint32_t k[4];
  for (int i = 0; i < 4; ++i) k[i] = load32(key + 4 * i) ^ kFK[i];
  for (int i = 0; i < 32; ++i) {
    uint32_t b = tau(k[1] ^ k[2] ^ k[3] ^ t.ck[i]);
    uint32_t next = k[0] ^ b ^ rolc(b, 13) ^ rolc(b, 23);
    rk[i] = next;
    k[0] = k[1];
    k[1] = k[2];
    k[2] = k[3];
    k[3] = next;
  }
}

#define SM4_T(x) (T[0][(x) >> 24] ^ T[1][((x) >> 16) & 0xFF] ^ T[2][((x) >> 8) & 0xFF] ^ T[3][(x) & 0xFF])
#define SM4_ROUNDS4(i)                          \
  x0 ^= SM4_T(x1 ^ x2 ^ x3 ^ rk[(i)]);          \
  x1 ^= SM4_T(x2 ^ x3 ^ x0 ^ rk[(i) + 1]);      \
  x2 ^= SM4_T(x3 ^ x0 ^ x1 ^ rk[(i) + 2]);      \
  x3 ^= SM4_T(x0 ^ x1 ^ x2 ^ rk[(i) + 3])

inline void cryptBlock(const uint32_t* rk, const unsigned char* in, unsigned char* out) {
  const uint32_t(*T)[256] = tables().t;
  uint32_t x0 = load32(in), x1 = load32(in + 4), x2 = load32(in + 8), x3 = load32(in + 12);
  SM4_ROUNDS4(0); SM4_ROUNDS4(4); SM4_ROUNDS4(8); SM4_ROUNDS4(12);
  SM4_ROUNDS4(16); SM4_ROUNDS4(20); SM4_ROUNDS4(24); SM4_ROUNDS4(28);
  store32(out, x3);
  store32(out + 4, x2);
  store32(out + 8, x1);
  store32(out + 12, x0);
}

// Four independent blocks at once: their rounds interleave, which hides the table-lookup latency.
void cryptBlocks4(const uint32_t* rk, const unsigned char* in, unsigned char* out) {
  const uint32_t(*T)[256] = tables().t;
  uint32_t x[4][4];
  for (int b = 0; b < 4; ++b)
    for (int w = 0; w < 4; ++w) x[b][w] = load32(in + 16 * b + 4 * w);
  for (int i = 0; i < 32; i += 4) {
    for (int r = 0; r < 4; ++r) {
      uint32_t k = rk[i + r];
      for (int b = 0; b < 4; ++b) {
        uint32_t* v = x[b];
        uint32_t t = v[(r + 1) & 3] ^ v[(r + 2) & 3] ^ v[(r + 3) & 3] ^ k;
        v[r] ^= SM4_T(t);
      }
    }
  }
  for (int b = 0; b < 4; ++b)
    for (int w = 0; w < 4; ++w) store32(out + 16 * b + 4 * w, x[b][3 - w]);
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
    if (e.inUse && memcmp(e.key, key, 16) == 0) return &e;
  return nullptr;
}

CacheEntry* findByRoundKeys(Cache& c, const uint32_t rk[32]) {
  for (CacheEntry& e : c.entries)
    if (e.inUse && memcmp(e.roundKeys, rk, sizeof e.roundKeys) == 0) return &e;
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
  size_t n = blockCount(length);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) cryptBlocks4(ctx->roundKeys, input + 16 * i, output + 16 * i);
  for (; i < n; ++i) cryptBlock(ctx->roundKeys, input + 16 * i, output + 16 * i);
}

void sm4_cbc(sm4_ctx* ctx, int mode, int length, const unsigned char iv[16], const unsigned char* input,
             unsigned char* output) {
  if (length <= 0) return;
  unsigned char v[16], tmp[16];
  memcpy(v, iv, 16);
  size_t n = blockCount(length);
  if (mode == SM4_ENCRYPT) {
    for (size_t i = 0; i < n; ++i) {
      xorBytes(tmp, input + 16 * i, v, 16);
      cryptBlock(ctx->roundKeys, tmp, output + 16 * i);
      memcpy(v, output + 16 * i, 16);
    }
  } else {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      unsigned char c[64], p[64];
      memcpy(c, input + 16 * i, 64);  // input and output may be the same buffer
      cryptBlocks4(ctx->roundKeys, c, p);
      xorBytes(output + 16 * i, p, v, 16);
      xorBytes(output + 16 * i + 16, p + 16, c, 48);
      memcpy(v, c + 48, 16);
    }
    for (; i < n; ++i) {
      unsigned char c[16];
      memcpy(c, input + 16 * i, 16);  // input and output may be the same buffer
      cryptBlock(ctx->roundKeys, c, tmp);
      xorBytes(output + 16 * i, tmp, v, 16);
      memcpy(v, c, 16);
    }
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
  size_t len = static_cast<size_t>(length);
  for (size_t off = 0; off < len; off += 16) {
    cryptBlock(ctx->roundKeys, k, k);
    xorBytes(output + off, input + off, k, len - off < 16 ? len - off : 16);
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

uint64_t sm4_cache_computed_blocks() {
  Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.computed;
}
