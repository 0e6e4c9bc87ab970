// The page-call queue on its own worker thread, with a recording manager in place of the view,
// the real login holder and salt, and a loopback server standing in for the token gateway.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <mutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>

#include "Common/CNetWorkSignature.h"
#include "ConfigInfo/CBaseInfo.h"
#include "Web/CWebBaseMsg.h"
#include "Web/CWebMessageQueue.h"
#include "Web/IWebViewManager.h"
#include "ovk/DPrintLog.h"

using namespace Web;
using ConfigInfo::CBaseInfo;

namespace {

QTcpServer* g_gateway = nullptr;
// Filled by the gateway's readyRead handler in main, which runs on the GUI thread while waitFor
// pumps events. The tests read it on that same thread, so it has no lock.
QStringList g_gatewayRequests;

// Records what the queue hands over, and the state of the login holder at that moment.
class RecordingManager : public IWebViewManager {
 public:
  // A snapshot taken inside the handover. The login holder may already have changed again by the
  // time a test looks, so reading it afterwards would prove nothing about order.
  struct Seen {
    QString method;  // "<null>" for a null message
    std::shared_ptr<CWebBaseMsg> msg;
    QString userName;
    bool loggedIn = false;
    bool onWorker = false;
  };
  // Guards the recorded state, because the queue's worker writes it while a test polls count().
  // Tests index seen directly once the last message they queued has been counted.
  std::mutex mutex;
  QList<Seen> seen;
  int clientInfoReplies = 0;
  // Starts true and is ANDed with each reply, so one reply on the GUI thread leaves it false for
  // good. It is also true after no replies, so it has to be checked together with
  // clientInfoReplies.
  bool clientInfoOnWorker = true;
  // Runs on the dispatching thread with mutex held. It must not call count(), which would lock the
  // same non-recursive mutex again.
  std::function<void()> onDispatch;

  void dispatchWebMessage(CWebBaseMsg* m) override {
    std::lock_guard<std::mutex> lock(mutex);
    Seen s;
    s.method = m ? m->getMethod() : QStringLiteral("<null>");
    // Takes ownership of the raw message. The pointer is shared because Seen is copied into the
    // list and out of it again by tests; a null message leaves it empty.
    s.msg.reset(m);
    s.userName = CBaseInfo::getInstance()->getLoginInfo().userName;
    s.loggedIn = CBaseInfo::getInstance()->isLoggedIn();
    s.onWorker = QThread::currentThread() != qApp->thread();
    seen << s;
    if (onDispatch) onDispatch();
  }
  void replyClientInfo() override {
    std::lock_guard<std::mutex> lock(mutex);
    ++clientInfoReplies;
    clientInfoOnWorker = clientInfoOnWorker && QThread::currentThread() != qApp->thread();
  }
  void addWebListener(QString, IWebListener*) override {}
  void removeWebListener(IWebListener*) override {}
  void removeWebMethod(QString) override {}
  void notifyMenuClicked(const QString&, const QString&) override {}
  void notifyFullScreen(bool) override {}
  void notifyVideoStatusChanged(const WndNotifyInfo_t&) override {}
  void notifyPlayWndSelected(const WndNotifyInfo_t&) override {}
  void notifyRemoteOpenDoor() override {}
  void notifySendFileData(const channelSnapShotInfo_t&) override {}
  void notifyReplyMessageNotify(const QString&) override {}
  void notifyRightClickCloseApp() override {}
  void notifyWebP2pState(int) override {}
  void notifyPrivacyPolicyVersionUpdate() override {}

  int count() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  }
};

// Catches what would go to the system browser.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  std::mutex mutex;
  QList<QUrl> urls;
 public slots:
  // QDesktopServices finds this by the name given to setUrlHandler, so it has to remain a slot
  // called "open" that takes one QUrl.
  void open(const QUrl& url) {
    std::lock_guard<std::mutex> lock(mutex);
    urls << url;
  }
};

// Polls the condition and pumps this thread's events between tries, so that queued calls, sockets
// and the gateway make progress while a test waits. The condition is tested before the clock: one
// that already holds returns true without processing an event.
bool waitFor(const std::function<bool()>& done, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

// Text that is not a JSON object yields an empty object here, not a failure, so a typing error in
// a test's literal shows up later as an unexpected message.
QJsonObject call(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

class QueueTest : public ::testing::Test {
 protected:
  // The login holder is one instance for the whole process, so whatever an earlier test stored is
  // cleared before this test's first call.
  void SetUp() override {
    CBaseInfo::getInstance()->resetLoginInfo();
    CBaseInfo::getInstance()->clearMenuInfos();
    CBaseInfo::getInstance()->setLoggedIn(false);
    queue.setManager(&manager);
  }
  void push(const char* json) { queue.pushPageCall(call(json)); }
  bool waitCount(int n) {
    return waitFor([&] { return manager.count() >= n; });
  }
  // Declared before queue and therefore destroyed after it: the manager the queue points to
  // outlives the queue.
  RecordingManager manager;
  CWebMessageQueue queue;
};

}  // namespace

TEST_F(QueueTest, LoginStoredBeforeItsMessageArrives) {
  // The values are chosen for their conversions: clientId is a fraction, clientType is text, and
  // the second menu gives menuNavigation as text where the first gives a boolean.
  push(R"({"method":"NotifyLoginSucc","params":{"userName":"demo","userType":"1","userPhoto":"p.png",
          "token":"tok","salt":"pepper","clientId":100109.6,"clientType":"12",
          "menuList":[{"menuName":"Live","menuPath":"/video","menuNavigation":true},
                      {"menuName":"Doors","menuPath":"/door","menuNavigation":"yes"}]}})");
  ASSERT_TRUE(waitCount(1));
  const auto s = manager.seen.at(0);
  EXPECT_EQ(s.method, "NotifyLoginSucc");
  // typeid on a reference to a polymorphic object reports the dynamic type, so the next check
  // demands exactly the base class and would fail for a subclass.
  const CWebBaseMsg& msg = *s.msg;
  EXPECT_EQ(typeid(msg), typeid(CWebBaseMsg));
  EXPECT_TRUE(s.onWorker);
  // Checks the copy made during the handover, which shows that the login was stored before the
  // message was passed on.
  EXPECT_EQ(s.userName, "demo");
  EXPECT_TRUE(s.loggedIn);
  const ConfigInfo::LoginInfo_t info = CBaseInfo::getInstance()->getLoginInfo();
  EXPECT_EQ(info.userType, "1");
  EXPECT_EQ(info.userPhoto, "p.png");
  EXPECT_EQ(info.token, "tok");
  EXPECT_EQ(info.clientId, "100110");  // rounded
  EXPECT_EQ(info.clientType, "12");
  EXPECT_EQ(Common::signatureSalt()->get(), "pepper");
  EXPECT_TRUE(CBaseInfo::getInstance()->getMenuInfo("/video").menuNavigation);
  EXPECT_TRUE(CBaseInfo::getInstance()->getMenuInfo("/video").isValid);
  // "yes" is a string and not a JSON boolean, so it counts as false, while the menu itself is
  // still stored.
  EXPECT_FALSE(CBaseInfo::getInstance()->getMenuInfo("/door").menuNavigation);
  EXPECT_EQ(CBaseInfo::getInstance()->getMenuInfo("/door").menuName, "Doors");

  // A later login without "menuList" keeps the menus; a text without a number gives "0".
  push(R"({"method":"NotifyLoginSucc","params":{"userName":"again","clientId":"abc"}})");
  ASSERT_TRUE(waitCount(2));
  EXPECT_EQ(CBaseInfo::getInstance()->getLoginInfo().clientId, "0");
  // The second login names no clientType, so the earlier "12" gives way to the default "8"; the
  // missing salt likewise replaces "pepper" with an empty one below.
  EXPECT_EQ(CBaseInfo::getInstance()->getLoginInfo().clientType, "8");
  EXPECT_EQ(CBaseInfo::getInstance()->getMenuInfos().size(), 2);
  EXPECT_EQ(Common::signatureSalt()->get(), "");
}

TEST_F(QueueTest, CloseAppLogsOutFirst) {
  push(R"({"method":"NotifyLoginSucc","params":{"userName":"demo","menuList":[{"menuPath":"/v"}]}})");
  push(R"({"method":"CloseApp","params":{}})");
  // Two calls give three messages: the login, a logout put in front by the queue, and the close
  // itself.
  ASSERT_TRUE(waitCount(3));
  EXPECT_EQ(manager.seen[1].method, "NotifyLoginOut");
  EXPECT_EQ(manager.seen[2].method, "CloseApp");
  // The login data must already be gone when the logout message is handed over, not just by the
  // time of the close.
  for (int i : {1, 2}) {
    EXPECT_EQ(manager.seen[i].userName, "");
    EXPECT_FALSE(manager.seen[i].loggedIn);
  }
  EXPECT_TRUE(CBaseInfo::getInstance()->getMenuInfos().isEmpty());
}

TEST_F(QueueTest, UserInfoModifyReplacesTheWholeRecord) {
  push(R"({"method":"NotifyLoginSucc","params":{"userName":"a","userType":"2","token":"t","salt":"s",
          "clientId":5,"clientType":6}})");
  // Carries a single field, to show that the others fall back to their defaults and do not keep
  // the values of the login above.
  push(R"({"method":"UserInfoModify","params":{"userName":"renamed"}})");
  ASSERT_TRUE(waitCount(2));
  EXPECT_EQ(manager.seen[1].method, "UserInfoModify");
  const ConfigInfo::LoginInfo_t info = CBaseInfo::getInstance()->getLoginInfo();
  EXPECT_EQ(info.userName, "renamed");
  EXPECT_EQ(info.userType, "");
  EXPECT_EQ(info.token, "");
  // An absent clientId gives this default, unlike a clientId without a number in it, which gives
  // "0" in the login test.
  EXPECT_EQ(info.clientId, "100108");
  EXPECT_EQ(info.clientType, "8");
  EXPECT_EQ(Common::signatureSalt()->get(), "");
  EXPECT_TRUE(CBaseInfo::getInstance()->isLoggedIn());  // the flag belongs to login and logout
}

TEST_F(QueueTest, ClientInfoAnsweredOnTheWorker) {
  push(R"({"method":"WebInited","params":{}})");
  // The params are a number here, not an object, and the call is still answered.
  push(R"({"method":"GetClientInfo","params":5})");
  push(R"({"method":"MinSize","params":{}})");  // marks the end
  // Calls are handled in the order pushed, so once "MinSize" has arrived both replies before it
  // have been made.
  ASSERT_TRUE(waitCount(1));
  EXPECT_EQ(manager.clientInfoReplies, 2);
  EXPECT_TRUE(manager.clientInfoOnWorker);
  EXPECT_EQ(manager.seen[0].method, "MinSize");
}

// Every parsed method reaches the manager as its class, in the order sent; unknown names and
// names in the wrong case as a null message.
TEST_F(QueueTest, ParsedMethodsInOrder) {
  const char* calls[] = {
      R"({"method":"NotifySwitchMenu","params":{"menuPath":"/v"}})",
      R"({"method":"CloseMenu","params":{"menuPath":"/v"}})",
      R"({"method":"SetWndRect","params":{"left":100,"right":500,"top":50,"bottom":350}})",
      R"({"method":"SetMask","params":{}})",
      R"({"method":"FullScreen","params":{"bFullScreen":true}})",
      R"({"method":"TextNotify","params":{"content":"x"}})",
      R"({"method":"OpenVideo","params":{"module":1,"channels":[{"deviceID":"D"}]}})",
      R"({"method":"OpenRecord","params":{}})",
      R"({"method":"DialogRectNotify","params":{}})",
      R"({"method":"MessageNotify","params":{}})",
      R"({"method":"CloseVideo","params":{}})",
      R"({"method":"NotifyDeviceStatus","params":{}})",
      R"({"method":"CommonExportFile","params":{}})",
      R"({"method":"OpenDeviceWeb","params":{}})",
      R"({"method":"DevicePrivacyModeChangeNotify","params":{}})",
      R"({"method":"ReplyPrivacyPolicyVerUpdateResult","params":{}})",
      R"({"method":"openvideo","params":{}})",
      R"({"method":42,"params":{}})",
  };
  for (const char* c : calls) push(c);
  // The 18 has to match the length of both arrays. The checks further down pick messages by
  // position, 2 for "SetWndRect" and 6 for "OpenVideo", so new calls belong after those.
  ASSERT_TRUE(waitCount(18));
  const char* expected[] = {"NotifySwitchMenu", "CloseMenu", "SetWndRect", "SetMask", "FullScreen", "TextNotify",
                            "OpenVideo", "OpenRecord", "DialogRectNotify", "MessageNotify", "CloseVideo",
                            "NotifyDeviceStatus", "CommonExportFile", "OpenDeviceWeb",
                            "DevicePrivacyModeChangeNotify", "ReplyPrivacyPolicyVerUpdateResult", "<null>", "<null>"};
  for (int i = 0; i < 18; ++i) EXPECT_EQ(manager.seen[i].method, expected[i]) << i;
  // The zoom factor of the user settings (1.25 in this test's Config.ini) scales the rectangle.
  auto* rect = dynamic_cast<WndRectMsg*>(manager.seen[2].msg.get());
  ASSERT_NE(rect, nullptr);
  // 100 * 1.25 = 125 for the left edge, and 350 * 1.25 = 437.5 for the bottom one.
  EXPECT_DOUBLE_EQ(rect->left, 125.0);
  EXPECT_DOUBLE_EQ(rect->bottom, 437.5);
  EXPECT_NE(dynamic_cast<ChannelInfoMsg*>(manager.seen[6].msg.get()), nullptr);
}

TEST_F(QueueTest, OnlyWebLinksGoToTheBrowser) {
  UrlCatcher catcher;
  // The schemes that must be refused get the catcher too. A link let through by mistake is then
  // counted in the test and does not start a program on the machine.
  for (const char* scheme : {"http", "https", "file", "javascript", "ftp", "smb"})
    QDesktopServices::setUrlHandler(scheme, &catcher, "open");
  QStringList logged;
  std::mutex logMutex;
  // The sink may be called from the worker, hence the lock. It refers to locals of this test, so
  // it is taken out again before they go.
  ovk::DPrintLog::instance()->SetSink([&](const char*, int, const char*, const char*, int level, const std::string& t) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (level == 6) logged << QString::fromStdString(t);
  });
  push(R"({"method":"OpenUrl","params":{"url":"https://help.example.test/a?b=1"}})");
  push(R"({"method":"OpenUrlByBrowserDialog","params":{"url":"http://127.0.0.1:1/privacy"}})");
  push(R"({"method":"OpenUrl","params":{"url":"file:///etc/passwd"}})");
  push(R"x({"method":"OpenUrlByBrowserDialog","params":{"url":"javascript:alert(1)"}})x");
  push(R"({"method":"OpenUrl","params":{"url":"smb://host/share"}})");
  // A call without a "url" counts as a refused link as well.
  push(R"({"method":"OpenUrl","params":{}})");
  push(R"({"method":"MinSize","params":{}})");
  ASSERT_TRUE(waitCount(1));
  ovk::DPrintLog::instance()->SetSink({});
  for (const char* scheme : {"http", "https", "file", "javascript", "ftp", "smb"}) QDesktopServices::unsetUrlHandler(scheme);
  ASSERT_EQ(catcher.urls.size(), 2);
  EXPECT_EQ(catcher.urls[0], QUrl("https://help.example.test/a?b=1"));
  EXPECT_EQ(catcher.urls[1], QUrl("http://127.0.0.1:1/privacy"));
  // The four are the file, javascript and smb links and the call without a link.
  EXPECT_EQ(logged.filter("refused").size(), 4) << logged.join("\n").toStdString();
  EXPECT_EQ(manager.count(), 1);  // the link calls hand nothing on
}

TEST_F(QueueTest, TokenRequestRunsOnTheGuiThread) {
  g_gatewayRequests.clear();
  push(R"({"method":"NotifyLoginSucc","params":{"token":"login-token"}})");
  push(R"({"method":"NotifyRequestZuvToken","params":{}})");
  // The gateway lives on this thread, so it can accept and read the request only while waitFor
  // processes events.
  ASSERT_TRUE(waitFor([] { return !g_gatewayRequests.isEmpty(); }, 5000));
  EXPECT_TRUE(g_gatewayRequests[0].startsWith("GET /gateway/device/zuvenna/getTokenAndExpire"));
  EXPECT_TRUE(g_gatewayRequests[0].contains("Bearer login-token"));
  EXPECT_EQ(manager.count(), 1);  // only the login message
}

TEST_F(QueueTest, NothingHandedOverWithoutManager) {
  // Counts the log lines that mark a call being taken up. Without a manager there is no other sign
  // of progress, and the counter is atomic because the worker does the logging.
  std::atomic<int> handled{0};
  ovk::DPrintLog::instance()->SetSink([&](const char*, int, const char*, const char*, int, const std::string& t) {
    if (t.find("processMsg =") != std::string::npos) ++handled;
  });
  queue.clearManager();
  push(R"({"method":"MinSize","params":{}})");
  push(R"({"method":"SetMask","params":{}})");
  // Both calls have to be through before the next manager is set, otherwise it could still receive
  // them.
  EXPECT_TRUE(waitFor([&] { return handled >= 2; }));
  RecordingManager late;
  queue.setManager(&late);
  push(R"({"method":"FullScreen","params":{}})");
  ASSERT_TRUE(waitFor([&] { return late.count() >= 1; }));
  ovk::DPrintLog::instance()->SetSink({});
  EXPECT_EQ(manager.count(), 0);
  // One message and not three: calls handled while no manager was set are dropped, not kept for
  // the next one.
  EXPECT_EQ(late.count(), 1);
  EXPECT_EQ(late.seen[0].method, "FullScreen");
}

// Stopping waits for the call in hand and drops the waiting ones: nothing reaches the manager after.
TEST_F(QueueTest, StopEndsTheWorker) {
  std::atomic<bool> stopped{false};
  std::atomic<int> afterStop{0};
  // Set before the first push, so the worker finds it in place. The pause of 200 microseconds
  // makes 500 calls last at least 100 ms, which leaves plenty waiting when the stop comes.
  manager.onDispatch = [&] {
    if (stopped) ++afterStop;
    QThread::usleep(200);
  };
  for (int i = 0; i < 500; ++i) push(R"({"method":"MinSize","params":{}})");
  queue.clearManager();
  queue.stopWorker();
  // Raised once stopWorker has returned, so the call that was in hand during the stop is not
  // counted as late.
  stopped = true;
  const int handled = manager.count();
  // Time for up to a hundred further calls at 200 microseconds each, if the worker were still
  // running.
  QThread::msleep(20);
  EXPECT_EQ(manager.count(), handled);
  // Fewer than were pushed, which shows that the waiting calls were dropped and not worked off.
  EXPECT_LT(handled, 500);
  EXPECT_EQ(afterStop.load(), 0);
}

int main(int argc, char** argv) {
  // Qt picks its platform plugin while the application object is built, so this has to come first.
  // The offscreen plugin needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir dir;
  // The two ini files written below land in this folder, which becomes the current directory
  // before the code under test runs.
  QDir::setCurrent(dir.path());
  QGuiApplication app(argc, argv);
  QTcpServer gateway;
  // Port 0 lets the system choose a free port; the one it chose goes into platformUrl below.
  gateway.listen(QHostAddress::LocalHost, 0);
  g_gateway = &gateway;
  QObject::connect(&gateway, &QTcpServer::newConnection, [&] {
    QTcpSocket* s = gateway.nextPendingConnection();
    QObject::connect(s, &QTcpSocket::readyRead, [s] {
      const QByteArray head = s->readAll();
      g_gatewayRequests << QString::fromLatin1(head);
      // The body is "{}", which is the 2 bytes announced in Content-Length; change both together.
      s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
      // Closes after the pending bytes have been written, so the answer is not cut off.
      s->disconnectFromHost();
    });
  });
  QFile local(dir.filePath("Localcfg.ini"));
  local.open(QIODevice::WriteOnly);
  local.write(QStringLiteral("[URL]\nplatformUrl=http://127.0.0.1:%1\n").arg(gateway.serverPort()).toUtf8());
  local.close();
  QFile user(dir.filePath("Config.ini"));
  user.open(QIODevice::WriteOnly);
  user.write("[WebInfo]\nzoomFactor=1.25\n");
  user.close();
  if (qEnvironmentVariableIsSet("NB_TEST_LOG")) ovk::DPrintLog::instance()->SetStderr(true);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  return rc;
}

#include "web_queue_test.moc"
