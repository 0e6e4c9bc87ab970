// The device web configuration with the in-process gateway and the simulated media library: the
// account's devices registered from the signed device list, and "OpenDeviceWeb" opening the
// device's own page, mapped through P2P, in the (caught) system browser.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "DeviceConfigure/CDeviceConfigure.h"
#include "kxgui/KxNotifyTesting.h"
#include "pages_support.h"
#include "strevo/Testing.h"
#include "window_fake_manager.h"
#include "window_notifier.h"

using namespace PagesTest;
using WindowTest::gateway;

namespace {

// Runs CDeviceConfigure between a gateway that serves the device list, a simulated media library
// that logs its calls, and a page manager that delivers messages and collects the answers. A
// usable list ends in one AddDevices call. An OpenDeviceWeb message asks the library for a port
// mapping, whose result returns as a media event and reaches the page as WebP2pState:1 or
// WebP2pState:0; the browser is opened only on success. Most results come later through the event
// loop, so the tests wait for them.
const char kDeviceListPath[] = "/gateway/device/zuvenna/deviceList";

QJsonObject device(const char* id, const char* ability, int port, const char* user, const char* password) {
  // Name and online state are the same for each device, since neither appears in what is
  // registered with the library.
  return QJsonObject{{"deviceId", id}, {"ability", ability}, {"streamPort", port}, {"devLoginName", user},
                     {"devLoginPassword", password}, {"deviceName", "camera"}, {"online", 1}};
}

std::vector<std::string> callsOf(const std::string& function) {
  std::vector<std::string> calls;
  for (const std::string& c : Strevo::Testing::callLog())
    if (c.rfind(function + "(", 0) == 0) calls.push_back(c);
  return calls;
}

Web::OpenDeviceWebMsg openDeviceWeb(const QString& id) {
  auto m = WindowTest::message<Web::OpenDeviceWebMsg>("OpenDeviceWeb");
  m.deviceId = id;
  return m;
}

class DeviceConfigure : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One notifier process serves the whole suite, so its log still holds texts from earlier
    // tests.
    s_notifier = new WindowTest::NotifierProcess(QDir(WindowTest::programFolder()).filePath("notify-device.log"), false);
    ASSERT_TRUE(s_notifier->waitListening());
  }
  static void TearDownTestSuite() {
    KXGUI::Testing::resetMessageNotify();
    delete s_notifier;
  }
  void SetUp() override {
    gateway().reset();
    m_token = logIn();
    ConfigInfo::CBaseInfo::getInstance()->setZuvToken("zv-devices");
    Strevo::Testing::reset();
    Strevo::IStrevo::GetInstance()->InitApi("127.0.0.1", gateway().port(), "", true);
    // Created after the library has been reset and pointed at the gateway, because the constructor
    // registers a media observer there.
    m_configure.reset(new CDeviceConfigure);
    m_configure->setWebViewManager(&m_page);
  }
  void TearDown() override {
    // Destroyed while the library is still initialised, since the object takes its media observer
    // out again as it goes.
    m_configure.reset();
    Strevo::IStrevo::GetInstance()->UnitApi();
  }
  // Asks for the device list and waits until its reply was handled.
  void fetchDeviceList() {
    gateway().clearRequests();
    QObject scope;
    bool answered = false;
    // The connection ends with scope when the function returns; without that, a later answer would
    // write to the local flag after its life. It is made before the request so that no answer is
    // missed.
    QObject::connect(&gateway(), &nbservice::GatewayServer::requestAnswered, &scope,
                     [&](const QByteArray&, const QByteArray& path, int) { answered |= path == kDeviceListPath; });
    m_configure->requestDeviceList();
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    // The signal above comes from the gateway's side and does not show that the client has read
    // the reply, hence the extra time.
    nbtest::spin(150);  // the reply reaches the client
  }
  QStringList told(const char* op) const {
    // Texts travel to another process, so pending ones are pushed out before its log is read.
    // Callers that expect a new text still poll with waitUntil.
    KXGUI::Testing::flushMessageNotify(3000);
    QStringList texts;
    for (const QJsonObject& o : s_notifier->logged(op)) texts << o.value("text").toString();
    return texts;
  }

  static WindowTest::NotifierProcess* s_notifier;
  WindowTest::FakeWebViewManager m_page;
  std::unique_ptr<CDeviceConfigure> m_configure;
  QString m_token;
};
WindowTest::NotifierProcess* DeviceConfigure::s_notifier = nullptr;

}  // namespace

TEST_F(DeviceConfigure, RegistersAsPageListenerAndMediaObserverAndLeavesBoth) {
  EXPECT_EQ(m_page.methodsOf(m_configure.get()), QStringList({"OpenDeviceWeb"}));
  // The fixture's own object is already counted here, so the checks below compare against this
  // number and not against zero.
  const int observers = Strevo::Testing::liveObjects().mediaObservers;
  auto* other = new CDeviceConfigure;
  EXPECT_EQ(Strevo::Testing::liveObjects().mediaObservers, observers + 1);
  // The page manager may be null and may be set later; the object then leaves whichever manager it
  // has when it is deleted.
  other->setWebViewManager(nullptr);
  WindowTest::FakeWebViewManager own;
  other->setWebViewManager(&own);
  delete other;
  EXPECT_TRUE(own.registry.isEmpty());
  EXPECT_EQ(Strevo::Testing::liveObjects().mediaObservers, observers);
}

TEST_F(DeviceConfigure, TheDeviceListRegistersEveryDeviceWithItsPortAndLogin) {
  gateway().setDeviceList(QJsonArray{device("ZVA", "PT,RTSV1", 9001, "admin", "pw-a"),
                                     device("ZVB", "PT,rtsv1", 9002, "root", "pw-b"),
                                     device("ZVC", "", 554, "", "")});
  LogCapture log;
  fetchDeviceList();
  // ZVA's ability contains RTSV1, so its stream port 9001 is replaced by 8086. The match is
  // case-sensitive: rtsv1 leaves ZVB at 9002, and ZVC with no ability keeps 554.
  EXPECT_EQ(Strevo::Testing::lastAddDevices(),
            R"([{"Port":8086,"Pwd":"pw-a","Sn":"ZVA","Type":1,"User":"admin"},)"
            R"({"Port":9002,"Pwd":"pw-b","Sn":"ZVB","Type":1,"User":"root"},)"
            R"({"Port":554,"Pwd":"","Sn":"ZVC","Type":1,"User":""}])");
  // The three devices go to the library in a single call, not one call each.
  EXPECT_EQ(callsOf("AddDevices").size(), 1u);
  const nbservice::HttpRequest sent = gateway().requests().last();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, kDeviceListPath);
  EXPECT_TRUE(sent.body.isEmpty());
  EXPECT_EQ(sent.signature, "ok");
  EXPECT_EQ(sent.header("Authorization"), "Bearer " + m_token.toUtf8());
  for (const LogCapture::Line& l : log.lines()) EXPECT_FALSE(l.text.contains("pw-")) << l.text.toStdString();

  // An empty list is registered too.
  gateway().setDeviceList(QJsonArray());
  fetchDeviceList();
  // The earlier list of three would still be reported if nothing had been registered, so "[]"
  // proves that a second call was made.
  EXPECT_EQ(Strevo::Testing::lastAddDevices(), "[]");
}

TEST_F(DeviceConfigure, RepliesThatRegisterNothingAreLoggedWithoutTheirPasswords) {
  struct Case {
    QByteArray body;
    const char* logged;  // nullptr: nothing
  } cases[] = {
      {R"([{"deviceId":"ZVA","devLoginPassword":"pw-array-secret"}])", "Json format error["},
      {"<html>gateway down</html>", "Json error["},
      {R"({"success":false,"errMsg":"token expired","data":[]})", "Get Device list failed, errMsg[token expired]"},
      {R"({"success":true,"errMsg":"","data":{"deviceId":"ZVA"}})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.toStdString());
    nbservice::HttpReply reply;
    reply.body = c.body;
    gateway().script({"POST", kDeviceListPath, reply, 1});
    // Cleared for each case, so that an AddDevices call found afterwards can only come from this
    // reply.
    Strevo::Testing::clearCallLog();
    LogCapture log;
    fetchDeviceList();
    EXPECT_TRUE(callsOf("AddDevices").empty());
    const QStringList errors = log.texts(6);
    if (c.logged) {
      ASSERT_EQ(errors.size(), 1) << errors.join("\n").toStdString();
      EXPECT_TRUE(errors[0].startsWith(c.logged)) << errors[0].toStdString();
    } else {
      // The last case reports success but its data is an object instead of an array: nothing is
      // registered and no error is logged.
      EXPECT_TRUE(errors.isEmpty());
    }
    for (const LogCapture::Line& l : log.lines()) EXPECT_FALSE(l.text.contains("pw-array-secret")) << l.text.toStdString();
  }
}

TEST_F(DeviceConfigure, OpenDeviceWebOpensTheMappedPortInTheBrowser) {
  Strevo::Testing::Device cam;
  cam.deviceId = "ZVWEB";
  cam.webPort = 80;
  cam.channels = {Strevo::Testing::Channel{}};
  Strevo::Testing::setDevice(cam);
  // Catches http and https addresses, so the test can read what would have been opened and no real
  // browser starts.
  UrlCatcher browser({"http", "https"});
  Strevo::Testing::clearCallLog();
  auto m = openDeviceWeb("ZVWEB");
  m_page.deliver(&m);
  // Both calls happen while the message is being delivered. The device's old mapping is cleared
  // before a new one is asked for, and the token is masked in the log.
  EXPECT_EQ(Strevo::Testing::callLog(), std::vector<std::string>({"ClearDevWebPort(ZVWEB)", "GetWebP2pPort(***,ZVWEB)"}));
  ASSERT_TRUE(waitUntil([&] { return !browser.urls.isEmpty(); }));
  // The local port is chosen at run time, so it is read from the library and the expected address
  // is built from it.
  const int port = Strevo::IStrevo::GetInstance()->GetDevWebP2pPort("ZVWEB").nLocalPort;
  ASSERT_GT(port, 0);
  EXPECT_EQ(browser.urls, QList<QUrl>({QUrl(QString("http://127.0.0.1:%1").arg(port))}));
  EXPECT_EQ(m_page.sent, QStringList({"WebP2pState:1"}));
  // What the browser gets there is the device's own page.
  QNetworkAccessManager nam;
  QNetworkReply* page = nam.get(QNetworkRequest(browser.urls[0]));
  ASSERT_TRUE(waitUntil([&] { return page->isFinished(); }));
  EXPECT_TRUE(page->readAll().contains("ZVWEB"));
  delete page;
}

TEST_F(DeviceConfigure, FailedMappingsOrNoPortTellThePageZeroAndOpenNothing) {
  Strevo::Testing::Device cam;
  cam.deviceId = "ZVNOWEB";
  cam.webPort = 0;  // the mapping fails
  Strevo::Testing::setDevice(cam);
  UrlCatcher browser({"http", "https"});
  // Earlier tests may have left the same text in the shared log, so the count is taken first and
  // only the increase is checked.
  const int before = told("text").filter("Failed to open device configuration page").size();
  auto m = openDeviceWeb("ZVNOWEB");
  m_page.deliver(&m);
  ASSERT_TRUE(waitUntil([&] { return m_page.sent.size() == 1; }));
  EXPECT_EQ(m_page.sent, QStringList({"WebP2pState:0"}));

  // A success whose mapping is gone by the time it is handled: no port to open.
  Strevo::MediaEvent mapped;
  mapped.nKind = Strevo::MEDIA_EVENT_WEB_P2P_PORT;
  // The event claims success, but the library holds no mapping for this device, so there is no
  // port to open and the page must be told 0.
  mapped.nResult = 1;
  mapped.szDeviceId = "ZVUNMAPPED";
  m_configure->NotifyMediaEvent(mapped);
  // Other kinds are not this object's.
  Strevo::MediaEvent other = mapped;
  other.nKind = Strevo::MEDIA_EVENT_RECORD_QUERY;
  m_configure->NotifyMediaEvent(other);
  ASSERT_TRUE(waitUntil([&] { return m_page.sent.size() == 2; }));
  // Gives a wrong third message time to arrive before the list is compared.
  nbtest::spin(100);
  EXPECT_EQ(m_page.sent, QStringList({"WebP2pState:0", "WebP2pState:0"}));
  EXPECT_TRUE(browser.urls.isEmpty());
  EXPECT_TRUE(waitUntil([&] {
    // Two more than before: one for the mapping that failed and one for the success without a
    // port.
    return told("text").filter("Failed to open device configuration page,please try again").size() == before + 2;
  }));
}

TEST_F(DeviceConfigure, NoDeviceOrNoTokenAsksTheLibraryNothing) {
  Strevo::Testing::clearCallLog();
  LogCapture log;
  auto none = openDeviceWeb("");
  m_page.deliver(&none);
  // An empty device ID ends in a log line alone, and the page hears nothing.
  EXPECT_TRUE(log.texts(4).contains("GetWebP2pHole deviceID is empty"));
  ConfigInfo::CBaseInfo::getInstance()->setZuvToken("");
  // The device ID is filled in this time, so the empty token is what stops the request; here the
  // user is told.
  auto m = openDeviceWeb("ZVA");
  m_page.deliver(&m);
  // Covers both messages, as the call log was cleared before the first one.
  EXPECT_TRUE(Strevo::Testing::callLog().empty());
  EXPECT_TRUE(m_page.sent.isEmpty());
  EXPECT_TRUE(waitUntil([&] { return told("text").contains("P2P init configuration fail,please try again"); }));
}
