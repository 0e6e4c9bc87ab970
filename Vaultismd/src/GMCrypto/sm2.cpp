/*
 * Implements SM2 key generation, signing, verification, encryption and decryption, with the SM3
 * digests and key derivation around them. The operations build the recommended curve if none is
 * set, turn record fields into numbers or points, and leave the curve arithmetic to helpers
 * declared elsewhere. Record fields are 64 bytes wide with the value in the last 32. Private
 * scalars and nonces are drawn in one function, which also serves queued test values. The curve is
 * process-wide: building it takes a mutex, using it does not.
 */
#include "GMCrypto/sm2.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "BaseApp/VltsBase.h"
#include "GMCrypto/sm2_internal.h"
#include "GMCrypto/sm2_testing.h"
#include "GMCrypto/sm3.h"

namespace sm2 {
namespace {
// GM/T 0003.5 recommended curve.
const unsigned char kP[32] = {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
                              0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const unsigned char kA[32] = {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
                              0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC};
const unsigned char kB[32] = {0x28, 0xE9, 0xFA, 0x9E, 0x9D, 0x9F, 0x5E, 0x34, 0x4D, 0x5A, 0x9E,
                              0x4B, 0xCF, 0x65, 0x09, 0xA7, 0xF3, 0x97, 0x89, 0xF5, 0x15, 0xAB,
                              0x8F, 0x92, 0xDD, 0xBC, 0xBD, 0x41, 0x4D, 0x94, 0x0E, 0x93};
const unsigned char kGx[32] = {0x32, 0xC4, 0xAE, 0x2C, 0x1F, 0x19, 0x81, 0x19, 0x5F, 0x99, 0x04,
                               0x46, 0x6A, 0x39, 0xC9, 0x94, 0x8F, 0xE3, 0x0B, 0xBF, 0xF2, 0x66,
                               0x0B, 0xE1, 0x71, 0x5A, 0x45, 0x89, 0x33, 0x4C, 0x74, 0xC7};
const unsigned char kGy[32] = {0xBC, 0x37, 0x36, 0xA2, 0xF4, 0xF6, 0x77, 0x9C, 0x59, 0xBD, 0xCE,
                               0xE3, 0x6B, 0x69, 0x21, 0x53, 0xD0, 0xA9, 0x87, 0x7C, 0xC6, 0x2A,
                               0x47, 0x40, 0x02, 0xDF, 0x32, 0xE5, 0x21, 0x39, 0xF0, 0xA0};
const unsigned char kN[32] = {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x72, 0x03, 0xDF, 0x6B, 0x21, 0xC6,
                              0x05, 0x2B, 0x53, 0xBB, 0xF4, 0x09, 0x39, 0xD5, 0x41, 0x23};


// A function-local static, so that a call made while other static objects are being initialised
// still finds a constructed mutex.
std::mutex& initMutex() {
  static std::mutex m;
  return m;
}
bool g_recommended = false;          // set once SM2_Init_ECCParameter has run
// Stored with release order after either initialiser has built the curve; ensureCurve loads it
// with acquire order and so sees the finished data.
std::atomic<bool> g_haveCurve{false};

std::mutex& fixedMutex() {
  static std::mutex m;
  return m;
}
std::vector<std::vector<unsigned char>>& fixedK() {
  static std::vector<std::vector<unsigned char>> v;
  return v;
}
// Lets takeFixed return without touching the mutex while no test values are queued.
std::atomic<bool> g_fixedActive{false};

// Hands out queued test scalars in order, each once. A short value is right-aligned behind zeros,
// so 2 bytes land in out[30] and out[31]; of a value longer than 32 bytes the first 32 are used.
bool takeFixed(unsigned char out[32]) {
  if (!g_fixedActive.load()) return false;
  std::lock_guard<std::mutex> lock(fixedMutex());
  auto& v = fixedK();
  if (v.empty()) return false;
  memset(out, 0, 32);
  const auto& k = v.front();
  memcpy(out + 32 - (k.size() < 32 ? k.size() : 32), k.data(), k.size() < 32 ? k.size() : 32);
  v.erase(v.begin());
  if (v.empty()) g_fixedActive.store(false);
  return true;
}

// Zeroing the unused leading bytes as well lets whole records be compared with memcmp, as SM2_Test
// does.
void clearRecordKey(ECCrefPublicKey* pub) {
  memset(pub, 0, sizeof *pub);
  pub->bits = 256;
}

// SM3 over the concatenation x2 || m || y2.
void hashC3(const Num& x2, const unsigned char* m, int len, const Num& y2, unsigned char out[32]) {
  unsigned char xb[32], yb[32];
  numToBytes(xb, x2);
  numToBytes(yb, y2);
  sm3_ctx ctx;
  sm3_starts(&ctx);
  sm3_update(&ctx, xb, 32);
  sm3_update(&ctx, m, len);
  sm3_update(&ctx, yb, 32);
  sm3_finish(&ctx, out);
  Vlts_Cleanse(&ctx, sizeof ctx);
  Vlts_Cleanse(xb, 32);
  Vlts_Cleanse(yb, 32);
}

// Derives len bytes of key stream from the shared point. Encryption and decryption reach the same
// x2 and y2, so they get the same stream; z is wiped because it is enough to derive it again.
void kdfOf(const Num& x2, const Num& y2, unsigned char* t, int len) {
  unsigned char z[64];
  numToBytes(z, x2);
  numToBytes(z + 32, y2);
  sm3kdf(t, len, z, 64);
  Vlts_Cleanse(z, sizeof z);
}

// Z = SM3(ENTL || ID || a || b || Gx || Gy || xA || yA); false when the identity does not fit ENTL.
bool identityDigest(const unsigned char* id, int idLen, const ECCrefPublicKey* pub, unsigned char z[32]) {
  // ENTL holds the length in bits in two bytes: 8191 bytes are 65528 bits and fit, while 8192
  // would be 65536 and wrap to 0.
  if (id == nullptr || idLen <= 0 || pub == nullptr || idLen > 8191) return false;
  const Curve& c = curve();
  unsigned char entl[2] = {(unsigned char)((idLen * 8) >> 8), (unsigned char)(idLen * 8)};
  sm3_ctx ctx;
  sm3_starts(&ctx);
  sm3_update(&ctx, entl, 2);
  sm3_update(&ctx, id, idLen);
  sm3_update(&ctx, c.params + 32, 128);  // a, b, Gx, Gy
  sm3_update(&ctx, pub->x + 32, 32);
  sm3_update(&ctx, pub->y + 32, 32);
  sm3_finish(&ctx, z);
  return true;
}

}  // namespace

bool recordPoint(const unsigned char* xField, const unsigned char* yField, Point& pt) {
  unsigned char xy[64];
  memcpy(xy, xField + 32, 32);
  memcpy(xy + 32, yField + 32, 32);
  // Checked before the point is built, because encryption and decryption multiply it by a secret
  // scalar, and the product with a point off the curve could reveal that scalar.
  if (!pointOnCurve(xy)) return false;
  Num x, y;
  numFromBytes(x, xy);
  numFromBytes(y, xy + 32);
  pointFromAffine(pt, x, y);
  return true;
}

namespace {
// Mode 0 hashes the bare data, without any signer identity. A caller who wants the identity
// included computes the digest with signerDigest and passes those 32 bytes in mode 1.
int digestFor(int mode, const unsigned char* data, int len, unsigned char e[32]) {
  if (mode != 0 && mode != 1) return SM2_ERR_MODE;
  if (mode == 1) {
    if (len != 32 || data == nullptr) return SM2_ERR_DIGEST_LEN;
    memcpy(e, data, 32);
  } else {
    sm3(data, len, e);
  }
  return 0;
}
}  // namespace

void ensureCurve() {
  // A curve set through SM2_Init_ECCParameter_ex raises the same flag, so it is kept and not
  // replaced by the recommended one.
  if (!g_haveCurve.load(std::memory_order_acquire)) SM2_Init_ECCParameter();
}

void fieldToNum(Num& r, const unsigned char field[64]) { numFromBytes(r, field + 32); }

void numToField(unsigned char field[64], const Num& a) {
  memset(field, 0, 32);
  numToBytes(field + 32, a);
}

// Draws k by rejection, which keeps it uniform where a reduction modulo n would favour small
// values. With reserve 0 the result lies in 1..n-1, with reserve 1 in 1..n-2. Returns false when
// the random source fails or no draw fits.
bool randomScalar(Num& k, int reserve) {
  const Curve& c = curve();
  Num limit = c.n.m;  // draws must stay below n - reserve
  for (int i = 0; i < reserve; ++i) {
    Num one = {{1, 0, 0, 0}}, t;
    uint64_t borrow = 0;
    for (int w = 0; w < 4; ++w) {
      unsigned __int128 d = (unsigned __int128)limit.v[w] - one.v[w] - borrow;
      t.v[w] = (uint64_t)d;
      // On underflow the upper half of the 128-bit difference is all ones, so its lowest bit is
      // the borrow for the next word.
      borrow = (uint64_t)(d >> 64) & 1;
    }
    limit = t;
  }
  unsigned char buf[32];
  // The recommended n is so close to 2^256 that a draw is rejected about once in 2^32, so the
  // limit only bounds the loop. A queued test value out of range is used up and the next draw
  // follows.
  for (int attempt = 0; attempt < 256; ++attempt) {
    if (!takeFixed(buf)) {
      if (genrandom(buf, 32) != 0) return false;
      // Keep only as many bits as n has, then reject what falls outside [1, limit).
      int spare = 256 - c.nBits;
      // For an n of 251 bits spare is 5, and the first byte is masked with 0x07. Without this,
      // most draws for a short n would be rejected.
      if (spare > 0) buf[spare / 8] &= (unsigned char)(0xFF >> (spare % 8));
      for (int i = 0; i < spare / 8; ++i) buf[i] = 0;
    }
    numFromBytes(k, buf);
    if (!numIsZero(k) && numCmp(k, limit) < 0) {
      Vlts_Cleanse(buf, sizeof buf);
      return true;
    }
  }
  Vlts_Cleanse(buf, sizeof buf);
  return false;
}

namespace {
// The signing loop for the reduced digest e, key d and inv = (1 + d)^-1; false when no random
// scalar comes.
bool signWithInverse(const Num& e, const Num& d, const Num& inv, ECCSignature* sig) {
  const Mont& N = curve().n;
  Num k, x1, y1, r, s, t;
  bool ok = false;
  while (!ok) {
    if (!randomScalar(k)) break;
    Point q;
    baseMulSecret(q, k);
    if (!pointToAffine(x1, y1, q)) continue;
    reduce(x1, x1, N);
    modAdd(r, e, x1, N);
    // t = r + k must not be 0: then k = -r, and s = (k - r*d) / (1 + d) becomes -r, so r + s is 0,
    // which SM2_Verify refuses.
    modAdd(t, r, k, N);
    if (numIsZero(r) || numIsZero(t)) continue;
    // t is reused, first for r*d and then for k - r*d, so that s = (k - r*d) / (1 + d) mod n.
    mulMod(t, r, d, N);
    modSub(t, k, t, N);
    mulMod(s, inv, t, N);
    if (numIsZero(s)) continue;
    memset(sig, 0, sizeof *sig);
    numToField(sig->r, r);
    numToField(sig->s, s);
    ok = true;
  }
  Vlts_Cleanse(&k, sizeof k);
  // t equals s * (1 + d), and s is public, so a left-over t would give the key away just as k
  // would.
  Vlts_Cleanse(&t, sizeof t);
  return ok;
}
}  // namespace

bool signDigest(const unsigned char e32[32], const Num& dIn, ECCSignature* sig) {
  const Mont& N = curve().n;
  Num d, e, dPlus1, inv = {};
  reduce(d, dIn, N);
  numFromBytes(e, e32);
  reduce(e, e, N);
  Num one = {{1, 0, 0, 0}};
  modAdd(dPlus1, d, one, N);
  // d = 0 is no key, and for d = n - 1 the sum 1 + d is 0 mod n and has no inverse.
  const bool usable = !numIsZero(d) && !numIsZero(dPlus1);
  if (usable) invMod(inv, dPlus1, N);
  const bool ok = usable && signWithInverse(e, d, inv, sig);
  // Each of these gives the key away.
  Vlts_Cleanse(&d, sizeof d);
  Vlts_Cleanse(&dPlus1, sizeof dPlus1);
  Vlts_Cleanse(&inv, sizeof inv);
  return ok;
}

// Rebuilds the key stream, removes it from the cipher text and compares the digest over x2, the
// plain text and y2 with the stored one. The plain buffer needs room for L bytes, and for one byte
// when L is 0.
int finishDecrypt(const Num& x2, const Num& y2, const ECCCipher* cipher, unsigned char* plain, unsigned int* len) {
  unsigned int L = cipher->L;
  // The length comes from the record, so it is checked before it drives writes into the fixed
  // stack buffers.
  if (L > ECC_MAX_CIPHER_LEN) return SM2_ERR_DECRYPT;
  unsigned char t[ECC_MAX_CIPHER_LEN], m[ECC_MAX_CIPHER_LEN], u[32];
  // The DER form writes an empty cipher text as one zero byte, so a record decoded as L = 0 may
  // also stand for the one-byte cipher text 0x00; the hash decides.
  unsigned int tries[2] = {L, 1};
  int count = (L == 0 && cipher->C[0] == 0) ? 2 : 1;
  int rc = SM2_ERR_DECRYPT;
  for (int i = 0; i < count && rc != 0; ++i) {
    unsigned int n = tries[i];
    kdfOf(x2, y2, t, (int)n);
    for (unsigned int j = 0; j < n; ++j) m[j] = cipher->C[j] ^ t[j];
    hashC3(x2, m, (int)n, y2, u);
    if (Vlts_ConstTimeEqual(u, cipher->M, 32)) {
      // Reached only after the digest matched, so on failure plain and *len keep their contents.
      if (n) memcpy(plain, m, n);
      *len = n;
      rc = 0;
    }
  }
  Vlts_Cleanse(t, sizeof t);
  Vlts_Cleanse(m, sizeof m);
  return rc;
}

// Stores v as x = v + y mod n next to y itself, using the key record only as a carrier: the pair
// is not a curve point. With a toy n = 13, v = 5 and y = 11 give x = 3, and unmaskScalar gets back
// 3 - 11 = 5 mod 13.
void maskScalar(ECCrefPublicKey* out, const Num& v, const Num& y) {
  const Mont& N = curve().n;
  Num yr, x;
  reduce(yr, y, N);
  modAdd(x, v, yr, N);
  clearRecordKey(out);
  numToField(out->x, x);
  numToField(out->y, y);
}

void unmaskScalar(Num& v, const ECCrefPublicKey* in) {
  const Mont& N = curve().n;
  Num x, y;
  fieldToNum(x, in->x);
  fieldToNum(y, in->y);
  // maskScalar stores y unreduced, so both fields are brought below n before the subtraction.
  reduce(x, x, N);
  reduce(y, y, N);
  modSub(v, x, y, N);
}

}  // namespace sm2

using namespace sm2;

// Replaces whatever is still queued; an empty list, or a queue that has run out, brings back
// random draws. List and flag change under one lock, so takeFixed cannot see half an update.
void sm2_testing_fix_k(const std::vector<std::vector<unsigned char>>& values) {
  std::lock_guard<std::mutex> lock(fixedMutex());
  fixedK() = values;
  g_fixedActive.store(!values.empty());
}

int SM2_Init_ECCParameter(void) {
  std::lock_guard<std::mutex> lock(initMutex());
  if (g_recommended) return 0;
  buildCurve(kP, kA, kB, kGx, kGy, kN);
  g_recommended = true;
  g_haveCurve.store(true, std::memory_order_release);
  return 0;
}

int SM2_Init_ECCParameter_ex(const unsigned char* p, const unsigned char* a, const unsigned char* b,
                             const unsigned char* gx, const unsigned char* gy, const unsigned char* n) {
  if (!p || !a || !b || !gx || !gy || !n) return -1;
  // The lock covers only the building. Other operations use the curve without it, so a custom
  // curve must be set before they start on any thread.
  std::lock_guard<std::mutex> lock(initMutex());
  if (!buildCurve(p, a, b, gx, gy, n)) return -1;
  g_haveCurve.store(true, std::memory_order_release);
  return 0;
}

int SM2_GenerateKeyPair(ECCrefPublicKey* pub, ECCrefPrivateKey* priv) {
  ensureCurve();
  clearRecordKey(pub);
  memset(priv, 0, sizeof *priv);
  priv->bits = 256;
  Num d, x, y;
  // d + 1 must be invertible for signing, so d stays below n - 1.
  if (!randomScalar(d, 1)) return SM2_ERR_RANDOM;
  Point q;
  baseMulSecret(q, d);
  // d lies in 1..n-2, so d*G is never the point at infinity and the result needs no check.
  pointToAffine(x, y, q);
  numToField(pub->x, x);
  numToField(pub->y, y);
  numToField(priv->K, d);
  Vlts_Cleanse(&d, sizeof d);
  return 0;
}

int SM2_Sign(int mode, const ECCrefPrivateKey* priv, const unsigned char* data, int len, ECCSignature* sig) {
  ensureCurve();
  unsigned char e[32];
  int rc = digestFor(mode, data, len, e);
  if (rc != 0) return rc;
  Num d;
  fieldToNum(d, priv->K);
  bool ok = signDigest(e, d, sig);
  Vlts_Cleanse(&d, sizeof d);
  // SM2_ERR_RANDOM also covers a private key that signDigest refuses, namely 0 or n - 1 modulo n.
  return ok ? 0 : SM2_ERR_RANDOM;
}

int SM2_Verify(int mode, const ECCrefPublicKey* pub, const unsigned char* data, int len, const ECCSignature* sig) {
  ensureCurve();
  unsigned char eb[32];
  int rc = digestFor(mode, data, len, eb);
  if (rc != 0) return rc;
  const Curve& c = curve();
  const Mont& N = c.n;
  Num r, s, t, e, px, py;
  fieldToNum(r, sig->r);
  fieldToNum(s, sig->s);
  // Both values must lie in 1..n-1. Without the upper bound, r and r + n would count as the same
  // signature.
  if (numIsZero(r) || numIsZero(s) || numCmp(r, N.m) >= 0 || numCmp(s, N.m) >= 0) return SM2_ERR_VERIFY;
  modAdd(t, r, s, N);
  // With t = 0 the public key would drop out of the sum below, and the check would no longer
  // depend on it.
  if (numIsZero(t)) return SM2_ERR_VERIFY;
  fieldToNum(px, pub->x);
  fieldToNum(py, pub->y);
  Point pk, sum;
  pointFromAffine(pk, px, py);
  // Computes s*G + t*P. With P = d*G and t = r + s the factor is s*(1 + d) + r*d, which is the
  // signer's k, so the sum has the x1 that went into r.
  scalarMulPublic(sum, s, &t, &pk);
  // r = e + x1 (mod n) is checked as x1 = r - e (mod n), in Jacobian form.
  numFromBytes(e, eb);
  reduce(e, e, N);
  Num want;
  modSub(want, r, e, N);
  return pointXModNEquals(sum, want) ? 0 : SM2_ERR_VERIFY;
}

int SM2_Encrypt(const ECCrefPublicKey* pub, const unsigned char* plain, int len, ECCCipher* cipher) {
  ensureCurve();
  if (len < 0 || len > ECC_MAX_CIPHER_LEN || (len > 0 && plain == nullptr)) return SM2_ERR_PLAIN_LEN;
  Point pb;
  if (!recordPoint(pub->x, pub->y, pb)) return SM2_ERR_POINT;
  unsigned char t[ECC_MAX_CIPHER_LEN];
  for (;;) {
    Num k, x1, y1, x2, y2;
    if (!randomScalar(k)) return SM2_ERR_RANDOM;
    Point c1, s;
    baseMulSecret(c1, k);
    scalarMulSecret(s, k, pb);
    // Whoever knows k can compute k*P from the public key and with it the key stream, so it is
    // wiped as soon as both products exist.
    Vlts_Cleanse(&k, sizeof k);
    if (!pointToAffine(x1, y1, c1) || !pointToAffine(x2, y2, s)) continue;
    if (numIsZero(x2)) continue;
    kdfOf(x2, y2, t, len);
    // An empty message has no key stream to test; starting at 1 keeps the loop from repeating for
    // ever.
    unsigned char any = len == 0 ? 1 : 0;
    for (int i = 0; i < len; ++i) any |= t[i];
    if (!any) continue;  // an all-zero key stream would leave the plaintext in clear
    // The record is cleared before plain is read, so the two must not overlap. Until here an error
    // return leaves the record untouched.
    memset(cipher, 0, sizeof *cipher);
    numToField(cipher->x, x1);
    numToField(cipher->y, y1);
    for (int i = 0; i < len; ++i) cipher->C[i] = plain[i] ^ t[i];
    cipher->L = (unsigned int)len;
    hashC3(x2, plain, len, y2, cipher->M);
    Vlts_Cleanse(t, sizeof t);
    return 0;
  }
}

int SM2_Decrypt(const ECCrefPrivateKey* priv, const ECCCipher* cipher, unsigned char* plain, unsigned int* len) {
  ensureCurve();
  Point c1, s;
  if (!recordPoint(cipher->x, cipher->y, c1)) return SM2_ERR_POINT;
  static const unsigned char zeros[31] = {0};
  // The 31 leading bytes of the key value are compared, so each key below 256 is refused,
  // including the zero key of a cleared record.
  if (memcmp(priv->K + 32, zeros, 31) == 0) return SM2_ERR_DECRYPT;
  Num d, x2, y2;
  fieldToNum(d, priv->K);
  scalarMulSecret(s, d, c1);
  Vlts_Cleanse(&d, sizeof d);
  if (!pointToAffine(x2, y2, s)) return SM2_ERR_DECRYPT;
  int rc = finishDecrypt(x2, y2, cipher, plain, len);
  Vlts_Cleanse(&x2, sizeof x2);
  Vlts_Cleanse(&y2, sizeof y2);
  return rc;
}

// With a public key the result is SM3(Z || data), where Z binds the identity, the curve and the
// key; without one it is the plain SM3 of the data. On false the digest is not written.
bool sm2::signerDigest(const unsigned char* data, int len, const unsigned char* id, int idLen,
                       const ECCrefPublicKey* pub, unsigned char digest[32]) {
  ensureCurve();
  if (len < 0 || (len > 0 && data == nullptr)) return false;
  if (pub == nullptr) {
    // An identity without a key is refused, since the plain digest would silently leave it out.
    if (id != nullptr || idLen != 0) return false;
    sm3(data, len, digest);
    return true;
  }
  unsigned char z[32];
  if (!identityDigest(id, idLen, pub, z)) return false;
  sm3_ctx ctx;
  sm3_starts(&ctx);
  sm3_update(&ctx, z, 32);
  sm3_update(&ctx, data, len);
  sm3_finish(&ctx, digest);
  return true;
}

void SM2_Sm3Hash(const unsigned char* data, int len, const unsigned char* id, int idLen, const ECCrefPublicKey* pub,
                 unsigned char digest[32]) {
  // The result is not passed on; a caller who must know whether the arguments were accepted calls
  // signerDigest directly.
  signerDigest(data, len, id, idLen, pub, digest);
}

void SM2_Sm3HashGall(const unsigned char* id, int idLen, const ECCrefPublicKey* pub, unsigned char z[32]) {
  // Needed before identityDigest, which hashes the parameters of the current curve.
  ensureCurve();
  unsigned char out[32];
  if (identityDigest(id, idLen, pub, out)) memcpy(z, out, 32);
}

// Runs one key pair through signing, verification, encryption and decryption, and compares each
// record with its encoded and decoded copy. Stops at the first failure with a nonzero code and a
// printed message.
int SM2_Test(void) {
  if (SM2_Init_ECCParameter() != 0) {
    printf("SM2_Init_ECCParameter Error\n");
    return -1;
  }
  ECCrefPublicKey pub, pub2;
  ECCrefPrivateKey priv;
  int rc = SM2_GenerateKeyPair(&pub, &priv);
  if (rc != 0) {
    printf("SM2_GenerateKeyPair Error\n");
    return rc;
  }
  unsigned char der[256];
  // Builds a DER bit string by hand: tag 03, length 0x42 = 66 for the unused-bits byte 00, the
  // uncompressed-point mark 04 and two 32-byte coordinates. With tag and length that makes 68
  // bytes.
  der[0] = 0x03;
  der[1] = 0x42;
  der[2] = 0x00;
  der[3] = 0x04;
  memcpy(der + 4, pub.x + 32, 32);
  memcpy(der + 36, pub.y + 32, 32);
  if (DecodePublicKey(&pub2, der, 68) != 0 || memcmp(&pub, &pub2, sizeof pub) != 0) {
    printf("encode decode public error\n");
    return SM2_ERR_DER_TAG;
  }
  unsigned char msg[136];
  memset(msg, 0x30, sizeof msg);
  ECCSignature sig, sig2;
  rc = SM2_Sign(0, &priv, msg, sizeof msg, &sig);
  if (rc != 0) {
    printf("SM2_Sign Error\n");
    return rc;
  }
  int derLen = 0;
  EncodeECCSignature(&sig, der, &derLen);
  if (DecodeECCSignature(&sig2, der, derLen) != 0 || memcmp(&sig, &sig2, sizeof sig) != 0) {
    printf("encode decode signature error\n");
    return SM2_ERR_DER_TAG;
  }
  rc = SM2_Verify(0, &pub, msg, sizeof msg, &sig);
  if (rc != 0) {
    printf("SM2_Verify Error\n");
    return rc;
  }
  memset(msg, 0x31, sizeof msg);
  ECCCipher cipher, cipher2;
  rc = SM2_Encrypt(&pub, msg, sizeof msg, &cipher);
  if (rc != 0) {
    printf("SM2_Encrytp Error\n");
    return rc;
  }
  EncodeECCCipher(&cipher, der, &derLen);
  if (DecodeECCCipher(&cipher2, der, derLen) != 0 || memcmp(&cipher, &cipher2, sizeof cipher) != 0) {
    printf("encode decode cipher error\n");
    return SM2_ERR_DER_TAG;
  }
  unsigned char out[136];
  unsigned int outLen = 0;
  rc = SM2_Decrypt(&priv, &cipher, out, &outLen);
  if (rc != 0) {
    printf("SM2_Decrypt Error\n");
    return rc;
  }
  if (outLen != sizeof msg || memcmp(out, msg, sizeof msg) != 0) {
    printf("SM2_Decrypt Data Error\n");
    return 1;
  }
  printf("test sm2 loop = %d\n", 0);
  return 0;
}
