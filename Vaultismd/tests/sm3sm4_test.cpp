/*
 * Checks SM3 with its HMAC and key derivation, and SM4 with its modes and key cache, against the
 * standards' known answers and against OpenSSL. Most tests compute a result here, compute the same
 * with an ossl helper and compare the bytes. The path tests tie the environment caps to the
 * implementation in use, so running the program once per cap covers the different paths. The cache
 * tests share one cache of sixteen keys that is not emptied between them, so each brings its own
 * keys, and the entries left for one test depend on those before it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <openssl/core_names.h>
#include <openssl/kdf.h>

#include "GMCrypto/gm_util.h"
#include "GMCrypto/sm3.h"
#include "GMCrypto/sm3_testing.h"
#include "GMCrypto/sm4.h"
#include "GMCrypto/sm4_testing.h"
#include "vlts_test_util.h"

namespace {
Bytes sm3Of(const Bytes& in) {
  Bytes out(32);
  sm3(in.data(), static_cast<int>(in.size()), out.data());
  return out;
}

TEST(Sm3, KnownAnswersOfTheStandard) {
  EXPECT_EQ(toHex(sm3Of(strBytes("abc"))), "66C7F0F462EEEDD9D1F2D46BDC10E4E24167C4875CF2F7A2297DA02B8F4BA8E0");
  std::string abcd;
  // Sixteen times four bytes is exactly one 64-byte block, so the padding fills a second block of
  // its own.
  for (int i = 0; i < 16; ++i) abcd += "abcd";
  EXPECT_EQ(toHex(sm3Of(strBytes(abcd))), "DEBE9FF92275B8A138604889C18E5A4D6FDB70E5387E5765293DCBA39C0C5732");
}

TEST(Sm3, MatchesOpenSslForEveryLengthAroundTheBlockEdges) {
  // Padding adds at least one marker byte and an 8-byte length. 55 bytes still fit one block (55 +
  // 9 = 64) while 56 need a second; 119 and 120 are the same edge one block later.
  for (size_t len : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 4096 + 7}) {
    Bytes data = randomBytes(len, static_cast<unsigned>(len));
    EXPECT_EQ(sm3Of(data), osslDigest("SM3", data)) << len;
  }
}

TEST(Sm3, SplitUpdatesEqualOneShot) {
  Bytes data = randomBytes(300, 7);
  // The sizes drive the buffering differently: 13 leaves pieces lying across block edges, 64 hands
  // over whole blocks and a last piece of 44 bytes, and 100 both completes a block and leaves a
  // rest.
  for (int split : {1, 13, 55, 56, 64, 100}) {
    sm3_ctx ctx;
    sm3_starts(&ctx);
    for (size_t off = 0; off < data.size(); off += static_cast<size_t>(split)) {
      int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(split), data.size() - off));
      sm3_update(&ctx, data.data() + off, n);
    }
    Bytes out(32);
    sm3_finish(&ctx, out.data());
    EXPECT_EQ(out, sm3Of(data)) << split;
  }
}

TEST(Sm3, CompressTouchesOnlyTheState) {
  sm3_ctx ctx;
  sm3_starts(&ctx);
  Bytes block = randomBytes(64, 3);
  // The bare compression function: it must leave both counters alone, so whoever calls it directly
  // has to keep track of length and padding.
  wc_sm3_compress_ex(&ctx, block.data());
  EXPECT_EQ(ctx.blocks, 0u);
  EXPECT_EQ(ctx.buffered, 0u);
  // One compression of a block is what hashing that block as a prefix does.
  sm3_ctx ref;
  sm3_starts(&ref);
  sm3_update(&ref, block.data(), 64);
  EXPECT_EQ(0, memcmp(ctx.state, ref.state, sizeof ctx.state));
  EXPECT_EQ(sm3_file(), 0);
}

// The suites run once per path (VLTS_SM3_IMPL / VLTS_SM4_IMPL cap it): make sure the cap took effect.
// want is the capped path, fast the best one this processor can run, middle the path between.
void expectPath(const char* var, const char* got, const char* fast, bool fastOk, const char* middle,
                bool middleOk) {
  // Works out the expected path in two stages, first what the cap asks for, then what the
  // processor can run. With no cap, on a processor with AVX2 but no AVX-512, want goes from
  // "avx512" to "avx2". With the cap "avx2" and no AVX2 it goes to "portable". The fast check must
  // come before the middle one, so that want can fall through both.
  const char* cap = getenv(var);
  std::string want = cap ? cap : "";
  if (want != "portable" && want != middle) want = fast;  // anything else caps nothing
  if (want == fast && !fastOk) want = middle;
  if (want == middle && !middleOk) want = "portable";
  EXPECT_EQ(std::string(got), want) << var << "=" << (cap ? cap : "");
}

TEST(Sm3, PathFollowsTheCap) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  // The flags have to match the conditions under which sm3 picks its path. The AVX-512 path is
  // expected only where those of the AVX2 path hold as well.
  bool v3 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  bool w = v3 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512bw");
  expectPath("VLTS_SM3_IMPL", sm3_impl_name(), "avx512", w, "avx2", v3);
#else
  EXPECT_STREQ(sm3_impl_name(), "portable");
#endif
}

TEST(Sm4, PathFollowsTheCap) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  bool g = __builtin_cpu_supports("gfni") && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
  // Not a part of g, unlike v3 in the SM3 test: the two SM4 paths rest on separate sets of flags.
  bool a = __builtin_cpu_supports("aes") && __builtin_cpu_supports("ssse3");
  expectPath("VLTS_SM4_IMPL", sm4_impl_name(), "gfni", g, "aesni", a);
#else
  EXPECT_STREQ(sm4_impl_name(), "portable");
#endif
}

TEST(ImplCap, ReadsTheVariable) {
  // A variable of its own, so setting and clearing it leaves the caps of SM3 and SM4 as they were.
  const char* var = "VLTS_TEST_IMPL_CAP";
  // Matching is exact and case-sensitive: "Portable" and unknown words set no cap, just like an
  // empty or unset variable.
  struct Case {
    const char* value;  // nullptr: unset
    gm_util::ImplCap cap;
  } cases[] = {{nullptr, gm_util::kCapNone},         {"portable", gm_util::kCapPortable},
               {"middle", gm_util::kCapMiddle},      {"", gm_util::kCapNone},
               {"Portable", gm_util::kCapNone},      {"fast", gm_util::kCapNone}};
  for (const Case& c : cases) {
    if (c.value)
      setenv(var, c.value, 1);
    else
      unsetenv(var);
    EXPECT_EQ(gm_util::implCap(var, "middle"), c.cap) << (c.value ? c.value : "(unset)");
  }
  unsetenv(var);
}

TEST(Sm3Hmac, MatchesOpenSslIncludingLongKeys) {
  // HMAC fills a key up to 64 bytes with zeros but hashes a longer one first, so 64 and 65 lie on
  // the two sides of that switch. Length 0 gives a block of zeros.
  for (size_t keyLen : {0, 1, 16, 32, 63, 64, 65, 200}) {
    Bytes key = randomBytes(keyLen, static_cast<unsigned>(keyLen) + 100);
    Bytes data = randomBytes(777, 9);
    Bytes out(32);
    sm3_hmac(key.data(), static_cast<int>(key.size()), data.data(), static_cast<int>(data.size()), out.data());
    EXPECT_EQ(out, osslHmac("SM3", key, data)) << keyLen;
  }
}

TEST(Sm3Hmac, KeyOver64BytesEqualsItsDigestAsKey) {
  Bytes key = randomBytes(65, 1), data = strBytes("message");
  Bytes a(32), b(32);
  sm3_hmac(key.data(), 65, data.data(), static_cast<int>(data.size()), a.data());
  Bytes hashed = sm3Of(key);
  sm3_hmac(hashed.data(), 32, data.data(), static_cast<int>(data.size()), b.data());
  EXPECT_EQ(a, b);
}

// The reference for sm3kdf. The X9.63 derivation hashes the secret followed by a four-byte counter
// that starts at 1, and joins the digests; the optional shared info is not set.
Bytes osslX963Sm3(const Bytes& z, size_t len) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "X963KDF", nullptr);
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  // The parameters only point to the name and to z, which must live until the derive call returns.
  // The size 0 lets OpenSSL measure the string itself.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SM3"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(z.data()), z.size()),
      OSSL_PARAM_construct_end()};
  Bytes out(len);
  EXPECT_EQ(EVP_KDF_derive(ctx, out.data(), len, params), 1);
  EVP_KDF_CTX_free(ctx);
  EVP_KDF_free(kdf);
  return out;
}

TEST(Sm3Kdf, MatchesX963KdfWithSm3) {
  Bytes z = randomBytes(64, 11);
  // 32 is exactly one digest and 33 begins a second. 1000 bytes take 32 digests, the last cut to 8
  // bytes.
  for (size_t len : {1, 19, 32, 33, 64, 136, 1000}) {
    Bytes out(len);
    sm3kdf(out.data(), static_cast<int>(len), z.data(), 64);
    EXPECT_EQ(out, osslX963Sm3(z, len)) << len;
  }
}

TEST(Sm3Kdf, ThirtyThreeBytesAreTwoCounterBlocks) {
  Bytes z = randomBytes(64, 12);
  Bytes out(33);
  sm3kdf(out.data(), 33, z.data(), 64);
  Bytes c1 = z, c2 = z;
  for (auto* c : {&c1, &c2}) c->insert(c->end(), {0, 0, 0, 0});
  // The counter is big-endian and follows the 64 bytes of z, so its lowest byte is at index 67.
  // Byte 33 of the output is the first byte of the second digest.
  c1[67] = 1;
  c2[67] = 2;
  Bytes expect = sm3Of(c1);
  expect.push_back(sm3Of(c2)[0]);
  EXPECT_EQ(out, expect);
  unsigned char untouched = 0xAA;
  sm3kdf(&untouched, 0, z.data(), 64);
  EXPECT_EQ(untouched, 0xAA);
}

TEST(GenRandom, FillsTheBuffer) {
  Bytes a(64, 0), b(64, 0);
  EXPECT_EQ(genrandom(a.data(), 64), 0);
  EXPECT_EQ(genrandom(b.data(), 64), 0);
  // Both buffers start as zeros, so they would be equal if nothing was written. Two random fills
  // agree with a chance of only 2^-512.
  EXPECT_NE(a, b);
}

// Serves as key and as plaintext at once, in the single-block example and in the million-fold one.
const Bytes kKey = hexBytes("0123456789ABCDEFFEDCBA9876543210");

TEST(Sm4, KnownAnswerOfTheStandard) {
  sm4_ctx ctx;
  sm4_setup_encrypt(&ctx, kKey.data());
  Bytes out(16);
  sm4_ecb(&ctx, SM4_ENCRYPT, 16, kKey.data(), out.data());
  EXPECT_EQ(toHex(out), "681EDF34D206965E86B3E94F536E4246");
  sm4_ctx dec;
  // SM4 decrypts with the round keys in reverse order, so decryption needs a context of its own.
  sm4_setup_decrypt(&dec, kKey.data());
  Bytes back(16);
  sm4_ecb(&dec, SM4_DECRYPT, 16, out.data(), back.data());
  EXPECT_EQ(back, kKey);
}

TEST(Sm4, MillionEncryptionsOfTheStandard) {
  sm4_ctx ctx;
  sm4_setup_encrypt(&ctx, kKey.data());
  unsigned char block[16];
  memcpy(block, kKey.data(), 16);
  // Each output is the next input in the same buffer, so sm4_block has to allow both pointers to
  // be equal. One wrong block anywhere would spoil the final value.
  for (int i = 0; i < 1000000; ++i) sm4_block(ctx.roundKeys, block, block);
  EXPECT_EQ(toHex(block, 16), "595298C7C6FD271F0402F804C33D3F66");
}

TEST(Sm4, ModesMatchOpenSsl) {
  Bytes key = randomBytes(16, 21), iv = randomBytes(16, 22);
  sm4_ctx enc, dec;
  sm4_setup_encrypt(&enc, key.data());
  sm4_setup_decrypt(&dec, key.data());
  // ECB and CBC are given whole blocks only, from 1 up to 256 of them.
  for (size_t len : {16, 32, 160, 4096}) {
    Bytes in = randomBytes(len, static_cast<unsigned>(len)), out(len), back(len);
    sm4_ecb(&enc, SM4_ENCRYPT, static_cast<int>(len), in.data(), out.data());
    EXPECT_EQ(out, osslCipher("SM4-ECB", true, key, {}, in));
    sm4_ecb(&dec, SM4_DECRYPT, static_cast<int>(len), out.data(), back.data());
    EXPECT_EQ(back, in);

    sm4_cbc(&enc, SM4_ENCRYPT, static_cast<int>(len), iv.data(), in.data(), out.data());
    EXPECT_EQ(out, osslCipher("SM4-CBC", true, key, iv, in));
    sm4_cbc(&dec, SM4_DECRYPT, static_cast<int>(len), iv.data(), out.data(), back.data());
    EXPECT_EQ(back, in);
  }
  // OFB XORs a key stream onto the data, so a length need not be a multiple of 16: 20 bytes use
  // one whole stream block and four bytes of the next.
  for (size_t len : {1, 15, 16, 20, 33, 1000}) {
    Bytes in = randomBytes(len, static_cast<unsigned>(len) + 5), out(len);
    sm4_ofb(&enc, static_cast<int>(len), iv.data(), in.data(), out.data());
    EXPECT_EQ(out, osslCipher("SM4-OFB", true, key, iv, in)) << len;
    Bytes keyed(len);
    sm4_ofb_keyed(static_cast<int>(len), key.data(), iv.data(), in.data(), keyed.data());
    EXPECT_EQ(keyed, out);
  }
}

TEST(Sm4, CbcDecryptsInPlaceAndLeavesTheIv) {
  Bytes key = randomBytes(16, 31), iv = randomBytes(16, 32), ivCopy = iv;
  Bytes in = randomBytes(64, 33), buf = in;
  sm4_cbc_keyed(SM4_ENCRYPT, 64, key.data(), iv.data(), buf.data(), buf.data());
  EXPECT_EQ(buf, osslCipher("SM4-CBC", true, key, iv, in));
  // CBC decryption needs the previous ciphertext block, which an in-place run has already
  // overwritten, so the cipher must keep a copy of it.
  sm4_cbc_keyed(SM4_DECRYPT, 64, key.data(), iv.data(), buf.data(), buf.data());
  EXPECT_EQ(buf, in);
  // The IV is not moved on to the last ciphertext block; a caller who continues a message has to
  // do that.
  EXPECT_EQ(iv, ivCopy);
}

TEST(Sm4, RefusedModesAndLengthsLeaveTheOutput) {
  sm4_ctx ctx;
  sm4_setup_encrypt(&ctx, kKey.data());
  Bytes out(16, 0x5A);
  // ECB does nothing for a mode it does not know, whereas CBC below takes the same value as
  // decryption.
  sm4_ecb(&ctx, 2, 16, kKey.data(), out.data());
  EXPECT_EQ(out, Bytes(16, 0x5A));
  sm4_ecb(&ctx, SM4_ENCRYPT, 0, kKey.data(), out.data());
  EXPECT_EQ(out, Bytes(16, 0x5A));
  // Any mode other than 1 decrypts in CBC.
  sm4_ctx dec;
  sm4_setup_decrypt(&dec, kKey.data());
  Bytes iv(16, 0), enc(16), back(16);
  sm4_cbc(&ctx, SM4_ENCRYPT, 16, iv.data(), kKey.data(), enc.data());
  sm4_cbc(&dec, 2, 16, iv.data(), enc.data(), back.data());
  EXPECT_EQ(back, kKey);
}

TEST(Sm4Cache, OfbWithTheCacheEqualsWithoutAndReusesTheStream) {
  Bytes key = randomBytes(16, 41), iv = randomBytes(16, 42), in = randomBytes(20, 43);
  sm4_ctx ctx;
  sm4_setup_encrypt_cached(&ctx, key.data());
  Bytes plain(20), cached(20), again(20);
  sm4_ofb(&ctx, 20, iv.data(), in.data(), plain.data());
  sm4_ofb_cached(&ctx, 20, iv.data(), in.data(), cached.data());
  EXPECT_EQ(cached, plain);
  Sm4CacheView v = sm4_cache_view(key.data());
  EXPECT_TRUE(v.cached);
  // 20 bytes touch two 16-byte blocks, and the second is stored although only four of its bytes
  // were used.
  EXPECT_EQ(v.streamBlocks, 2u);
  // The counter takes no key or context, so only its change across a single call says anything.
  uint64_t before = sm4_cache_computed_blocks();
  sm4_ofb_cached(&ctx, 20, iv.data(), in.data(), again.data());
  EXPECT_EQ(again, plain);
  EXPECT_EQ(sm4_cache_computed_blocks(), before);  // every block from the cache
}

TEST(Sm4Cache, ASecondIvNeverGetsTheFirstIvsStream) {
  Bytes key = randomBytes(16, 51), ivA = randomBytes(16, 52), ivB = randomBytes(16, 53), in = randomBytes(64, 54);
  sm4_ctx ctx;
  sm4_setup_encrypt_cached(&ctx, key.data());
  Bytes a(64), b(64);
  sm4_ofb_cached(&ctx, 64, ivA.data(), in.data(), a.data());
  uint64_t before = sm4_cache_computed_blocks();
  sm4_ofb_cached(&ctx, 64, ivB.data(), in.data(), b.data());
  // 64 bytes are four blocks, all computed afresh, because the entry holds the stream of ivA.
  EXPECT_EQ(sm4_cache_computed_blocks(), before + 4);
  EXPECT_EQ(b, osslCipher("SM4-OFB", true, key, ivB, in));
  Sm4CacheView v = sm4_cache_view(key.data());
  // The entry keeps the first IV and its stream; a later IV does not replace them.
  EXPECT_EQ(Bytes(v.iv, v.iv + 16), ivA);
  EXPECT_EQ(v.streamBlocks, 4u);
}

TEST(Sm4Cache, LongMessagesStayExactPastTheEntryCapacity) {
  // 1030 blocks and 5 bytes need 1031 stream blocks, but an entry holds 1024. The last seven are
  // computed on each call and must continue from the last stored block, since each OFB block is
  // the encryption of the one before.
  Bytes key = randomBytes(16, 61), iv = randomBytes(16, 62), in = randomBytes(1030 * 16 + 5, 63);
  sm4_ctx ctx;
  sm4_setup_encrypt_cached(&ctx, key.data());
  Bytes out(in.size()), again(in.size());
  sm4_ofb_cached(&ctx, static_cast<int>(in.size()), iv.data(), in.data(), out.data());
  EXPECT_EQ(out, osslCipher("SM4-OFB", true, key, iv, in));
  EXPECT_EQ(sm4_cache_view(key.data()).streamBlocks, 1024u);
  // This run starts on stored blocks and has to cross over to computed ones at block 1024.
  sm4_ofb_cached(&ctx, static_cast<int>(in.size()), iv.data(), in.data(), again.data());
  EXPECT_EQ(again, out);
}

TEST(Sm4Cache, SeventeenthKeyWorksUncachedAndTheFirstSixteenStay) {
  // Other tests in this program may have taken entries already: fill what is left, then one more.
  std::vector<Bytes> keys;
  for (unsigned i = 0; i < 17; ++i) keys.push_back(randomBytes(16, 1000 + i));
  for (auto& k : keys) {
    sm4_ctx ctx;
    sm4_setup_encrypt_cached(&ctx, k.data());
    sm4_ctx ref;
    sm4_setup_encrypt(&ref, k.data());
    // Must hold with and without an entry: once the cache is full, the cached setup still has to
    // fill the context correctly.
    EXPECT_EQ(0, memcmp(ctx.roundKeys, ref.roundKeys, sizeof ref.roundKeys));
  }
  // Needs at least one entry still free when this test starts, so tests that run earlier must not
  // use up all sixteen. The last key misses out in any case, as seventeen keys do not fit.
  EXPECT_TRUE(sm4_cache_view(keys[0].data()).cached);
  EXPECT_FALSE(sm4_cache_view(keys[16].data()).cached);
  // An uncached key still encrypts correctly through the cached OFB.
  sm4_ctx ctx;
  sm4_setup_encrypt_cached(&ctx, keys[16].data());
  Bytes iv(16, 1), in = randomBytes(40, 5), out(40);
  sm4_ofb_cached(&ctx, 40, iv.data(), in.data(), out.data());
  EXPECT_EQ(out, osslCipher("SM4-OFB", true, keys[16], iv, in));
  // The cached decryption schedule of a cached key decrypts.
  sm4_ctx enc, dec;
  sm4_setup_encrypt_cached(&enc, keys[0].data());
  sm4_setup_decrypt_cached(&dec, keys[0].data());
  Bytes c(16), p(16);
  sm4_ecb(&enc, SM4_ENCRYPT, 16, in.data(), c.data());
  sm4_ecb(&dec, SM4_DECRYPT, 16, c.data(), p.data());
  EXPECT_EQ(p, Bytes(in.begin(), in.begin() + 16));
}
}  // namespace

#include <thread>

namespace {
TEST(Sm4Cache, ThreadsSharingOneKeyAlwaysGetTheRightStream) {
  Bytes key = randomBytes(16, 71), in = randomBytes(300, 72);
  std::vector<Bytes> ivs = {randomBytes(16, 73), randomBytes(16, 74)};
  std::vector<Bytes> expect = {osslCipher("SM4-OFB", true, key, ivs[0], in), osslCipher("SM4-OFB", true, key, ivs[1], in)};
  std::vector<std::thread> threads;
  // One counter per thread, written by that thread alone and read after the joins, so no lock is
  // needed.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop changes it while the thread runs. The rest is captured by
    // reference and stays alive until the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        sm4_ctx ctx;
        sm4_setup_encrypt_cached(&ctx, key.data());
        // Even and odd threads start on different IVs and swap every round, so both streams are
        // wanted under one key at the same time. Whichever the cache holds, a call with the other
        // IV must not receive it.
        size_t which = static_cast<size_t>((t + i) % 2);
        Bytes out(in.size());
        sm4_ofb_cached(&ctx, static_cast<int>(in.size()), ivs[which].data(), in.data(), out.data());
        if (out != expect[which]) wrong[static_cast<size_t>(t)]++;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}
}  // namespace
