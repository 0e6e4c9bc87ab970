// The GM sync module against the sync test server: pairing, the key store, mutual
// authentication, the joint signature (checked by OpenSSL) and every scripted misbehaviour.
#include <gtest/gtest.h>

#include <filesystem>

#include "GMCrypto/GMCrypto.h"
#include "GMCrypto/gm_keystore.h"
#include "GMCrypto/sm2.h"
#include "kms_fixture.h"

namespace {
using Script = nbtestkms::SyncTestServer::Script;

// Pairs a device with a local sync server, then signs through the module's function table and lets
// OpenSSL judge the result. A test sets the server's script, starts the module with config() and
// calls through table(); the server's request counts show which steps of the exchange ran. Pairing
// happens at start and leaves a key store file, while signing repeats the authentication with the
// server. The last test hands replies straight to the parser. TearDown stops the module because
// its state outlives a single fixture.
class KmsSync : public ::testing::Test {
 protected:
  KmsServers servers;
  TempDirs dirs;
  const std::string sn = "DEV-SYNC-01";

  void TearDown() override { uninitGMCryptoModule(); }
  // A negative port stands for this fixture's own sync server; one test passes the port of a
  // second server.
  GMCryptoConfig config(int port = -1) {
    GMCryptoConfig c;
    memset(&c, 0, sizeof c);
    snprintf(c.deviceIdentity, sizeof c.deviceIdentity, "%s", sn.c_str());
    snprintf(c.serverAddress, sizeof c.serverAddress, "127.0.0.1");
    c.port = port < 0 ? servers.sync.port() : port;
    snprintf(c.configPath, sizeof c.configPath, "%s", dirs.config.c_str());
    snprintf(c.logPath, sizeof c.logPath, "%s", dirs.log.c_str());
    return c;
  }
  // The table is asked for afresh because a pointer taken before a stop must not be used after the
  // next start.
  GMAsymmetricCrypto* table() {
    GMAsymmetricCrypto* t = nullptr;
    EXPECT_EQ(getGMAsymmetricCrypto(&t), 0);
    return t;
  }
  // Signs msg through the module; the DER signature, or empty with rc set.
  Bytes sign(const Bytes& msg, int& rc) {
    GMAsymmetricCrypto* t = table();
    unsigned char pt[64];
    // The joint public key arrives as 64 bytes, x in the first half and y in the second.
    rc = t->getSyncKeyPairs(t, pt);
    if (rc != 0) return {};
    GMPublicPoint p;
    memcpy(p.x, pt, 32);
    memcpy(p.y, pt + 32, 32);
    // This is the customary default SM2 signer identity. It is hashed together with the public key
    // into the digest, so the verifier must use the same 16 bytes.
    p.id = reinterpret_cast<const unsigned char*>("1234567812345678");
    p.idLen = 16;
    GMDataItem item{msg.data(), (unsigned)msg.size()};
    GMDigest dg;
    EXPECT_EQ(t->sm3Hash2Sign(t, &item, 1, &p, &dg), 0);
    unsigned char der[80];
    // len carries the buffer size in and the signature length out. Two 33-byte integers with their
    // headers take at most 72 bytes, so 80 is enough.
    GMSignatureOut out{der, sizeof der};
    rc = t->sm2Sign(t, dg.digest, &out);
    return rc == 0 ? Bytes(der, der + out.len) : Bytes();
  }
};

TEST_F(KmsSync, PairingIsStoredAndReadBackWithoutServer) {
  GMCryptoConfig c = config();
  ASSERT_EQ(initGMCryptoModule(&c), 0);
  EXPECT_EQ(servers.sync.requests("syncSign.getPubKey"), 1);
  nbtestkms::DeviceEntry dev;
  ASSERT_TRUE(servers.sync.device(sn, dev));
  unsigned char pt[64];
  GMAsymmetricCrypto* t = table();
  ASSERT_EQ(t->getSyncKeyPairs(t, pt), 0);
  EXPECT_EQ(Bytes(pt, pt + 32), dev.px);
  EXPECT_EQ(Bytes(pt + 32, pt + 64), dev.py);
  EXPECT_EQ(initGMCryptoModule(&c), 0);  // already started
  uninitGMCryptoModule();

  // With the counts at zero, the next start proves that the pair came from the file: no connection
  // is made at all.
  servers.sync.resetCounts();
  ASSERT_EQ(initGMCryptoModule(&c), 0);
  EXPECT_EQ(servers.sync.connections(), 0);
  t = table();  // the old table went with the stop
  ASSERT_EQ(t->getSyncKeyPairs(t, pt), 0);
  EXPECT_EQ(Bytes(pt, pt + 32), dev.px);
}

TEST_F(KmsSync, JointSignatureVerifiesWithOpenSsl) {
  GMCryptoConfig c = config();
  ASSERT_EQ(initGMCryptoModule(&c), 0);
  int rc = 0;
  const Bytes msg = strBytes("thirty-two bytes of proof random");
  const Bytes der = sign(msg, rc);
  ASSERT_EQ(rc, 0);
  ECCSignature sig;
  ASSERT_EQ(DecodeECCSignature(&sig, der.data(), (int)der.size()), 0);
  nbtestkms::DeviceEntry dev;
  ASSERT_TRUE(servers.sync.device(sn, dev));
  Pkey pk = osslSm2Key(dev.px, dev.py, {});
  // r and s sit right-aligned in longer fields, so the 32 significant bytes start at offset 32.
  // They are encoded again in minimal DER for OpenSSL.
  EXPECT_TRUE(osslSm2Verify(pk.get(), msg, minimalSigDer(sig.r + 32, sig.s + 32)));
  // The counter-check: a verifier that accepted anything would pass the line above.
  EXPECT_FALSE(osslSm2Verify(pk.get(), strBytes("other"), minimalSigDer(sig.r + 32, sig.s + 32)));
  // Each signature runs the server check, the client check and the sign step on its own connection.
  EXPECT_EQ(servers.sync.requests("syncSign.checkServer"), 1);
  // The client check takes two rounds, each a request of its own, while the server check and the
  // sign step take one.
  EXPECT_EQ(servers.sync.requests("syncSign.checkClient"), 2);
  EXPECT_EQ(servers.sync.requests("syncSign.sign"), 1);
}

TEST_F(KmsSync, SlowPiecesAndNoticesAreReadWhole) {
  GMCryptoConfig c = config();
  Script s;
  s.dribble = true;
  // An unrequested notice comes ahead of the reply, so the reader must skip it and join the pieces
  // of the real answer.
  s.notifyFirst = true;
  servers.sync.setScript(s);
  ASSERT_EQ(initGMCryptoModule(&c), 0);
  int rc = -1;
  EXPECT_FALSE(sign(strBytes("abc"), rc).empty());
  EXPECT_EQ(rc, 0);
}

TEST_F(KmsSync, MisbehavingServerIsRefused) {
  GMCryptoConfig c = config();
  // Pairing is done while the server behaves, so the scripts below hit the signature exchange
  // alone.
  ASSERT_EQ(initGMCryptoModule(&c), 0);
  struct Case {
    const char* what;
    Script script;
    int rc;
  };
  auto mk = [](auto f) {
    Script s;
    f(s);
    return s;
  };
  // The code tells the stage that failed: -209 for the server check, -210 for the client check. In
  // the sign step a malformed reply gives -204, a broken connection -102, and a refusal the
  // server's own number, here 7.
  const Case cases[] = {
      {"check server reply of another method", mk([](Script& s) { s.wrongMethodFor = "syncSign.checkServer"; }), -209},
      {"server signed Z of its real key", mk([](Script& s) { s.badServerSign = true; }), -209},
      {"server signature too long", mk([](Script& s) { s.oversizeFor = "syncSign.checkServer"; }), -209},
      {"check server cut", mk([](Script& s) { s.cutFor = "syncSign.checkServer"; }), -209},
      {"fourth step error 1", mk([](Script& s) { s.fourthStepError = 1; }), -210},
      {"client component unknown", mk([](Script& s) { s.checkClientError = -2004; }), -210},
      {"check client reply of another method", mk([](Script& s) { s.wrongMethodFor = "syncSign.checkClient"; }), -210},
      {"sign reply of another method", mk([](Script& s) { s.wrongMethodFor = "syncSign.sign"; }), -204},
      {"sign2 too long", mk([](Script& s) { s.oversizeFor = "syncSign.sign"; }), -204},
      {"sign refused", mk([](Script& s) { s.signError = 7; }), 7},
      {"sign cut", mk([](Script& s) { s.cutFor = "syncSign.sign"; }), -102},
  };
  for (const Case& k : cases) {
    servers.sync.setScript(k.script);
    int rc = 0;
    EXPECT_TRUE(sign(strBytes("msg"), rc).empty()) << k.what;
    EXPECT_EQ(rc, k.rc) << k.what;
  }
  servers.sync.setScript(Script());
  int rc = -1;
  // A refused exchange must leave nothing behind that spoils the next one, so signing works again
  // without a new start.
  EXPECT_FALSE(sign(strBytes("msg"), rc).empty());
}

TEST_F(KmsSync, FailedPairingStoresNothing) {
  struct Case {
    const char* what;
    Script script;
    int rc;
  };
  Script err, wrong, big, cut;
  err.getPubKeyError = -2005;
  wrong.wrongMethodFor = "syncSign.getPubKey";
  big.oversizeFor = "syncSign.getPubKey";
  cut.cutFor = "syncSign.getPubKey";
  for (const Case& k : {Case{"refused", err, -2005}, Case{"other method", wrong, -204}, Case{"P too long", big, -204},
                        Case{"cut", cut, -102}}) {
    servers.sync.setScript(k.script);
    GMCryptoConfig c = config();
    EXPECT_EQ(initGMCryptoModule(&c), k.rc) << k.what;
    // The file may be written only after a usable reply; otherwise the next start would read back
    // a half-made pair.
    EXPECT_EQ(dirs.files(dirs.config), 0u) << k.what;
    GMAsymmetricCrypto* t = nullptr;
    EXPECT_EQ(getGMAsymmetricCrypto(&t), 0);  // not started: a table all the same
    unsigned char pt[64];
    // The table exists without a started module, but its functions answer -1.
    EXPECT_EQ(t->getSyncKeyPairs(t, pt), -1) << k.what;
  }
  servers.sync.stop();
  GMCryptoConfig c = config();
  EXPECT_EQ(initGMCryptoModule(&c), -102);
}

TEST_F(KmsSync, ConfigurationDirectoryMustExist) {
  GMCryptoConfig c = config();
  snprintf(c.configPath, sizeof c.configPath, "%s/missing", dirs.root.c_str());
  // The module does not create the directory; a missing one stops the start with -302.
  EXPECT_EQ(initGMCryptoModule(&c), -302);
  EXPECT_EQ(initGMCryptoModule(nullptr), -1);
}

TEST_F(KmsSync, DeleteKeepsPairWhenServerUnreachableAndDropsItOtherwise) {
  GMCryptoConfig c = config();
  ASSERT_EQ(initGMCryptoModule(&c), 0);
  const std::string store = gm_keystore_path(dirs.config, sn.c_str());
  servers.sync.stop();
  // With the server gone, deletion fails at authentication, before the file is touched. The device
  // keeps a pair that the server may still know.
  EXPECT_EQ(delSyncKeyPairs(nullptr, sn.c_str(), nullptr), -209);
  EXPECT_TRUE(std::filesystem::exists(store));
  uninitGMCryptoModule();

  KmsServers again;  // a new sync server does not know the device: pairing starts afresh
  // Without this the next start would read the old pair from the file and never pair with the new
  // server.
  std::filesystem::remove(store);
  c = config(again.sync.port());
  ASSERT_EQ(initGMCryptoModule(&c), 0);
  Script s;
  s.deleteError = 7;
  again.sync.setScript(s);
  // The server was reached and refused the deletion with 7. The code is passed on, yet the local
  // file goes all the same.
  EXPECT_EQ(delSyncKeyPairs(nullptr, sn.c_str(), "tok"), 7);
  EXPECT_FALSE(std::filesystem::exists(store));
  again.sync.setScript(Script());
  ASSERT_EQ(gm_keystore_read(dirs.config, nullptr, sn.c_str()), -1);
  // The server refused, so it still lists the device although the local pair is gone.
  EXPECT_TRUE(again.sync.hasDevice(sn));
}

TEST_F(KmsSync, CryptoInfo) {
  GMInfoText n, v;
  EXPECT_EQ(getCryptoInfo(&n, nullptr), -1);
  ASSERT_EQ(getCryptoInfo(&n, &v), 0);
  // The texts are built from their len and not read up to a terminator.
  EXPECT_EQ(std::string(n.text, n.len), "VQK");
  EXPECT_EQ(std::string(v.text, v.len), "VQK.version.03.000");
}

TEST(KmsSyncReply, ReaderRefusesWhatItCannotUse) {
  unsigned char out[128];
  const std::string p256(256, 'A');
  // outLen is in bytes and the text is hex, so 128 bytes need exactly 256 digits. The method must
  // match the request, and errorCode must be present and a whole number in range: 0.5 and 1e300
  // give -204. A non-zero code is returned without asking for the P field.
  struct Case {
    const char* method;
    std::string json;
    size_t outLen;
    int rc;
  } cases[] = {
      {"syncSign.getPubKey", R"({"method":"syncSign.getPubKey","name":"client","params":{"errorCode":0,"P":")" + p256 + "\"}}", 128, 0},
      {"syncSign.getPubKey", R"({"method":"syncSign.other","name":"client","params":{"errorCode":0,"P":")" + p256 + "\"}}", 128, -204},
      {"syncSign.getPubKey", R"({"method":"syncSign.getPubKey","name":"client","params":{"errorCode":0,"P":"AB"}})", 128, -204},
      {"syncSign.getPubKey", R"({"method":"syncSign.getPubKey","name":"client","params":{"errorCode":3}})", 128, 3},
      {"syncSign.getPubKey", R"({"method":"syncSign.getPubKey","params":{}})", 128, -204},
      {"syncSign.sign", R"({"method":"syncSign.sign","name":"firstStep","params":{}})", 96, -204},
      {"syncSign.sign", R"({"method":"syncSign.sign","name":"firstStep","params":{"errorCode":0,"sign2":"ZZ"}})", 96, -204},
      {"syncSign.checkClient", R"({"method":"syncSign.checkClient","name":"fourthStep","params":{"errorCode":1}})", 0, 1},
      {"syncDelete", R"({"method":"syncDelete","name":"client","params":{"errorCode":0}})", 0, 0},
      {"syncDelete", R"({"method":"syncDelete","name":"client","params":{"errorCode":1e300}})", 0, -204},
      {"syncDelete", R"({"method":"syncDelete","name":"client","params":{"errorCode":0.5}})", 0, -204},
      {"syncSign.checkClient", R"({"method":"syncSign.checkClient","name":"fourthStep","params":{"errorCode":-0.1}})", 0, -204},
      {"syncDelete", "not json", 0, -204},
  };
  // Replies that carry no data have an output length of 0 and go in with a null buffer.
  for (const Case& k : cases)
    EXPECT_EQ(gm_parse_reply(k.method, k.json.data(), k.json.size(), k.outLen ? out : nullptr, k.outLen), k.rc)
        << k.json;
}

}  // namespace
