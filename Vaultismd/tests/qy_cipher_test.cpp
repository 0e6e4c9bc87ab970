// The Qy cipher component over the whole road: configuration, start with pairing and mutual
// authentication, key queries, encryption checked by OpenSSL, the decryption key cache, the
// retry timer on an injectable clock, restart from the key store, and stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "NetProtocol/DNSManager.h"
#include "QyCipher/NetInit.h"
#include "QyCipher/QyCipher.h"
#include "Tessel/Error.h"
#include "Tessel/Testing.h"
#include "kms_fixture.h"

namespace {
using Velmora::Vaultis::CQyCipher;
using Velmora::Vaultis::IQyCipher;
using KScript = nbtestkms::KmsTestServer::Script;

// Polls cond for up to 5 s of real time.
template <class F>
bool eventually(F cond) {
  // 500 rounds of 10 ms make the 5 seconds. The sleep is on the real clock, so it works while the
  // component's clock is held still.
  for (int i = 0; i < 500; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

// Drives the cipher component from configuration to stop against local sync and key servers, with
// OpenSSL checking the ciphertexts. config() must come before start(), which pairs, authenticates
// and fetches the encryption key; a failed fetch arms a retry timer instead. encrypt() returns the
// key version and random text that decrypt() needs to find the same key again, from the cache or
// the service. The component is a single shared instance, so whatever a test changes in it, in the
// log level or in the clock is undone in TearDown.
class QyCipher : public ::testing::Test {
 protected:
  KmsServers servers;
  TempDirs dirs;
  CQyCipher* qy = CQyCipher::instance();
  const std::string sn = "QY-DEVICE-0001";

  void SetUp() override { Velmora::Tessel::setLogLevel(4); }
  void TearDown() override {
    // The clock goes back first because stop pauses on it; on a manual clock that nobody advances
    // it would not return.
    Velmora::Tessel::Testing::useSystemClock();
    EXPECT_TRUE(qy->stop());
    Velmora::Tessel::setLogLevel(3);
  }
  Json::Value config() {
    Json::Value c;
    c["deviceIdentity"] = sn;
    c["configPath"] = dirs.config;
    c["logPath"] = dirs.log;
    c["keyCacheNumber"] = 50;
    c["serverAddr"] = "127.0.0.1";
    // The component is told this server's public key, which lets it check the server's signature
    // during start.
    c["syncServerPublicKey"] = servers.sync.publicKeyHex();
    c["kmsPort"] = servers.kms.port();
    c["syncPort"] = servers.sync.port();
    return c;
  }
  struct Sealed {
    Bytes iv, enc;
    unsigned char version[16];
    unsigned char random[32];
  };
  bool encrypt(const Bytes& plain, Sealed& s) {
    s.iv = randomBytes(16, (unsigned)plain.size());
    s.enc.assign(plain.size(), 0);
    // The lengths go in as buffer sizes and may be changed by the call, hence the local variables.
    unsigned encLen = (unsigned)s.enc.size(), vl = 16, rl = 32;
    return qy->smEncrypt(s.iv.data(), 16, plain.data(), (unsigned)plain.size(), s.enc.data(), encLen, s.version, vl,
                         s.random, rl);
  }
  // A random may be longer than the 32 bytes in Sealed; such a caller passes its own pointer and
  // length.
  bool decrypt(const Sealed& s, Bytes& plain, const unsigned char* random = nullptr, unsigned randomLen = 32) {
    plain.assign(s.enc.size(), 0);
    unsigned len = (unsigned)plain.size();
    return qy->smDecrypt(s.iv.data(), 16, s.version, 16, random ? random : s.random, randomLen, s.enc.data(),
                         (unsigned)s.enc.size(), plain.data(), len);
  }
};

TEST_F(QyCipher, ConfigurationIsChecked) {
  struct Case {
    const char* what;
    std::function<void(Json::Value&)> change;
    bool ok;
    const char* line;
  };
  // The length limits leave room for a terminator: 127 characters of identity pass and 128 do not.
  // A wrong type and a wrong value give different log lines, and a small but positive cache number
  // is raised to 50 instead of refused.
  const Case cases[] = {
      {"cache 10 becomes 50", [](Json::Value& c) { c["keyCacheNumber"] = 10; }, true, "keyCacheNumber too small"},
      {"cache 0", [](Json::Value& c) { c["keyCacheNumber"] = 0; }, false, "json param value is illegal"},
      {"cache 1.5", [](Json::Value& c) { c["keyCacheNumber"] = 1.5; }, false, "json param member is illegal"},
      {"cache text", [](Json::Value& c) { c["keyCacheNumber"] = "50"; }, false, "json param member is illegal"},
      {"cache too big", [](Json::Value& c) { c["keyCacheNumber"] = Json::Int64(1) << 40; }, false, "json param value is illegal"},
      {"identity 127", [](Json::Value& c) { c["deviceIdentity"] = std::string(127, 'D'); }, true, "config success."},
      {"identity 128", [](Json::Value& c) { c["deviceIdentity"] = std::string(128, 'D'); }, false, "json param value is illegal"},
      {"no configPath", [](Json::Value& c) { c.removeMember("configPath"); }, false, "json param member is illegal"},
      {"configPath 256", [](Json::Value& c) { c["configPath"] = std::string(256, 'p'); }, false, "json param value is illegal"},
      {"logPath number", [](Json::Value& c) { c["logPath"] = 1; }, false, "json param member is illegal"},
      {"serverAddr number", [](Json::Value& c) { c["serverAddr"] = 1; }, false, "json param member is illegal"},
      {"not an object", [](Json::Value& c) { c = Json::Value("x"); }, false, "json param member is illegal"},
  };
  for (const Case& k : cases) {
    Json::Value c = config();
    k.change(c);
    // A new capture for each case keeps a line logged by an earlier case from satisfying this one.
    LogCapture log;
    EXPECT_EQ(qy->config(c), k.ok) << k.what;
    EXPECT_TRUE(log.contains(k.line)) << k.what;
  }
}

TEST_F(QyCipher, WholeRoadThroughRegistry) {
  initVaultisQyCipherComponentLibrary();
  // Registering twice must do no harm, since a host may initialise the library more than once.
  initVaultisQyCipherComponentLibrary();
  Velmora::Component::IClient* client = nullptr;
  auto* f = dynamic_cast<IQyCipher::IFactory*>(Velmora::Component::getComponentFactory(
      "Vaultis::QyCipher", Velmora::Component::ClassID::local, Velmora::Component::ServerInfo::none, client));
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->serverKind(), "Local");
  IQyCipher* c = Velmora::Component::makeComponentInstance(f->create());
  // The factory hands out the shared instance, so what is done through c shows in qy.
  ASSERT_EQ(c, qy);
  c->setAsCurrentUser(client);
  const auto v = c->getVersion();
  EXPECT_EQ(v.name(), "Vaultis::QyCipher");
  EXPECT_EQ(v.date(), "Aug 17 2021");

  ASSERT_TRUE(c->config(config()));
  ASSERT_TRUE(c->start());
  EXPECT_FALSE(qy->retryTimerRunning());
  EXPECT_EQ(servers.sync.requests("syncSign.getPubKey"), 1);
  EXPECT_EQ(servers.sync.requests("syncSign.checkServer"), 1);
  EXPECT_EQ(servers.sync.requests("syncSign.checkClient"), 2);
  EXPECT_TRUE(servers.kms.seen().proofOk);
  EXPECT_TRUE(c->config(config()));  // configured while started: nothing changes

  const Bytes plain = randomBytes(4096, 11);
  Sealed s;
  ASSERT_TRUE(encrypt(plain, s));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s.version), 2), "V1");
  const std::string random(reinterpret_cast<char*>(s.random), 32);
  // The random is text of 32 upper-case hex digits, not raw bytes, because it is sent to the key
  // service as the derive identifier.
  for (char ch : random) EXPECT_TRUE(isxdigit((unsigned char)ch) && !islower((unsigned char)ch));
  EXPECT_EQ(s.enc, osslCipher("SM4-OFB", true, servers.kms.keyFor("V1", random), s.iv, plain));
  Bytes back;
  ASSERT_TRUE(decrypt(s, back));
  EXPECT_EQ(back, plain);

  Bytes out(plain.size());
  unsigned len = (unsigned)out.size();
  ASSERT_EQ(Vlts_QyDecrypt(s.iv.data(), 16, s.version, 16, s.random, 32, s.enc.data(), (unsigned)s.enc.size(),
                           out.data(), &len),
            0);
  EXPECT_EQ(out, plain);
  c->release();
  client->release();
  EXPECT_TRUE(qy->stop());
  // Stopping a component that is already stopped succeeds; only a stop that overlaps another is
  // refused.
  EXPECT_TRUE(qy->stop());
}

TEST_F(QyCipher, EncryptBeforeKeyAndUnknownVersion) {
  const Bytes plain(32, 1);
  Sealed s;
  // The last error keeps its value between calls, so an old one could otherwise pass for the one
  // expected here.
  Velmora::Tessel::setLastError(0);
  EXPECT_FALSE(encrypt(plain, s));
  EXPECT_EQ(Velmora::Tessel::getLastError(), 0x130B0017u);

  initVaultisQyCipherComponentLibrary();
  ASSERT_TRUE(qy->config(config()));
  ASSERT_TRUE(qy->start());
  ASSERT_TRUE(encrypt(plain, s));
  // The service knows no V9, so the key query fails and the exported function returns the error
  // code itself.
  memcpy(s.version, "V9\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
  Bytes out(32);
  unsigned len = 32;
  EXPECT_EQ(Vlts_QyDecrypt(s.iv.data(), 16, s.version, 16, s.random, 32, s.enc.data(), 32, out.data(), &len),
            (int)0x130B0014);
  // Refused arguments still report a failure.
  EXPECT_NE(Vlts_QyDecrypt(s.iv.data(), 8, s.version, 16, s.random, 32, s.enc.data(), 32, out.data(), &len), 0);
  // One byte too few for the 32 bytes of plaintext, so the call must refuse.
  unsigned encLen = 31, vl = 16, rl = 32;
  unsigned char ver[16], rnd[32];
  EXPECT_FALSE(qy->smEncrypt(s.iv.data(), 16, plain.data(), 32, s.enc.data(), encLen, ver, vl, rnd, rl));
}

TEST_F(QyCipher, DecryptionCacheAndWholeRandom) {
  ASSERT_TRUE(qy->config(config()));
  ASSERT_TRUE(qy->start());
  // start has already fetched the encryption key, so requests are counted from here.
  const int before = servers.kms.seen().secretsRequests;
  Sealed s;
  const Bytes plain = randomBytes(100, 3);
  ASSERT_TRUE(encrypt(plain, s));
  // A ciphertext of another device with the same version: made here with the service's key.
  auto sealWith = [&](const std::string& random) {
    Sealed o;
    o.iv = randomBytes(16, 77);
    memset(o.version, 0, 16);
    memcpy(o.version, "V1", 2);
    o.enc = osslCipher("SM4-OFB", true, servers.kms.keyFor("V1", random), o.iv, plain);
    return o;
  };
  const std::string r1 = toHex(randomBytes(16, 21));
  Sealed o = sealWith(r1);
  memcpy(o.random, r1.data(), 32);
  Bytes back;
  ASSERT_TRUE(decrypt(o, back));
  // The second decryption must find the key in the cache: two calls, one more request.
  ASSERT_TRUE(decrypt(o, back));
  EXPECT_EQ(back, plain);
  EXPECT_EQ(servers.kms.seen().secretsRequests, before + 1);
  // The encryption key used above is held apart and does not count as a cache entry.
  EXPECT_EQ(qy->decKeyCacheSize(), 1u);

  // Two randoms that differ only after their 32nd byte name two keys.
  const std::string longA = r1 + "AAAAAAAA", longB = r1 + "BBBBBBBB";
  Sealed a = sealWith(longA), b = sealWith(longB);
  ASSERT_TRUE(decrypt(a, back, reinterpret_cast<const unsigned char*>(longA.data()), 40));
  EXPECT_EQ(back, plain);
  ASSERT_TRUE(decrypt(b, back, reinterpret_cast<const unsigned char*>(longB.data()), 40));
  EXPECT_EQ(back, plain);

  // With the limit 50, the 51st distinct key leaves 26 entries.
  qy->stop();
  ASSERT_TRUE(qy->config(config()));
  ASSERT_TRUE(qy->start());
  // The restart left the cache empty, so keys 1 to 50 fill it exactly and the 51st sets off the
  // trimming. The key being asked for must survive that, which the decryption in each round
  // checks.
  for (int i = 0; i < 51; ++i) {
    const std::string r = toHex(randomBytes(16, 1000 + i));
    Sealed x = sealWith(r);
    memcpy(x.random, r.data(), 32);
    ASSERT_TRUE(decrypt(x, back)) << i;
    ASSERT_EQ(back, plain);
  }
  EXPECT_EQ(qy->decKeyCacheSize(), 26u);
  // The encryption key stays usable whatever the cache dropped.
  ASSERT_TRUE(decrypt(s, back));
  EXPECT_EQ(back, plain);
  ASSERT_TRUE(encrypt(plain, s));
}

TEST_F(QyCipher, RetryTimerOnInjectedClockAndOnlyOurFilesGo) {
  std::ofstream(dirs.config + "/host-settings.ini") << "keep=1\n";
  KScript refuse;
  refuse.errorCode = -2005;
  servers.kms.setScript(refuse);
  // The manual clock must be in place before start arms the timer.
  Velmora::Tessel::Testing::useManualClock();
  ASSERT_TRUE(qy->config(config()));
  LogCapture log;
  EXPECT_FALSE(qy->start());
  EXPECT_EQ(Velmora::Tessel::getLastError(), 0x130B0016u);
  EXPECT_TRUE(qy->retryTimerRunning());
  EXPECT_TRUE(log.contains("get enc key fail, will retry, retry period: 15 seconds"));
  // The failed fetch removed our key store file and nothing of the host's.
  EXPECT_TRUE(std::filesystem::exists(dirs.config + "/host-settings.ini"));
  // One file is left, the host's: the pair stored during this start has been removed.
  EXPECT_EQ(dirs.files(dirs.config), 1u);
  EXPECT_FALSE(qy->start());  // the timer runs already
  // The line break sets this line apart from the earlier one, which goes on with the retry period.
  EXPECT_TRUE(log.contains("get enc key fail\n"));

  servers.kms.setScript(KScript());
  const int before = servers.kms.seen().secretsRequests;
  // The clock counts microseconds: 14,999 ms here and the 1,000 µs below make exactly the 15
  // seconds of the period.
  Velmora::Tessel::Testing::advanceClock(14999 * 1000ULL);
  // The timer works on another thread, so it gets real time in which a premature call would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(servers.kms.seen().secretsRequests, before);
  Velmora::Tessel::Testing::advanceClock(1000);
  ASSERT_TRUE(eventually([&] { return !qy->retryTimerRunning(); }));
  EXPECT_EQ(servers.kms.seen().secretsRequests, before + 1);
  Sealed s;
  EXPECT_TRUE(encrypt(Bytes(16, 2), s));
  // Polled as well, because the success line may be written after the timer is seen to have ended.
  EXPECT_TRUE(eventually([&] { return log.contains("retry to get key success"); }));
}

TEST_F(QyCipher, RetryKeepsFailingUntilStopped) {
  KScript refuse;
  refuse.errorCode = -1009;
  servers.kms.setScript(refuse);
  Velmora::Tessel::Testing::useManualClock();
  ASSERT_TRUE(qy->config(config()));
  EXPECT_FALSE(qy->start());
  for (int i = 1; i <= 3; ++i) {
    Velmora::Tessel::Testing::advanceClock(15000 * 1000ULL);
    // start made the first request, so after retry number i there must be at least 1 + i. Waiting
    // for it each time keeps two advances from merging into one retry.
    ASSERT_TRUE(eventually([&] { return servers.kms.seen().secretsRequests >= 1 + i; })) << i;
  }
  EXPECT_TRUE(qy->retryTimerRunning());
  Velmora::Tessel::Testing::useSystemClock();
  EXPECT_TRUE(qy->stop());
  EXPECT_FALSE(qy->retryTimerRunning());
}

// Holds the thread that writes a line containing text until open(); that thread keeps whatever
// lock it holds meanwhile. Other lines pass.
class LineGate {
 public:
  explicit LineGate(std::string text) : m_text(std::move(text)) {
    // The sink runs on the thread that logs, so waiting in it stops that thread in the middle of
    // its call. The wait releases m_mutex, which lets open() and waitArrived() in from other
    // threads.
    Velmora::Tessel::setLogSink([this](int, const char*, const char*, const char*, int, const char*, const char* t) {
      if (std::string(t).find(m_text) == std::string::npos) return;
      std::unique_lock<std::mutex> l(m_mutex);
      m_arrived = true;
      m_cv.notify_all();
      m_cv.wait(l, [this] { return m_open; });
    });
  }
  ~LineGate() {
    // A thread may still be waiting in the sink; it has to be let go before the sink is taken
    // away.
    open();
    Velmora::Tessel::setLogSink(nullptr);
  }
  void close() {
    std::lock_guard<std::mutex> l(m_mutex);
    // m_arrived is cleared too, or waitArrived() would return at once on a line from an earlier
    // round.
    m_open = m_arrived = false;
  }
  void open() {
    std::lock_guard<std::mutex> l(m_mutex);
    m_open = true;
    m_cv.notify_all();
  }
  bool waitArrived() {
    std::unique_lock<std::mutex> l(m_mutex);
    return m_cv.wait_for(l, std::chrono::seconds(5), [this] { return m_arrived; });
  }

 private:
  const std::string m_text;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  // The gate starts open, so matching lines pass until close() is called.
  bool m_open = true, m_arrived = false;
};

// A retry call due while stop runs: the call takes the component's lock first, and stop waits for
// the call to end, so stop must not hold that lock meanwhile. Each round holds the lock in a second
// start (inside its last log line) while stop and then the retry call queue for it; stop is
// queued first, so it gets the lock first.
TEST_F(QyCipher, StopWhileTheRetryCallWaitsForTheLock) {
  KScript refuse;
  refuse.errorCode = -1009;
  servers.kms.setScript(refuse);
  LineGate gate("get enc key fail\n");
  // The outcome depends on thread timing, so the same race is run several times.
  for (int round = 0; round < 8; ++round) {
    Velmora::Tessel::Testing::useManualClock();
    ASSERT_TRUE(qy->config(config())) << round;
    EXPECT_FALSE(qy->start()) << round;
    ASSERT_TRUE(qy->retryTimerRunning()) << round;
    gate.close();
    // The timer is running, so this start logs the gate's line and stays there with the
    // component's lock held.
    std::thread holder([&] { qy->start(); });
    ASSERT_TRUE(gate.waitArrived()) << round;
    std::atomic<bool> stopped{false};
    std::thread stopper([&] { stopped = qy->stop(); });
    // The pause lets stop reach the lock before the clock makes the retry call due; the second
    // pause does the same for the retry call.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Velmora::Tessel::Testing::advanceClock(15000 * 1000ULL);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    gate.open();
    holder.join();
    // stop's own pauses run on the clock too.
    Velmora::Tessel::Testing::useSystemClock();
    // A plain join would hang the whole test run on a deadlock, so the flag is polled with a limit
    // first.
    if (!eventually([&] { return stopped.load(); })) {
      fprintf(stderr, "round %d: stop did not return while the retry call waited: deadlock\n", round);
      fflush(stderr);
      _exit(1);  // the stuck threads cannot be joined
    }
    stopper.join();
    EXPECT_FALSE(qy->retryTimerRunning()) << round;
  }
}

TEST_F(QyCipher, RestartReadsTheKeyStore) {
  ASSERT_TRUE(qy->config(config()));
  ASSERT_TRUE(qy->start());
  Sealed s;
  const Bytes plain = randomBytes(64, 9);
  ASSERT_TRUE(encrypt(plain, s));
  ASSERT_TRUE(qy->stop());
  servers.sync.resetCounts();
  ASSERT_TRUE(qy->config(config()));
  ASSERT_TRUE(qy->start());
  EXPECT_EQ(servers.sync.requests("syncSign.getPubKey"), 0);  // the pair came from the file
  // The stored pair saves the pairing, not the authentication: the key query still needs a fresh
  // joint signature.
  EXPECT_EQ(servers.sync.requests("syncSign.checkServer"), 1);
  Bytes back;
  // The data was sealed before the restart, so its version and random must be enough to get the
  // key again.
  ASSERT_TRUE(decrypt(s, back));
  EXPECT_EQ(back, plain);
}

TEST_F(QyCipher, NamesResolveThroughTheDnsManager) {
  Json::Value c = config();
  // A host name in place of an address makes start resolve it before connecting.
  c["serverAddr"] = "localhost";
  ASSERT_TRUE(qy->config(c));
  Velmora::NetProtocol::unregisterLocalDNSManager();
  LogCapture log;
  EXPECT_FALSE(qy->start());
  EXPECT_TRUE(log.contains("get DNS manager component fail"));
  // The failed start has to be ended first, because a configuration given to a started component
  // changes nothing.
  qy->stop();
  ASSERT_TRUE(Velmora::NetProtocol::registerLocalDNSManager());
  ASSERT_TRUE(qy->config(c));
  EXPECT_TRUE(qy->start());
  EXPECT_TRUE(log.contains("get IP By DNS success"));
  EXPECT_TRUE(Velmora::Vaultis::checkIPValid("::1"));
  EXPECT_TRUE(Velmora::Vaultis::checkIPValid("127.0.0.1"));
  EXPECT_FALSE(Velmora::Vaultis::checkIPValid("localhost"));
  EXPECT_FALSE(Velmora::Vaultis::checkIPValid(nullptr));
}

TEST_F(QyCipher, StopDuringStopIsRefused) {
  ASSERT_TRUE(qy->config(config()));
  ASSERT_TRUE(qy->start());
  std::atomic<bool> first{false};
  std::thread t([&] { first = qy->stop(); });
  // Gives the first stop time to begin and enter its pauses, so that the second one overlaps it.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  LogCapture log;
  EXPECT_FALSE(qy->stop());
  t.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(log.contains("stop unfinish"));
}

// Many threads encrypt and decrypt while the cache trims keys that others are using.
TEST_F(QyCipher, ConcurrentOperations) {
  ASSERT_TRUE(qy->config(config()));
  ASSERT_TRUE(qy->start());
  const Bytes plain = randomBytes(256, 5);
  std::vector<Sealed> foreign;
  // 70 keys against a limit of 50, so the cache must be trimmed during the run.
  for (int i = 0; i < 70; ++i) {
    const std::string r = toHex(randomBytes(16, 500 + i));
    Sealed x;
    x.iv = randomBytes(16, 600 + i);
    memset(x.version, 0, 16);
    memcpy(x.version, "V1", 2);
    memcpy(x.random, r.data(), 32);
    x.enc = osslCipher("SM4-OFB", true, servers.kms.keyFor("V1", r), x.iv, plain);
    foreign.push_back(x);
  }
  // The threads only count failures, and the main thread checks the sum after joining them.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        Sealed s;
        Bytes back;
        if (!encrypt(plain, s) || !decrypt(s, back) || back != plain) ++failures;
        // Neighbouring threads start 9 keys apart and take 30 each, so their ranges overlap by 21:
        // the same key is fetched, used and trimmed from several threads at once. The modulo wraps
        // the last thread, whose 63 + 29 = 92 becomes 22.
        if (!decrypt(foreign[(size_t)(t * 9 + i) % foreign.size()], back) || back != plain) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(qy->decKeyCacheSize(), 50u);
}

}  // namespace

namespace {
// The service no longer knows the device's component: the pair is deleted and made anew.
TEST_F(QyCipher, UnknownClientComponentResetsThePair) {
  nbtestkms::SyncTestServer::Script s;
  s.getPubKeyError = -2004;
  // The error is given once, so the first pairing fails with -2004 and the one after the deletion
  // succeeds, all within a single start.
  s.getPubKeyErrorTimes = 1;
  servers.sync.setScript(s);
  ASSERT_TRUE(qy->config(config()));
  EXPECT_TRUE(qy->start());
  EXPECT_EQ(servers.sync.requests("syncDelete"), 1);
  EXPECT_EQ(servers.sync.requests("syncSign.getPubKey"), 2);
  Sealed x;
  EXPECT_TRUE(encrypt(Bytes(16, 3), x));
}
}  // namespace
