// Vaultismd's SM3, SM4 and SM2 against OpenSSL 3's EVP implementations, in the same run.
// Rows come in pairs: .../Vaultismd and .../OpenSSL.
#include <benchmark/benchmark.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstring>
#include <vector>

#include "GMCrypto/sm2.h"
#include "GMCrypto/sm3.h"
#include "GMCrypto/sm4.h"

namespace {
// Fills n bytes with a repeatable pattern, so both rows of a pair work on identical input in every
// run. Byte i is (i * 131 + 7) mod 256: data(3) gives 7, 138 and 13, since 2 * 131 + 7 = 269 wraps
// to 13.
std::vector<unsigned char> data(size_t n) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
  return v;
}

void BM_SM3_Vaultismd(benchmark::State& st) {
  auto in = data(static_cast<size_t>(st.range(0)));
  unsigned char out[32];
  for (auto _ : st) {
    sm3(in.data(), static_cast<int>(in.size()), out);
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}

void BM_SM3_OpenSSL(benchmark::State& st) {
  auto in = data(static_cast<size_t>(st.range(0)));
  unsigned char out[32];
  // The fetch and the context allocation stay outside the timed loop. Only init, update and final
  // are measured, and the init at the top of each pass restarts the same context for a fresh
  // digest.
  EVP_MD* md = EVP_MD_fetch(nullptr, "SM3", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  for (auto _ : st) {
    unsigned int n = 0;
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, in.data(), in.size());
    EVP_DigestFinal_ex(ctx, out, &n);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * st.range(0));
}
// The smallest size weighs padding most: SM3 works on 64-byte blocks, so 64 bytes of input cost
// two blocks (one of data, one of padding), while 1024 bytes cost 17 for 16 of data.
BENCHMARK(BM_SM3_Vaultismd)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_SM3_OpenSSL)->Arg(64)->Arg(1024)->Arg(1 << 20);

const unsigned char kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const unsigned char kIv[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
// These values are the benchmark arguments and also the index into names[] in BM_SM4_OpenSSL, so a
// new or moved mode must change that table and the switch in BM_SM4_Vaultismd as well.
enum Mode { kEcb, kCbc, kOfb, kEcbDec, kCbcDec };
// Must stay a multiple of the 16-byte SM4 block (here 1024 blocks), because the ECB and CBC rows
// run without padding.
const size_t kSm4Len = 16384;

void BM_SM4_Vaultismd(benchmark::State& st) {
  auto in = data(kSm4Len);
  std::vector<unsigned char> out(kSm4Len);
  sm4_ctx ctx;
  // Only ECB and CBC decryption need the decrypting key schedule. OFB runs the block cipher
  // forwards in both directions, so kOfb takes the encrypting one. The schedule is set up once,
  // before timing starts.
  bool dec = st.range(0) == kEcbDec || st.range(0) == kCbcDec;
  if (dec)
    sm4_setup_decrypt(&ctx, kKey);
  else
    sm4_setup_encrypt(&ctx, kKey);
  for (auto _ : st) {
    switch (st.range(0)) {
      case kEcb: sm4_ecb(&ctx, SM4_ENCRYPT, kSm4Len, in.data(), out.data()); break;
      case kCbc: sm4_cbc(&ctx, SM4_ENCRYPT, kSm4Len, kIv, in.data(), out.data()); break;
      case kEcbDec: sm4_ecb(&ctx, SM4_DECRYPT, kSm4Len, in.data(), out.data()); break;
      case kCbcDec: sm4_cbc(&ctx, SM4_DECRYPT, kSm4Len, kIv, in.data(), out.data()); break;
      // Reached only by kOfb, the one mode without a case of its own.
      default: sm4_ofb(&ctx, kSm4Len, kIv, in.data(), out.data()); break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSm4Len));
}

void BM_SM4_OpenSSL(benchmark::State& st) {
  auto in = data(kSm4Len);
  // One spare block, since EVP_CipherUpdate may in general write up to a block more than its
  // input.
  std::vector<unsigned char> out(kSm4Len + 16);
  // Indexed by Mode. The decrypting rows repeat the ECB and CBC names because the direction is
  // carried by enc, not by the cipher's name.
  const char* names[] = {"SM4-ECB", "SM4-CBC", "SM4-OFB", "SM4-ECB", "SM4-CBC"};
  int enc = st.range(0) == kEcbDec || st.range(0) == kCbcDec ? 0 : 1;
  EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, names[st.range(0)], nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex2(ctx, c, kKey, kIv, enc, nullptr);
  // Without this, decryption would hold back the last block until a final call, and the loop makes
  // none. With padding off and whole blocks, one update delivers all 16384 bytes.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  for (auto _ : st) {
    int n = 0;
    // A null cipher and a null key keep the schedule set above and only rewind the IV. Key
    // expansion thus stays untimed, as in BM_SM4_Vaultismd, and no pass chains on from the one
    // before.
    EVP_CipherInit_ex2(ctx, nullptr, nullptr, kIv, enc, nullptr);
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(kSm4Len));
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(c);
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSm4Len));
}
BENCHMARK(BM_SM4_Vaultismd)->Arg(kEcb)->Arg(kCbc)->Arg(kOfb)->Arg(kEcbDec)->Arg(kCbcDec);
BENCHMARK(BM_SM4_OpenSSL)->Arg(kEcb)->Arg(kCbc)->Arg(kOfb)->Arg(kEcbDec)->Arg(kCbcDec);

// ---- SM2 ----
struct Sm2Keys {
  ECCrefPublicKey pub;
  ECCrefPrivateKey priv;
  EVP_PKEY* pkey = nullptr;
  Sm2Keys() {
    // Runs before the pair is generated. Any benchmark that calls keys() has therefore had this
    // initialisation done too.
    SM2_Init_ECCParameter();
    SM2_GenerateKeyPair(&pub, &priv);
    // Uncompressed point encoding: 0x04 in byte 0, x in bytes 1 to 32, y in bytes 33 to 64. The
    // 32-byte coordinates sit at the end of the fields of ECCrefPublicKey, hence the offset of 32
    // when reading them.
    unsigned char point[65] = {0x04};
    memcpy(point + 1, pub.x + 32, 32);
    memcpy(point + 33, pub.y + 32, 32);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point);
    // The private scalar is right-aligned in K in the same way. The builder keeps only pointers to
    // d and point until OSSL_PARAM_BLD_to_param copies the values, so neither may be released
    // before that call.
    BIGNUM* d = BN_bin2bn(priv.K + 32, 32, nullptr);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, d);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_KEYPAIR, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(d);
  }
};
// Built on the first call and then shared by the SM2 rows, so both libraries sign, verify, encrypt
// and decrypt with the same pair.
Sm2Keys& keys() {
  static Sm2Keys k;
  return k;
}
// Pattern bytes in place of a computed hash; 32 is the length of an SM3 digest.
const std::vector<unsigned char>& digest() {
  static std::vector<unsigned char> e = data(32);
  return e;
}

void BM_SM2_Keygen_Vaultismd(benchmark::State& st) {
  // The result is not used: the call makes sure that the constructor of Sm2Keys, and with it
  // SM2_Init_ECCParameter, has run before the loop.
  keys();
  ECCrefPublicKey pub;
  ECCrefPrivateKey priv;
  for (auto _ : st) {
    SM2_GenerateKeyPair(&pub, &priv);
    benchmark::DoNotOptimize(pub);
  }
  st.SetItemsProcessed(st.iterations());
}
void BM_SM2_Keygen_OpenSSL(benchmark::State& st) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
  EVP_PKEY_keygen_init(ctx);
  for (auto _ : st) {
    // Null on each pass, so that EVP_PKEY_keygen allocates a new key. Releasing it falls inside
    // the measured time.
    EVP_PKEY* k = nullptr;
    EVP_PKEY_keygen(ctx, &k);
    benchmark::DoNotOptimize(k);
    EVP_PKEY_free(k);
  }
  EVP_PKEY_CTX_free(ctx);
  st.SetItemsProcessed(st.iterations());
}

// OpenSSL signs a prepared digest through EVP_PKEY_sign (no Z step), like mode 1 here.
void BM_SM2_Sign_Vaultismd(benchmark::State& st) {
  ECCSignature sig;
  for (auto _ : st) {
    SM2_Sign(1, &keys().priv, digest().data(), 32, &sig);
    benchmark::DoNotOptimize(sig);
  }
  st.SetItemsProcessed(st.iterations());
}
void BM_SM2_Sign_OpenSSL(benchmark::State& st) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, keys().pkey, nullptr);
  EVP_PKEY_sign_init(ctx);
  // Room for the longest DER signature: two integers of at most 33 bytes with 2-byte headers, plus
  // a 2-byte sequence header, make 72.
  unsigned char sig[80];
  for (auto _ : st) {
    // Capacity on entry, actual length on return. DER lengths vary from one signature to the next,
    // so it is set back before each call.
    size_t n = sizeof sig;
    EVP_PKEY_sign(ctx, sig, &n, digest().data(), 32);
    benchmark::DoNotOptimize(sig);
  }
  EVP_PKEY_CTX_free(ctx);
  st.SetItemsProcessed(st.iterations());
}

void BM_SM2_Verify_Vaultismd(benchmark::State& st) {
  ECCSignature sig;
  SM2_Sign(1, &keys().priv, digest().data(), 32, &sig);
  for (auto _ : st) benchmark::DoNotOptimize(SM2_Verify(1, &keys().pub, digest().data(), 32, &sig));
  st.SetItemsProcessed(st.iterations());
}
void BM_SM2_Verify_OpenSSL(benchmark::State& st) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, keys().pkey, nullptr);
  EVP_PKEY_sign_init(ctx);
  unsigned char sig[80];
  size_t n = sizeof sig;
  EVP_PKEY_sign(ctx, sig, &n, digest().data(), 32);
  // The context that made the signature is switched to verifying; n still holds the signature's
  // real length, which the loop passes on.
  EVP_PKEY_verify_init(ctx);
  for (auto _ : st) benchmark::DoNotOptimize(EVP_PKEY_verify(ctx, sig, n, digest().data(), 32));
  EVP_PKEY_CTX_free(ctx);
  st.SetItemsProcessed(st.iterations());
}

// 32 bytes equal one SM3 output, so the key derivation of SM2 encryption needs a single hash for
// the mask.
const size_t kPlain = 32;
void BM_SM2_Encrypt_Vaultismd(benchmark::State& st) {
  auto m = data(kPlain);
  ECCCipher c;
  for (auto _ : st) {
    SM2_Encrypt(&keys().pub, m.data(), kPlain, &c);
    benchmark::DoNotOptimize(c);
  }
  st.SetItemsProcessed(st.iterations());
}
void BM_SM2_Encrypt_OpenSSL(benchmark::State& st) {
  auto m = data(kPlain);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, keys().pkey, nullptr);
  EVP_PKEY_encrypt_init(ctx);
  // The DER ciphertext of 32 bytes needs at most 141: two coordinates of 35, hash and data of 34
  // each, and a 3-byte header.
  unsigned char out[256];
  for (auto _ : st) {
    size_t n = sizeof out;
    EVP_PKEY_encrypt(ctx, out, &n, m.data(), kPlain);
    benchmark::DoNotOptimize(out);
  }
  EVP_PKEY_CTX_free(ctx);
  st.SetItemsProcessed(st.iterations());
}

void BM_SM2_Decrypt_Vaultismd(benchmark::State& st) {
  auto m = data(kPlain);
  ECCCipher c;
  // Encrypted once, outside the loop, so only decryption is timed.
  SM2_Encrypt(&keys().pub, m.data(), kPlain, &c);
  unsigned char out[136];
  for (auto _ : st) {
    unsigned int n = 0;
    SM2_Decrypt(&keys().priv, &c, out, &n);
    benchmark::DoNotOptimize(out);
  }
  st.SetItemsProcessed(st.iterations());
}
void BM_SM2_Decrypt_OpenSSL(benchmark::State& st) {
  auto m = data(kPlain);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, keys().pkey, nullptr);
  EVP_PKEY_encrypt_init(ctx);
  unsigned char ct[256], out[256];
  size_t ctLen = sizeof ct;
  EVP_PKEY_encrypt(ctx, ct, &ctLen, m.data(), kPlain);
  // Same key and context, now set for decryption. ctLen was reduced to the real ciphertext length
  // by the call above.
  EVP_PKEY_decrypt_init(ctx);
  for (auto _ : st) {
    size_t n = sizeof out;
    EVP_PKEY_decrypt(ctx, out, &n, ct, ctLen);
    benchmark::DoNotOptimize(out);
  }
  EVP_PKEY_CTX_free(ctx);
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_SM2_Keygen_Vaultismd);
BENCHMARK(BM_SM2_Keygen_OpenSSL);
BENCHMARK(BM_SM2_Sign_Vaultismd);
BENCHMARK(BM_SM2_Sign_OpenSSL);
BENCHMARK(BM_SM2_Verify_Vaultismd);
BENCHMARK(BM_SM2_Verify_OpenSSL);
BENCHMARK(BM_SM2_Encrypt_Vaultismd);
BENCHMARK(BM_SM2_Encrypt_OpenSSL);
BENCHMARK(BM_SM2_Decrypt_Vaultismd);
BENCHMARK(BM_SM2_Decrypt_OpenSSL);
}  // namespace

BENCHMARK_MAIN();
