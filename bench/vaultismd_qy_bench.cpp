// Qy cipher component: smEncrypt / smDecrypt throughput with the key cached, from 1 and 8
// threads, beside OpenSSL's SM4-OFB on one thread as the baseline. The key comes from the key
// service test servers on loopback (set up once, outside the timed loops).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "GMCrypto/gm_settings.h"
#include "QyCipher/QyCipher.h"
#include "Tessel/Log.h"
#include "nbtestkms/KmsTestServers.h"

namespace {
using Velmora::Vaultis::CQyCipher;

// One running set-up for all rows of the Qy component. kms is given the address of sync, so sync
// must be declared first; members are destroyed after the destructor's body, so both servers
// outlive the stop() call there.
struct Env {
  nbtestkms::SyncTestServer sync;
  nbtestkms::KmsTestServer kms{&sync};
  std::string root;
  std::vector<unsigned char> iv = std::vector<unsigned char>(16, 7);
  // Filled by the encryption at the end of the constructor; BM_QyDecrypt hands them back to name
  // the key to use.
  unsigned char version[16] = {}, random[32] = {};
  // Stays false when any step of the constructor fails; the benchmarks then skip instead of timing
  // failed calls.
  bool ok = false;
  Env() {
    Velmora::Tessel::setLogLevel(2);
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/vlts_qy_bench_XXXXXX";
    root = mkdtemp(tmpl);
    if (!sync.start() || !kms.start()) return;
    Json::Value c;
    c["deviceIdentity"] = "BENCH-DEVICE";
    c["configPath"] = root;
    c["keyCacheNumber"] = 50;
    c["serverAddr"] = "127.0.0.1";
    // The public key and the ports are read from the servers, so this comes after both have
    // started.
    c["syncServerPublicKey"] = sync.publicKeyHex();
    c["kmsPort"] = kms.port();
    c["syncPort"] = sync.port();
    CQyCipher* qy = CQyCipher::instance();
    if (!qy->config(c) || !qy->start()) return;
    std::vector<unsigned char> p(16, 1), e(16);
    unsigned el = 16, vl = 16, rl = 32;
    ok = qy->smEncrypt(iv.data(), 16, p.data(), 16, e.data(), el, version, vl, random, rl);
  }
  // Also runs after an early return in the constructor. The error_code overload keeps a failed
  // removal from throwing out of the destructor.
  ~Env() {
    CQyCipher::instance()->stop();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};
// The static is initialised once even if eight threads arrive together: the others wait until it
// is complete.
Env& env() {
  static Env e;
  return e;
}

// freshIv: a new IV for every call (as per media frame), so no cached OFB stream is reused.
void qyEncrypt(benchmark::State& st, bool freshIv) {
  Env& e = env();
  if (!e.ok) {
    st.SkipWithError("no key from the test servers");
    return;
  }
  const size_t n = (size_t)st.range(0);
  std::vector<unsigned char> plain(n, 0x33), enc(n);
  // Local to each thread, so that parallel calls do not write into the shared Env.
  unsigned char ver[16], rnd[32];
  std::vector<unsigned char> iv = e.iv;
  // Gives each thread its own range of 2^40 values: thread 0 begins with 1, thread 1 with
  // 1099511627777, so IVs do not meet within a run.
  uint64_t counter = (uint64_t)st.thread_index() << 40;
  for (auto _ : st) {
    unsigned el = (unsigned)n, vl = 16, rl = 32;
    if (freshIv) {
      ++counter;
      // Replaces the first 8 of the 16 IV bytes; the rest keep the value 7.
      memcpy(iv.data(), &counter, sizeof counter);
    }
    if (!CQyCipher::instance()->smEncrypt(iv.data(), 16, plain.data(), (unsigned)n, enc.data(), el, ver, vl, rnd, rl))
      st.SkipWithError("smEncrypt failed");
    benchmark::DoNotOptimize(enc.data());
  }
  st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)n);
}

void BM_QyEncrypt(benchmark::State& st) { qyEncrypt(st, false); }
void BM_QyEncryptFreshIv(benchmark::State& st) { qyEncrypt(st, true); }

void BM_QyDecrypt(benchmark::State& st) {
  Env& e = env();
  if (!e.ok) {
    st.SkipWithError("no key from the test servers");
    return;
  }
  const size_t n = (size_t)st.range(0);
  // A fixed fill, not output of smEncrypt; the row checks only that the call succeeds.
  std::vector<unsigned char> enc(n, 0x44), plain(n);
  for (auto _ : st) {
    unsigned pl = (unsigned)n;
    if (!CQyCipher::instance()->smDecrypt(e.iv.data(), 16, e.version, 16, e.random, 32, enc.data(), (unsigned)n,
                                          plain.data(), pl))
      st.SkipWithError("smDecrypt failed");
    benchmark::DoNotOptimize(plain.data());
  }
  st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)n);
}

void BM_OpenSSL_SM4_OFB(benchmark::State& st) {
  const size_t n = (size_t)st.range(0);
  std::vector<unsigned char> in(n, 0x33), out(n + 16), key(16, 9), iv(16, 7);
  EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "SM4-OFB", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : st) {
    int l = 0;
    // Sets the key as well as the IV on each pass, so key expansion is part of this row's time.
    EVP_EncryptInit_ex2(ctx, c, key.data(), iv.data(), nullptr);
    EVP_EncryptUpdate(ctx, out.data(), &l, in.data(), (int)n);
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(c);
  st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)n);
}

// Wall-clock time makes the eight-thread rows show the combined throughput of all threads.
BENCHMARK(BM_QyEncrypt)->Arg(1024)->Arg(65536)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_QyEncryptFreshIv)->Arg(1024)->Arg(65536)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_QyDecrypt)->Arg(1024)->Arg(65536)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_OpenSSL_SM4_OFB)->Arg(1024)->Arg(65536);
}  // namespace

BENCHMARK_MAIN();
