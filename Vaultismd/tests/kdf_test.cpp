/*
 * Tests the key derivation functions in three ways. PBKDF2 is compared with fixed expected
 * outputs, one ECCE case is rebuilt step by step with OpenSSL, and the derivations are then run
 * over their accepted sizes and over bad arguments. Factors owns the input buffers and hands the
 * library a list of pointers into them, while hmac512 and cmac produce the intermediate blocks for
 * the rebuilt case. The refusal tests pair return codes with log text, because different failures
 * can share a code.
 */
#include <gtest/gtest.h>

#include <openssl/core_names.h>

#include "Kdf/VltsKdf.h"
#include "vlts_test_util.h"

namespace {
// Lengths are taken from the strings and passed explicitly, so zero bytes inside a password or
// salt are kept. The check is an EXPECT because an ASSERT cannot be used in a function that
// returns a value. Digest 0 selects SHA-1 and 1 selects SHA-256.
Bytes pbkdf2(const std::string& pass, const std::string& salt, int iter, int digest, int len) {
  Bytes out(static_cast<size_t>(len));
  EXPECT_EQ(Vlts_PKCS5_PBKDF2(pass.data(), static_cast<int>(pass.size()),
                              reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), iter,
                              digest, len, out.data()),
            0);
  return out;
}

TEST(Pbkdf2, Rfc6070Sha1) {
  EXPECT_EQ(toHex(pbkdf2("password", "salt", 1, 0, 20)), "0C8F3569888F28555F1932429C21D7EF468CC74C");
  EXPECT_EQ(toHex(pbkdf2("password", "salt", 2, 0, 20)), "EA2AE9D11CA3B1BD03FC1E171440BBAFDAC4A33C");
  EXPECT_EQ(toHex(pbkdf2("password", "salt", 4096, 0, 20)), "4B1C0F64B4E1AC208BD70B3CC21A0C3054156920");
  // 25 bytes is more than one 20-byte SHA-1 block, so this case needs a second block cut to 5
  // bytes.
  EXPECT_EQ(toHex(pbkdf2("passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 0, 25)),
            "3D2EEC4FE41C849B80C8D83662C0E44A8B291A964CF2F07038");
  // The explicit lengths 9 and 5 matter: built from the bare literals, the strings would stop at
  // the zero byte and become "pass" and "sa".
  EXPECT_EQ(toHex(pbkdf2(std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 0, 16)),
            "56FA6AA75548099DCC37D7F03425E0C3");
}

TEST(Pbkdf2, Rfc7914Sha256) {
  EXPECT_EQ(toHex(pbkdf2("passwd", "salt", 1, 1, 64)),
            "55AC046E56E3089FEC1691C22544B605F94185216DDE0465E68B9D57C20DACBC49CA9CCCF179B645991664B39D77EF317C71B845B1E3"
            "0BD509112041D3A19783");
  EXPECT_EQ(toHex(pbkdf2("Password", "NaCl", 80000, 1, 64)),
            "4DDCD8F60B98BE21830CEE5EF22701F9641A4418D04C0414AEFF08876B34AB56A1D425A1225833549ADB841B51C9B3176A272BDEBBA1D"
            "078478F62B397F33C8D");
}

TEST(Pbkdf2, Refusals) {
  LogCapture log;
  unsigned char key[16];
  const unsigned char salt[] = "salt";
  EXPECT_EQ(Vlts_PKCS5_PBKDF2("pw", 2, salt, 4, 1, 2, 16, key), -1);
  EXPECT_TRUE(log.contains("the digest not support. digest:2"));
  // From here each call breaks one argument: password length 0, then iteration count 0, then a
  // null output.
  EXPECT_EQ(Vlts_PKCS5_PBKDF2("pw", 0, salt, 4, 1, 0, 16, key), -1);
  EXPECT_EQ(Vlts_PKCS5_PBKDF2("pw", 2, salt, 4, 0, 0, 16, key), -1);
  EXPECT_EQ(Vlts_PKCS5_PBKDF2("pw", 2, salt, 4, 1, 0, 16, nullptr), -1);
  EXPECT_TRUE(log.contains("param invalid. pass:"));
}

// Reads exactly 64 bytes from salt, so the caller must have a full salt block behind the pointer.
Bytes hmac512(const Bytes& key, const unsigned char* salt) {
  return osslHmac("SHA512", key, Bytes(salt, salt + 64));
}

// The key must hold at least 32 bytes for AES-256, and the result is one 16-byte AES block.
Bytes cmac(const Bytes& key32, const Bytes& data) {
  unsigned char out[16];
  size_t n = 0;
  EVP_Q_mac(nullptr, "CMAC", nullptr, "AES-256-CBC", nullptr, key32.data(), 32, data.data(), data.size(), out, 16, &n);
  return Bytes(out, out + 16);
}

// The list entries point into the buffers held by bytes, so bytes must outlive every use of list,
// and a change made in a buffer is seen by the next call. Lengths differ per factor: Factors(2)
// gives 10 and 11 bytes.
struct Factors {
  std::vector<Bytes> bytes;
  std::vector<KdfFactor> list;
  explicit Factors(int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(randomBytes(10 + static_cast<size_t>(i), static_cast<unsigned>(i) + 70));
    for (auto& b : bytes) list.push_back({b.data(), static_cast<int>(b.size())});
  }
};

TEST(DerivationEcce, TwoFactorsOneSaltGiveTheCompressedBlocks) {
  Factors f(2);
  Bytes salt = randomBytes(64, 5);
  Bytes key(32);
  ASSERT_EQ(Vlts_getDerivationKeyByECCE(1, f.list.data(), 2, salt.data(), 1, 256, key.data()), 0);
  // Independent computation of E_0, E_1 with OpenSSL.
  Bytes r0 = hmac512(f.bytes[0], salt.data()), r1 = hmac512(f.bytes[1], salt.data());
  // Only the first 32 bytes of each copy are replaced: the right half of one HMAC is XORed with
  // the left half of the other, which makes each block depend on both factors.
  Bytes c0 = r0, c1 = r1;
  for (int i = 0; i < 32; ++i) c0[static_cast<size_t>(i)] = r0[32 + static_cast<size_t>(i)] ^ r1[static_cast<size_t>(i)];
  for (int i = 0; i < 32; ++i) c1[static_cast<size_t>(i)] = r1[32 + static_cast<size_t>(i)] ^ r0[static_cast<size_t>(i)];
  // The keys cross over: factor 0 is authenticated under the block from c1, and factor 1 under the
  // block from c0. Swapping them would give different values.
  Bytes e0 = cmac(Bytes(c1.begin(), c1.begin() + 32), f.bytes[0]);
  Bytes e1 = cmac(Bytes(c0.begin(), c0.begin() + 32), f.bytes[1]);
  // The 256-bit key is the two 16-byte blocks side by side, with no further hashing.
  EXPECT_EQ(Bytes(key.begin(), key.begin() + 16), e0);
  EXPECT_EQ(Bytes(key.begin() + 16, key.end()), e1);
  // 512 bits: SHA-256(E_0) || SHA-256(E_1).
  Bytes key512(64);
  ASSERT_EQ(Vlts_getDerivationKeyByECCE(1, f.list.data(), 2, salt.data(), 1, 512, key512.data()), 0);
  EXPECT_EQ(Bytes(key512.begin(), key512.begin() + 32), osslDigest("SHA256", e0));
  // 2048 bits with one salt: D1 = SHA-512(S XOR E_0), S = bytes 48..63 of the salt.
  Bytes key2048(256);
  ASSERT_EQ(Vlts_getDerivationKeyByECCE(1, f.list.data(), 2, salt.data(), 1, 2048, key2048.data()), 0);
  Bytes x(16);
  for (size_t i = 0; i < 16; ++i) x[i] = salt[48 + i] ^ e0[i];
  // The 256-byte key is made of 64-byte blocks, so D1 is the second one, at bytes 64 to 127.
  EXPECT_EQ(Bytes(key2048.begin() + 64, key2048.begin() + 128), osslDigest("SHA512", x));
}

// Covers factor counts 2 to 6 with three 64-byte salts laid end to end, 192 bytes in all. The two
// outputs of a pair come from identical arguments, so state carried over between calls would show
// up as a difference.
TEST(Derivations, EveryCountAndLengthDerivesDeterministically) {
  Bytes salts = randomBytes(64 * 3, 8);
  for (int n = 2; n <= 6; ++n) {
    Factors f(n);
    for (int bits : {256, 512, 1024, 2048}) {
      Bytes a(static_cast<size_t>(bits / 8)), b(a.size());
      ASSERT_EQ(Vlts_getDerivationKeyByECCE(1, f.list.data(), n, salts.data(), 3, bits, a.data()), 0);
      ASSERT_EQ(Vlts_getDerivationKeyByECCE(1, f.list.data(), n, salts.data(), 3, bits, b.data()), 0);
      EXPECT_EQ(a, b);
      ASSERT_EQ(Vlts_getDerivationKeyByECE2(1, f.list.data(), n, salts.data(), 3, bits, a.data()), 0);
      ASSERT_EQ(Vlts_getDerivationKeyByECE2(1, f.list.data(), n, salts.data(), 3, bits, b.data()), 0);
      EXPECT_EQ(a, b);
    }
    // ECE1 is run at 256 bits alone, since it refuses 512.
    Bytes k1(32), k2(32);
    ASSERT_EQ(Vlts_getDerivationKeyByECE1(1, f.list.data(), n, salts.data(), 3, 256, k1.data()), 0);
    // Flips one bit in place. The list still points at this buffer, so the second derivation sees
    // the changed factor without rebuilding the list.
    f.bytes[0][0] ^= 1;
    ASSERT_EQ(Vlts_getDerivationKeyByECE1(1, f.list.data(), n, salts.data(), 3, 256, k2.data()), 0);
    EXPECT_NE(k1, k2);
  }
}

// Each call has a single bad argument, so the returned code can be tied to it: -1 for the factor
// count, -2 for an empty factor, -3 for the salt count, -4 for the first argument, -5 for the key
// length.
TEST(Derivations, ArgumentChecksInOrder) {
  LogCapture log;
  Factors f(7);
  Bytes salt = randomBytes(64, 9), key(256);
  EXPECT_EQ(Vlts_getDerivationKeyByECCE(1, f.list.data(), 7, salt.data(), 1, 256, key.data()), -1);
  EXPECT_TRUE(log.contains("the factor is invalid, the count:7."));
  EXPECT_TRUE(log.contains("the input argument is wrong, the error:-1."));
  f.list[1].len = 0;
  EXPECT_EQ(Vlts_getDerivationKeyByECE1(1, f.list.data(), 3, salt.data(), 1, 256, key.data()), -2);
  EXPECT_TRUE(log.contains("the factor is null. i:1"));
  // Makes the factor usable again, or the next call would have two bad arguments. A length of 3
  // stays within its 11-byte buffer.
  f.list[1].len = 3;
  EXPECT_EQ(Vlts_getDerivationKeyByECE2(1, f.list.data(), 3, salt.data(), 0, 256, key.data()), -3);
  EXPECT_EQ(Vlts_getDerivationKeyByECCE(2, f.list.data(), 3, salt.data(), 1, 256, key.data()), -4);
  EXPECT_EQ(Vlts_getDerivationKeyByECCE(1, f.list.data(), 3, salt.data(), 1, 384, key.data()), -5);
  // ECE1 reports an unsupported length as -1, the code ECCE gives for a bad factor count, so the
  // log text is what tells them apart.
  EXPECT_EQ(Vlts_getDerivationKeyByECE1(1, f.list.data(), 3, salt.data(), 1, 512, key.data()), -1);
  EXPECT_TRUE(log.contains("keyLen:512 not support."));
}
}  // namespace
