/*
 * Runs SM2 with the private key split into two shares, d1 and d2, and checks that the results pass
 * for those of an ordinary key. makeKey builds the shares and the joint public key, and jointSign
 * carries the values of one signature from the first party to the second and back. Signing and
 * decryption both take three steps in fixed order: first d1, then d2, then a closing step, which
 * needs d1 again for a signature but no share for a decryption. Signatures are checked by the
 * single-key SM2_Verify and by OpenSSL, and the last test covers inputs that must be refused.
 */
#include "sm2_fixture.h"

namespace {
using Sm2TwoParty = Sm2Test;

// d1 and masked1 come from the first party, d2 and joint from the second. masked1 is what the
// second party needs from the first to form joint.
struct Parties {
  ECCrefPrivateKey d1, d2;
  ECCrefPublicKey masked1, joint;
};

Parties makeKey() {
  Parties p;
  // ASSERT macros need a void function, so a failed step here is only recorded and the caller
  // carries on.
  EXPECT_EQ(SM2_GenKeyComponent1(&p.d1, &p.masked1), 0);
  EXPECT_EQ(SM2_GenKeyComponent2(&p.masked1, &p.d2, &p.joint), 0);
  return p;
}

ECCSignature jointSign(const Parties& p, const Bytes& msg) {
  // e and rec go to the second party and partial comes back. k1 stays with the first party,
  // because the third step needs it together with the same d1.
  unsigned char e[32], k1[32], rec[128], partial[96];
  EXPECT_EQ(SM2_KeyComponent1Sign(0, msg.data(), static_cast<int>(msg.size()), defaultId().data(), 16, &p.joint, e,
                                  k1, rec),
            0);
  EXPECT_EQ(SM2_KeyComponent2Sign(&p.d2, e, rec, partial), 0);
  ECCSignature sig;
  EXPECT_EQ(SM2_KeyComponent3Sign(&p.d1, k1, partial, &sig), 0);
  return sig;
}

TEST_F(Sm2TwoParty, JointSignatureVerifiesHereAndInOpenSsl) {
  for (int round = 0; round < 4; ++round) {
    Parties p = makeKey();
    Bytes msg = randomBytes(50 + static_cast<size_t>(round), static_cast<unsigned>(round));
    ECCSignature sig = jointSign(p, msg);
    // Computed apart from the e inside jointSign, so a wrong digest in the first signing step
    // would also make this verification fail. Mode 1 below takes this digest in place of the
    // message.
    Bytes e = zDigest(p.joint, msg);
    EXPECT_EQ(SM2_Verify(1, &p.joint, e.data(), 32, &sig), 0);
    Pkey key = osslSm2Key(fieldValue(p.joint.x), fieldValue(p.joint.y), {});
    ASSERT_TRUE(key);
    // The 32-byte values of r and s start at offset 32 of their fields.
    EXPECT_TRUE(osslSm2Verify(key.get(), msg, minimalSigDer(sig.r + 32, sig.s + 32)));
  }
}

TEST_F(Sm2TwoParty, JointSignatureOnTheTestCurveWhereDigestsExceedP) {
  // On the test curve p is below 2^255, so most digests are above p: the partial value must
  // carry the digest modulo n for the signature to verify.
  ASSERT_EQ(useCurve(testCurve()), 0);
  Parties p = makeKey();
  int aboveP = 0;
  Bytes pBytes = hexBytes(testCurve().p);
  // The digests depend on the random joint key: sign until two of them lie above p (about half
  // do), so the case is always exercised.
  for (int i = 0; i < 64 && aboveP < 2; ++i) {
    Bytes msg = randomBytes(20, 100 + static_cast<unsigned>(i));
    ECCSignature sig = jointSign(p, msg);
    Bytes e = zDigest(p.joint, msg);
    // For big-endian strings of equal length the byte-wise vector comparison is also the numeric
    // one.
    aboveP += e > pBytes ? 1 : 0;
    EXPECT_EQ(SM2_Verify(1, &p.joint, e.data(), 32, &sig), 0) << i;
  }
  // The loop can also end after 64 rounds; this stops the test from passing without having met the
  // case.
  EXPECT_GT(aboveP, 0);
}

TEST_F(Sm2TwoParty, CiphertextUnderTheJointKeyDecryptsInThreeSteps) {
  Parties p = makeKey();
  for (size_t len : {0, 1, 16, 136}) {
    Bytes msg = randomBytes(len, static_cast<unsigned>(len) + 9);
    ECCCipher c;
    ASSERT_EQ(SM2_Encrypt(&p.joint, msg.data(), static_cast<int>(len), &c), 0);
    ECCrefPublicKey t1, t2;
    // Each step takes the output of the one before: d1 turns the ciphertext's point into t1, d2
    // turns t1 into t2, and the last step opens the ciphertext with t2 alone.
    ASSERT_EQ(SM2_KeyComponent1Dec(&p.d1, &c, &t1), 0);
    ASSERT_EQ(SM2_KeyComponent2Dec(&p.d2, &t1, &t2), 0);
    unsigned char out[136];
    int outLen = -1;
    ASSERT_EQ(SM2_KeyComponent3Dec(&c, &t2, out, &outLen), 0);
    EXPECT_EQ(Bytes(out, out + outLen), msg);
    // OpenSSL's encryption under the joint key goes the same way.
    Pkey key = osslSm2Key(fieldValue(p.joint.x), fieldValue(p.joint.y), {});
    if (len == 0) continue;
    bool ok = false;
    Bytes der = osslSm2Crypt(key.get(), true, msg, &ok);
    ASSERT_TRUE(ok);
    ECCCipher theirs;
    // OpenSSL delivers the ciphertext as DER, so it is unpacked into an ECCCipher before the three
    // steps can use it.
    ASSERT_EQ(DecodeECCCipher(&theirs, der.data(), static_cast<int>(der.size())), 0);
    ASSERT_EQ(SM2_KeyComponent1Dec(&p.d1, &theirs, &t1), 0);
    ASSERT_EQ(SM2_KeyComponent2Dec(&p.d2, &t1, &t2), 0);
    ASSERT_EQ(SM2_KeyComponent3Dec(&theirs, &t2, out, &outLen), 0);
    EXPECT_EQ(Bytes(out, out + outLen), msg);
  }
}

TEST_F(Sm2TwoParty, RefusedInputs) {
  Parties p = makeKey();
  Bytes msg = strBytes("x");
  unsigned char e[32], k1[32], rec[128], partial[96];
  // A known fill: if the refused call below wrote to the start of rec, its first byte would no
  // longer be 0x5A.
  memset(rec, 0x5A, sizeof rec);
  Bytes shortDigest(16, 1);
  EXPECT_EQ(SM2_KeyComponent1Sign(1, shortDigest.data(), 16, nullptr, 0, &p.joint, e, k1, rec), SM2_ERR_DIGEST_LEN);
  EXPECT_EQ(rec[0], 0x5A);
  EXPECT_EQ(SM2_KeyComponent1Sign(3, msg.data(), 1, nullptr, 0, &p.joint, e, k1, rec), SM2_ERR_MODE);
  ASSERT_EQ(SM2_KeyComponent1Sign(0, msg.data(), 1, defaultId().data(), 16, &p.joint, e, k1, rec), 0);
  unsigned char tampered[128];
  memcpy(tampered, rec, 128);
  tampered[127] ^= 1;  // B != A + e
  EXPECT_EQ(SM2_KeyComponent2Sign(&p.d2, e, tampered, partial), -1);
  // A masked record of zero is refused.
  ECCrefPublicKey zero = p.masked1;
  // A record whose x equals its y counts as zero. The same record is offered again to the second
  // and third decryption steps.
  memcpy(zero.x, zero.y, 64);
  ECCrefPrivateKey d2;
  ECCrefPublicKey joint;
  EXPECT_EQ(SM2_GenKeyComponent2(&zero, &d2, &joint), -1);
  ECCrefPublicKey t2;
  EXPECT_EQ(SM2_KeyComponent2Dec(&p.d2, &zero, &t2), -1);
  ECCCipher c;
  ASSERT_EQ(SM2_Encrypt(&p.joint, msg.data(), 1, &c), 0);
  ECCCipher off = c;
  // y stays as it was, so the changed pair no longer fits the curve equation and the first step
  // must refuse it.
  off.x[63] ^= 1;
  ECCrefPublicKey t1;
  EXPECT_EQ(SM2_KeyComponent1Dec(&p.d1, &off, &t1), SM2_ERR_DECRYPT);
  unsigned char out[136];
  int outLen = 0;
  EXPECT_EQ(SM2_KeyComponent3Dec(&c, &zero, out, &outLen), SM2_ERR_DECRYPT);
  ASSERT_EQ(SM2_KeyComponent1Dec(&p.d1, &c, &t1), 0);
  ASSERT_EQ(SM2_KeyComponent2Dec(&p.d2, &t1, &t2), 0);
  ECCCipher badHash = c;
  badHash.M[0] ^= 1;
  // t2 is the right one here, so the refusal can come only from the changed ciphertext record.
  EXPECT_EQ(SM2_KeyComponent3Dec(&badHash, &t2, out, &outLen), SM2_ERR_DECRYPT);
}
}  // namespace
