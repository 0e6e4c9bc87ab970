#pragma once
// Steps shared by the SM2 operations and the two-party functions.
#include "GMCrypto/sm2.h"
#include "GMCrypto/sm2_math.h"

namespace sm2 {

// Number from the value half (bytes 32..63) of a 64-byte record field, and back (clearing the field).
void fieldToNum(Num& r, const unsigned char field[64]);
void numToField(unsigned char field[64], const Num& a);
// A scalar drawn by rejection into [1, n - 1 - reserve]; false when the random source fails.
bool randomScalar(Num& k, int reserve = 0);
// r, s of a signature over the 32-byte digest e with the private scalar d; false when the
// random source fails or d + 1 is not invertible.
bool signDigest(const unsigned char e[32], const Num& d, ECCSignature* sig);
// Steps 3 and 4 of decryption from the shared point: key stream, XOR, C3 check; writes only on success.
int finishDecrypt(const Num& x2, const Num& y2, const ECCCipher* cipher, unsigned char* plain, unsigned int* len);
// (v + y) mod n and y: the masked form of v.
void maskScalar(ECCrefPublicKey* out, const Num& v, const Num& y);
// (x - y) mod n of a masked record.
void unmaskScalar(Num& v, const ECCrefPublicKey* in);
// The point of a record's x and y fields; false when it is not on the curve.
bool recordPoint(const unsigned char* xField, const unsigned char* yField, Point& pt);
// SM3(Z || data) or SM3(data), as SM2_Sm3Hash; false when nothing could be computed.
bool signerDigest(const unsigned char* data, int len, const unsigned char* id, int idLen,
                  const ECCrefPublicKey* pub, unsigned char digest[32]);
// Makes sure a curve exists: the recommended one when nothing was set up.
void ensureCurve();

}  // namespace sm2
