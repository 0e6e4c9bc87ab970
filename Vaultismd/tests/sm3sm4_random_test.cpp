// Randomised cross-checks of the fast SM3 and SM4 paths against OpenSSL, every length over a few
// blocks and across the groups of blocks the ciphers work on.
#include <gtest/gtest.h>

#include <random>

#include "GMCrypto/sm3.h"
#include "GMCrypto/sm4.h"
#include "vlts_test_util.h"

namespace {
constexpr uint64_t kSeed = 0x5EED0013;

Bytes randomOf(std::mt19937_64& rng, size_t n) {
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(rng());
  return b;
}

// One-shot against OpenSSL, then the same message in three updates split at random points.
void expectSm3MatchesOpenSsl(std::mt19937_64& rng, const Bytes& data) {
  size_t len = data.size();
  Bytes want = osslDigest("SM3", data), got(32);
  sm3(data.data(), static_cast<int>(len), got.data());
  ASSERT_EQ(got, want) << "length " << len;
  size_t a = len ? rng() % (len + 1) : 0, b = len ? rng() % (len + 1) : 0;
  if (a > b) std::swap(a, b);
  sm3_ctx ctx;
  sm3_starts(&ctx);
  sm3_update(&ctx, data.data(), static_cast<int>(a));
  sm3_update(&ctx, data.data() + a, static_cast<int>(b - a));
  sm3_update(&ctx, data.data() + b, static_cast<int>(len - b));
  sm3_finish(&ctx, got.data());
  ASSERT_EQ(got, want) << "length " << len << " split " << a << "/" << b;
}

TEST(Sm3Random, EveryLengthUpToFiveBlocksAndRandomSplits) {
  std::mt19937_64 rng(kSeed);
  SCOPED_TRACE("seed " + std::to_string(kSeed));
  for (size_t len = 0; len <= 5 * 64 + 1; ++len)
    for (int rep = 0; rep < 4; ++rep) ASSERT_NO_FATAL_FAILURE(expectSm3MatchesOpenSsl(rng, randomOf(rng, len)));
}

// Longer messages run whole groups of four blocks, each expanded during the group before, and a
// shorter tail; the random splits change how many whole blocks each update hands over.
TEST(Sm3Random, LongMessagesAcrossTheFourBlockGroups) {
  std::mt19937_64 rng(kSeed + 2);
  SCOPED_TRACE("seed " + std::to_string(kSeed + 2));
  for (size_t blocks = 3; blocks <= 21; ++blocks)
    for (int rep = 0; rep < 3; ++rep) {
      size_t len = 64 * blocks + rng() % 64;
      ASSERT_NO_FATAL_FAILURE(expectSm3MatchesOpenSsl(rng, randomOf(rng, len)));
    }
}

// Block counts 1..50 cross the sixteen-block groups and their padded tails.
TEST(Sm4Random, EveryModeAndBlockCountMatchesOpenSsl) {
  std::mt19937_64 rng(kSeed + 1);
  SCOPED_TRACE("seed " + std::to_string(kSeed + 1));
  for (size_t blocks = 1; blocks <= 50; ++blocks) {
    for (int rep = 0; rep < 6; ++rep) {
      size_t len = 16 * blocks;
      Bytes key = randomOf(rng, 16), iv = randomOf(rng, 16), in = randomOf(rng, len), out(len), back(len);
      sm4_ctx enc, dec;
      sm4_setup_encrypt(&enc, key.data());
      sm4_setup_decrypt(&dec, key.data());
      sm4_ecb(&enc, SM4_ENCRYPT, static_cast<int>(len), in.data(), out.data());
      ASSERT_EQ(out, osslCipher("SM4-ECB", true, key, {}, in)) << blocks;
      sm4_ecb(&dec, SM4_DECRYPT, static_cast<int>(len), out.data(), back.data());
      ASSERT_EQ(back, in) << blocks;

      sm4_cbc(&enc, SM4_ENCRYPT, static_cast<int>(len), iv.data(), in.data(), out.data());
      ASSERT_EQ(out, osslCipher("SM4-CBC", true, key, iv, in)) << blocks;
      Bytes inPlace = out;
      sm4_cbc(&dec, SM4_DECRYPT, static_cast<int>(len), iv.data(), inPlace.data(), inPlace.data());
      ASSERT_EQ(inPlace, in) << blocks;

      size_t ofbLen = len - rng() % 16;  // OFB takes any length
      Bytes part(in.begin(), in.begin() + static_cast<long>(ofbLen)), ofb(ofbLen);
      sm4_ofb(&enc, static_cast<int>(ofbLen), iv.data(), part.data(), ofb.data());
      ASSERT_EQ(ofb, osslCipher("SM4-OFB", true, key, iv, part)) << ofbLen;
    }
  }
}
}  // namespace
