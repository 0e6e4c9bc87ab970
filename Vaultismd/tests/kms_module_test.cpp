// The KMS module and the key service client against both test servers: key queries as the
// service reads them (decrypted and checked with OpenSSL), SM4-OFB against OpenSSL, and every
// scripted misbehaviour of the key service.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "GMCrypto/QyKMS.h"
#include "GMCrypto/vqk_client.h"
#include "kms_fixture.h"

namespace {
using KScript = nbtestkms::KmsTestServer::Script;

// Starts the KMS module against local test servers, asks it for keys and compares what the service
// received and what the cipher produced with OpenSSL's results. SetUp initialises the module and
// takes its function table; a test then sets a script on the key server, calls through the table
// and reads the request back with seen(). Later tests leave the module out: one drives a client
// handle directly, another feeds built replies to the parser. Servers and directories belong to
// one test, and TearDown stops the module before they are destroyed.
class KmsModule : public ::testing::Test {
 protected:
  KmsServers servers;
  TempDirs dirs;
  QySymmetricCrypto* sym = nullptr;
  const std::string sn = "DEV-KMS-01";

  void SetUp() override {
    QyKMSConfig c = config();
    ASSERT_EQ(initQyKMSModule(&c), 0);
    ASSERT_EQ(getQySymmetricCrypto(&sym), 0);
  }
  void TearDown() override { uninitQyKMSModule(); }
  QyKMSConfig config() {
    QyKMSConfig c;
    memset(&c, 0, sizeof c);
    snprintf(c.deviceIdentity, sizeof c.deviceIdentity, "%s", sn.c_str());
    snprintf(c.configPath, sizeof c.configPath, "%s", dirs.config.c_str());
    snprintf(c.logPath, sizeof c.logPath, "%s", dirs.log.c_str());
    return c;  // empty address: the default setting (127.0.0.1)
  }
  // The version goes both ways: the text passed in is the version asked for, and on return it
  // holds what the module wrote. An empty string asks without naming a version. strnlen keeps the
  // read inside the 16 bytes even if no terminator is there.
  int getKey(const std::string& derive, std::string& version) {
    char v[16] = {0};
    snprintf(v, sizeof v, "%s", version.c_str());
    const int id = sym->getKey(sym, v, derive.c_str());
    version.assign(v, strnlen(v, 16));
    return id;
  }
  // The output is as long as the input because OFB is a stream mode without padding. The
  // const_cast is needed since QyBuffer serves for input and output alike.
  Bytes crypt(bool enc, int id, const Bytes& iv, const Bytes& in, int& rc) {
    Bytes out(in.size());
    QyBuffer i{const_cast<unsigned char*>(in.data()), (unsigned)in.size()}, o{out.data(), (unsigned)out.size()};
    rc = enc ? sym->encrypt(sym, id, iv.data(), &i, &o) : sym->decrypt(sym, id, iv.data(), &i, &o);
    return out;
  }
};

TEST_F(KmsModule, KeyQueryAsTheServiceReadsIt) {
  const std::string derive = "0123456789ABCDEF0123456789ABCDEF";
  std::string version;
  const time_t before = time(nullptr);
  const int id = getKey(derive, version);
  ASSERT_GT(id, 0);
  EXPECT_EQ(version, "V1");
  const auto seen = servers.kms.seen();
  EXPECT_TRUE(seen.macOk);
  EXPECT_TRUE(seen.proofOk);  // signed with the joint key, checked by OpenSSL
  EXPECT_EQ(seen.host, "127.0.0.1:" + std::to_string(servers.kms.port()));
  auto p = seen.params;
  EXPECT_EQ(p["getKeyType"], "0");
  EXPECT_EQ(p["a"], "nbclient");
  EXPECT_EQ(p["o"], "nborg");
  EXPECT_EQ(p["m"], "1.2");
  EXPECT_EQ(p["t"], "112");
  // The empty version of the call travels as -1, and the reply then names V1.
  EXPECT_EQ(p["v"], "-1");
  EXPECT_EQ(p["deriveKeyId"], derive);
  EXPECT_EQ(p["d"], sn);
  EXPECT_EQ(p["l"], "1");
  EXPECT_EQ(p["r"], "1");
  EXPECT_EQ(p["of"], "0");
  EXPECT_EQ(p["authType"], "2");
  EXPECT_EQ(p["plain"].size(), 64u);
  EXPECT_EQ(p["sign"].size(), 256u);
  // The time is sent in seconds; the tolerance of 3 covers a second boundary and a slow run.
  EXPECT_NEAR((double)std::stoll(p["tt"]), (double)before, 3.0);
  // count is used because indexing the map would insert an empty entry and hide whether the
  // parameter was sent.
  EXPECT_EQ(p.count("groupid"), 0u);

  // The same identifier again: the stored key, no request; another identifier: no second key fetch.
  std::string again;
  EXPECT_EQ(getKey(derive, again), id);
  EXPECT_EQ(again, "V1");
  std::string v0 = "V0";
  // Naming another version makes this a different key although the identifier is the same, hence a
  // new and higher id.
  const int id2 = getKey(derive, v0);
  EXPECT_GT(id2, id);
  EXPECT_EQ(servers.kms.seen().params["v"], "V0");
  // Three getKey calls made two requests: one for V1, none for the repeat, one for V0.
  EXPECT_EQ(servers.kms.seen().secretsRequests, 2);
  EXPECT_EQ(servers.kms.seen().serverPubRequests, 1);  // once for the handle and this service

  const Bytes iv = randomBytes(16, 1), plain = randomBytes(1000, 2);
  int rc = -1;
  const Bytes enc = crypt(true, id, iv, plain, rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(enc, osslCipher("SM4-OFB", true, servers.kms.keyFor("V1", derive), iv, plain));
  EXPECT_EQ(crypt(false, id, iv, enc, rc), plain);
  // The same IV and plaintext must give another ciphertext under V0, which proves that the id
  // selects the key.
  EXPECT_NE(crypt(true, id2, iv, plain, rc), enc);
}

TEST_F(KmsModule, ArgumentsAndKeyIds) {
  std::string v;
  // 64 characters is the longest identifier accepted; 65 is refused before an id is given out.
  EXPECT_EQ(getKey(std::string(65, 'A'), v), -1);
  EXPECT_EQ(getKey("", v), -1);
  char buf[16] = {0};
  EXPECT_EQ(sym->getKey(sym, buf, nullptr), -1);
  EXPECT_EQ(sym->getKey(sym, nullptr, "A"), -1);
  const std::string id64(64, 'B');
  const int id = getKey(id64, v);
  ASSERT_GT(id, 0);
  EXPECT_EQ(servers.kms.seen().params["deriveKeyId"], id64);
  std::string v2;
  EXPECT_EQ(getKey(id64, v2), id);  // stored whole: found again
  EXPECT_EQ(servers.kms.seen().secretsRequests, 1);

  const Bytes iv(16, 0), in = randomBytes(32, 5);
  // One byte less than the input. The call must refuse it as a whole, and the 0xCC filler proves
  // that no partial output was written.
  Bytes out(31, 0xCC);
  QyBuffer i{const_cast<unsigned char*>(in.data()), 32}, o{out.data(), 31};
  EXPECT_EQ(sym->encrypt(sym, id, iv.data(), &i, &o), -1);
  EXPECT_EQ(out, Bytes(31, 0xCC));
  EXPECT_EQ(sym->decrypt(sym, id, iv.data(), &i, &o), -1);
  int rc = 0;
  crypt(true, 0, iv, in, rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(sym->destroyKey(sym, 0), -1);
  EXPECT_EQ(sym->destroyKey(sym, 99999), -1);
  EXPECT_EQ(sym->destroyKey(sym, id), 0);
  // A destroyed id must stop working at once, with the same -1 as an id that never existed.
  crypt(true, id, iv, in, rc);
  EXPECT_EQ(rc, -1);
}

TEST_F(KmsModule, SecondInitContactsNobody) {
  // SetUp has already paired with the sync server, so its count must start from zero for the
  // second init to be judged alone.
  servers.sync.resetCounts();
  QyKMSConfig c = config();
  EXPECT_EQ(initQyKMSModule(&c), 0);
  EXPECT_EQ(servers.sync.connections(), 0);
}

// A reply that brings no usable key hands out no key id, and nothing is kept.
TEST_F(KmsModule, MisbehavingKeyServiceIsRefused) {
  struct Case {
    const char* what;
    KScript script;
    int rc;
  };
  // Starts from a well-behaved script and lets the row change one setting, so each case differs
  // from a good reply in one respect.
  auto mk = [](auto f) {
    KScript s;
    f(s);
    return s;
  };
  // An error code of the service, such as -1009, reaches the caller unchanged. Replies that are
  // broken in transport or content all become -104.
  const Case cases[] = {
      {"no keys", mk([](KScript& s) { s.keys = KScript::noKeys; }), -104},
      {"fewer keys than announced", mk([](KScript& s) { s.keys = KScript::fewerKeys; }), -104},
      {"version of 16 characters", mk([](KScript& s) { s.keys = KScript::longVersion; }), -104},
      {"key of 15 bytes", mk([](KScript& s) { s.keys = KScript::shortKey; }), -104},
      {"empty key", mk([](KScript& s) { s.keys = KScript::zeroKey; }), -104},
      {"version unknown", mk([](KScript& s) { s.errorCode = -1009; }), -1009},
      {"status 500", mk([](KScript& s) { s.status = 500; }), -104},
      {"huge Content-Length", mk([](KScript& s) { s.contentLength = "99999999999"; }), -104},
      {"negative Content-Length", mk([](KScript& s) { s.contentLength = "-1"; }), -104},
      {"cut body", mk([](KScript& s) { s.cutBody = true; }), -104},
  };
  std::string v;
  // A good key first gives the id to count from, and leaves the handle with the service's public
  // key, so the scripts below act on the key query.
  const int first = getKey("first", v);
  ASSERT_GT(first, 0);
  int n = 0;
  for (const Case& k : cases) {
    servers.kms.setScript(k.script);
    std::string ver;
    // Each case uses a fresh identifier. A repeated one could be answered from a stored key
    // without asking the service.
    EXPECT_EQ(getKey("derive-" + std::to_string(n++), ver), k.rc) << k.what;
  }
  servers.kms.setScript(KScript());
  std::string ver;
  // No id was spent on the refused replies.
  EXPECT_EQ(getKey("after", ver), first + 1);
  KScript slow;
  // A reply that comes in small pieces is slow but complete, so it must still yield a key and take
  // the next id.
  slow.dribble = true;
  servers.kms.setScript(slow);
  EXPECT_EQ(getKey("dribbled", ver), first + 2);
}

TEST_F(KmsModule, SlowServiceTimesOut) {
  std::string v;
  // This call fetches the service's public key while replies are fast, so the slow query below has
  // one reply to wait for.
  ASSERT_GT(getKey("fast", v), 0);
  KScript s;
  s.delayMs = 5300;  // beyond the 5-second receive time-out
  servers.kms.setScript(s);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(getKey("slow", v), -104);
  // The limit lies between one 5-second time-out and two, so a silent second attempt would fail
  // here.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(6));
}

TEST(KmsClient, HandleArgumentsServerKeyAndDate) {
  KmsServers servers;
  vqk_handler h = nullptr;
  EXPECT_EQ(vqk_initHandler(nullptr), 4098);
  ASSERT_EQ(vqk_initHandler(&h), 0);
  kms_key_record rec{};
  EXPECT_EQ(vqk_getKeyByVerWithHttp(nullptr, "", "x", nullptr, &rec), -1);
  // A handle without an address has its own code, -101, apart from the -1 of a null handle.
  EXPECT_EQ(vqk_getKeyByVerWithHttp(h, "", "x", nullptr, &rec), -101);
  EXPECT_EQ(vqk_setKmsAddr(h, "127.0.0.1", 80), 4098);
  EXPECT_EQ(vqk_setKmsAddr(nullptr, "127.0.0.1", 8080), 4098);
  ASSERT_EQ(vqk_setKmsAddr(h, "127.0.0.1", servers.kms.port()), 0);
  ASSERT_EQ(vqk_setKmsAuthInfo(h, "DEV-X", "org"), 0);

  KScript s;
  // Lengths of 67 and 69 are both refused with -105. A refused public key is not kept, so the next
  // call asks for it again.
  s.pubKeyLen = 67;
  servers.kms.setScript(s);
  EXPECT_EQ(vqk_getKeyByVerWithHttp(h, "", "x", nullptr, &rec), -105);
  s.pubKeyLen = 69;
  servers.kms.setScript(s);
  EXPECT_EQ(vqk_getKeyByVerWithHttp(h, "", "x", nullptr, &rec), -105);

  // The device is unknown to the service (no proof): its code comes back; the key is fetched once.
  s = KScript();
  // The server claims to be an hour ahead. The client takes the offset from the Date header of a
  // reply and adds it to the time in its next request, which is how a device with a wrong clock
  // can still send a time the service accepts.
  const time_t later = time(nullptr) + 3600;
  struct tm g;
  gmtime_r(&later, &g);
  char date[64];
  strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &g);
  s.date = date;
  s.requireProof = false;
  servers.kms.setScript(s);
  ASSERT_EQ(vqk_getKeyByVerWithHttp(h, "V0", "abc", "grp", &rec), 0);
  EXPECT_EQ(rec.valid, 1u);
  EXPECT_STREQ(rec.keyVersion, "V0");
  EXPECT_EQ(Bytes(rec.key, rec.key + 16), servers.kms.keyFor("V0", "abc"));
  EXPECT_EQ(servers.kms.seen().params["groupid"], "grp");
  EXPECT_NEAR(vqk_timeOffset(h), 3600, 3);
  ASSERT_EQ(vqk_getKeyByVerWithHttp(h, "", "abc", nullptr, &rec), 0);
  // No date was given to the client directly, so this value can come only from the offset learnt
  // in the previous reply.
  EXPECT_NEAR((double)std::stoll(servers.kms.seen().params["tt"]), (double)later, 3.0);
  EXPECT_EQ(servers.kms.seen().serverPubRequests, 3);  // two refused, one kept
  EXPECT_EQ(vqk_getKeyByVerWithHttp(h, "", "abc", nullptr, nullptr), -2);
  s.date = "not a date";
  servers.kms.setScript(s);
  ASSERT_EQ(vqk_getKeyByVerWithHttp(h, "", "abc", nullptr, &rec), 0);
  // An unreadable date does not fail the key query; it sets the offset to -1.
  EXPECT_EQ(vqk_timeOffset(h), -1);
  s = KScript();
  servers.kms.setScript(s);
  // The default script demands proof again, and this handle has none, so the service's own code
  // comes back.
  EXPECT_EQ(vqk_getKeyByVerWithHttp(h, "", "abc", nullptr, &rec), -2005);
  EXPECT_EQ(vqk_destroyHandler(h), 0);
  EXPECT_EQ(vqk_destroyHandler(nullptr), 4098);
}

TEST(KmsReply, ReaderRefusesWhatItCannotUse) {
  const Bytes key = randomBytes(16, 4);
  // Builds a reply as the service sends it: JSON, then 0x80 and zeros up to a full block, SM4-ECB,
  // Base64. The marker is added even to a full block, so 48 bytes of JSON become 64. Base64 turns
  // these into 88 characters, and the buffer has one more because EVP_EncodeBlock also writes a
  // terminating zero.
  auto body = [&](const std::string& json) {
    Bytes pt(json.begin(), json.end());
    pt.push_back(0x80);
    while (pt.size() % 16) pt.push_back(0);
    const Bytes c = osslCipher("SM4-ECB", true, key, {}, pt);
    std::string b(4 * ((c.size() + 2) / 3) + 1, '\0');
    b.resize((size_t)EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&b[0]), c.data(), (int)c.size()));
    return b;
  };
  const std::string k16 = "AAECAwQFBgcICQoLDA0ODw==";
  // A whole non-zero errorCode wins over a bad key count, so -1009 is returned even with a count
  // of 0.5. AAAA decodes to 3 bytes, which is no whole cipher block, and so gets 4353 instead of
  // the 4870 given for text that is not Base64 or not usable JSON.
  struct Case {
    std::string body;
    int rc;
  } cases[] = {
      {body(R"({"errorCode":0,"keyCount":1,"kmsKeyList":[{"KeyVersion":"V1","key":")" + k16 + "\"}]}"), 0},
      {body(R"({"errorCode":0,"keyCount":0,"kmsKeyList":[]})"), 4870},
      {body(R"({"errorCode":0,"keyCount":3,"kmsKeyList":[{"KeyVersion":"V1","key":")" + k16 + "\"}]}"), 4870},
      {body(R"({"errorCode":0,"keyCount":1,"kmsKeyList":[{"KeyVersion":"V1"}]})"), 4870},
      {body(R"({"errorCode":0,"keyCount":1,"kmsKeyList":[{"KeyVersion":1,"key":")" + k16 + "\"}]}"), 4870},
      {body(R"({"errorCode":0,"keyCount":1e12,"kmsKeyList":[]})"), 4870},
      {body(R"({"errorCode":-1009,"keyCount":0,"kmsKeyList":[]})"), -1009},
      {body(R"({"errorCode":-1009,"keyCount":0.5,"kmsKeyList":[]})"), -1009},
      // A code or count that is not a whole number is no answer of the service.
      {body(R"({"errorCode":0.5,"keyCount":1,"kmsKeyList":[{"KeyVersion":"V1","key":")" + k16 + "\"}]}"), 4870},
      {body(R"({"errorCode":-.1,"keyCount":1,"kmsKeyList":[{"KeyVersion":"V1","key":")" + k16 + "\"}]}"), 4870},
      {body(R"({"errorCode":-1009.5,"keyCount":0,"kmsKeyList":[]})"), 4870},
      {body(R"({"errorCode":0,"keyCount":1.5,"kmsKeyList":[{"KeyVersion":"V1","key":")" + k16 +
            "\"},{\"KeyVersion\":\"V2\",\"key\":\"" + k16 + "\"}]}"), 4870},
      {body(R"({"keyCount":0,"kmsKeyList":[]})"), 4870},
      {body("not json"), 4870},
      {"AAAA", 4353},
      {"!!!!", 4870},
  };
  for (const Case& c : cases) {
    kms_key_record rec{};
    EXPECT_EQ(vqk_parseKeyReply(c.body.data(), (unsigned)c.body.size(), key.data(), 1, &rec), c.rc) << c.body;
    // valid is the caller's sign that the record may be used, so it must stay 0 with every
    // refusal.
    EXPECT_EQ(rec.valid, c.rc == 0 ? 1u : 0u);
  }
}

}  // namespace

namespace {
// Debug lines are appended to the user's own files and never carry key material.
TEST_F(KmsModule, DebugLogsAppendPrivatelyWithoutKeys) {
  std::string v;
  const int id = getKey("logged", v);
  ASSERT_GT(id, 0);
  KScript s;
  s.errorCode = -1009;
  servers.kms.setScript(s);
  std::string v2;
  // Two different identifiers fail in turn, so the log must later show two lines; a file
  // overwritten at each failure would show one.
  EXPECT_EQ(getKey("refused-1", v2), -1009);
  EXPECT_EQ(getKey("refused-2", v2), -1009);
  // Provokes the module's own complaint about a key id, which is looked for below beside the
  // client's lines.
  EXPECT_EQ(sym->destroyKey(sym, 0), -1);
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(dirs.log)) {
    ++files;
    struct stat st;
    ASSERT_EQ(stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << e.path();
  }
  EXPECT_GE(files, 1u);
  const std::string all = dirs.readAll(dirs.log);
  size_t lines = 0, pos = 0;
  while ((pos = all.find("vqk_getKeyByVerWithHttp failed ret = -1009", pos)) != std::string::npos) ++lines, ++pos;
  EXPECT_EQ(lines, 2u);
  EXPECT_NE(all.find("keyid error = 0"), std::string::npos);
  // The key is computed by the test server and searched for in its toHex form across all log
  // files.
  EXPECT_EQ(all.find(toHex(servers.kms.keyFor("V1", "logged"))), std::string::npos);
}
}  // namespace
