// The stand-in gateway on its own: the signature check, the wire form of scripted replies,
// static files, the HTTP control endpoint, and the program as a separate process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUuid>

#include "nbservice/DeviceAbilities.h"
#include "nbservice/Exports.h"
#include "nbservice/GatewayServer.h"
#include "nbtesttls/EventLoop.h"
#include "nbtesttls/TestPki.h"

namespace {

using nbtest::app;
using nbtest::waitUntil;

// A copy of the reply's values, so a test can look at them after the reply object is gone. With no
// HTTP answer, as after a failed handshake, status stays 0 and error holds the reason.
struct Result {
  int status = 0;
  QByteArray body;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// Sends one request and runs the event loop until the reply finishes. In the Service tests the
// server lives on this same thread, so a blocking wait here would keep it from answering.
Result send(QNetworkAccessManager& nam, const QByteArray& method, const QString& url,
            const QList<QPair<QByteArray, QByteArray>>& headers = {}, const QByteArray& body = {}) {
  QNetworkRequest request{QUrl(url)};
  for (const auto& h : headers) request.setRawHeader(h.first, h.second);
  if (!body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  QNetworkReply* reply = nam.sendCustomRequest(request, method, body);
  Result r;
  // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a timeout
  // the code goes on and reads whatever the unfinished reply holds.
  EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
  // The attribute is an invalid QVariant when no status line came, and toInt() turns that into 0.
  r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  r.body = reply->readAll();
  r.error = reply->error();
  reply->deleteLater();
  return r;
}

// Raw request and everything that comes back until the server closes or timeoutMs passes. The
// server runs on this thread, so the socket is driven by the event loop, not by blocking waits.
QByteArray raw(quint16 port, const QByteArray& request, int timeoutMs = 1500) {
  QTcpSocket s;
  QByteArray got;
  bool closed = false;
  // The request can be written only once the connection stands, and that happens inside waitUntil
  // below.
  QObject::connect(&s, &QTcpSocket::connected, [&] { s.write(request); });
  QObject::connect(&s, &QIODevice::readyRead, [&] { got += s.readAll(); });
  QObject::connect(&s, &QAbstractSocket::disconnected, [&] { closed = true; });
  s.connectToHost(QHostAddress::LocalHost, port);
  // The result is ignored on purpose: for a stalled or unanswered request the timeout is the
  // expected end, and the caller judges the bytes in got.
  waitUntil([&] { return closed; }, timeoutMs);
  got += s.readAll();
  return got;
}

// One server and one web folder serve the whole suite, since both are static. The network manager
// is a plain member, so each test gets a new one and no open connection carries over from the test
// before.
class Service : public ::testing::Test {
 protected:
  // Builds the web root and a file beside it, then starts the server. app() comes first because
  // Qt's networking needs the application object. The local QFile objects close, and so flush,
  // when this function returns, which is before any test asks for a file.
  static void SetUpTestSuite() {
    app();
    s_root = new QTemporaryDir;
    QDir(s_root->path()).mkpath("web/js");
    QFile index(s_root->path() + "/web/index.html");
    index.open(QIODevice::WriteOnly);
    index.write("<html>login</html>");
    QFile js(s_root->path() + "/web/js/app.js");
    js.open(QIODevice::WriteOnly);
    js.write("var x = 1;");
    // This file lies next to the web root, not in it. Its text is the marker that
    // StaticFilesStayInsideTheRoot looks for in every answer.
    QFile secret(s_root->path() + "/secret.txt");
    secret.open(QIODevice::WriteOnly);
    secret.write("outside");
    // A link inside the root whose target is outside: the path looks harmless, so a check of the
    // request path alone would let it through.
    QFile::link(s_root->path() + "/secret.txt", s_root->path() + "/web/link.txt");
    s_server = new nbservice::GatewayServer;
    nbservice::GatewayOptions options;
    options.webRoot = s_root->path() + "/web";
    ASSERT_TRUE(s_server->start(options));
    // Without this the https requests of the tests would fail in the handshake, as
    // UntrustedCertificateFromNowOn shows for a certificate that is not trusted.
    nbtest::trustInProcess(s_server->caPem());
  }
  // The server is shared, so what one test changes, such as device states or the untrusted
  // certificate, has to be undone before the next one starts.
  void SetUp() override { s_server->reset(); }
  static nbservice::GatewayServer* s_server;
  static QTemporaryDir* s_root;
  QNetworkAccessManager m_nam;
};
nbservice::GatewayServer* Service::s_server = nullptr;
QTemporaryDir* Service::s_root = nullptr;

// Sends the same body with different headers and compares both the status the client sees and the
// verdict the server records. The order of the table matters: the replay case works only because
// the good case has already used that nonce.
TEST_F(Service, SignatureVerdicts) {
  QString token, salt;
  ASSERT_TRUE(s_server->login("demo", "demo", &token, &salt));
  const QByteArray body = R"({"page":1})";
  // Makes a full set of headers that fit each other for the given salt, time and nonce. A case can
  // therefore be wrong in one respect, such as the salt, while the rest is well formed.
  auto headersFor = [&](const QString& withSalt, qint64 ts, const QByteArray& nonce) {
    const QByteArray t = QByteArray::number(ts);
    const nbservice::SignatureValues v = nbservice::expectedSignature(withSalt, body, nonce, t);
    return QList<QPair<QByteArray, QByteArray>>{{"Authorization", "Bearer " + token.toUtf8()},
                                                {"Content-Signature", v.signature},
                                                {"Content-MD5", v.contentMd5},
                                                {"timestamp", t},
                                                {"nonce", nonce}};
  };
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Id128 gives 32 hex digits without braces or dashes.
  const QByteArray nonce = QUuid::createUuid().toString(QUuid::Id128).toUpper().toLatin1();
  // Five of the cases share status 403, so the verdict is what tells them apart. Headers that are
  // absent count as "missing", while headers that are present but empty count as "unsigned".
  struct Case {
    const char* name;
    QList<QPair<QByteArray, QByteArray>> headers;
    QString verdict;
    int status;
  } cases[] = {
      {"good", headersFor(salt, now, nonce), "ok", 200},
      {"same nonce again", headersFor(salt, now, nonce), "replayed", 403},
      {"other salt", headersFor("wrong", now, "A" + nonce.mid(1)), "mismatch", 403},
      {"ten minutes old", headersFor(salt, now - 600000, "B" + nonce.mid(1)), "stale", 403},
      {"no headers", {{"Authorization", "Bearer " + token.toUtf8()}}, "missing", 403},
      {"empty headers",
       {{"Authorization", "Bearer " + token.toUtf8()}, {"Content-Signature", ""}, {"Content-MD5", ""},
        {"timestamp", ""}, {"nonce", ""}},
       "unsigned", 403},
      {"unknown bearer", {{"Authorization", "Bearer nobody"}}, "no login", 401},
  };
  for (const Case& c : cases) {
    const Result r = send(m_nam, "POST", s_server->httpsBase() + "/gateway/device/zuvenna/deviceList", c.headers, body);
    EXPECT_EQ(r.status, c.status) << c.name;
    // send() returns after the reply has finished, so the last recorded request is the one of this
    // case.
    EXPECT_EQ(s_server->requests().last().signature, c.verdict) << c.name;
    const QJsonObject reply = QJsonDocument::fromJson(r.body).object();
    // There are three forms of answer: 200 carries the envelope with data, 401 carries an error
    // field instead, and 403 carries the envelope with success false.
    if (c.status == 200) {
      EXPECT_TRUE(reply.value("success").toBool()) << c.name;
      EXPECT_EQ(reply.value("data").toArray().size(), 2) << c.name;
    } else if (c.status == 401) {
      EXPECT_EQ(reply.value("error").toString(), "invalid_token") << c.name;
    } else {
      // The default of true makes a missing or non-boolean success field fail the check, so the
      // server has to send false explicitly.
      EXPECT_FALSE(reply.value("success").toBool(true)) << c.name;
    }
  }
}

// Logs in over plain http and uses the bearer token over https, so both ways in must share the
// same logins.
TEST_F(Service, LoginTokenAndLogout) {
  const Result bad = send(m_nam, "POST", s_server->httpBase() + "/gateway/auth/login", {},
                          R"({"account":"demo","password":"nope"})");
  EXPECT_EQ(bad.status, 401);
  const Result good = send(m_nam, "POST", s_server->httpBase() + "/gateway/auth/login", {},
                           R"({"account":"demo","password":"demo"})");
  ASSERT_EQ(good.status, 200);
  const QJsonObject data = QJsonDocument::fromJson(good.body).object().value("data").toObject();
  const QByteArray token = data.value("token").toString().toUtf8();
  EXPECT_FALSE(token.isEmpty());
  EXPECT_FALSE(data.value("salt").toString().isEmpty());
  EXPECT_EQ(data.value("clientId").toInt(), 100108);
  const QString tokenUrl = s_server->httpsBase() + "/gateway/device/zuvenna/getTokenAndExpire";
  const Result t = send(m_nam, "GET", tokenUrl, {{"Authorization", "Bearer " + token}});
  EXPECT_EQ(t.status, 200);
  const QJsonObject td = QJsonDocument::fromJson(t.body).object().value("data").toObject();
  EXPECT_EQ(td.value("expire").toInt(), 7200);
  EXPECT_TRUE(td.value("token").toString().startsWith("zv-"));
  // A QJsonObject drops a key whose value is Undefined, so this makes a reply without any expire
  // field, which is different from one with null or 0.
  s_server->setTokenReply("zv-x", QJsonValue(QJsonValue::Undefined));
  const QJsonObject noExpire = QJsonDocument::fromJson(send(m_nam, "GET", tokenUrl, {{"Authorization", "Bearer " + token}}).body)
                                   .object().value("data").toObject();
  EXPECT_FALSE(noExpire.contains("expire"));
  // The scripted token is still in force here, but it does not replace the login: without a bearer
  // the answer is 401.
  EXPECT_EQ(send(m_nam, "GET", tokenUrl).status, 401);
}

// Uses raw() because QNetworkAccessManager would decode the chunks and hide how the reply is
// framed.
TEST_F(Service, ScriptedRepliesOnTheWire) {
  nbservice::HttpReply chunked;
  chunked.chunks = {"ab", "cde"};
  chunked.chunkDelayMs = 20;
  // The last value is how many requests the script answers, here one.
  s_server->script({"GET", "/gateway/c", chunked, 1});
  const QByteArray c = raw(s_server->port(), "GET /gateway/c HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(c.contains("Transfer-Encoding: chunked\r\n"));
  // Each chunk is its length in hex, then its bytes: "ab" becomes 2 and "cde" becomes 3. The chunk
  // of length 0 ends the body.
  EXPECT_TRUE(c.endsWith("\r\n\r\n2\r\nab\r\n3\r\ncde\r\n0\r\n\r\n")) << c.toStdString();

  nbservice::HttpReply stall = chunked;
  // Same two chunks, but the second must not follow. With a delay of 20 ms between chunks it would
  // arrive well within the 400 ms that raw() waits below.
  stall.stallAfterFirstChunk = true;
  s_server->script({"GET", "/gateway/s", stall, 1});
  // The text ends after the first chunk, without the closing chunk of length 0, so to a client the
  // body is still incomplete.
  const QByteArray s = raw(s_server->port(), "GET /gateway/s HTTP/1.1\r\nHost: x\r\n\r\n", 400);
  EXPECT_TRUE(s.endsWith("\r\n\r\n2\r\nab\r\n")) << s.toStdString();

  nbservice::HttpReply none;
  none.noAnswer = true;
  // An empty method matches any method; the request below is a POST.
  s_server->script({"", "/gateway/n", none, 1});
  // Empty means that not even a status line was sent. The short limit of 300 ms keeps the test
  // quick, as it is waited out in full if the connection stays open.
  EXPECT_TRUE(raw(s_server->port(), "POST /gateway/n HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}", 300).isEmpty());

  nbservice::HttpReply failed;
  failed.status = 500;
  failed.body = "broken";
  // Good for two requests: the loop uses up both, and the third request below meets the gateway's
  // own answer.
  s_server->script({"GET", "/gateway/f", failed, 2});
  for (int i = 0; i < 2; ++i) {
    const QByteArray f = raw(s_server->port(), "GET /gateway/f HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(f.startsWith("HTTP/1.1 500 ")) << i;
    EXPECT_TRUE(f.endsWith("\r\n\r\nbroken")) << i;
  }
  // Used up: back to the gateway itself, which wants a login first.
  EXPECT_TRUE(raw(s_server->port(), "GET /gateway/f HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 401 "));
  // The request line has no path and no version, so it is refused as malformed before any route is
  // looked up.
  EXPECT_TRUE(raw(s_server->port(), "garbage\r\n\r\n").startsWith("HTTP/1.1 400 "));
}

// Two files that may be served, then several ways to reach the file outside the root: plain dots,
// percent-escaped dots, dots after a real folder, and the link. All of these must look like a
// missing file.
TEST_F(Service, StaticFilesStayInsideTheRoot) {
  // start is the expected beginning of the whole answer. An empty body means that the content is
  // not compared.
  struct Case {
    QByteArray path;
    QByteArray start;
    QByteArray body;
  } cases[] = {
      {"/", "HTTP/1.1 200 ", "<html>login</html>"},
      {"/js/app.js", "HTTP/1.1 200 ", "var x = 1;"},
      {"/../secret.txt", "HTTP/1.1 404 ", ""},
      {"/%2e%2e/secret.txt", "HTTP/1.1 404 ", ""},
      {"/js/../../secret.txt", "HTTP/1.1 404 ", ""},
      {"/link.txt", "HTTP/1.1 404 ", ""},
      {"/missing.html", "HTTP/1.1 404 ", ""},
  };
  for (const Case& c : cases) {
    // A raw request puts the path on the wire exactly as written in the table, with its dots and
    // percent escapes.
    const QByteArray got = raw(s_server->port(), "GET " + c.path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(got.startsWith(c.start)) << c.path.toStdString() << ": " << got.left(40).toStdString();
    if (!c.body.isEmpty()) {
      EXPECT_TRUE(got.endsWith(c.body)) << c.path.toStdString();
    }
    // Checked in every case, so a 404 that carried the file's text in its body would fail as well.
    EXPECT_FALSE(got.contains("outside")) << c.path.toStdString();
  }
  const Result r = send(m_nam, "GET", s_server->httpsBase() + "/js/app.js");
  EXPECT_EQ(r.body, "var x = 1;");
  // HEAD must announce the length of the file, 10 bytes for "var x = 1;", and then stop at the
  // blank line.
  const QByteArray head = raw(s_server->port(), "HEAD /js/app.js HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(head.contains("Content-Length: 10\r\n"));
  EXPECT_TRUE(head.endsWith("\r\n\r\n")) << head.toStdString();
}

// Drives the server through its HTTP control paths, as a separate program would, and checks the
// effect on ordinary requests or on the server object.
TEST_F(Service, ControlEndpoint) {
  const QString base = s_server->httpBase();
  // The JSON form of the script() call used above: method, path, reply and the number of uses.
  const QJsonObject script{{"method", "GET"}, {"path", "/gateway/x"}, {"status", 500}, {"body", "down"}, {"times", 1}};
  EXPECT_EQ(send(m_nam, "POST", base + "/_control/script", {}, QJsonDocument(script).toJson()).status, 200);
  // The X-Probe header is there to be found again in the recorded request below.
  const Result x = send(m_nam, "GET", base + "/gateway/x", {{"X-Probe", "1"}});
  EXPECT_EQ(x.status, 500);
  EXPECT_EQ(x.body, "down");
  const QJsonArray list = QJsonDocument::fromJson(send(m_nam, "GET", base + "/_control/requests").body).array();
  ASSERT_EQ(list.size(), 1);  // control calls are not recorded
  const QJsonObject rec = list[0].toObject();
  EXPECT_EQ(rec.value("method").toString(), "GET");
  EXPECT_EQ(rec.value("path").toString(), "/gateway/x");
  EXPECT_EQ(rec.value("headers").toObject().value("X-Probe").toString(), "1");
  // The base address is the plain http one, so the record must say that no TLS was used.
  EXPECT_FALSE(rec.value("tls").toBool());

  // A negative expire must reach the client unchanged, so that a client can be tested with a token
  // that has already run out.
  send(m_nam, "POST", base + "/_control/token", {}, R"({"token":"zv-ctl","expire":-5})");
  QString token, salt;
  ASSERT_TRUE(s_server->login("demo", "demo", &token, &salt));
  const QJsonObject data =
      QJsonDocument::fromJson(send(m_nam, "GET", base + "/gateway/device/zuvenna/getTokenAndExpire",
                                   {{"Authorization", "Bearer " + token.toUtf8()}}).body)
          .object().value("data").toObject();
  EXPECT_EQ(data.value("token").toString(), "zv-ctl");
  EXPECT_EQ(data.value("expire").toInt(), -5);

  send(m_nam, "POST", base + "/_control/version", {}, R"({"version":"V1.000.9.9.R","url":"u"})");
  // The double slash is part of the path asked for, and this request is answered without a bearer.
  EXPECT_EQ(QJsonDocument::fromJson(send(m_nam, "GET", base + "/gateway//membership/appVersion/getVersion/9").body)
                .object().value("data").toObject().value("version").toString(), "V1.000.9.9.R");
  // The call that clears the list is a control call and so leaves no record of itself. The list is
  // really empty afterwards.
  send(m_nam, "POST", base + "/_control/requests/clear");
  EXPECT_TRUE(s_server->requests().isEmpty());
  EXPECT_EQ(send(m_nam, "POST", base + "/_control/nothing").status, 404);
  // A script without a path could match nothing sensible, so it is refused with 400.
  EXPECT_EQ(send(m_nam, "POST", base + "/_control/script", {}, "{}").status, 400);
}

TEST_F(Service, UntrustedCertificateFromNowOn) {
  // The control calls of this test go over plain http, so they still work while the https side
  // shows a certificate the client rejects.
  send(m_nam, "POST", s_server->httpBase() + "/_control/tls", {}, R"({"untrusted":true})");
  // A new manager has no open connection or TLS session to reuse, so it must do a handshake and
  // meet the changed certificate.
  QNetworkAccessManager fresh;
  const Result r = send(fresh, "GET", s_server->httpsBase() + "/");
  // No HTTP answer exists after a failed handshake, so the error is compared here and not the
  // status.
  EXPECT_EQ(r.error, QNetworkReply::SslHandshakeFailedError);
  send(m_nam, "POST", s_server->httpBase() + "/_control/reset");
  // Again a new manager, so that this handshake is made with the certificate that the reset put
  // back.
  QNetworkAccessManager again;
  EXPECT_EQ(send(again, "GET", s_server->httpsBase() + "/").status, 200);
}

// A signed POST of a fresh login, as the client sends its device requests.
QJsonObject signedPost(QNetworkAccessManager& nam, nbservice::GatewayServer* server, const char* path,
                       const QJsonObject& body) {
  QString token, salt;
  // Every call logs in anew, which gives a matching pair of token and salt.
  EXPECT_TRUE(server->login("demo", "demo", &token, &salt));
  // The signature covers these exact bytes, so the same array is signed and sent. Serialising the
  // object a second time in another format would break the match.
  const QByteArray data = QJsonDocument(body).toJson(QJsonDocument::Compact);
  const QByteArray t = QByteArray::number(QDateTime::currentMSecsSinceEpoch());
  // A new nonce for each call, because the server refuses one it has seen before.
  const QByteArray nonce = QUuid::createUuid().toString(QUuid::Id128).toUpper().toLatin1();
  const nbservice::SignatureValues v = nbservice::expectedSignature(salt, data, nonce, t);
  const Result r = send(nam, "POST", server->httpsBase() + path,
                        {{"Authorization", "Bearer " + token.toUtf8()}, {"Content-Signature", v.signature},
                         {"Content-MD5", v.contentMd5}, {"timestamp", t}, {"nonce", nonce}},
                        data);
  // A device call that is refused also comes with status 200; the refusal is in the code field of
  // the envelope, which the caller checks.
  EXPECT_EQ(r.status, 200) << path;
  return QJsonDocument::fromJson(r.body).object();
}

// Each device has its own state, which can be changed by signed device calls or through the
// control endpoint, and later answers are read from that state.
TEST_F(Service, DeviceAbilitiesAnswerFromEachDevicesState) {
  const char siren[] = "/gateway/devicemanage/ability/setDeviceSirenStart";
  const char stop[] = "/gateway/devicemanage/ability/setDeviceSirenStop";
  const char camera[] = "/gateway/devicemanage/ability/setDeviceCameraStatus";
  const char privacy[] = "/gateway/devicemanage/ability/getDeviceCloseCameraStatus";
  const char signal[] = "/gateway/devicemanage/lowPower/getSimSignalStrength";
  const QJsonObject dev{{"deviceId", "D1"}};
  EXPECT_EQ(signedPost(m_nam, s_server, siren, dev).value("data").toObject(), (QJsonObject{{"time", 30}}));
  // With a list of channels the answer has one entry per channel; without it, as just above, there
  // is a single time for the device.
  const QJsonObject channels{{"deviceId", "D1"}, {"channels", QJsonArray{"2"}}};
  EXPECT_EQ(signedPost(m_nam, s_server, siren, channels).value("data").toObject().value("channels").toArray(),
            (QJsonArray{QJsonObject{{"channelId", "2"}, {"time", 30}}}));
  EXPECT_EQ(signedPost(m_nam, s_server, stop, dev).value("data").toObject(), (QJsonObject{{"time", 0}}));
  EXPECT_EQ(signedPost(m_nam, s_server, signal, dev).value("data").toObject(), (QJsonObject{{"intensity", 75}}));
  EXPECT_EQ(signedPost(m_nam, s_server, privacy, QJsonObject{{"deviceId", "D1"}, {"channelId", 1}})
                .value("data").toObject().value("status").toString(), "off");
  // Closing the camera means that privacy goes on, so enable true turns the "off" read above into
  // "on".
  const QJsonObject close{{"deviceId", "D1"}, {"channelId", 1}, {"enableType", "closeCamera"}, {"enable", true}};
  EXPECT_EQ(signedPost(m_nam, s_server, "/gateway/devicemanage/ability/setDeviceCloseCameraStatus", close)
                .value("code").toString(), "0");
  EXPECT_EQ(s_server->deviceAbility("D1").privacyOf(1), "on");
  // Channel 0 was not named in the call and must stay as it was: privacy is kept per channel.
  EXPECT_EQ(s_server->deviceAbility("D1").privacyOf(0), "off");
  const QJsonObject light{{"deviceId", "D1"}, {"enableType", "whiteLight"}, {"enable", true}};
  signedPost(m_nam, s_server, camera, light);
  EXPECT_TRUE(s_server->deviceAbility("D1").lightOn);
  // From the control endpoint, as the web page sets it: off line, another siren time and signal.
  const QString base = s_server->httpBase();
  // D2 has not been used before, so this call also brings its state into being. The keys of
  // privacy are channel numbers written as text.
  const QJsonObject state{{"deviceId", "D2"}, {"online", false}, {"signal", 12}, {"privacy", QJsonObject{{"3", "on"}}}};
  EXPECT_EQ(send(m_nam, "POST", base + "/_control/ability", {}, QJsonDocument(state).toJson()).status, 200);
  const QJsonObject refused = signedPost(m_nam, s_server, signal, QJsonObject{{"deviceId", "D2"}});
  EXPECT_EQ(refused.value("code").toString(), "DM0003");
  // isNull() is false for a missing key, so the reply must hold data with an explicit null.
  EXPECT_TRUE(refused.value("data").isNull());
  // The control endpoint still reads the state of a device that is off line; only the signed call
  // was refused.
  const QJsonObject read =
      QJsonDocument::fromJson(send(m_nam, "GET", base + "/_control/ability?deviceId=D2").body).object();
  EXPECT_EQ(read.value("signal").toInt(), 12);
  EXPECT_EQ(read.value("privacy").toObject().value("3").toString(), "on");
  // No deviceId in the body gives another code than a device that is off line.
  EXPECT_EQ(signedPost(m_nam, s_server, signal, QJsonObject{}).value("code").toString(), "DM0001");
  EXPECT_EQ(send(m_nam, "POST", base + "/_control/ability", {}, "{}").status, 400);
  s_server->reset();
  // Asking for a device the server no longer knows gives the default state, which is on line.
  EXPECT_TRUE(s_server->deviceAbility("D2").online);
}

TEST_F(Service, ExportsOfBothKindsWithTheirHeaders) {
  QString token, salt;
  ASSERT_TRUE(s_server->login("demo", "demo", &token, &salt));
  const QList<QPair<QByteArray, QByteArray>> bearer{{"Authorization", "Bearer " + token.toUtf8()}};
  const QString base = s_server->httpsBase();
  EXPECT_EQ(send(m_nam, "GET", base + "/gateway/export/alarmRecords").status, 401);  // bearer checked

  // A raw request shows the export's own headers, name and size, just as they are sent.
  const QByteArray plain = raw(s_server->port(), "GET /gateway/export/alarmRecords HTTP/1.1\r\nAuthorization: Bearer " +
                                                     token.toUtf8() + "\r\n\r\n");
  const int split = plain.indexOf("\r\n\r\n");
  // The head keeps the line end of its last header, so a search for "\r\nsize: N\r\n" also works
  // if that header comes last. The body starts after all four characters of the separator.
  const QByteArray head = plain.left(split + 2), body = plain.mid(split + 4);
  EXPECT_TRUE(head.startsWith("HTTP/1.1 200 "));
  EXPECT_TRUE(head.contains("\r\nname: alarm-records.csv")) << head.toStdString();
  EXPECT_TRUE(head.contains("\r\nsize: " + QByteArray::number(body.size()) + "\r\n"));
  EXPECT_TRUE(head.contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"));
  EXPECT_FALSE(head.contains("isBase64"));
  EXPECT_TRUE(body.startsWith("time,device,channel,event\n"));

  const Result b64 = send(m_nam, "GET", base + "/gateway/export/alarmRecordsBase64", bearer);
  const QJsonObject envelope = QJsonDocument::fromJson(b64.body).object();
  EXPECT_TRUE(envelope.value("success").toBool());
  // The second route wraps the same file in a JSON envelope, so decoding its data must give the
  // very bytes of the plain download.
  EXPECT_EQ(QByteArray::fromBase64(envelope.value("data").toString().toLatin1()), body);

  // Scripted: a pattern file with its own headers, over the control endpoint too.
  const QJsonObject file{{"path", "/gateway/export/t"}, {"size", 300000}, {"name", "t.bin"},
                         {"sizeHeader", "12"}, {"isBase64Header", "0"}, {"method", "POST"}};
  EXPECT_EQ(send(m_nam, "POST", s_server->httpBase() + "/_control/export", {}, QJsonDocument(file).toJson()).status, 200);
  EXPECT_EQ(send(m_nam, "GET", base + "/gateway/export/t", bearer).status, 404);  // POST only
  // The bearer is valid here, so the 403 comes from the missing signature. A GET export, as above,
  // needs the bearer alone.
  const QByteArray posted = raw(s_server->port(), "POST /gateway/export/t HTTP/1.1\r\nAuthorization: Bearer " +
                                                      token.toUtf8() + "\r\nContent-Length: 0\r\n\r\n");
  EXPECT_TRUE(posted.startsWith("HTTP/1.1 403 ")) << posted.left(20).toStdString();  // unsigned
  // Reads the same JSON as the control call, then changes the method to GET so that the file can
  // be fetched without signing.
  nbservice::ExportFile get = nbservice::ExportFile::fromJson(file);
  get.method = "GET";
  s_server->setExport(get);
  const QByteArray t = raw(s_server->port(), "GET /gateway/export/t HTTP/1.1\r\nAuthorization: Bearer " + token.toUtf8() + "\r\n\r\n");
  // The size header comes from sizeHeader and is independent of the content: it says 12 although
  // 300000 bytes follow.
  EXPECT_TRUE(t.contains("\r\nsize: 12\r\n"));
  EXPECT_TRUE(t.contains("\r\nisBase64: 0\r\n"));
  // The arguments are an offset and a length, so this is the whole expected content from its first
  // byte.
  EXPECT_TRUE(t.endsWith(nbservice::exportPattern(0, 300000)));
  EXPECT_EQ(nbservice::exportPattern(1 << 20, 16), nbservice::exportPattern(0, 16));  // a repeated megabyte
  s_server->clearExports();
  EXPECT_EQ(send(m_nam, "GET", base + "/gateway/export/t", bearer).status, 404);
}

TEST_F(Service, ExportsStallOrBreakAfterSoManyBytes) {
  QString token, salt;
  ASSERT_TRUE(s_server->login("demo", "demo", &token, &salt));
  nbservice::ExportFile f;
  f.path = "/gateway/export/s";
  f.size = 1 << 20;
  // The head still announces the full 1048576 bytes (1 << 20), but the body stops after 1000 and
  // the connection stays open.
  f.stallAfterBytes = 1000;
  s_server->setExport(f);
  const QByteArray request = "GET /gateway/export/s HTTP/1.1\r\nAuthorization: Bearer " + token.toUtf8() + "\r\n\r\n";
  QByteArray got = raw(s_server->port(), request, 500);  // still open when the wait ends
  EXPECT_TRUE(got.contains("Content-Length: 1048576\r\n"));
  EXPECT_TRUE(got.endsWith("\r\n\r\n" + nbservice::exportPattern(0, 1000)));
  // -1 switches the stall off. Left at 1000, it would come before the break at 5000 bytes.
  f.stallAfterBytes = -1;
  f.closeAfterBytes = 5000;
  // Setting the same path again replaces the earlier file.
  s_server->setExport(f);
  // Here the server closes the connection itself, so raw() returns without waiting for its limit.
  got = raw(s_server->port(), request);
  EXPECT_TRUE(got.endsWith("\r\n\r\n" + nbservice::exportPattern(0, 5000)));
}

TEST_F(Service, PtzCommandAndDeviceListWithLogins) {
  QString token, salt;
  ASSERT_TRUE(s_server->login("demo", "demo", &token, &salt));
  const QByteArray body = R"({"channelId":1,"command":"1","deviceId":"ZV0001DEMO","direct":"3","duration":300000})";
  const QByteArray ts = QByteArray::number(QDateTime::currentMSecsSinceEpoch());
  // Fixed nonces will do because the two signed requests of this test use different ones, ending
  // in 1 and 2. Using the first one twice would be refused as a replay.
  const nbservice::SignatureValues v = nbservice::expectedSignature(salt, body, "00000000000000000000000000000001", ts);
  const QList<QPair<QByteArray, QByteArray>> signedHeaders{{"Authorization", "Bearer " + token.toUtf8()},
                                                           {"Content-Signature", v.signature},
                                                           {"Content-MD5", v.contentMd5},
                                                           {"timestamp", ts},
                                                           {"nonce", "00000000000000000000000000000001"}};
  const Result ptz = send(m_nam, "POST", s_server->httpsBase() + "/gateway/devicemanage/plexa/ptz/operatedirect",
                          signedHeaders, body);
  EXPECT_EQ(ptz.status, 200);
  EXPECT_EQ(QJsonDocument::fromJson(ptz.body).object().value("code").toString(), "0");
  // The record keeps the body byte for byte, so tests of a client can compare exactly what it
  // sent.
  EXPECT_EQ(s_server->requests().last().body, body);
  EXPECT_EQ(send(m_nam, "POST", s_server->httpsBase() + "/gateway/devicemanage/plexa/ptz/operatedirect",
                 {{"Authorization", "Bearer " + token.toUtf8()}}, body).status, 403);

  // A request without a body is signed as well, over zero bytes.
  const QByteArray empty;
  const nbservice::SignatureValues e = nbservice::expectedSignature(salt, empty, "00000000000000000000000000000002", ts);
  const Result list = send(m_nam, "POST", s_server->httpsBase() + "/gateway/device/zuvenna/deviceList",
                           {{"Authorization", "Bearer " + token.toUtf8()}, {"Content-Signature", e.signature},
                            {"Content-MD5", e.contentMd5}, {"timestamp", ts}, {"nonce", "00000000000000000000000000000002"}});
  const QJsonArray devices = QJsonDocument::fromJson(list.body).object().value("data").toArray();
  // ASSERT, because the check of devices[1] below relies on there being two entries.
  ASSERT_EQ(devices.size(), 2);
  for (const QJsonValue& d : devices)
    for (const char* key : {"deviceId", "ability", "streamPort", "devLoginName", "devLoginPassword"})
      EXPECT_TRUE(d.toObject().contains(key)) << key;
  EXPECT_TRUE(devices[1].toObject().value("ability").toString().contains("RTSV1"));
}

// Runs the real program twice on one state folder. It does not use the Service fixture, since the
// server here is another process with its own account and certificates.
TEST(ServiceProcess, StartsPrintsItsPortAndKeepsItsCertificates) {
  app();
  QTemporaryDir dir;
  // NB_BIN_DIR must name the folder that holds the built program; otherwise the next check ends
  // the test.
  const QString program = qEnvironmentVariable("NB_BIN_DIR") + "/nubano-service";
  ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
  QString firstCa;
  for (int round = 0; round < 2; ++round) {
    QProcess p;
    // Port 0 takes any free port, so the test has to learn the number from the line the program
    // prints. The state folder does not exist yet in the first round.
    p.start(program, {"--port", "0", "--state", dir.path() + "/state", "--account", "alice:secret", "--verbose"});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return p.canReadLine(); }));
    const QString line = QString::fromUtf8(p.readLine()).trimmed();
    const QRegularExpressionMatch m = QRegularExpression("listening on 127\\.0\\.0\\.1:(\\d+)$").match(line);
    ASSERT_TRUE(m.hasMatch()) << line.toStdString();
    const QString base = "http://127.0.0.1:" + m.captured(1);
    QNetworkAccessManager nam;
    EXPECT_EQ(send(nam, "POST", base + "/gateway/auth/login", {}, R"({"account":"alice","password":"secret"})").status, 200);
    // The account given on the command line replaces the default one, so demo is refused.
    EXPECT_EQ(send(nam, "POST", base + "/gateway/auth/login", {}, R"({"account":"demo","password":"demo"})").status, 401);
    ASSERT_TRUE(waitUntil([&] { return p.bytesAvailable() > 0 && p.canReadLine(); }));
    QByteArray log;
    // Output may arrive in pieces, so the condition itself collects it until both lines, one for
    // each request, are complete.
    waitUntil([&] {
      log += p.readAll();
      return log.count('\n') >= 2;
    });
    EXPECT_TRUE(log.contains("POST /gateway/auth/login -> 200\n")) << log.constData();
    EXPECT_TRUE(log.contains("POST /gateway/auth/login -> 401\n")) << log.constData();
    // This is the password sent in the first login body, so finding it would mean that request
    // bodies reach the log.
    EXPECT_FALSE(log.contains("secret"));
    // Compares with the empty set of permissions: the private key must not be readable by other
    // users.
    EXPECT_EQ(QFile(dir.path() + "/state/key.pem").permissions() & QFileDevice::ReadOther, QFileDevice::Permissions());
    QFile ca(dir.path() + "/state/ca.pem");
    ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
    const QString caText = QString::fromLatin1(ca.readAll());
    // The first round only remembers the CA, so the comparison below has its effect in the second
    // round, after the restart.
    if (round == 0) firstCa = caText;
    EXPECT_EQ(caText, firstCa);  // a restart keeps the CA that clients already trust
    p.terminate();
    // Waits for the old process to end before the next round starts on the same state folder.
    p.waitForFinished(3000);
  }
  QProcess bad;
  bad.start(program, {"--port", "notaport"});
  ASSERT_TRUE(bad.waitForFinished(3000));
  // The program returns 2 for bad arguments and 1 when the server cannot start, so this also shows
  // that it stopped while reading the port.
  EXPECT_EQ(bad.exitCode(), 2);
}

}  // namespace
