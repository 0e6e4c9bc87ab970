// The request signature (known answers checked against the openssl command line and the
// stand-in gateway's OpenSSL code), request tags and log redaction.
#include <gtest/gtest.h>

#include <QSet>

#include "Common/CNetWorkSignature.h"
#include "Common/CNetWorkTag.h"
#include "Common/LogRedact.h"
#include "nbservice/GatewayServer.h"

namespace {

// Pins the values that client and gateway must agree on, using fixed inputs and known answers.
// FixedSource replaces the nonce and clock that makeNetWorkSignature() draws on, so a given salt
// and body lead to one signature, which is also compared with the gateway's calculation. The
// remaining tests cover the empty salt, fresh nonces, the splitting of request tags and the
// masking of secrets in log text. Source and salt are process-wide, so tests that change them put
// them back.
const QString kNonce = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
const QString kTime = QStringLiteral("1700000000000");

// Sets the sources for one scope. The destructor also runs when a check ends the test early, so
// neither the fixed values nor the salt reach the next test.
struct FixedSource {
  FixedSource() {
    Common::setSignatureSource([] { return kNonce; }, [] { return kTime.toLongLong(); });
  }
  ~FixedSource() {
    Common::setSignatureSource(nullptr, nullptr);
    Common::setSignatureSalt(QString());
  }
};

}  // namespace

TEST(Signature, KnownAnswers) {
  FixedSource fixed;
  struct Case {
    QString salt, body, contentMd5;
    QByteArray signature;
  } cases[] = {
      // openssl dgst -md5 -hmac / -sha256 -hmac over the same inputs
      {"Nubano-Salt-01", R"({"pageNo":1,"pageSize":20})", "b004f4a077b67ca42a3ede75d05fd8ce",
       "otJMwbrASwsNIhRXM43guGd1GGNL3cfOCo+TjVC6xf0="},
      // the salt enters the HMAC as UTF-8 but the signing key as Latin-1 ("€" becomes "?")
      {QString::fromUtf8("sälz€"), "{}", "631daf400eee39faa553a30a3dd2e064",
       "ojAs44ERI4l6buAHIONKGwBi3pW8UITGVm+jSYhT4bc="},
  };
  for (const Case& c : cases) {
    // The salt is set per case because makeNetWorkSignature() takes only the body and reads the
    // salt from shared state.
    Common::setSignatureSalt(c.salt);
    const Common::NetWorkSignature_t s = Common::makeNetWorkSignature(c.body);
    EXPECT_EQ(s.nonce, kNonce);
    EXPECT_EQ(s.timestamp, kTime);
    EXPECT_EQ(s.contentMd5, c.contentMd5) << c.salt.toStdString();
    EXPECT_EQ(s.signature, c.signature) << c.salt.toStdString();
    // The gateway's independent OpenSSL code agrees.
    const nbservice::SignatureValues v =
        nbservice::expectedSignature(c.salt, c.body.toUtf8(), kNonce.toLatin1(), kTime.toLatin1());
    EXPECT_EQ(v.contentMd5, c.contentMd5.toLatin1());
    EXPECT_EQ(v.signature, c.signature);
  }
}

TEST(Signature, BodyEntersAsUtf8AndEmptyBodySignsThePrefix) {
  FixedSource fixed;
  Common::setSignatureSalt("Nubano-Salt-01");
  EXPECT_EQ(Common::makeNetWorkSignature(QString::fromUtf8(R"({"name":"摄像头"})")).contentMd5,
            "2cc496ecdf68f6ed78dacb2d8a54ccb2");
  Common::setSignatureSalt("Nubano-Salt-01");
  // An empty body still gets a digest, unlike an empty salt, which leaves the whole record empty.
  EXPECT_EQ(Common::makeNetWorkSignature(QString()).contentMd5, "848a7f0ab5cff6a2b04d57c8a105e200");
}

TEST(Signature, HmacMd5Rfc2202) {
  // The key comes first, then the text; the result is lower-case hex.
  EXPECT_EQ(Common::hmacMd5Hex("Jefe", "what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738");
}

// Without a salt there is no signing: all four fields stay empty, with or without a body.
TEST(Signature, EmptySaltGivesEmptyRecord) {
  Common::setSignatureSalt(QString());
  for (const QString& body : {QString(), QStringLiteral("{\"a\":1}")}) {
    const Common::NetWorkSignature_t s = Common::makeNetWorkSignature(body);
    EXPECT_TRUE(s.nonce.isEmpty() && s.timestamp.isEmpty() && s.contentMd5.isEmpty() && s.signature.isEmpty());
  }
}

TEST(Signature, FreshNoncesAndForm) {
  // Only the clock is fixed; the null nonce source leaves the built-in generator in use. Any
  // difference between rounds must then come from the nonce.
  Common::setSignatureSource(nullptr, [] { return qint64(1700000000000); });  // same millisecond
  Common::setSignatureSalt("salt");
  QSet<QString> nonces;
  QSet<QByteArray> signatures;
  for (int i = 0; i < 50; ++i) {
    const Common::NetWorkSignature_t s = Common::makeNetWorkSignature("{}");
    EXPECT_EQ(s.nonce.size(), 32);
    EXPECT_EQ(s.nonce, s.nonce.toUpper());
    EXPECT_EQ(s.contentMd5.size(), 32);
    // HMAC-SHA256 gives 32 bytes, and Base64 turns them into 11 groups of 4 characters, padding
    // included: 44.
    EXPECT_EQ(s.signature.size(), 44);
    nonces.insert(s.nonce);
    signatures.insert(s.signature);
  }
  EXPECT_EQ(nonces.size(), 50);
  // Body, salt and time are the same in each round, so 50 different signatures show that the nonce
  // is part of what is signed.
  EXPECT_EQ(signatures.size(), 50);
  Common::setSignatureSource(nullptr, nullptr);
  Common::setSignatureSalt(QString());
}

// The name ends at the first underscore and the channel starts after the last, so a device id may
// contain underscores: "getDevicePrivacyMode_ZV_00_01_12" gives device "ZV_00_01" and channel
// "12". A lone underscore, as in "name_only", yields the name but leaves the tag invalid, while an
// empty device between two underscores is accepted.
TEST(RequestTag, SplitsOnFirstAndLastUnderscore) {
  struct Case {
    QString tag, name, device, channel;
    bool valid;
  } cases[] = {
      {"getDevicePrivacyMode_ZV0001_1", "getDevicePrivacyMode", "ZV0001", "1", true},
      {"getDevicePrivacyMode_ZV_00_01_12", "getDevicePrivacyMode", "ZV_00_01", "12", true},
      {"siren__3", "siren", "", "3", true},
      {"queryVersion", "queryVersion", "", "", false},
      {"name_only", "name", "", "", false},
      {"", "", "", "", false},
  };
  for (const Case& c : cases) {
    const Common::RequestTag t = Common::splitRequestTag(c.tag);
    EXPECT_EQ(t.name, c.name) << c.tag.toStdString();
    EXPECT_EQ(t.deviceId, c.device) << c.tag.toStdString();
    EXPECT_EQ(t.channel, c.channel) << c.tag.toStdString();
    EXPECT_EQ(t.valid, c.valid) << c.tag.toStdString();
  }
  // Joining and splitting must be inverse even when the device id itself holds an underscore.
  const Common::RequestTag back = Common::splitRequestTag(Common::joinRequestTag("light", "A_B", "2"));
  EXPECT_EQ(back.deviceId, "A_B");
  EXPECT_EQ(back.channel, "2");
}

TEST(LogRedact, SecretsNeverInTheClear) {
  const QString token = QStringLiteral("5f2b9c1e8d7a4b3c9e0f1a2b3c4d5e6f");
  EXPECT_EQ(Common::redactSecret(QString()), QString());
  const QString r = Common::redactSecret(token);
  EXPECT_FALSE(r.contains(token.left(8)));
  // The replacement tells the length of the secret, here 32, so log lines stay useful without its
  // text.
  EXPECT_TRUE(r.startsWith("<32 chars #"));
  const QString texts[] = {
      QStringLiteral(R"({"data":{"token":"%1","expire":7200}})").arg(token),
      QStringLiteral(R"(["x", "%1"])").arg(token),
      QStringLiteral(R"({"salt" : "ab12", "password":"pw"})"),
      QStringLiteral("Authorization: Bearer %1").arg(token),
  };
  for (const QString& t : texts) {
    const QString out = Common::redactText(t);
    // Looks for 12 characters from inside the token, so a partly masked token fails as well as a
    // whole one.
    EXPECT_FALSE(out.contains(token.mid(4, 12))) << out.toStdString();
    EXPECT_FALSE(out.contains("ab12")) << out.toStdString();
    EXPECT_FALSE(out.contains("\"pw\"")) << out.toStdString();
  }
  const QString longText(500, QLatin1Char('x'));
  // The input has 307 characters and the limit is 20; the bound of 40 leaves room for text the
  // function may add.
  EXPECT_LE(Common::redactText(QStringLiteral("a b ") + QString(300, ' ') + "end", 20).size(), 40);
  EXPECT_LT(Common::redactText(longText).size(), 120);
}
