// Page-call parsers: every parsed method to its message class, key by key.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <functional>
#include <memory>

#include "Web/CWebBaseMsg.h"
#include "Web/CWebMsgParser.h"
#include "Common/LogRedact.h"
#include "Web/WebSafety.h"

using namespace Web;

namespace {
// Feeds page calls as JSON text to parsePageCall and checks the message object that comes back,
// then tests the helpers around it: 64-bit conversion, URL checks and log redaction. The large
// table runs each row through the parser with its own zoom and hands the result to that row's
// check, while a second test confirms the dynamic class for each method name. Defaults set by a
// constructor and values written by a parser are tested apart, because a missing key often
// overwrites the default with 0 or an empty string.
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// Takes ownership of the raw pointer from parsePageCall. If the class is wrong, the cast yields
// null, so the message is deleted here through its base pointer and the caller gets an empty
// pointer, which fails its EXPECT_TRUE. EXPECT is used rather than ASSERT because an ASSERT cannot
// return from a function with a non-void result.
template <class T>
std::unique_ptr<T> parseAs(const char* method, const char* params, double zoom = 1.0) {
  CWebBaseMsg* msg = parsePageCall(QString::fromLatin1(method), obj(params), zoom);
  EXPECT_NE(msg, nullptr) << method;
  if (!msg) return nullptr;
  EXPECT_EQ(msg->getMethod(), QString::fromLatin1(method));
  T* typed = dynamic_cast<T*>(msg);
  EXPECT_NE(typed, nullptr) << method << " has the wrong class";
  if (!typed) delete msg;
  return std::unique_ptr<T>(typed);
}

// One channel object spliced into both the OpenVideo and OpenRecord texts, so the two parsers are
// compared on identical input. A change to a value here must be matched in expectFullChannel.
const char* kFullChannel =
    R"({"wndID":3,"token":"t1","shopCode":"S1","shopName":"Shop","deviceID":"D1","devName":"Cam",
        "devAbility":"PT,CloseCamera","chnAbility":"ChnSiren","deviceModel":"NVR-8","brand":"acme",
        "platForm":2,"accessSource":1,"account":"admin","password":"pw","channelID":4,
        "channelName":"Door","definitionMode":1,"isOnline":1,"parentIsOnline":4})";

// The parent state is a parameter because the two parsers differ on it: the same input gives 4
// through OpenVideo and 0 through OpenRecord.
void expectFullChannel(const ChannelInfo& c, int parentIsOnline) {
  EXPECT_EQ(c.wndID, 3);
  EXPECT_EQ(c.token, "t1");
  EXPECT_EQ(c.shopCode, "S1");
  EXPECT_EQ(c.shopName, "Shop");
  EXPECT_EQ(c.deviceID, "D1");
  EXPECT_EQ(c.devName, "Cam");
  EXPECT_EQ(c.devAbility, "PT,CloseCamera");
  EXPECT_EQ(c.chnAbility, "ChnSiren");
  EXPECT_EQ(c.deviceModel, "NVR-8");
  EXPECT_EQ(c.brand, "acme");
  EXPECT_EQ(c.platForm, 2);
  EXPECT_EQ(c.accessSource, 1);
  EXPECT_EQ(c.account, "admin");
  EXPECT_EQ(c.password, "pw");
  EXPECT_EQ(c.channelID, 4);
  EXPECT_EQ(c.channelName, "Door");
  EXPECT_EQ(c.definitionMode, 1);
  EXPECT_EQ(c.isOnline, 1);
  EXPECT_EQ(c.parentIsOnline, parentIsOnline);
}

// Expects a channel that kept its constructor defaults apart from the two ids. The CloseVideo row
// also sends brand "x", and the expected "general" shows that this extra key is ignored.
void expectDefaultChannelBesidesIds(const ChannelInfo& c, const QString& dev, int chn) {
  EXPECT_EQ(c.deviceID, dev);
  EXPECT_EQ(c.channelID, chn);
  EXPECT_EQ(c.brand, "general");
  EXPECT_EQ(c.platForm, -1);
  EXPECT_EQ(c.accessSource, -1);
  EXPECT_EQ(c.wndID, -1);
  EXPECT_EQ(c.definitionMode, 1);
  EXPECT_EQ(c.isOnline, 0);
  EXPECT_TRUE(c.token.isEmpty() && c.shopCode.isEmpty() && c.password.isEmpty());
}
}  // namespace

TEST(WebMessages, DefaultsOfEveryClass) {
  // These are the values before any parser has run. Several do not survive parsing: wndID is -1
  // here, but a channel parsed by OpenVideo without that key has 0.
  ChannelInfo c;
  EXPECT_EQ(c.brand, "general");
  EXPECT_EQ(c.platForm, -1);
  EXPECT_EQ(c.accessSource, -1);
  EXPECT_EQ(c.wndID, -1);
  EXPECT_EQ(c.channelID, -1);
  EXPECT_EQ(c.definitionMode, 1);
  EXPECT_EQ(c.isOnline, 0);
  EXPECT_EQ(c.parentIsOnline, 0);
  EXPECT_EQ(MaskMsg().shade, true);
  EXPECT_EQ(MaskMsg().module, -1);
  EXPECT_EQ(WndRectMsg().module, -1);
  EXPECT_EQ(MessageNotifyMsg().messageType, -1);
  EXPECT_EQ(ChannelInfoMsg().module, -1);
  EXPECT_EQ(OpenRecordMsg().recordTime, 0);
  EXPECT_EQ(CommonExportFileMsg().requestType, "GET");
  EXPECT_EQ(DevicePrivacyModeChangeMsg().channelID, 0);
  EXPECT_FALSE(PrivacyPolicyVerUpdateResultMsg().result);
  CWebBaseMsg base;
  base.setMethod("MinSize");
  CWebBaseMsg copy(base);
  EXPECT_EQ(copy.getMethod(), "MinSize");
}

// Every parsed page method, with the key spellings the page uses and each conversion.
TEST(WebMessages, ParsersTable) {
  // A null params marks a row whose text is put together after the table. The check receives a
  // non-null message and casts it with static_cast, so a row must name the class that its method
  // really produces; EachMethodGetsItsClass verifies that pairing with dynamic_cast.
  struct Case {
    const char* method;
    const char* params;
    double zoom;
    std::function<void(CWebBaseMsg*)> check;
  };
  // A method may have several rows, one for well-formed input and others for missing keys or wrong
  // JSON types. Every row is independent, so order does not matter.
  const std::vector<Case> cases = {
      {"NotifySwitchMenu", R"({"menuPath":"/videoSurveillance"})", 1,
       [](CWebBaseMsg* m) { EXPECT_EQ(static_cast<MenuMsg*>(m)->menuPath, "/videoSurveillance"); }},
      {"CloseMenu", R"({"menuPath":7})", 1, [](CWebBaseMsg* m) { EXPECT_EQ(static_cast<MenuMsg*>(m)->menuPath, ""); }},
      {"SetWndRect", R"({"module":1,"left":100,"right":500,"top":50,"bottom":350})", 1.25,
       [](CWebBaseMsg* m) {
         // The zoom multiplies the four edges but not module: 100 * 1.25 = 125 and 350 * 1.25 =
         // 437.5, with the fraction kept.
         auto* r = static_cast<WndRectMsg*>(m);
         EXPECT_EQ(r->module, 1);
         EXPECT_DOUBLE_EQ(r->left, 125.0);
         EXPECT_DOUBLE_EQ(r->right, 625.0);
         EXPECT_DOUBLE_EQ(r->top, 62.5);
         EXPECT_DOUBLE_EQ(r->bottom, 437.5);
       }},
      {"SetWndRect", R"({"left":10.5,"right":"20","top":true})", 2.0,
       [](CWebBaseMsg* m) {
         auto* r = static_cast<WndRectMsg*>(m);
         EXPECT_EQ(r->module, 0);  // written over the default by the missing key
         // Edges must arrive as whole numbers. 10.5 becomes 0 before scaling rather than 21 after
         // it, and the string "20", the boolean and the absent bottom also give 0.
         EXPECT_DOUBLE_EQ(r->left, 0);
         EXPECT_DOUBLE_EQ(r->right, 0);
         EXPECT_DOUBLE_EQ(r->top, 0);
         EXPECT_DOUBLE_EQ(r->bottom, 0);
       }},
      {"DialogRectNotify", R"({"module":301,"left":400,"right":1200,"top":150,"bottom":700})", 1.5,
       [](CWebBaseMsg* m) {
         auto* r = static_cast<WebDialogRectMsg*>(m);
         EXPECT_EQ(r->module, 301);
         // The dialog rectangle is scaled in the same way as the window rectangle: 400 * 1.5 =
         // 600.
         EXPECT_DOUBLE_EQ(r->left, 600);
         EXPECT_DOUBLE_EQ(r->right, 1800);
         EXPECT_DOUBLE_EQ(r->top, 225);
         EXPECT_DOUBLE_EQ(r->bottom, 1050);
       }},
      {"SetMask", R"({"module":1,"left":30,"top":20,"width":400,"height":300,"show":true,"name":"tree"})", 2.0,
       [](CWebBaseMsg* m) {
         auto* k = static_cast<MaskMsg*>(m);
         EXPECT_EQ(k->module, 1);
         // Width and height are scaled along with the position, so 400 at zoom 2 becomes 800.
         EXPECT_DOUBLE_EQ(k->left, 60);
         EXPECT_DOUBLE_EQ(k->top, 40);
         EXPECT_DOUBLE_EQ(k->width, 800);
         EXPECT_DOUBLE_EQ(k->height, 600);
         EXPECT_TRUE(k->show);
         EXPECT_EQ(k->name, "tree");
         EXPECT_TRUE(k->shade);  // absent: stays true
       }},
      {"SetMask", R"({"shade":false,"show":1})", 1,
       [](CWebBaseMsg* m) {
         // Only an absent shade keeps the default true. Once the key is present its value is
         // written, and the row after this one shows that the number 0 also reads as false.
         EXPECT_FALSE(static_cast<MaskMsg*>(m)->shade);
         EXPECT_FALSE(static_cast<MaskMsg*>(m)->show);  // a number is no boolean
       }},
      {"SetMask", R"({"shade":0})", 1, [](CWebBaseMsg* m) { EXPECT_FALSE(static_cast<MaskMsg*>(m)->shade); }},
      {"FullScreen", R"({"bFullScreen":true})", 1,
       [](CWebBaseMsg* m) { EXPECT_TRUE(static_cast<FullScreenMsg*>(m)->bFullScreen); }},
      {"FullScreen", R"({"bFullScreen":"true"})", 1,
       [](CWebBaseMsg* m) { EXPECT_FALSE(static_cast<FullScreenMsg*>(m)->bFullScreen); }},
      {"TextNotify", R"({"content":"Saved \u4e2d"})", 1,
       [](CWebBaseMsg* m) { EXPECT_EQ(static_cast<TextMsg*>(m)->content, QString::fromUtf8("Saved \xe4\xb8\xad")); }},
      {"MessageNotify", R"({"content":"Motion","messageID":"M1","messageType":2})", 1,
       [](CWebBaseMsg* m) {
         auto* n = static_cast<MessageNotifyMsg*>(m);
         EXPECT_EQ(n->content, "Motion");
         EXPECT_EQ(n->messageID, "M1");
         // An explicit type is taken over as sent. With empty params the field ends as 0, not as
         // the -1 set by the constructor.
         EXPECT_EQ(n->messageType, 2);
       }},
      {"MessageNotify", R"({})", 1,
       [](CWebBaseMsg* m) { EXPECT_EQ(static_cast<MessageNotifyMsg*>(m)->messageType, 0); }},
      {"OpenVideo", nullptr, 1,  // filled below with the full channel
       [](CWebBaseMsg* m) {
         auto* v = static_cast<ChannelInfoMsg*>(m);
         EXPECT_EQ(v->module, 1);
         // ASSERT returns from this lambda only, which is enough to stop the indexing below from
         // running past a short list.
         ASSERT_EQ(v->channels.size(), 2);
         expectFullChannel(v->channels[0], 4);
         // accessSource 2 forces definitionMode 0; missing keys write 0 / empty over the defaults.
         EXPECT_EQ(v->channels[1].accessSource, 2);
         // The second channel sends definitionMode 1, so 0 here can only come from the
         // accessSource rule.
         EXPECT_EQ(v->channels[1].definitionMode, 0);
         EXPECT_EQ(v->channels[1].brand, "");
         EXPECT_EQ(v->channels[1].wndID, 0);
         EXPECT_EQ(v->channels[1].platForm, 0);
       }},
      {"OpenVideo", R"({"module":1,"channels":{"deviceID":"D1"}})", 1,
       [](CWebBaseMsg* m) { EXPECT_TRUE(static_cast<ChannelInfoMsg*>(m)->channels.isEmpty()); }},
      {"OpenRecord", nullptr, 1,
       [](CWebBaseMsg* m) {
         auto* r = static_cast<OpenRecordMsg*>(m);
         EXPECT_EQ(r->module, 301);
         // The text sends this number as a string. It is above 4294967295, so any step through a
         // 32-bit integer would lose it.
         EXPECT_EQ(r->recordTime, Q_INT64_C(6000000000));
         EXPECT_EQ(r->recordLengthOfTime, 30);
         ASSERT_EQ(r->channels.size(), 1);
         expectFullChannel(r->channels[0], 0);  // "parentIsOnline" is not read here
       }},
      {"OpenRecord", R"({"recordTime":1734480000.6,"recordLengthOfTime":12.5})", 1,
       [](CWebBaseMsg* m) {
         auto* r = static_cast<OpenRecordMsg*>(m);
         // The two time fields convert differently: recordTime is rounded, so .6 carries it up by
         // one, while recordLengthOfTime accepts whole numbers only and turns 12.5 into 0.
         EXPECT_EQ(r->recordTime, Q_INT64_C(1734480001));
         EXPECT_EQ(r->recordLengthOfTime, 0);
       }},
      {"CloseVideo", R"({"module":1,"deviceID":"D9","channelID":2,"brand":"x"})", 1,
       [](CWebBaseMsg* m) {
         auto* v = static_cast<ChannelInfoMsg*>(m);
         EXPECT_EQ(v->module, 1);
         // The ids sit at the top level of the params here, not in a channels array, and are
         // wrapped into a list of one.
         ASSERT_EQ(v->channels.size(), 1);
         expectDefaultChannelBesidesIds(v->channels[0], "D9", 2);
       }},
      {"NotifyDeviceStatus", R"({"module":7,"status":"offline","deviceID":"D9","channelID":3})", 1,
       [](CWebBaseMsg* m) {
         auto* v = static_cast<ChannelInfoMsg*>(m);
         // The params do contain module 7, but this method does not read it, so the constructor's
         // -1 remains.
         EXPECT_EQ(v->module, -1);
         EXPECT_EQ(v->status, "offline");
         ASSERT_EQ(v->channels.size(), 1);
         expectDefaultChannelBesidesIds(v->channels[0], "D9", 3);
       }},
      {"CommonExportFile",
       R"({"requestParams":"{}","requestType":"POST","requestUrl":"https://x/e","exportType":2,
           "name":"a.xlsx","size":2048,"isBase64":1})",
       1,
       [](CWebBaseMsg* m) {
         auto* e = static_cast<CommonExportFileMsg*>(m);
         EXPECT_EQ(e->requestParams, "{}");
         EXPECT_EQ(e->requestType, "POST");
         EXPECT_EQ(e->requestUrl, "https://x/e");
         EXPECT_EQ(e->exportType, 2);
         EXPECT_EQ(e->name, "a.xlsx");
         EXPECT_EQ(e->size, 2048);
         // The flag travels as a number: 1 means true, and the next row shows that a JSON true is
         // not accepted in its place.
         EXPECT_TRUE(e->isBase64);
       }},
      {"CommonExportFile", R"({"isBase64":true})", 1,
       [](CWebBaseMsg* m) {
         auto* e = static_cast<CommonExportFileMsg*>(m);
         EXPECT_FALSE(e->isBase64);  // a boolean is no whole number
         EXPECT_EQ(e->requestType, "");  // absent: empty, not "GET"
         EXPECT_EQ(e->size, 0);
       }},
      {"OpenDeviceWeb", R"({"deviceId":"D5"})", 1,
       [](CWebBaseMsg* m) { EXPECT_EQ(static_cast<OpenDeviceWebMsg*>(m)->deviceId, "D5"); }},
      {"OpenDeviceWeb", R"({"deviceID":"D5"})", 1,
       [](CWebBaseMsg* m) { EXPECT_EQ(static_cast<OpenDeviceWebMsg*>(m)->deviceId, ""); }},
      {"DevicePrivacyModeChangeNotify", R"({"deviceID":"D5","status":"on","channelID":-1})", 1,
       [](CWebBaseMsg* m) {
         auto* p = static_cast<DevicePrivacyModeChangeMsg*>(m);
         EXPECT_EQ(p->deviceID, "D5");
         EXPECT_EQ(p->status, "on");
         // A sent -1 passes through unchanged and stays distinct from the constructor's 0.
         EXPECT_EQ(p->channelID, -1);
       }},
      {"ReplyPrivacyPolicyVerUpdateResult", R"({"result":true})", 1,
       [](CWebBaseMsg* m) { EXPECT_TRUE(static_cast<PrivacyPolicyVerUpdateResultMsg*>(m)->result); }},
  };
  // The first channel carries every key and the second only two, so one call covers both full
  // reading and missing keys.
  const QByteArray openVideo = QByteArray(R"({"module":1,"channels":[)") + kFullChannel +
                               R"(,{"accessSource":2,"definitionMode":1}]})";
  const QByteArray openRecord = QByteArray(R"({"module":301,"recordTime":"6000000000","recordLengthOfTime":30,"channels":[)") +
                                kFullChannel + "]}";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // Any null row not named OpenVideo receives the OpenRecord text, so a new null row for another
    // method needs its own branch here.
    const QByteArray params = c.params ? QByteArray(c.params)
                              : QByteArray(c.method) == "OpenVideo" ? openVideo
                                                                    : openRecord;
    const QJsonDocument doc = QJsonDocument::fromJson(params);
    // A typing error in a raw string would otherwise become an empty object, and rows that expect
    // zeros or empty strings would pass for the wrong reason.
    ASSERT_TRUE(doc.isObject()) << params.constData();
    // The unique_ptr frees the message even when the assertion below leaves the test early.
    std::unique_ptr<CWebBaseMsg> msg(parsePageCall(QString::fromLatin1(c.method), doc.object(), c.zoom));
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->getMethod(), QString::fromLatin1(c.method));
    c.check(msg.get());
  }
}

TEST(WebMessages, EachMethodGetsItsClass) {
  // Empty params are enough throughout, since the method name alone picks the class and missing
  // keys do not make parsing fail.
  EXPECT_TRUE(parseAs<MenuMsg>("NotifySwitchMenu", "{}"));
  EXPECT_TRUE(parseAs<MenuMsg>("CloseMenu", "{}"));
  EXPECT_TRUE(parseAs<WndRectMsg>("SetWndRect", "{}"));
  EXPECT_TRUE(parseAs<MaskMsg>("SetMask", "{}"));
  EXPECT_TRUE(parseAs<FullScreenMsg>("FullScreen", "{}"));
  EXPECT_TRUE(parseAs<TextMsg>("TextNotify", "{}"));
  EXPECT_TRUE(parseAs<ChannelInfoMsg>("OpenVideo", "{}"));
  EXPECT_TRUE(parseAs<OpenRecordMsg>("OpenRecord", "{}"));
  EXPECT_TRUE(parseAs<WebDialogRectMsg>("DialogRectNotify", "{}"));
  EXPECT_TRUE(parseAs<MessageNotifyMsg>("MessageNotify", "{}"));
  EXPECT_TRUE(parseAs<ChannelInfoMsg>("CloseVideo", "{}"));
  EXPECT_TRUE(parseAs<ChannelInfoMsg>("NotifyDeviceStatus", "{}"));
  EXPECT_TRUE(parseAs<CommonExportFileMsg>("CommonExportFile", "{}"));
  EXPECT_TRUE(parseAs<OpenDeviceWebMsg>("OpenDeviceWeb", "{}"));
  EXPECT_TRUE(parseAs<DevicePrivacyModeChangeMsg>("DevicePrivacyModeChangeNotify", "{}"));
  EXPECT_TRUE(parseAs<PrivacyPolicyVerUpdateResultMsg>("ReplyPrivacyPolicyVerUpdateResult", "{}"));
  // Matches the sixteen calls above. A newly parsed method changes this count and should get its
  // own line, and a table row, along with it.
  EXPECT_EQ(parsedPageMethods().size(), 16);
  // Exact, case-sensitive names only.
  EXPECT_EQ(parsePageCall("setwndrect", {}, 1), nullptr);
  EXPECT_EQ(parsePageCall("NoSuchCall", {}, 1), nullptr);
}

TEST(WebMessages, Int64Conversion) {
  struct Case {
    QJsonValue value;
    qint64 expected;
  };
  // Numbers round half away from zero, so 42.5 gives 43 and -2.5 gives -3. A string counts only if
  // all of it is an integer: "12abc" and "1.5" give 0. Booleans give 1 or 0, while null, objects
  // and undefined give 0. A number too large, such as 1e30, stops at the qint64 maximum instead of
  // wrapping.
  const Case cases[] = {
      {QJsonValue(42.4), 42},          {QJsonValue(42.5), 43},
      {QJsonValue(-2.5), -3},          {QJsonValue("8589934592"), Q_INT64_C(8589934592)},
      {QJsonValue("-17"), -17},        {QJsonValue("12abc"), 0},
      {QJsonValue("1.5"), 0},          {QJsonValue(true), 1},
      {QJsonValue(false), 0},          {QJsonValue(QJsonValue::Null), 0},
      {QJsonValue(QJsonObject()), 0},  {QJsonValue(QJsonValue::Undefined), 0},
      {QJsonValue(1e30), std::numeric_limits<qint64>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonToInt64(c.value), c.expected) << c.expected;
}

TEST(WebSafety, SameOrigin) {
  const QUrl login("https://127.0.0.1:18443/#/login?isFromC=1");
  EXPECT_TRUE(isSameOrigin(QUrl("https://127.0.0.1:18443/#/videoSurveillance"), login));
  EXPECT_TRUE(isSameOrigin(QUrl("https://127.0.0.1:18443/other/page.html"), login));
  EXPECT_FALSE(isSameOrigin(QUrl("http://127.0.0.1:18443/"), login));
  EXPECT_FALSE(isSameOrigin(QUrl("https://127.0.0.1:18444/"), login));
  EXPECT_FALSE(isSameOrigin(QUrl("https://localhost:18443/"), login));
  // This host merely starts with the expected one, so a prefix comparison would wrongly accept it.
  EXPECT_FALSE(isSameOrigin(QUrl("https://127.0.0.1.evil.test:18443/"), login));
  EXPECT_FALSE(isSameOrigin(QUrl("about:blank"), login));
  // A file URL has no host and is refused even against itself.
  EXPECT_FALSE(isSameOrigin(QUrl("file:///tmp/x.html"), QUrl("file:///tmp/x.html")));
  // Host case is ignored, and an absent port equals the scheme's default: 443 for https here and
  // 80 for http below.
  EXPECT_TRUE(isSameOrigin(QUrl("https://Service.Example:443/a"), QUrl("https://service.example/b")));
  EXPECT_TRUE(isSameOrigin(QUrl("http://h/a"), QUrl("http://h:80/")));
}

TEST(WebSafety, BrowserUrls) {
  // Only http and https count, in either letter case.
  for (const char* ok : {"http://example.test/a", "https://example.test:8443/b?c=d", "HTTPS://EXAMPLE.TEST/"})
    EXPECT_TRUE(isBrowserUrl(QUrl(ok))) << ok;
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.test/", "mailto:a@b.test",
                          "smb://host/share", "/relative/path", "", "http://", "data:text/html,hi"})
    EXPECT_FALSE(isBrowserUrl(QUrl(bad, QUrl::TolerantMode))) << bad;
}

// Malformed page calls are logged through this form.
TEST(WebSafety, RedactedAndShortened) {
  // The text opens two braces and closes one, so it is not valid JSON and masking has to work on
  // the raw characters. It also mixes key spellings ("salt" and "Salt"), longer names that contain
  // a secret word, and an unquoted number as a value.
  const QString text =
      R"({"method":"NotifyLoginSucc","params":{"token":"tok-SECRET","salt":"salt-SECRET",)"
      R"("password":"pw-SECRET","userPassword":123456,"Salt":"S-SECRET","accessToken":"at-SECRET","userName":"demo"})";
  const QString out = Common::redactText(text, 1000);
  EXPECT_FALSE(out.contains("SECRET")) << out.toStdString();
  EXPECT_FALSE(out.contains("123456")) << out.toStdString();
  // Keys that hold no secret must stay readable, or the log line would be of no use.
  EXPECT_TRUE(out.contains(R"("userName":"demo")"));
  EXPECT_TRUE(out.contains(R"("token":"***")"));
  // Broken JSON: an unterminated secret value is masked to the end.
  EXPECT_FALSE(Common::redactText(R"({"params":{"salt":"abc\"def)").contains("abc"));
  // Long text is cut and its length noted.
  const QString longText = QString(5000, QChar('x'));
  const QString cut = Common::redactText(longText, 160);
  // The limit applies to the kept text, and the note is added after it: 5000 - 160 = 4840
  // characters are reported as cut. The bound of 200 leaves 40 for that note.
  EXPECT_LE(cut.size(), 200);
  EXPECT_TRUE(cut.endsWith("(+4840 chars)")) << cut.toStdString();
  EXPECT_EQ(Common::redactText("short", 160), "short");
}
