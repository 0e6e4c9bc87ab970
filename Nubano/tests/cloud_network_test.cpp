// The request channel against the stand-in gateway over real loopback sockets, HTTP and HTTPS.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <cstdlib>
#include <ctime>

#include "Common/CNetWork.h"
#include "Common/CNetWorkSignature.h"
#include "ConfigInfo/CBaseInfo.h"
#include "cloud_support.h"

using cloudtest::gateway;
using cloudtest::Recorder;
using cloudtest::waitUntil;

namespace {

struct Login {
  QString token, salt;
};

// Signs in at the gateway and makes the returned salt the process-wide one, with which later posts
// are signed. The check is an EXPECT because an ASSERT cannot stand in a function that returns a
// value.
Login login() {
  Login l;
  EXPECT_TRUE(gateway()->login("demo", "demo", &l.token, &l.salt));
  Common::setSignatureSalt(l.salt);
  return l;
}

// The parameter picks the scheme: false runs a test over HTTP, true over HTTPS. Gateway, time
// limit and salt are shared by the tests, so TearDown puts them back; a test that shortens the
// limit or signs in leaves nothing to the next one.
class NetWork : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    cloudtest::app();
    gateway()->reset();
    Common::CNetWork::setTimeOutMs(10000);
  }
  void TearDown() override {
    gateway()->reset();
    Common::setSignatureSalt(QString());
    Common::CNetWork::setTimeOutMs(10000);
  }
  QString base() const { return GetParam() ? gateway()->httpsBase() : gateway()->httpBase(); }
  // With no request recorded the index is -1, and value() then gives a default-constructed request
  // instead of reading outside the list.
  nbservice::HttpRequest lastRequest() const { return gateway()->requests().value(gateway()->requests().size() - 1); }
};

INSTANTIATE_TEST_SUITE_P(Schemes, NetWork, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "https" : "http"; });

TEST_P(NetWork, GetCarriesClientHeadersOnly) {
  // Declared before the channel and so destroyed after it: the listener outlives the object that
  // calls it.
  Recorder rec;
  Common::CNetWork net("queryVersion");
  net.setListener(&rec);
  net.setUrl(base() + "/gateway//membership/appVersion/getVersion/9");
  EXPECT_EQ(net.getRequest(), 0);
  ASSERT_TRUE(waitUntil([&] { return rec.ended(); }));
  EXPECT_EQ(rec.events.last(), "F");
  EXPECT_EQ(rec.events.first(), "H");
  // The name given to the constructor comes back as the tag of the callbacks; the set shows that
  // no other tag was mixed in.
  EXPECT_EQ(QSet<QString>(rec.tags.begin(), rec.tags.end()), QSet<QString>{"queryVersion"});
  EXPECT_EQ(QJsonDocument::fromJson(rec.body).object().value("code").toString(), "0");
  const nbservice::HttpRequest r = lastRequest();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.tls, GetParam());
  EXPECT_EQ(r.header("clientType"), "8");
  EXPECT_EQ(r.header("clientId"), "100108");
  // Qt itself adds an Accept-Language from the locale; the channel's own value is not there.
  EXPECT_NE(r.header("Accept-Language"), "zh-CN");
  // These belong to a POST or a login, and this channel has had neither.
  for (const char* absent : {"Content-Type", "timeOffset", "Authorization", "Content-Signature",
                             "Content-MD5", "timestamp", "nonce"})
    EXPECT_FALSE(r.hasHeader(absent)) << absent << " = " << r.header(absent).toStdString();
}

TEST_P(NetWork, SignedPostIsAcceptedByTheGateway) {
  const Login l = login();
  Recorder rec;
  Common::CNetWork net{QString()};
  net.setListener(&rec);
  net.setUrl(base() + "/gateway/device/zuvenna/deviceList");
  net.setAuthorization(l.token);
  // The non-ASCII name shows that the body is signed and sent as the same UTF-8 bytes.
  net.postRequest(QString::fromUtf8(R"({"name":"摄像头"})"));
  ASSERT_TRUE(waitUntil([&] { return rec.ended(); }));
  EXPECT_EQ(rec.events.last(), "F") << rec.events.join(",").toStdString();
  EXPECT_TRUE(QJsonDocument::fromJson(rec.body).object().value("success").toBool());
  const nbservice::HttpRequest r = lastRequest();
  EXPECT_EQ(r.signature, "ok");
  EXPECT_EQ(r.body, QString::fromUtf8(R"({"name":"摄像头"})").toUtf8());
  EXPECT_EQ(r.header("Content-Type"), "application/json;charset=utf-8");
  EXPECT_EQ(r.header("Accept-Language"), "zh-CN");
  EXPECT_EQ(r.header("Authorization"), "Bearer " + l.token.toUtf8());
  EXPECT_EQ(r.header("timeOffset"), Common::CNetWork::currentTimeOffset().toUtf8());
  EXPECT_EQ(r.header("nonce").size(), 32);
  EXPECT_EQ(r.header("Content-Signature").size(), 44);
}

// The token stays valid in both cases and only the salt changes, so the refusal can come from
// nothing but the signature.
TEST_P(NetWork, BadOrMissingSignatureIsRefused) {
  const Login l = login();
  struct Case {
    QString salt;
    QString verdict;
  } cases[] = {{QString(), "unsigned"}, {"not-the-login-salt", "mismatch"}};
  for (const Case& c : cases) {
    Common::setSignatureSalt(c.salt);
    Recorder rec;
    Common::CNetWork net{QString()};
    net.setListener(&rec);
    net.setUrl(base() + "/gateway/device/zuvenna/deviceList");
    net.setAuthorization(l.token);
    net.postRequest(QString());
    ASSERT_TRUE(waitUntil([&] { return rec.ended(); }));
    const nbservice::HttpRequest r = lastRequest();
    EXPECT_EQ(r.signature, c.verdict);
    // Without a salt the four signing headers are still sent, but empty. That is how the gateway
    // can tell "unsigned" from "mismatch".
    if (c.salt.isEmpty()) {
      for (const char* h : {"Content-Signature", "Content-MD5", "timestamp", "nonce"}) {
        EXPECT_TRUE(r.hasHeader(h)) << h;
        EXPECT_TRUE(r.header(h).isEmpty()) << h;
      }
    }
    // The refusal's body comes first, then the HTTP error; nothing reports success.
    EXPECT_EQ(rec.events.last(), QStringLiteral("E:%1").arg(QNetworkReply::ContentAccessDenied));
    EXPECT_FALSE(rec.events.contains("F"));
    // The default is true, so a body that lacks "success" or is no JSON fails the check instead of
    // passing as a refusal.
    EXPECT_FALSE(QJsonDocument::fromJson(rec.body).object().value("success").toBool(true));
  }
}

// Headers set for a POST stay with the channel. The following GET has to repeat even the
// timestamp, nonce and signature unchanged, which shows that it is not signed anew.
TEST_P(NetWork, GetAfterPostKeepsTheEarlierHeaders) {
  const Login l = login();
  Recorder rec;
  Common::CNetWork net{QString()};
  net.setListener(&rec);
  net.setUrl(base() + "/gateway/device/zuvenna/deviceList");
  net.setAuthorization(l.token);
  net.postRequest("{}");
  ASSERT_TRUE(waitUntil([&] { return rec.ended(); }));
  const nbservice::HttpRequest post = lastRequest();
  // Otherwise the next wait would be met at once by the end of the POST.
  rec.events.clear();
  net.setUrl(base() + "/gateway//membership/appVersion/getVersion/9");
  net.getRequest();
  ASSERT_TRUE(waitUntil([&] { return rec.ended(); }));
  const nbservice::HttpRequest get = lastRequest();
  EXPECT_EQ(get.method, "GET");
  for (const char* h :
       {"Content-Type", "Accept-Language", "timeOffset", "Content-Signature", "Content-MD5", "timestamp", "nonce"})
    EXPECT_EQ(get.header(h), post.header(h)) << h;
}

// Fixes the order a listener can rely on. Each piece of data is preceded by its own "H", so three
// chunks give three pairs and then "F". An empty body gives "F" alone, and a failure delivers its
// body first and ends with the error in place of "F".
TEST_P(NetWork, CallbackOrderForScriptedReplies) {
  struct Case {
    const char* name;
    nbservice::HttpReply reply;
    QStringList events;
  };
  nbservice::HttpReply chunked;
  chunked.chunks = {"one", "two", "three"};
  nbservice::HttpReply empty;
  nbservice::HttpReply failed;
  failed.status = 500;
  failed.body = R"({"code":"500"})";
  const QString e500 = QStringLiteral("E:%1").arg(QNetworkReply::InternalServerError);
  const Case cases[] = {
      {"chunked", chunked, {"H", "D:one", "H", "D:two", "H", "D:three", "F"}},
      {"empty body", empty, {"F"}},
      {"HTTP 500", failed, {"H", R"(D:{"code":"500"})", e500}},
  };
  for (const Case& c : cases) {
    gateway()->script({"GET", "/gateway/scripted", c.reply, 1});
    Recorder rec;
    Common::CNetWork net("t");
    net.setListener(&rec);
    net.setUrl(base() + "/gateway/scripted");
    net.getRequest();
    ASSERT_TRUE(waitUntil([&] { return rec.ended(); })) << c.name;
    cloudtest::spin(100);  // nothing may follow the end
    EXPECT_EQ(rec.events, c.events) << c.name << ": " << rec.events.join(",").toStdString();
  }
}

// The time limit also covers a reply that has started. A timeout is reported twice: first the
// cancellation of the reply, then the channel's own code -1001. In the stalled case "first" has
// been delivered by then and stays delivered.
TEST_P(NetWork, SilenceIsTimedOutEvenAfterTheFirstChunk) {
  Common::CNetWork::setTimeOutMs(600);  // long enough for the first chunk on a loaded machine
  nbservice::HttpReply none;
  none.noAnswer = true;
  nbservice::HttpReply stall;
  stall.chunks = {"first", "never"};
  stall.stallAfterFirstChunk = true;
  const QString cancel = QStringLiteral("E:%1").arg(QNetworkReply::OperationCanceledError);
  struct Case {
    const char* name;
    nbservice::HttpReply reply;
    QStringList events;
  } cases[] = {
      {"no answer", none, {cancel, "E:-1001"}},
      {"stall after first chunk", stall, {"H", "D:first", cancel, "E:-1001"}},
  };
  for (const Case& c : cases) {
    gateway()->script({"GET", "/gateway/slow", c.reply, 1});
    Recorder rec;
    Common::CNetWork net("slow");
    net.setListener(&rec);
    net.setUrl(base() + "/gateway/slow");
    net.getRequest();
    // Waits for -1001 itself, since the cancellation before it is an error event as well and would
    // end the wait too early.
    ASSERT_TRUE(waitUntil([&] { return rec.events.contains("E:-1001"); }, 3000)) << c.name;
    cloudtest::spin(100);
    EXPECT_EQ(rec.events, c.events) << c.name << ": " << rec.events.join(",").toStdString();
    // The last text belongs to the channel's own report, the first to the cancellation that Qt
    // reports.
    EXPECT_EQ(rec.errorTexts.value(rec.errorTexts.size() - 1), "onNetWorkTimeOut");
    EXPECT_EQ(rec.errorTexts.value(0), "Operation canceled");
  }
}

// Starting a second request on a channel drops the first one silently: neither its data nor a
// cancellation may reach the listener.
TEST_P(NetWork, OlderReplyNeverReachesTheNewerRequest) {
  nbservice::HttpReply slow;
  slow.chunks = {"old-1", "old-2"};
  slow.chunkDelayMs = 150;
  gateway()->script({"GET", "/gateway/old", slow, 1});
  nbservice::HttpReply fast;
  fast.body = "new";
  gateway()->script({"GET", "/gateway/new", fast, 1});
  Recorder rec;
  Common::CNetWork net("n");
  net.setListener(&rec);
  net.setUrl(base() + "/gateway/old");
  net.getRequest();
  net.setUrl(base() + "/gateway/new");
  net.getRequest();
  // Both requests have to arrive, or the test would pass without an old reply that could
  // interfere.
  ASSERT_TRUE(gateway()->waitForRequests(2));
  cloudtest::spin(600);  // the old reply has ended by now
  EXPECT_EQ(rec.events, (QStringList{"H", "D:new", "F"}));
}

// Two channels are built around one setLoginInfo() call. The first keeps 8 and 100108 although it
// sends after the change; the second carries 3 and 4242.
TEST_P(NetWork, ClientTypeAndIdAreCopiedAtConstruction) {
  ConfigInfo::CBaseInfo::getInstance()->resetLoginInfo();
  Recorder rec;
  Common::CNetWork before{QString()};
  ConfigInfo::LoginInfo_t info;
  info.clientId = "4242";
  info.clientType = "3";
  ConfigInfo::CBaseInfo::getInstance()->setLoginInfo(info);
  Common::CNetWork after{QString()};
  // Each request is awaited before the next starts, so the gateway's list has the order of the
  // channels.
  for (auto* net : {&before, &after}) {
    rec.events.clear();
    net->setListener(&rec);
    net->setUrl(base() + "/gateway//membership/appVersion/getVersion/9");
    net->getRequest();
    ASSERT_TRUE(waitUntil([&] { return rec.ended(); }));
  }
  const auto list = gateway()->requests();
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].header("clientType"), "8");
  EXPECT_EQ(list[0].header("clientId"), "100108");
  EXPECT_EQ(list[1].header("clientType"), "3");
  EXPECT_EQ(list[1].header("clientId"), "4242");
  // The login data is shared by the process; later tests expect the defaults.
  ConfigInfo::CBaseInfo::getInstance()->resetLoginInfo();
}

// Covers both idle states: before the first request and after one has ended. Neither abort may add
// an event.
TEST_P(NetWork, AbortWithoutRequestDoesNothing) {
  Recorder rec;
  Common::CNetWork net{QString()};
  net.setListener(&rec);
  net.abortRequest();
  net.setUrl(base() + "/gateway//membership/appVersion/getVersion/9");
  net.getRequest();
  ASSERT_TRUE(waitUntil([&] { return rec.ended(); }));
  const int n = rec.events.size();
  net.abortRequest();
  cloudtest::spin(50);
  EXPECT_EQ(rec.events.size(), n);
}

// Without a listener there are no events to compare. The test shows that the request is still sent
// and that handling its reply works with nobody to call.
TEST_P(NetWork, NoListenerStillEnds) {
  Common::CNetWork net{QString()};
  net.setUrl(base() + "/gateway//membership/appVersion/getVersion/9");
  net.getRequest();
  ASSERT_TRUE(gateway()->waitForRequests(1));
  cloudtest::spin(100);
}

// A listener that deletes its channel inside a chosen callback.
TEST_P(NetWork, ListenerMayDeleteItsChannelInAnyCallback) {
  Common::CNetWork::setTimeOutMs(800);  // only the cases without an answer wait for it
  const QString cancel = QStringLiteral("E:%1").arg(QNetworkReply::OperationCanceledError);
  nbservice::HttpReply chunked;
  chunked.chunks = {"a", "b"};
  nbservice::HttpReply failed;
  failed.status = 500;
  failed.body = "x";
  nbservice::HttpReply none;
  none.noAnswer = true;
  // Each case names the callback in which the channel is deleted: header, data and finish of a
  // good reply, data and error of a failed one, and both reports of a timeout.
  struct Case {
    nbservice::HttpReply reply;
    QString deleteAt;
  } cases[] = {
      {chunked, "H"},   {chunked, "D:a"}, {chunked, "F"},        {failed, "D:x"},
      {failed, QStringLiteral("E:%1").arg(QNetworkReply::InternalServerError)},
      {none, cancel},   {none, "E:-1001"},
  };
  for (const Case& c : cases) {
    gateway()->script({"GET", "/gateway/del", c.reply, 1});
    Recorder rec;
    auto* net = new Common::CNetWork("d");
    bool deleted = false;
    // Deletes the channel while it is still inside its own call to the listener, so after the
    // callback the channel must not touch its members again. The flag prevents a second delete if
    // the same event came twice.
    rec.onEvent = [&](const QString& e) {
      if (e == c.deleteAt && !deleted) {
        deleted = true;
        delete net;
      }
    };
    net->setListener(&rec);
    net->setUrl(base() + "/gateway/del");
    net->getRequest();
    ASSERT_TRUE(waitUntil([&] { return deleted; }, 3000)) << c.deleteAt.toStdString();
    const int n = rec.events.size();
    // Long enough for the rest of the reply to arrive; a channel that was still connected to it
    // would add events here.
    cloudtest::spin(400);
    EXPECT_EQ(rec.events.size(), n) << c.deleteAt.toStdString() << ": " << rec.events.join(",").toStdString();
    EXPECT_EQ(rec.events.last(), c.deleteAt);
  }
}

// Aborting from within "D:a" has to suppress "b" and "c" and give one cancellation, with neither
// an "F" nor the timeout code -1001 after it.
TEST_P(NetWork, AbortInsideACallbackReportsTheCancellationOnce) {
  nbservice::HttpReply chunked;
  chunked.chunks = {"a", "b", "c"};
  gateway()->script({"GET", "/gateway/abort", chunked, 1});
  Recorder rec;
  Common::CNetWork net("x");
  rec.onEvent = [&](const QString& e) {
    if (e == "D:a") net.abortRequest();
  };
  net.setListener(&rec);
  net.setUrl(base() + "/gateway/abort");
  net.getRequest();
  ASSERT_TRUE(waitUntil([&] { return rec.events.size() >= 3; }));
  cloudtest::spin(300);
  EXPECT_EQ(rec.events, (QStringList{"H", "D:a", QStringLiteral("E:%1").arg(QNetworkReply::OperationCanceledError)}));
}

// The offset is UTC minus local time in milliseconds, and TZ strings count the same way, positive
// to the west. "CST-8" lies 8 hours east: -8 * 3600 * 1000 = -28800000. "EST5" lies 5 hours west:
// 18000000.
TEST_P(NetWork, TimeOffsetFollowsTheZone) {
  const QByteArray old = qgetenv("TZ");
  struct Case {
    const char* zone;
    const char* offset;
  } cases[] = {{"UTC0", "0"}, {"CST-8", "-28800000"}, {"EST5", "18000000"}};
  Recorder rec;
  Common::CNetWork net{QString()};
  net.setListener(&rec);
  net.setUrl(base() + "/gateway/unknown");
  for (const Case& c : cases) {
    qputenv("TZ", c.zone);
    // The C library reads a changed TZ when tzset() is called. The channel was built before the
    // loop, so the offset has to be worked out for each request.
    tzset();
    net.postRequest("{}");
    ASSERT_TRUE(gateway()->waitForRequests(gateway()->requests().size() + 1));
    EXPECT_EQ(lastRequest().header("timeOffset"), QByteArray(c.offset)) << c.zone;
  }
  // The zone belongs to the whole process, so the earlier one is put back; a variable that was
  // empty is removed.
  if (old.isEmpty()) qunsetenv("TZ"); else qputenv("TZ", old);
  tzset();
}

// Only over HTTPS: a certificate of an unknown CA fails the request, and is reported.
TEST(NetWorkTls, UntrustedCertificateFails) {
  cloudtest::app();
  gateway()->reset();
  gateway()->setUntrustedCertificate(true);
  Recorder rec;
  Common::CNetWork net("tls");
  net.setListener(&rec);
  net.setUrl(gateway()->httpsBase() + "/gateway//membership/appVersion/getVersion/9");
  net.getRequest();
  // A refused certificate gives two events: the channel's own -1000, then the handshake error with
  // which Qt ends the reply.
  ASSERT_TRUE(waitUntil([&] { return rec.events.size() >= 2; }));
  cloudtest::spin(100);
  EXPECT_EQ(rec.events, (QStringList{"E:-1000", QStringLiteral("E:%1").arg(QNetworkReply::SslHandshakeFailedError)}));
  EXPECT_EQ(rec.errorTexts.value(0), "onSSLError");
  EXPECT_TRUE(gateway()->requests().isEmpty());  // nothing was sent over the refused channel
  // Deleting the channel in the TLS report ends it quietly.
  auto* doomed = new Common::CNetWork("tls");
  Recorder quiet;
  // After this delete the handshake error has no channel left to report it, so -1000 stays the
  // only event.
  quiet.onEvent = [&](const QString& e) {
    if (e == "E:-1000") delete doomed;
  };
  doomed->setListener(&quiet);
  doomed->setUrl(gateway()->httpsBase() + "/gateway//membership/appVersion/getVersion/9");
  doomed->getRequest();
  ASSERT_TRUE(waitUntil([&] { return !quiet.events.isEmpty(); }));
  cloudtest::spin(200);
  EXPECT_EQ(quiet.events, QStringList{"E:-1000"});
  // The same address now succeeds with a new channel. So the certificate alone caused the failure,
  // and the refusal leaves nothing behind that would block later requests.
  gateway()->setUntrustedCertificate(false);
  Common::CNetWork again("tls");
  Recorder ok;
  again.setListener(&ok);
  again.setUrl(gateway()->httpsBase() + "/gateway//membership/appVersion/getVersion/9");
  again.getRequest();
  ASSERT_TRUE(waitUntil([&] { return ok.ended(); }));
  EXPECT_EQ(ok.events.last(), "F");
}

}  // namespace
