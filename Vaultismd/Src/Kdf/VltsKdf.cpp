/*
 * Derives keys from two to six secret factors and a set of 64-byte salts, in three schemes named
 * ECCE, ECE1 and ECE2. Each checks its arguments, then turns every factor into a 64-byte block
 * with HMAC-SHA-512; the schemes differ in how they mix those blocks and expand them to the key.
 * Most steps work in place on the shared block array, so their order and the copies they save
 * decide the result. Any change to an index, offset or order yields different keys.
 */
#include "Kdf/VltsKdf.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "BaseApp/VltsBase.h"
#include "BaseApp/VltsLog.h"
#include "Hash/openssl/VltsHash.h"
#include "HashMac/openssl/VltsHmac.h"
#include "Kdf/VltsSha256Chain.h"
#include "Kdf/openssl/VltsKdfOssl.h"

namespace {
// Size in bytes of a salt, of an HMAC-SHA-512 result and of one slot in the block array.
const int kBlock = 64;

// Heap blocks of the derivations, cleared before they are freed: they hold key material.
struct SecretBuf {
  // p is null when the allocation failed; the constructor does not report it, so users must test p
  // first.
  explicit SecretBuf(size_t n) : p(static_cast<unsigned char*>(Vlts_Calloc(n))), size(n) {}
  ~SecretBuf() {
    if (p) {
      Vlts_Cleanse(p, size);
      free(p);
    }
  }
  // A copy would clear and free the same block a second time.
  SecretBuf(const SecretBuf&) = delete;
  SecretBuf& operator=(const SecretBuf&) = delete;
  unsigned char* p;
  size_t size;
};

// Works through a scratch buffer, so dst may overlap either input; keyComposeECCE and others rely
// on that. The calls here pass 16, 32 or 64 bytes, below the limit of 128, and so ignore the
// result.
int strXor(const unsigned char* a, const unsigned char* b, int len, unsigned char* dst) {
  unsigned char scratch[128];
  if (len > 128) {
    VLTS_LOG_ERR("strXor", "the input data is too big.\n");
    return -1;
  }
  for (int i = 0; i < len; ++i) scratch[i] = a[i] ^ b[i];
  memcpy(dst, scratch, static_cast<size_t>(len));
  return 0;
}

// Returns a different negative code for each kind of bad argument, which the derivation functions
// pass on to their callers. The count is checked before the loop reads any factor, and later steps
// index tables by n, relying on the range 2 to 6.
int isInvalidArg(int version, const KdfFactor* f, int n, const unsigned char* salts, int s, int keyBits,
                 const unsigned char* keyBuf) {
  static const char* kFunc = "isInvalidArg";
  if (f == nullptr || n < 2 || n > 6) {
    VLTS_LOG_ERR(kFunc, "the factor is invalid, the count:%d.\n", n);
    return -1;
  }
  for (int i = 0; i < n; ++i) {
    if (f[i].data == nullptr || f[i].len < 1) {
      VLTS_LOG_ERR(kFunc, "the factor is null. i:%d\n", i);
      return -2;
    }
  }
  if (salts == nullptr || s < 1) {
    VLTS_LOG_ERR(kFunc, "the salt is invalid, the count:%d.\n", s);
    return -3;
  }
  if (version != 1) {
    VLTS_LOG_ERR(kFunc, "the hash version not support. version:%d\n", version);
    return -4;
  }
  if (keyBuf == nullptr || (keyBits != 256 && keyBits != 512 && keyBits != 1024 && keyBits != 2048)) {
    VLTS_LOG_ERR(kFunc, "the keyBuf or key len not support. len:%d\n", keyBits);
    return -5;
  }
  return 0;
}

int checkArgs(const char* func, int version, const KdfFactor* f, int n, const unsigned char* salts, int s,
              int keyBits, const unsigned char* keyBuf) {
  int err = isInvalidArg(version, f, n, salts, s, keyBits, keyBuf);
  if (err != 0) VLTS_LOG_ERR(func, "the input argument is wrong, the error:%d.\n", err);
  return err;
}

// Salts are reused in turn when there are fewer than needed: with two salts, k = 3 gives salt 1,
// at byte offset 64.
const unsigned char* saltOf(const unsigned char* salts, int s, int k) { return salts + (k % s) * kBlock; }

// R_i = HMAC-SHA-512(factor i, salt i mod s).
bool radomExtraction(const KdfFactor* f, int n, const unsigned char* salts, int s, SecretBuf& r) {
  static const char* kFunc = "radomExtraction";
  if (r.p == nullptr) {
    VLTS_LOG_MEM(kFunc, "malloc hashSalt:%u failed.\n", static_cast<unsigned>(r.size));
    return false;
  }
  for (int i = 0; i < n; ++i) {
    unsigned char* mac = nullptr;
    // The factor is the HMAC key and the salt is the message. Id 3 means SHA-512 here, hence the
    // 64 bytes expected.
    int len = Vlts_HMAC(3, saltOf(salts, s, i), kBlock, f[i].data, f[i].len, &mac);
    if (len != kBlock) {
      VLTS_LOG_ERR(kFunc, "HMAC failed\n");
      free(mac);
      return false;
    }
    memcpy(r.p + i * kBlock, mac, kBlock);
    Vlts_Cleanse(mac, kBlock);
    free(mac);
  }
  return true;
}

bool extract(const char* func, const KdfFactor* f, int n, const unsigned char* salts, int s, SecretBuf& r) {
  if (!radomExtraction(f, n, salts, s, r)) {
    VLTS_LOG_ERR(func, "radomExtraction failed.\n");
    return false;
  }
  return true;
}

// ---- ECCE ----

void keyComposeECCE(unsigned char* r, int n) {
  unsigned char first[kBlock];
  memcpy(first, r, kBlock);
  for (int i = 0; i < n; ++i) {
    const unsigned char* next = i < n - 1 ? r + (i + 1) * kBlock : first;
    strXor(r + i * kBlock + 32, next, 32, r + i * kBlock);
  }
  Vlts_Cleanse(first, sizeof first);
}

// Puts a 16-byte CMAC of factor i at the start of block i, keyed with the first 32 bytes of the
// following block. The last factor needs block 0 as it was before the first CMAC overwrote it, so
// it is saved. Returns the last CMAC length, or a negative value as soon as one fails.
int keyCompression(unsigned char* r, const KdfFactor* f, int n) {
  unsigned char first[kBlock];
  memcpy(first, r, kBlock);
  int len = -1;
  for (int i = 0; i < n; ++i) {
    const unsigned char* next = i < n - 1 ? r + (i + 1) * kBlock : first;
    len = Vlts_CmacAes256(next, f[i].data, f[i].len, r + i * kBlock);
    if (len < 0) break;
  }
  Vlts_Cleanse(first, sizeof first);
  return len;
}

// The CMAC that keyCompression left in the first 16 bytes of block i.
const unsigned char* E(const unsigned char* r, int i) { return r + i * kBlock; }

// Index pairs for the 256/512/1024-bit outputs: each output half combines these E values.
struct Combo {
  int count;
  int idx[3];
};
// Each E value is used at least once, so every factor affects the key. With an odd count one value
// serves both halves: index 1 for three factors, index 4 for five.
void combosFor(int n, Combo& a, Combo& b) {
  switch (n) {
    case 2: a = {1, {0}}; b = {1, {1}}; break;
    case 3: a = {2, {0, 1}}; b = {2, {1, 2}}; break;
    case 4: a = {2, {0, 2}}; b = {2, {1, 3}}; break;
    case 5: a = {3, {0, 2, 4}}; b = {3, {1, 3, 4}}; break;
    default: a = {3, {0, 2, 4}}; b = {3, {1, 3, 5}}; break;
  }
}

// XORs the chosen E values into two 16-byte halves. With four factors the key is E0 XOR E2
// followed by E1 XOR E3; with two it is simply E0 followed by E1.
int get256Key(const unsigned char* r, int n, unsigned char* key) {
  Combo c[2];
  combosFor(n, c[0], c[1]);
  for (int h = 0; h < 2; ++h) {
    memcpy(key + 16 * h, E(r, c[h].idx[0]), 16);
    for (int k = 1; k < c[h].count; ++k) strXor(key + 16 * h, E(r, c[h].idx[k]), 16, key + 16 * h);
  }
  return 0;
}

int get512or1024Key(const unsigned char* r, int n, int keyBits, unsigned char* key) {
  Combo c[2];
  combosFor(n, c[0], c[1]);
  // Each half is one digest: 512 bits take two SHA-256 results of 32 bytes, 1024 bits two SHA-512
  // results of 64. The 48-byte input holds the longest combination, three E values.
  int id = keyBits == 512 ? 3 : 4;
  int half = keyBits / 16;
  for (int h = 0; h < 2; ++h) {
    unsigned char x[48];
    for (int k = 0; k < c[h].count; ++k) memcpy(x + 16 * k, E(r, c[h].idx[k]), 16);
    int got = Vlts_HASH(id, x, 16 * c[h].count, half, key + half * h);
    Vlts_Cleanse(x, sizeof x);
    if (got != half) {
      VLTS_LOG_ERR("get512or1024Key", "hash fail\n");
      return -1;
    }
  }
  return 0;
}

// Joins four SHA-512 digests of 64 bytes into 256 bytes, each made from one 16-byte D value.
int get2048Key(const unsigned char* r, int n, const unsigned char* salts, int s, unsigned char* key) {
  // Each D is either E_a, S_b XOR E_a or E_b XOR E_a: {a, kind, b} with kind 0 plain, 1 salt, 2 E.
  struct D {
    int a, kind, b;
  };
  static const D table[5][4] = {
      {{0, 0, 0}, {0, 1, 1}, {1, 0, 0}, {1, 1, 0}},
      {{0, 0, 0}, {0, 1, 1}, {1, 1, 2}, {1, 2, 2}},
      {{0, 1, 1}, {1, 1, 2}, {2, 1, 3}, {3, 1, 0}},
      {{0, 1, 1}, {1, 1, 2}, {2, 1, 3}, {3, 2, 4}},
      {{0, 1, 1}, {1, 1, 2}, {2, 2, 3}, {4, 2, 5}},
  };
  for (int k = 0; k < 4; ++k) {
    // Rows run from two to six factors. For three factors and k = 1 the entry {1, 1, 2} gives E1
    // XOR the last 16 bytes of salt 2, where the salt number wraps if fewer salts were given.
    const D& d = table[n - 2][k];
    unsigned char x[16];
    memcpy(x, E(r, d.a), 16);
    if (d.kind == 1) strXor(x, saltOf(salts, s, d.b) + 48, 16, x);
    if (d.kind == 2) strXor(x, E(r, d.b), 16, x);
    int got = Vlts_HASH(4, x, 16, 64, key + 64 * k);
    Vlts_Cleanse(x, sizeof x);
    if (got != 64) {
      VLTS_LOG_ERR("get2048Key", "hash fail\n");
      return -1;
    }
  }
  return 0;
}

int keyExpansionECCE(const unsigned char* r, int n, const unsigned char* salts, int s, int keyBits,
                     unsigned char* key) {
  static const char* kFunc = "keyExpansionECCE";
  // Keeps n - 2 inside the five rows of the table in get2048Key.
  if (n < 2 || n > 6) {
    VLTS_LOG_ERR(kFunc, "the count:%d not support.\n", n);
    return -1;
  }
  int rc;
  if (keyBits == 256) {
    rc = get256Key(r, n, key);
  } else if (keyBits == 512 || keyBits == 1024) {
    rc = get512or1024Key(r, n, keyBits, key);
  } else {
    rc = get2048Key(r, n, salts, s, key);
  }
  if (rc != 0) VLTS_LOG_ERR(kFunc, "get %d Key failed.\n", keyBits);
  return rc;
}

// ---- ECE1 ----

void keyComposeECE1(const unsigned char* r, int n, unsigned char* c) {
  VltsSha256Chain sha;
  unsigned char inv[kBlock];
  for (int i = 0; i < n; ++i) {
    // Even i inverts the block before it, odd i the one after, wrapping around. With three
    // factors, i = 0, 1, 2 invert blocks 2, 2, 1. As n is at least 2, this is never block i
    // itself.
    int flipped = (i % 2 == 0) ? (i + n - 1) % n : (i + 1) % n;
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      if (j == flipped) {
        for (int x = 0; x < kBlock; ++x) inv[x] = static_cast<unsigned char>(~r[j * kBlock + x]);
        sha.update(inv, kBlock);
      } else {
        sha.update(r + j * kBlock, kBlock);
      }
    }
    sha.final(c + 32 * i);
  }
  Vlts_Cleanse(inv, sizeof inv);
}

int getECE1Key256(const unsigned char* c, int n, unsigned char* key) {
  static const char* kFunc = "getECE1Key256";
  if (n < 2 || n > 6) {
    VLTS_LOG_ERR(kFunc, "factorsCount:%d not support.\n", n);
    return -1;
  }
  VltsHASH* h = Vlts_HASHCreate(3);
  if (h == nullptr) {
    VLTS_LOG_ERR(kFunc, "create hash handle fail\n");
    return -1;
  }
  for (int i = 0; i < n; ++i) {
    unsigned char t[16];
    // Combines the last 16 bytes of the next record with the first 16 of this one, wrapping at the
    // end. The digest thus runs over 16 bytes per factor, 48 for three.
    strXor(c + 32 * ((i + 1) % n) + 16, c + 32 * i, 16, t);
    if (Vlts_HASHUpdate(h, t, 16) != 0) VLTS_LOG_ERR(kFunc, "hash update fail\n");
    Vlts_Cleanse(t, sizeof t);
  }
  int got = Vlts_HASHFinal(h, 32, key);
  Vlts_HASHDestroy(h);
  if (got != 32) {
    VLTS_LOG_ERR(kFunc, "hash final fail\n");
    return -1;
  }
  return 0;
}

int keyExpansionECE1(const unsigned char* c, int n, int keyBits, unsigned char* key) {
  // checkArgs also lets 512, 1024 and 2048 through, but this scheme yields one SHA-256 digest, so
  // those lengths fail here with -1.
  if (keyBits != 256) {
    VLTS_LOG_ERR("keyExpansionECE1", "keyLen:%d not support.\n", keyBits);
    VLTS_LOG_ERR("keyExpansionECE1", "keyExpansionECE1 failed\n");
    return -1;
  }
  return getECE1Key256(c, n, key);
}

// ---- ECE2 ----

int keyExpand(const unsigned char* seed, int seedLen, unsigned char* out, int target) {
  if (seedLen <= 0 || target % seedLen != 0 || (target / seedLen) % 2 != 0) {
    VLTS_LOG_ERR("keyExpand", "keyExpandfailed.\n");
    return -1;
  }
  const unsigned char* src = seed;
  unsigned char t[kBlock];
  for (int len = seedLen; len < target; len *= 2) {
    // From the second pass on src is out itself, so the bits are gathered in t before out is
    // overwritten.
    for (int x = 0; x < len; ++x) t[x] = src[len - 1 - x] & 1;
    for (int x = 0; x < len; ++x) {
      out[x] = t[x];
      out[len + x] = static_cast<unsigned char>(~t[x]);
    }
    src = out;
  }
  return 0;
}

// Each pass walks down from block m and swaps a block forward when it compares greater than the
// one before it, so the greatest ends up first. Blocks ordered 1, 2, 3 come out as 3, 1, 2. The
// resulting order feeds into the key, so the loop bounds must stay as they are.
void sortHashSalt(unsigned char* b, int n) {
  unsigned char tmp[kBlock];
  for (int m = n - 1; m >= 1; --m) {
    for (int j = m; j >= 1; --j) {
      unsigned char* bj = b + j * kBlock;
      unsigned char* bp = b + (j - 1) * kBlock;
      if (memcmp(bj, bp, kBlock) > 0) {
        memcpy(tmp, bj, kBlock);
        memcpy(bj, bp, kBlock);
        memcpy(bp, tmp, kBlock);
      }
    }
  }
  Vlts_Cleanse(tmp, sizeof tmp);
}

// Masks the reordered blocks with patterns expanded from block tails, then hashes each result. It
// needs three arrays: r stays unchanged until all patterns in a are made, b holds the reordered
// copy, and only the second loop writes to r.
bool keyEncode(unsigned char* r, int n) {
  static const char* kFunc = "keyEncode";
  size_t size = static_cast<size_t>(n) * kBlock;
  SecretBuf a(size), b(size);
  if (a.p == nullptr || b.p == nullptr) {
    VLTS_LOG_MEM(kFunc, "malloc hashSalt:%u failed.\n", static_cast<unsigned>(size));
    return false;
  }
  memcpy(a.p, r, size);
  memcpy(b.p, r, size);
  sortHashSalt(b.p, n);
  for (int k = 0; k < n; ++k) {
    unsigned char w[4];
    // Even k takes the last 4 bytes of the block mirrored from the end; odd k takes the last 2
    // bytes of block k and of the block two further on. With three factors and k = 1 these are
    // blocks 1 and 0.
    if (k % 2 == 0) {
      memcpy(w, r + (n - 1 - k) * kBlock + 60, 4);
    } else {
      memcpy(w, r + k * kBlock + 62, 2);
      memcpy(w + 2, r + ((k + 2) % n) * kBlock + 62, 2);
    }
    if (keyExpand(w, 4, a.p + k * kBlock, kBlock) != 0) return false;
  }
  for (int k = 0; k < n; ++k) {
    unsigned char* rk = r + k * kBlock;
    strXor(b.p + k * kBlock, a.p + k * kBlock, kBlock, rk);
    unsigned char x[kBlock];
    memcpy(x, rk, kBlock);
    // The digest fills only the first 32 bytes of the block; the other 32 keep the XOR result, and
    // keyExpansionECE2 reads from both parts.
    int got = Vlts_HASH(3, x, kBlock, 32, rk);
    Vlts_Cleanse(x, sizeof x);
    if (got != 32) {
      VLTS_LOG_ERR(kFunc, "hash fail\n");
      return false;
    }
  }
  return true;
}

// Produces the key in 16-byte pieces, each the first half of a SHA-256 digest over 2n records of
// 32 bytes. Piece blk takes blk + 1 hash rounds, so a 256-bit key needs 3 rounds in all and a
// 2048-bit key 136.
int keyExpansionECE2(const unsigned char* r, int n, int keyBits, unsigned char* key) {
  static const char* kFunc = "keyExpansionECE2";
  const int rec = 32;
  size_t size = static_cast<size_t>(2 * n * rec);
  SecretBuf p(size);
  if (p.p == nullptr) {
    VLTS_LOG_MEM(kFunc, "malloc size failed. size:%d\n", static_cast<int>(size));
    return -1;
  }
  for (int blk = 0; blk < keyBits / 128; ++blk) {
    // Record i joins the first 16 bytes of block i with the inverted last 16 of the mirrored
    // block; record n + i swaps head and tail. They are rebuilt for each piece because the
    // feedback below overwrites bytes 16 to 31.
    for (int i = 0; i < n; ++i) {
      unsigned char* pi = p.p + i * rec;
      memcpy(pi, r + i * kBlock, 16);
      for (int x = 0; x < 16; ++x) pi[16 + x] = static_cast<unsigned char>(~r[(n - 1 - i) * kBlock + 48 + x]);
      unsigned char* pj = p.p + (n + i) * rec;
      memcpy(pj, r + i * kBlock + 48, 16);
      for (int x = 0; x < 16; ++x) pj[16 + x] = static_cast<unsigned char>(~r[(n - 1 - i) * kBlock + x]);
    }
    unsigned char d[32];
    for (int round = 0; round <= blk; ++round) {
      if (Vlts_HASH(3, p.p, static_cast<int>(size), 32, d) != 32) {
        VLTS_LOG_ERR(kFunc, "hash fail\n");
        return -1;
      }
      // Feeds the unused half of the digest into the next round. The last round skips this, as its
      // first half is the output.
      if (round < blk) memcpy(p.p + 16, d + 16, 16);
    }
    memcpy(key + 16 * blk, d, 16);
    Vlts_Cleanse(d, sizeof d);
  }
  return 0;
}
}  // namespace

// Runs extraction, composition, compression and expansion in that order, each reading what the one
// before left in r. keyBuf must hold keyBits / 8 bytes. Returns 0, the argument code from
// checkArgs, -6 if extraction fails and -1 for later failures.
int Vlts_getDerivationKeyByECCE(int hashVersion, const KdfFactor* factors, int n, const unsigned char* salts, int s,
                                int keyBits, unsigned char* keyBuf) {
  static const char* kFunc = "Vlts_getDerivationKeyByECCE";
  int err = checkArgs(kFunc, hashVersion, factors, n, salts, s, keyBits, keyBuf);
  if (err != 0) return err;
  SecretBuf r(static_cast<size_t>(n) * kBlock);
  if (!extract(kFunc, factors, n, salts, s, r)) return -6;
  keyComposeECCE(r.p, n);
  if (keyCompression(r.p, factors, n) != 16) {
    VLTS_LOG_ERR(kFunc, "keyCompression failed.\n");
    return -1;
  }
  if (keyExpansionECCE(r.p, n, salts, s, keyBits, keyBuf) != 0) {
    VLTS_LOG_ERR(kFunc, "keyExpansion failed.\n");
    return -1;
  }
  return 0;
}

// Only 256-bit keys can be derived this way. Composition writes to a second buffer because every
// record reads nearly all the blocks, so they must stay intact to the end.
int Vlts_getDerivationKeyByECE1(int hashVersion, const KdfFactor* factors, int n, const unsigned char* salts, int s,
                                int keyBits, unsigned char* keyBuf) {
  static const char* kFunc = "Vlts_getDerivationKeyByECE1";
  int err = checkArgs(kFunc, hashVersion, factors, n, salts, s, keyBits, keyBuf);
  if (err != 0) return err;
  SecretBuf r(static_cast<size_t>(n) * kBlock);
  if (!extract(kFunc, factors, n, salts, s, r)) return -6;
  SecretBuf c(static_cast<size_t>(n) * 32);
  if (c.p == nullptr) {
    VLTS_LOG_MEM(kFunc, "malloc keyCombination:%u failed.\n", static_cast<unsigned>(c.size));
    return -1;
  }
  keyComposeECE1(r.p, n, c.p);
  if (keyExpansionECE1(c.p, n, keyBits, keyBuf) != 0) {
    VLTS_LOG_ERR(kFunc, "keyExpansionECE1 failed.\n");
    return -1;
  }
  return 0;
}

// Supports all four key lengths that checkArgs accepts. keyEncode must run before the expansion,
// which expects each block to start with a digest.
int Vlts_getDerivationKeyByECE2(int hashVersion, const KdfFactor* factors, int n, const unsigned char* salts, int s,
                                int keyBits, unsigned char* keyBuf) {
  static const char* kFunc = "Vlts_getDerivationKeyByECE2";
  int err = checkArgs(kFunc, hashVersion, factors, n, salts, s, keyBits, keyBuf);
  if (err != 0) return err;
  SecretBuf r(static_cast<size_t>(n) * kBlock);
  if (!extract(kFunc, factors, n, salts, s, r)) return -6;
  if (!keyEncode(r.p, n)) {
    VLTS_LOG_ERR(kFunc, "keyEncode failed.\n");
    return -1;
  }
  if (keyExpansionECE2(r.p, n, keyBits, keyBuf) != 0) {
    VLTS_LOG_ERR(kFunc, "keyExpansionECE2 failed.\n");
    return -1;
  }
  return 0;
}
