// Two-party SM2: party 1 holds d1, party 2 holds d2, the joint key is d = (d1^-1 * d2^-1 mod n) - 1.
#include <cstring>

#include "BaseApp/VltsBase.h"
#include "GMCrypto/sm2_internal.h"
#include "GMCrypto/sm3.h"

using namespace sm2;

namespace {
// Starts the record all zero, so whatever the caller does not set afterwards is zero rather than
// stale.
void clearPub(ECCrefPublicKey* pub) {
  memset(pub, 0, sizeof *pub);
  pub->bits = 256;
}

}  // namespace

// First key step, run by party 1: draws d1 and packs it into masked1 under the y coordinate of
// [d1^-1]G, from which SM2_GenKeyComponent2 recovers it. Nothing is written to either output when
// the random draw fails.
int SM2_GenKeyComponent1(ECCrefPrivateKey* priv1, ECCrefPublicKey* masked1) {
  ensureCurve();
  const Mont& N = curve().n;
  Num d1, inv, x, y;
  if (!randomScalar(d1)) return SM2_ERR_RANDOM;
  invMod(inv, d1, N);
  Point q;
  baseMulSecret(q, inv);
  pointToAffine(x, y, q);
  memset(priv1, 0, sizeof *priv1);
  priv1->bits = 256;
  numToField(priv1->K, d1);
  maskScalar(masked1, d1, y);
  Vlts_Cleanse(&d1, sizeof d1);
  Vlts_Cleanse(&inv, sizeof inv);
  return 0;
}

// Party 2's step: recovers d1 from the record, draws d2 and publishes [d]G. With a toy n = 11, d1
// = 2 and d2 = 3 have inverses 6 and 4, so d = 24 mod 11 - 1 = 1. Both outputs stay untouched on
// failure.
int SM2_GenKeyComponent2(const ECCrefPublicKey* masked1, ECCrefPrivateKey* priv2, ECCrefPublicKey* jointPub) {
  ensureCurve();
  const Mont& N = curve().n;
  Num d1, inv1;
  unmaskScalar(d1, masked1);
  // invMod maps 0 to 0, which would make d equal n - 1 whatever d2 is.
  if (numIsZero(d1)) return -1;
  invMod(inv1, d1, N);
  for (;;) {
    Num d2, inv2, d, x, y;
    if (!randomScalar(d2)) return SM2_ERR_RANDOM;
    invMod(inv2, d2, N);
    mulMod(d, inv1, inv2, N);
    Num one = {{1, 0, 0, 0}};
    // mulMod returns plain form, so the plain 1 is the right operand here, not the Montgomery
    // N.one.
    modSub(d, d, one, N);
    // This happens when d2 is the inverse of d1, and a fresh d2 is drawn.
    if (numIsZero(d)) continue;  // the joint key must not be 0
    Point q;
    baseMulSecret(q, d);
    pointToAffine(x, y, q);
    clearPub(jointPub);
    numToField(jointPub->x, x);
    numToField(jointPub->y, y);
    memset(priv2, 0, sizeof *priv2);
    priv2->bits = 256;
    numToField(priv2->K, d2);
    Vlts_Cleanse(&d2, sizeof d2);
    Vlts_Cleanse(&d, sizeof d);
    return 0;
  }
}

// Opens a signature: with digest e and random k it records a = k + e at byte 32 and b = k + 2e at
// byte 96, both modulo n, the other bytes zero. Mode 1 takes data as the finished 32-byte digest;
// mode 0 derives it from the message, id and public key.
int SM2_KeyComponent1Sign(int mode, const unsigned char* data, int len, const unsigned char* id, int idLen,
                          const ECCrefPublicKey* pub, unsigned char digest[32], unsigned char k1[32],
                          unsigned char record[128]) {
  ensureCurve();
  const Mont& N = curve().n;
  unsigned char e[32];
  if (mode != 0 && mode != 1) return SM2_ERR_MODE;
  if (mode == 1) {
    if (len != 32 || data == nullptr) return SM2_ERR_DIGEST_LEN;
    memcpy(e, data, 32);
  } else {
    if (!signerDigest(data, len, id, idLen, pub, e)) return -1;
  }
  Num k, en, a, b;
  if (!randomScalar(k)) return SM2_ERR_RANDOM;
  numFromBytes(en, e);
  // modAdd needs operands below n, and a 256-bit digest can exceed it. The digest handed back
  // stays unreduced.
  reduce(en, en, N);
  modAdd(a, k, en, N);
  modAdd(b, a, en, N);
  memcpy(digest, e, 32);
  numToBytes(k1, k);
  memset(record, 0, 128);
  numToBytes(record + 32, a);
  numToBytes(record + 96, b);
  Vlts_Cleanse(&k, sizeof k);
  return 0;
}

// Party 2's step: checks the record against the digest, then passes on the reduced digest at byte
// 32 and d2^-1 at byte 64, where SM2_KeyComponent3Sign reads them.
int SM2_KeyComponent2Sign(const ECCrefPrivateKey* priv2, const unsigned char digest[32],
                          const unsigned char record[128], unsigned char partial[96]) {
  ensureCurve();
  const Mont& N = curve().n;
  Num a, b, e, sum, d2, inv2, p0;
  numFromBytes(a, record + 32);
  numFromBytes(b, record + 96);
  numFromBytes(e, digest);
  reduce(e, e, N);
  reduce(a, a, N);
  reduce(b, b, N);
  modAdd(sum, a, e, N);
  // With k = 5 and e = 3 the record holds 8 and 11, and 8 + 3 matches. a equal to e would mean k
  // is 0 modulo n.
  if (!numEqual(sum, b) || numEqual(a, e)) return -1;
  fieldToNum(d2, priv2->K);
  reduce(d2, d2, N);
  if (numIsZero(d2)) return -1;
  invMod(inv2, d2, N);
  modAdd(p0, a, inv2, N);
  numToBytes(partial, p0);
  numToBytes(partial + 32, e);  // the digest modulo n, the form the signature uses
  numToBytes(partial + 64, inv2);
  Vlts_Cleanse(&d2, sizeof d2);
  Vlts_Cleanse(&inv2, sizeof inv2);
  return 0;
}

// Rebuilds d = d1^-1 * d2^-1 - 1 from party 1's share and the inverse in partial, then signs the
// reduced digest with it.
int SM2_KeyComponent3Sign(const ECCrefPrivateKey* priv1, const unsigned char k1[32], const unsigned char partial[96],
                          ECCSignature* sig) {
  ensureCurve();
  const Mont& N = curve().n;
  Num d1, inv1, p2, d;
  fieldToNum(d1, priv1->K);
  reduce(d1, d1, N);
  if (numIsZero(d1)) return -1;
  invMod(inv1, d1, N);
  numFromBytes(p2, partial + 64);
  reduce(p2, p2, N);
  mulMod(d, p2, inv1, N);
  Num one = {{1, 0, 0, 0}};
  modSub(d, d, one, N);
  if (numIsZero(d)) return -1;
  bool ok = signDigest(partial + 32, d, sig);
  Vlts_Cleanse(&d, sizeof d);
  Vlts_Cleanse(&inv1, sizeof inv1);
  return ok ? 0 : SM2_ERR_RANDOM;
}

// Starts decryption: computes [d1^-1]C1 and uses its y to mask d1^-1 for party 2.
int SM2_KeyComponent1Dec(const ECCrefPrivateKey* priv1, const ECCCipher* cipher, ECCrefPublicKey* masked) {
  ensureCurve();
  const Mont& N = curve().n;
  Point c1, t1;
  if (!recordPoint(cipher->x, cipher->y, c1)) return SM2_ERR_DECRYPT;
  Num d1, inv1, x, y;
  fieldToNum(d1, priv1->K);
  reduce(d1, d1, N);
  if (numIsZero(d1)) return SM2_ERR_DECRYPT;
  invMod(inv1, d1, N);
  scalarMulSecret(t1, inv1, c1);
  if (!pointToAffine(x, y, t1)) return SM2_ERR_DECRYPT;
  maskScalar(masked, inv1, y);
  Vlts_Cleanse(&d1, sizeof d1);
  Vlts_Cleanse(&inv1, sizeof inv1);
  return 0;
}

int SM2_KeyComponent2Dec(const ECCrefPrivateKey* priv2, const ECCrefPublicKey* masked1, ECCrefPublicKey* masked2) {
  ensureCurve();
  const Mont& N = curve().n;
  Num u, d2, inv2, qx, qy, x, y, v;
  unmaskScalar(u, masked1);
  if (numIsZero(u)) return -1;
  fieldToNum(d2, priv2->K);
  reduce(d2, d2, N);
  if (numIsZero(d2)) return -1;
  invMod(inv2, d2, N);
  // The record's (x, y) need not be a curve point: y' only masks the value.
  fieldToNum(qx, masked1->x);
  fieldToNum(qy, masked1->y);
  Point q, t;
  pointFromAffine(q, qx, qy);
  scalarMulSecret(t, inv2, q);
  if (!pointToAffine(x, y, t)) return -1;
  // v is d1^-1 * d2^-1, which equals d + 1; SM2_KeyComponent3Dec takes the 1 off again.
  mulMod(v, u, inv2, N);
  maskScalar(masked2, v, y);
  Vlts_Cleanse(&d2, sizeof d2);
  Vlts_Cleanse(&inv2, sizeof inv2);
  return 0;
}

int SM2_KeyComponent3Dec(const ECCCipher* cipher, const ECCrefPublicKey* masked2, unsigned char* plain, int* len) {
  ensureCurve();
  const Mont& N = curve().n;
  Num v, d, x2, y2;
  unmaskScalar(v, masked2);
  // Zero must be refused before the subtraction, which would wrap it to n - 1.
  if (numIsZero(v)) return SM2_ERR_DECRYPT;
  Num one = {{1, 0, 0, 0}};
  modSub(d, v, one, N);
  if (numIsZero(d)) return SM2_ERR_DECRYPT;
  Point c1, s;
  if (!recordPoint(cipher->x, cipher->y, c1)) return SM2_ERR_POINT;
  scalarMulSecret(s, d, c1);
  // Wiped right after its last use, so the early return below is covered too.
  Vlts_Cleanse(&d, sizeof d);
  if (!pointToAffine(x2, y2, s)) return SM2_ERR_DECRYPT;
  unsigned int n = 0;
  int rc = finishDecrypt(x2, y2, cipher, plain, &n);
  // The caller's length changes only on success.
  if (rc == 0) *len = (int)n;
  return rc;
}
