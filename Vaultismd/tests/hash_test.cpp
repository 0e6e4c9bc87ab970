/*
 * Checks the library's digests, HMACs and random source against published answers and against
 * OpenSSL. The digest and RFC 4231 cases go down two paths, a one-shot call and a handle that is
 * created, updated, finalised and destroyed, and both must give the same bytes. Final and one-shot
 * calls return the output length, or -1 when refused, and LogCapture lets a test look for the
 * logged reason. HMAC results arrive in heap buffers that the test frees.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Hash/openssl/VltsHash.h"
#include "HashMac/openssl/VltsHmac.h"
#include "Random/VltsRand.h"
#include "Random/VltsRandTesting.h"
#include "vlts_test_util.h"

namespace {
TEST(Hash, OneShotAndHandlesMatchOpenSsl) {
  const char* names[] = {nullptr, "MD5", "SHA1", "SHA256", "SHA512"};
  Bytes data = randomBytes(1000, 1);
  // The id doubles as the index into names; ids start at 1 here, so slot 0 is a filler.
  for (int id = 1; id <= 4; ++id) {
    Bytes ref = osslDigest(names[id], data);
    unsigned char out[64];
    EXPECT_EQ(Vlts_HASH(id, data.data(), 1000, 64, out), static_cast<int>(ref.size()));
    EXPECT_EQ(Bytes(out, out + ref.size()), ref);
    VltsHASH* h = Vlts_HASHCreate(id);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Vlts_HASHUpdate(h, data.data(), 300), 0);
    EXPECT_EQ(Vlts_HASHUpdate(h, data.data() + 300, 700), 0);
    EXPECT_EQ(Vlts_HASHFinal(h, 64, out), static_cast<int>(ref.size()));
    EXPECT_EQ(Bytes(out, out + ref.size()), ref);
    EXPECT_EQ(Vlts_HASHDestroy(h), 0);
  }
  EXPECT_EQ(Vlts_HASHDestroy(nullptr), 0);
}

TEST(Hash, RefusalsAndCapacity) {
  LogCapture log;
  unsigned char out[64];
  EXPECT_EQ(Vlts_HASH(0, out, 1, 64, out), -1);
  EXPECT_EQ(Vlts_HASH(5, out, 1, 64, out), -1);
  EXPECT_TRUE(log.contains("undefined hash method:5."));
  EXPECT_EQ(Vlts_HASHCreate(0), nullptr);
  VltsHASH* h = Vlts_HASHCreate(3);
  Vlts_HASHUpdate(h, out, 0);
  memset(out, 0x77, sizeof out);
  // SHA-256 needs 32 bytes, so 31 is refused without touching out. The handle must survive the
  // refusal, because the next Final on it has to succeed.
  EXPECT_EQ(Vlts_HASHFinal(h, 31, out), -1);
  EXPECT_TRUE(log.contains("out buf len invalid, need:32, cur:31"));
  EXPECT_EQ(out[0], 0x77);
  EXPECT_EQ(Vlts_HASHFinal(h, 32, out), 32);
  Vlts_HASHDestroy(h);
  // The empty message through a non-null pointer is valid.
  unsigned char empty = 0;
  EXPECT_EQ(Vlts_HASH(3, &empty, 0, 32, out), 32);
  EXPECT_EQ(toHex(out, 32), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
  // A null message is refused even at length 0, unlike the valid pointer above.
  EXPECT_EQ(Vlts_HASH(3, nullptr, 0, 32, out), -1);
}

TEST(Hmac, Rfc4231Vectors) {
  struct Case {
    Bytes key, data;
    const char *sha256, *sha512;
  } cases[] = {
      {Bytes(20, 0x0b), strBytes("Hi There"),
       "B0344C61D8DB38535CA8AFCEAF0BF12B881DC200C9833DA726E9376C2E32CFF7",
       "87AA7CDEA5EF619D4FF0B4241A1D6CB02379F4E2CE4EC2787AD0B30545E17CDEDAA833B7D6B8A702038B274EAEA3F4E4BE9D914EEB61F1"
       "702E696C203A126854"},
      {strBytes("Jefe"), strBytes("what do ya want for nothing?"),
       "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843",
       "164B7A7BFCF819E2E395FBE73B56E0A387BD64222E831FD610270CD7EA2505549758BF75C05A994A6D034F65F8F0E6FDCAEAB1A34D4A6B4B"
       "636E070A38BCE737"},
      {Bytes(131, 0xaa), strBytes("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60E431591EE0B67F0D8A26AACBF5B77F8E0BC6213728C5140546040F0EE37F54",
       "80B24263C7C1A3EBB71493C1DD7BE8B49B46D1F41B4AEEC1121B013783F8F3526B56D037E05F2598BD0FD2215D6A1E5295E64F73F63F0AEC"
       "8B915A985D786598"},
  };
  for (auto& c : cases) {
    // HMAC ids are one lower than hash ids: 2 is SHA-256 here but 3 in Vlts_HASH, and 3 is
    // SHA-512.
    for (int id : {2, 3}) {
      unsigned char* mac = nullptr;
      int n = Vlts_HMAC(id, c.data.data(), static_cast<int>(c.data.size()), c.key.data(), static_cast<int>(c.key.size()),
                        &mac);
      ASSERT_EQ(n, id == 2 ? 32 : 64);
      EXPECT_EQ(toHex(mac, static_cast<size_t>(n)), id == 2 ? c.sha256 : c.sha512);
      // The call allocated mac, so it is freed before Final stores a new buffer in the same
      // pointer.
      free(mac);
      VltsHMAC* h = Vlts_HMACCreate(id, c.key.data(), static_cast<int>(c.key.size()));
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(Vlts_HMACUpdate(h, c.data.data(), 3), 0);
      EXPECT_EQ(Vlts_HMACUpdate(h, c.data.data() + 3, static_cast<int>(c.data.size()) - 3), 0);
      EXPECT_EQ(Vlts_HMACFinal(h, &mac), n);
      EXPECT_EQ(toHex(mac, static_cast<size_t>(n)), id == 2 ? c.sha256 : c.sha512);
      free(mac);
      Vlts_HMACDestroy(h);
    }
  }
}

TEST(Hmac, IdsAndKeys) {
  LogCapture log;
  Bytes data = strBytes("data"), key = strBytes("key");
  // A non-null start value shows that the refused call itself resets the pointer to null.
  unsigned char* mac = reinterpret_cast<unsigned char*>(1);
  EXPECT_EQ(Vlts_HMAC(4, data.data(), 4, key.data(), 3, &mac), -1);
  EXPECT_EQ(mac, nullptr);
  EXPECT_TRUE(log.contains("undefined hash method:4."));
  EXPECT_EQ(Vlts_HMAC(0, data.data(), 4, key.data(), 3, &mac), 16);
  EXPECT_EQ(Bytes(mac, mac + 16), osslHmac("MD5", key, data));
  free(mac);
  EXPECT_EQ(Vlts_HMAC(1, data.data(), 4, key.data(), 3, &mac), 20);
  EXPECT_EQ(Bytes(mac, mac + 20), osslHmac("SHA1", key, data));
  free(mac);
  EXPECT_EQ(Vlts_HMACCreate(2, nullptr, 0), nullptr);
  EXPECT_TRUE(log.contains("the argument is null."));
  // An empty key is accepted through a non-null pointer, whereas the null one above is refused;
  // the result must equal an HMAC under a zero-length key.
  VltsHMAC* h = Vlts_HMACCreate(3, key.data(), 0);
  ASSERT_NE(h, nullptr);
  Vlts_HMACUpdate(h, data.data(), 4);
  EXPECT_EQ(Vlts_HMACFinal(h, &mac), 64);
  EXPECT_EQ(Bytes(mac, mac + 64), osslHmac("SHA512", Bytes(), data));
  free(mac);
  Vlts_HMACDestroy(h);
  Vlts_HMACDestroy(nullptr);
}

TEST(Rand, FillsAndReportsFailure) {
  unsigned char a[32] = {0}, b[32] = {0};
  EXPECT_EQ(Vlts_Rand(a, 32), 0);
  EXPECT_EQ(Vlts_Rand(b, 32), 0);
  EXPECT_NE(0, memcmp(a, b, 32));
  EXPECT_EQ(Vlts_Rand(nullptr, 0), 0);
  LogCapture log;
  // Forces the failure path, and is switched off right after the one call so that later users of
  // Vlts_Rand in this process do not fail.
  Vlts_RandTestingFail(true);
  EXPECT_EQ(Vlts_Rand(a, 32), -1);
  Vlts_RandTestingFail(false);
  EXPECT_TRUE(log.contains("rand failed, error:"));
}
}  // namespace
