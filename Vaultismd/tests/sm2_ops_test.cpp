/*
 * Runs the SM2 operations end to end: key generation, signing, verification, encryption,
 * decryption and the identity digest. Fixed examples are reproduced by scripting the random
 * scalars through sm2_testing_fix_k. Other tests exchange signatures and cipher texts with OpenSSL
 * in both directions, so a mistake shared by both halves of this library would still show. The
 * rest feed in bad lengths, modes, points, hashes and random failures and check the error codes.
 * Scripted scalars, the active curve and the simulated random failure are shared state, so they
 * must be set before the call they are meant for.
 */
#include "sm2_fixture.h"

#include "GMCrypto/sm3.h"
#include "Random/VltsRandTesting.h"

namespace {
using Sm2Ops = Sm2Test;

TEST_F(Sm2Ops, SignatureExampleOnTheTestCurve) {
  // The switch has to come before hashing as well as signing, since the identity digest takes in
  // the curve's parameters.
  ASSERT_EQ(useCurve(testCurve()), 0);
  Bytes d = hexBytes("128B2FA8BD433C6C068C8D803DFF79792A519A55171B1B650C23661D15897263");
  ECCrefPublicKey pub = pubKey(hexBytes("0AE4C7798AA0F119471BEE11825BE46202BB79E2A5844495E97C04FF4DF2548A"),
                               hexBytes("7C0240F88F1CD4E16352A73C17B7F16F07353E53A176D684A9FE0C6BB798E857"));
  ECCrefPrivateKey priv = privKey(d);
  Bytes id = strBytes("ALICE123@YAHOO.COM"), msg = strBytes("message digest");
  Bytes z(32), e(32);
  // Z depends on identity, curve and public key. The second call hashes Z followed by the message,
  // so checking Z first shows which of the two steps went wrong.
  SM2_Sm3HashGall(id.data(), static_cast<int>(id.size()), &pub, z.data());
  EXPECT_EQ(toHex(z), "F4A38489E32B45B6F876E3AC2168CA392362DC8F23459C1D1146FC3DBFB7BC9A");
  SM2_Sm3Hash(msg.data(), static_cast<int>(msg.size()), id.data(), static_cast<int>(id.size()), &pub, e.data());
  EXPECT_EQ(toHex(e), "B524F552CD82B8B028476E005C377FB19A87E6FC682D48BB5D42E3D9B9EFFE76");
  // Signing draws a random scalar; scripting it makes r and s repeatable, so they can be compared
  // with fixed values.
  sm2_testing_fix_k({hexBytes("6CB28D99385C175C94F94E934817663FC176D925DD72B727260DBAAE1FB2F96F")});
  ECCSignature sig;
  ASSERT_EQ(SM2_Sign(1, &priv, e.data(), 32, &sig), 0);
  EXPECT_EQ(toHex(fieldValue(sig.r)), "40F1EC59F793D9F49E09DCEF49130D4194F79FB1EED2CAA55BACDB49C4E755D1");
  EXPECT_EQ(toHex(fieldValue(sig.s)), "6FC6DAC32C5D5CF10C77DFB20F7C2EB667A457872FB09EC56327A67EC7DEEBE7");
  EXPECT_EQ(SM2_Verify(1, &pub, e.data(), 32, &sig), 0);
}

TEST_F(Sm2Ops, EncryptionExampleOnTheTestCurve) {
  ASSERT_EQ(useCurve(testCurve()), 0);
  ECCrefPublicKey pub = pubKey(hexBytes("435B39CCA8F3B508C1488AFC67BE491A0F7BA07E581A0E4849A5CF70628A7E0A"),
                               hexBytes("75DDBA78F15FEECB4C7895E2C1CDF5FE01DEBB2CDBADF45399CCF77BBA076A42"));
  ECCrefPrivateKey priv = privKey(hexBytes("16415B759737DB0D1B68EFC7E94C7553444A65224EED035AAA67B127B8CB1A9B"));
  Bytes msg = strBytes("encryption standard");
  sm2_testing_fix_k({hexBytes("4C62EEFD6ECFC2B95B92FD6C3D9575148AFA17425546D49018E5388D49DD7B4F")});
  ECCCipher c;
  ASSERT_EQ(SM2_Encrypt(&pub, msg.data(), static_cast<int>(msg.size()), &c), 0);
  EXPECT_EQ(toHex(fieldValue(c.x)), "245C26FB68B1DDDDB12C4B6BF9F2B6D5FE60A383B0D18D1C4144ABF17F6252E7");
  EXPECT_EQ(toHex(fieldValue(c.y)), "76CB9264C2A7E88E52B19903FDC47378F605E36811F5C07423A24B84400F01B8");
  EXPECT_EQ(toHex(c.C, c.L), "650053A89B41C418B0C3AAD00D886C00286467");
  EXPECT_EQ(toHex(c.M, 32), "9C3D7360C30156FAB7C80A0276712DA9D8094A634B766D3A285E07480653426D");
  unsigned char out[136];
  unsigned int len = 0;
  ASSERT_EQ(SM2_Decrypt(&priv, &c, out, &len), 0);
  EXPECT_EQ(Bytes(out, out + len), msg);
}

TEST_F(Sm2Ops, ExamplesOnTheRecommendedCurve) {
  Bytes d = hexBytes("3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8");
  ECCrefPublicKey pub = pubKey(hexBytes("09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020"),
                               hexBytes("CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13"));
  ECCrefPrivateKey priv = privKey(d);
  // The key pair itself: P = [d]G.
  sm2_testing_fix_k({d});
  ECCrefPublicKey gen;
  ECCrefPrivateKey genPriv;
  // The scripted value becomes the private key as it stands, so the whole pair, unused high bytes
  // included, can be compared with the hand-built records.
  ASSERT_EQ(SM2_GenerateKeyPair(&gen, &genPriv), 0);
  EXPECT_EQ(0, memcmp(&gen, &pub, sizeof pub));
  EXPECT_EQ(0, memcmp(&genPriv, &priv, sizeof priv));

  Bytes msg = strBytes("message digest");
  Bytes e = zDigest(pub, msg);
  sm2_testing_fix_k({hexBytes("59276E27D506861A16680F3AD9C02DCCEF3CC1FA3CDBE4CE6D54B80DEAC1BC21")});
  ECCSignature sig;
  ASSERT_EQ(SM2_Sign(1, &priv, e.data(), 32, &sig), 0);
  EXPECT_EQ(toHex(fieldValue(sig.r)), "F5A03B0648D2C4630EEAC513E1BB81A15944DA3827D5B74143AC7EACEEE720B3");
  EXPECT_EQ(toHex(fieldValue(sig.s)), "B1B6AA29DF212FD8763182BC0D421CA1BB9038FD1F7F42D4840B69C485BBC1AA");

  Bytes plain = strBytes("encryption standard");
  sm2_testing_fix_k({hexBytes("59276E27D506861A16680F3AD9C02DCCEF3CC1FA3CDBE4CE6D54B80DEAC1BC21")});
  ECCCipher c;
  ASSERT_EQ(SM2_Encrypt(&pub, plain.data(), static_cast<int>(plain.size()), &c), 0);
  EXPECT_EQ(toHex(fieldValue(c.x)), "04EBFC718E8D1798620432268E77FEB6415E2EDE0E073C0F4F640ECD2E149A73");
  EXPECT_EQ(toHex(fieldValue(c.y)), "E858F9D81E5430A57B36DAAB8F950A3C64E6EE6A63094D99283AFF767E124DF0");
  EXPECT_EQ(toHex(c.M, 32), "59983C18F809E262923C53AEC295D30383B54E39D609D160AFCB1908D0BD8766");
  EXPECT_EQ(toHex(c.C, c.L), "21886CA989CA9C7D58087307CA93092D651EFA");
}

TEST_F(Sm2Ops, SignaturesVerifyBothWaysWithOpenSsl) {
  for (int round = 0; round < 8; ++round) {
    ECCrefPublicKey pub;
    ECCrefPrivateKey priv;
    ASSERT_EQ(SM2_GenerateKeyPair(&pub, &priv), 0);
    Pkey key = osslSm2Key(fieldValue(pub.x), fieldValue(pub.y), fieldValue(priv.K));
    ASSERT_TRUE(key);
    // Lengths run from 0 in round 0 to 259 in round 7, so the empty message is covered.
    Bytes msg = randomBytes(static_cast<size_t>(round * 37), static_cast<unsigned>(round));
    Bytes e = zDigest(pub, msg);
    ECCSignature sig;
    ASSERT_EQ(SM2_Sign(1, &priv, e.data(), 32, &sig), 0);
    // EncodeECCSignature keeps leading zero bytes, which is not minimal DER, so the signature goes
    // to OpenSSL through minimalSigDer. The + 32 skips the zero upper half of each field.
    EXPECT_TRUE(osslSm2Verify(key.get(), msg, minimalSigDer(sig.r + 32, sig.s + 32))) << round;

    Bytes der = osslSm2Sign(key.get(), msg);
    ECCSignature theirs;
    ASSERT_EQ(DecodeECCSignature(&theirs, der.data(), static_cast<int>(der.size())), 0);
    EXPECT_EQ(SM2_Verify(1, &pub, e.data(), 32, &theirs), 0) << round;
  }
}

TEST_F(Sm2Ops, OpenSslKeysSignHereAndVerifyThere) {
  Bytes x, y, d;
  Pkey key = osslSm2Generate(x, y, d);
  ECCrefPublicKey pub = pubKey(x, y);
  ECCrefPrivateKey priv = privKey(d);
  Bytes msg = strBytes("signed here");
  Bytes e = zDigest(pub, msg);
  ECCSignature sig;
  ASSERT_EQ(SM2_Sign(1, &priv, e.data(), 32, &sig), 0);
  EXPECT_TRUE(osslSm2Verify(key.get(), msg, minimalSigDer(sig.r + 32, sig.s + 32)));
}

TEST_F(Sm2Ops, CiphertextsDecryptBothWaysWithOpenSsl) {
  // The key stream is made in 32-byte SM3 blocks: 19 stays inside one, 32 fills one exactly, 100
  // needs four, and 136, the maximum, needs five.
  for (size_t len : {1, 19, 32, 100, 136}) {
    ECCrefPublicKey pub;
    ECCrefPrivateKey priv;
    ASSERT_EQ(SM2_GenerateKeyPair(&pub, &priv), 0);
    Pkey key = osslSm2Key(fieldValue(pub.x), fieldValue(pub.y), fieldValue(priv.K));
    Bytes msg = randomBytes(len, static_cast<unsigned>(len));
    ECCCipher c;
    ASSERT_EQ(SM2_Encrypt(&pub, msg.data(), static_cast<int>(len), &c), 0);
    unsigned char der[300];
    int derLen = 0;
    ASSERT_EQ(EncodeECCCipher(&c, der, &derLen), 0);
    bool ok = false;
    EXPECT_EQ(osslSm2Crypt(key.get(), false, Bytes(der, der + derLen), &ok), msg) << len;
    EXPECT_TRUE(ok);

    // With a one-byte message OpenSSL may produce the cipher byte 0x00, which decodes like an
    // empty text; decryption still has to recover the message through the hash.
    Bytes theirs = osslSm2Crypt(key.get(), true, msg, &ok);
    ASSERT_TRUE(ok);
    ECCCipher back;
    ASSERT_EQ(DecodeECCCipher(&back, theirs.data(), static_cast<int>(theirs.size())), 0) << toHex(theirs);
    unsigned char out[136];
    unsigned int outLen = 0;
    ASSERT_EQ(SM2_Decrypt(&priv, &back, out, &outLen), 0) << len;
    EXPECT_EQ(Bytes(out, out + outLen), msg);
  }
}

TEST_F(Sm2Ops, DigestModes) {
  ECCrefPublicKey pub;
  ECCrefPrivateKey priv;
  ASSERT_EQ(SM2_GenerateKeyPair(&pub, &priv), 0);
  Bytes msg = strBytes("abc"), e = zDigest(pub, msg);
  ECCSignature sig;
  // Mode 1 takes a ready 32-byte digest and mode 0 the message itself; 2 is neither.
  EXPECT_EQ(SM2_Sign(2, &priv, msg.data(), 3, &sig), SM2_ERR_MODE);
  EXPECT_EQ(SM2_Sign(1, &priv, e.data(), 31, &sig), SM2_ERR_DIGEST_LEN);
  // sig holds no valid signature yet, so mode and length have to be refused before r and s count.
  EXPECT_EQ(SM2_Verify(2, &pub, e.data(), 32, &sig), SM2_ERR_MODE);
  EXPECT_EQ(SM2_Verify(1, &pub, e.data(), 33, &sig), SM2_ERR_DIGEST_LEN);
  ASSERT_EQ(SM2_Sign(1, &priv, e.data(), 32, &sig), 0);
  EXPECT_EQ(SM2_Verify(1, &pub, e.data(), 32, &sig), 0);
  // The signature covers a digest with Z in it, and mode 0 must come to a different digest for the
  // same message.
  EXPECT_EQ(SM2_Verify(0, &pub, msg.data(), 3, &sig), SM2_ERR_VERIFY);
  ASSERT_EQ(SM2_Sign(0, &priv, msg.data(), 3, &sig), 0);
  EXPECT_EQ(SM2_Verify(0, &pub, msg.data(), 3, &sig), 0);
  Bytes other = strBytes("abd");
  EXPECT_EQ(SM2_Verify(0, &pub, other.data(), 3, &sig), SM2_ERR_VERIFY);
}

TEST_F(Sm2Ops, VerificationRejectsOutOfRangeValues) {
  ECCrefPublicKey pub;
  ECCrefPrivateKey priv;
  ASSERT_EQ(SM2_GenerateKeyPair(&pub, &priv), 0);
  Bytes e = zDigest(pub, strBytes("range"));
  ECCSignature good;
  ASSERT_EQ(SM2_Sign(1, &priv, e.data(), 32, &good), 0);
  Bytes n = hexBytes(recommendedCurve().n);
  Bytes zero(32, 0);
  // r + s = n makes t zero.
  Bytes r = fieldValue(good.r), negR(32);
  int borrow = 0;
  // Big-endian subtraction n - r with a borrow. If the last bytes are 0x23 and 0x30, v is -13, 243
  // is stored and the borrow goes to the byte before. As r lies in 1..n-1, so does the result; it
  // therefore passes the range check, and only the check on t can refuse it.
  for (int i = 31; i >= 0; --i) {
    int v = n[static_cast<size_t>(i)] - r[static_cast<size_t>(i)] - borrow;
    borrow = v < 0;
    negR[static_cast<size_t>(i)] = static_cast<unsigned char>(v + (borrow ? 256 : 0));
  }
  // r and s must lie in 1..n-1. n is the smallest value above that range and equals 0 modulo n.
  struct Case {
    const char* what;
    Bytes r, s;
  } cases[] = {{"r zero", zero, fieldValue(good.s)}, {"s zero", fieldValue(good.r), zero},
               {"r = n", n, fieldValue(good.s)},     {"s = n", fieldValue(good.r), n},
               {"t zero", fieldValue(good.r), negR}};
  for (auto& c : cases) {
    ECCSignature sig;
    setField(sig.r, c.r);
    setField(sig.s, c.s);
    EXPECT_EQ(SM2_Verify(1, &pub, e.data(), 32, &sig), SM2_ERR_VERIFY) << c.what;
  }
}

TEST_F(Sm2Ops, EmptyPlaintextRoundTripsThroughDer) {
  ECCrefPublicKey pub;
  ECCrefPrivateKey priv;
  ASSERT_EQ(SM2_GenerateKeyPair(&pub, &priv), 0);
  ECCCipher c;
  ASSERT_EQ(SM2_Encrypt(&pub, nullptr, 0, &c), 0);
  EXPECT_EQ(c.L, 0u);
  unsigned char der[300];
  int len = 0;
  ASSERT_EQ(EncodeECCCipher(&c, der, &len), 0);
  // The empty text is written as an OCTET STRING holding one zero byte, which the decoder maps
  // back to length 0.
  EXPECT_EQ(toHex(der + len - 3, 3), "040100");
  ECCCipher back;
  ASSERT_EQ(DecodeECCCipher(&back, der, len), 0);
  EXPECT_EQ(back.L, 0u);
  unsigned char out[1] = {0x77};
  unsigned int outLen = 99;
  ASSERT_EQ(SM2_Decrypt(&priv, &back, out, &outLen), 0);
  EXPECT_EQ(outLen, 0u);
  EXPECT_EQ(out[0], 0x77);
}

TEST_F(Sm2Ops, OneZeroByteCipherTextStillDecrypts) {
  // A one-byte cipher text 0x00 has the same DER form as the empty one; the hash tells them apart.
  ECCrefPublicKey pub;
  ECCrefPrivateKey priv;
  ASSERT_EQ(SM2_GenerateKeyPair(&pub, &priv), 0);
  // Each encryption gives a zero cipher byte with a chance of 1 in 256, so 4000 misses in a row
  // happen less than once in a million runs.
  for (int tries = 0; tries < 4000; ++tries) {
    unsigned char m = static_cast<unsigned char>(tries);
    ECCCipher c;
    ASSERT_EQ(SM2_Encrypt(&pub, &m, 1, &c), 0);
    if (c.C[0] != 0) continue;
    unsigned char der[300];
    int len = 0;
    EncodeECCCipher(&c, der, &len);
    ECCCipher back;
    ASSERT_EQ(DecodeECCCipher(&back, der, len), 0);
    unsigned char out[136];
    unsigned int outLen = 0;
    // Once decoded, the record claims an empty text. Decryption must also try the one-byte reading
    // against the hash, and then report length 1.
    ASSERT_EQ(SM2_Decrypt(&priv, &back, out, &outLen), 0);
    ASSERT_EQ(outLen, 1u);
    EXPECT_EQ(out[0], m);
    return;
  }
  FAIL() << "no zero cipher byte in 4000 encryptions";
}

TEST_F(Sm2Ops, EncryptionRefusesOverlongPlaintextAndOffCurveKeys) {
  ECCrefPublicKey pub;
  ECCrefPrivateKey priv;
  ASSERT_EQ(SM2_GenerateKeyPair(&pub, &priv), 0);
  Bytes big(137, 1);
  ECCCipher c;
  memset(&c, 0xEE, sizeof c);
  EXPECT_EQ(SM2_Encrypt(&pub, big.data(), 137, &c), SM2_ERR_PLAIN_LEN);
  EXPECT_EQ(c.L, 0xEEEEEEEEu);
  ECCrefPublicKey bad = pub;
  // For a given x only y and p - y are on the curve, so flipping one bit of y leaves it.
  bad.y[63] ^= 1;
  EXPECT_EQ(SM2_Encrypt(&bad, big.data(), 10, &c), SM2_ERR_POINT);
}

TEST_F(Sm2Ops, DecryptionFailures) {
  ECCrefPublicKey pub;
  ECCrefPrivateKey priv;
  ASSERT_EQ(SM2_GenerateKeyPair(&pub, &priv), 0);
  Bytes msg = strBytes("secret");
  ECCCipher c;
  ASSERT_EQ(SM2_Encrypt(&pub, msg.data(), 6, &c), 0);
  unsigned char out[136];
  unsigned int len = 0;

  ECCCipher offCurve = c;
  // An off-curve point has its own code; the failures below share SM2_ERR_DECRYPT, which does not
  // tell which check failed.
  offCurve.y[63] ^= 1;
  EXPECT_EQ(SM2_Decrypt(&priv, &offCurve, out, &len), SM2_ERR_POINT);
  ECCCipher badHash = c;
  badHash.M[5] ^= 0x40;
  memset(out, 0xAB, sizeof out);
  // The text can be held against its hash only after it is decrypted, so it must stay out of the
  // caller's buffer until the hash matches.
  EXPECT_EQ(SM2_Decrypt(&priv, &badHash, out, &len), SM2_ERR_DECRYPT);
  EXPECT_EQ(out[0], 0xAB);  // nothing written on failure
  ECCCipher badLen = c;
  // 137 is one more than out can hold, so this length must be refused before the text is written.
  badLen.L = 137;
  EXPECT_EQ(SM2_Decrypt(&priv, &badLen, out, &len), SM2_ERR_DECRYPT);
  ECCrefPrivateKey tiny = privKey(hexBytes("FF"));
  EXPECT_EQ(SM2_Decrypt(&tiny, &c, out, &len), SM2_ERR_DECRYPT);
  ECCrefPrivateKey wrong;
  ECCrefPublicKey otherPub;
  ASSERT_EQ(SM2_GenerateKeyPair(&otherPub, &wrong), 0);
  EXPECT_EQ(SM2_Decrypt(&wrong, &c, out, &len), SM2_ERR_DECRYPT);
  ASSERT_EQ(SM2_Decrypt(&priv, &c, out, &len), 0);
  EXPECT_EQ(Bytes(out, out + len), msg);
}

TEST_F(Sm2Ops, RandomSourceFailureIsReturnedNotUsed) {
  ECCrefPublicKey pub;
  ECCrefPrivateKey priv;
  ASSERT_EQ(SM2_GenerateKeyPair(&pub, &priv), 0);
  Bytes e(32, 7);
  // The key pair is made before the failure is switched on, since generation needs random bytes
  // itself.
  Vlts_RandTestingFail(true);
  ECCrefPublicKey p2;
  ECCrefPrivateKey k2;
  ECCSignature sig;
  ECCCipher c;
  unsigned char buf[16];
  // These are EXPECT and not ASSERT checks: an early return would leave the failure switched on
  // for later tests.
  EXPECT_EQ(SM2_GenerateKeyPair(&p2, &k2), SM2_ERR_RANDOM);
  EXPECT_EQ(fieldValue(k2.K), Bytes(32, 0));  // no stale key handed out
  EXPECT_EQ(SM2_Sign(1, &priv, e.data(), 32, &sig), SM2_ERR_RANDOM);
  EXPECT_EQ(SM2_Encrypt(&pub, e.data(), 32, &c), SM2_ERR_RANDOM);
  EXPECT_EQ(genrandom(buf, 16), -1);
  Vlts_RandTestingFail(false);
  EXPECT_EQ(SM2_Sign(1, &priv, e.data(), 32, &sig), 0);
}

TEST_F(Sm2Ops, ScalarsOutsideTheRangeAreRedrawn) {
  ECCrefPublicKey pub;
  ECCrefPrivateKey priv;
  // 0, n and all-ones are refused; the fourth value is taken.
  Bytes n = hexBytes(recommendedCurve().n);
  Bytes good = hexBytes("0000000000000000000000000000000000000000000000000000000000000005");
  // Each refused value uses up one entry. Reducing instead of redrawing would show, because
  // all-ones taken modulo n is a non-zero scalar other than 5.
  sm2_testing_fix_k({Bytes(32, 0), n, Bytes(32, 0xFF), good});
  ASSERT_EQ(SM2_GenerateKeyPair(&pub, &priv), 0);
  EXPECT_EQ(fieldValue(priv.K), good);
}

TEST_F(Sm2Ops, IdentityDigestRules) {
  ECCrefPublicKey pub;
  ECCrefPrivateKey priv;
  ASSERT_EQ(SM2_GenerateKeyPair(&pub, &priv), 0);
  Bytes msg = strBytes("data"), out(32, 0x11), plain(32);
  // Without a key the identity must be absent and the digest is SM3(data).
  SM2_Sm3Hash(msg.data(), 4, nullptr, 0, nullptr, out.data());
  sm3(msg.data(), 4, plain.data());
  EXPECT_EQ(out, plain);
  Bytes untouched(32, 0x22);
  // Key and identity must come together: first the key is missing, then the identity. The refusal
  // is seen by the output staying as it was.
  SM2_Sm3Hash(msg.data(), 4, defaultId().data(), 16, nullptr, untouched.data());
  EXPECT_EQ(untouched, Bytes(32, 0x22));
  SM2_Sm3Hash(msg.data(), 4, nullptr, 0, &pub, untouched.data());
  EXPECT_EQ(untouched, Bytes(32, 0x22));
  // Z || data, also for data longer than any fixed work buffer.
  Bytes z(32), big = randomBytes(10000, 3), viaZ(32), direct(32);
  // Z is computed on its own and put in front of the data by hand, so the one-call digest is
  // checked against a separately built one.
  SM2_Sm3HashGall(defaultId().data(), 16, &pub, z.data());
  Bytes zd = z;
  zd.insert(zd.end(), big.begin(), big.end());
  sm3(zd.data(), static_cast<int>(zd.size()), viaZ.data());
  SM2_Sm3Hash(big.data(), static_cast<int>(big.size()), defaultId().data(), 16, &pub, direct.data());
  EXPECT_EQ(direct, viaZ);
}

TEST_F(Sm2Ops, SelfTestPasses) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(SM2_Test(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "test sm2 loop = 0\n");
}
}  // namespace
