// The web view with a real WebEngine page: the stand-in web application served by the stand-in
// service on 127.0.0.1, calls from the page to listeners, notifications back to the page.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <functional>
#include <memory>

#include "Common/CNetWorkSignature.h"
#include "ConfigInfo/CBaseInfo.h"
#include "ConfigInfo/CClientInfo.h"
#include "SysInfo.h"
#include "Web/CWebBaseMsg.h"
#include "Web/CWebView.h"
#include "Web/IWebListener.h"
#include "kxgui/KxMessageNotify.h"
#include "kxgui/KxNotifyTesting.h"
#include "ovk/DPrintLog.h"
#include "win/Process.h"
#include "win/Registry.h"

using namespace Web;

namespace {

// Written to Localcfg.ini as the program and used as the registry key's name, so the test's cache
// folder entry has a key of its own.
const char* kProgramType = "SorvaneWebTest";
QString g_origin;       // http://127.0.0.1:<port>
QString g_notifyLog;    // what the notification program was asked to show
// One view for the whole run, made in main once the settings exist. The tests share its page and
// login state and run in the order written, and the last one deletes it, so new tests belong
// before that one.
CWebView* g_view = nullptr;

// The condition is evaluated once more after the time is up, so it may still succeed at the last
// moment. Many conditions call js(), which waits in here again; such a nested wait can stretch the
// total beyond ms.
template <class Pred>
bool waitFor(Pred pred, int ms = 8000) {
  QElapsedTimer t;
  t.start();
  while (!pred() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return pred();
}

// Makes the asynchronous runJavaScript look synchronous by pumping events until its callback has
// run. Without an answer within 5 seconds the result is an invalid QVariant, which reads as false,
// 0 or an empty string in the callers.
QVariant js(const QString& script) {
  QVariant result;
  bool done = false;
  g_view->page()->runJavaScript(script, [&](const QVariant& v) {
    result = v;
    done = true;
  });
  waitFor([&] { return done; }, 5000);
  return result;
}

// What the page has received so far.
QJsonArray received() {
  // The page turns its list into text and it is parsed again here, so nested values arrive as
  // plain JSON. If the page has no nbTest, the text is empty and so is the array.
  return QJsonDocument::fromJson(js("JSON.stringify(nbTest.received)").toString().toUtf8()).array();
}
int pageCount(const char* method) { return js(QStringLiteral("nbTest.count('%1')").arg(method)).toInt(); }

// Reads the whole file anew at each call, as another process appends to it. There is one JSON
// object per line, and a file that does not exist yet simply means that nothing has been shown.
QList<QJsonObject> notifyLog() {
  QList<QJsonObject> out;
  QFile f(g_notifyLog);
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (!line.isEmpty()) out << QJsonDocument::fromJson(line).object();
  return out;
}
// The log holds other operations as well, such as the "start" lines that main uses for cleaning
// up, so these are filtered out.
QStringList shownTexts() {
  QStringList out;
  for (const QJsonObject& o : notifyLog())
    if (o.value("op").toString() == "text") out << o.value("text").toString();
  return out;
}

// A listener that records every delivery.
class Recorder : public IWebListener {
 public:
  struct Entry {
    QString method;
    // Kept for comparing identity. The view deletes the message after its last listener, so this
    // pointer must not be followed later; what a test needs from the message is put in detail
    // during the delivery.
    CWebBaseMsg* msg;
    bool onGui;
    QString detail;
  };
  explicit Recorder(QString name = QString()) : m_name(std::move(name)) {}
  void onRPCCall(CWebBaseMsg* m) override {
    Entry e{m->getMethod(), m, QThread::currentThread() == qApp->thread(), describe(m)};
    entries << e;
    if (order) *order << m_name;
  }
  // Turns the message's class and one telling field into text that can be compared after the
  // message is gone. "typed" stands for a subclass with no field checked here, and "base" for a
  // message that matches none of the classes tried.
  static QString describe(CWebBaseMsg* m) {
    if (auto* v = dynamic_cast<ChannelInfoMsg*>(m))
      return QStringLiteral("channels=%1 dev=%2").arg(v->channels.size()).arg(v->channels.value(0).deviceID);
    if (auto* r = dynamic_cast<WndRectMsg*>(m)) return QStringLiteral("left=%1").arg(r->left);
    if (auto* k = dynamic_cast<MaskMsg*>(m)) return QStringLiteral("mask=%1").arg(k->name);
    if (auto* t = dynamic_cast<MenuMsg*>(m)) return QStringLiteral("menu=%1").arg(t->menuPath);
    if (auto* o = dynamic_cast<OpenRecordMsg*>(m)) return QStringLiteral("record=%1").arg(o->channels.size());
    if (auto* d = dynamic_cast<OpenDeviceWebMsg*>(m)) return QStringLiteral("web=%1").arg(d->deviceId);
    if (auto* e = dynamic_cast<CommonExportFileMsg*>(m)) return QStringLiteral("export=%1").arg(e->requestType);
    if (auto* p = dynamic_cast<DevicePrivacyModeChangeMsg*>(m)) return QStringLiteral("privacy=%1").arg(p->channelID);
    if (dynamic_cast<FullScreenMsg*>(m) || dynamic_cast<TextMsg*>(m) || dynamic_cast<MessageNotifyMsg*>(m) ||
        dynamic_cast<WebDialogRectMsg*>(m) || dynamic_cast<PrivacyPolicyVerUpdateResultMsg*>(m))
      return QStringLiteral("typed");
    return QStringLiteral("base");
  }
  int count(const QString& method) const {
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const Entry& e : entries) n += e.method == method;
    return n;
  }
  QList<Entry> entries;
  // Several recorders may write to one list, which shows the order among listeners that their
  // separate entries cannot. It stays null when the order does not matter.
  QStringList* order = nullptr;

 private:
  QString m_name;
};

class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls << url; }
};

bool loadPage(const QString& url) {
  g_view->load(QUrl(url));
  // load() returns at once, so readiness is polled. The typeof guard keeps the script from raising
  // an error while nbTest is not yet defined.
  return waitFor([] { return js("typeof nbTest !== 'undefined' && nbTest.ready()").toBool(); });
}

}  // namespace

TEST(WebView, PageAnsweredFromTheQueueThread) {
  QList<QPair<QString, bool>> notes;  // text, sent on the GUI thread
  // The connection is direct so that the lambda runs on the emitting thread. An automatic one
  // would be queued to the view's thread, and the thread noted would then be the GUI thread in
  // both cases.
  auto conn = QObject::connect(g_view, &CWebView::sgnRPCNotify, g_view, [&](const QString& t) {
    notes << qMakePair(t, QThread::currentThread() == qApp->thread());
  }, Qt::DirectConnection);
  ASSERT_TRUE(loadPage(g_origin + "/#/login?isFromC=1"));
  ASSERT_TRUE(waitFor([] { return pageCount("ReplyClientInfo") >= 1; }));  // the page's "WebInited"
  js("nbTest.send('GetClientInfo')");
  ASSERT_TRUE(waitFor([] { return pageCount("ReplyClientInfo") >= 2; }));
  // The lambda refers to the local list, so the connection must not outlive this test.
  QObject::disconnect(conn);
  ASSERT_GE(notes.size(), 2);
  EXPECT_FALSE(notes[0].second) << "ReplyClientInfo is built on the queue's thread";
  const QJsonArray got = received();
  const QJsonObject first = got[0].toObject(), second = got[1].toObject();
  EXPECT_EQ(first.value("method").toString(), "ReplyClientInfo");
  const QJsonObject p = first.value("params").toObject();
  EXPECT_EQ(p.value("version").toString(), ConfigInfo::CClientInfo::getInstance()->getVersion());
  EXPECT_EQ(p.value("macAddr").toString(), getMacAddress());
  EXPECT_EQ(p.value("sysVersion").toString(), getWindowsVersionName());
  EXPECT_EQ(p.value("sysBit").toInt(), getSystemBits());
  // Both replies carry the same client data; they differ in their ids, which go up.
  EXPECT_EQ(second.value("params"), first.value("params"));
  EXPECT_GT(second.value("id").toInt(), first.value("id").toInt());
  EXPECT_TRUE(first.value("result").toBool());
  EXPECT_FALSE(first.value("async").toBool());
}

TEST(WebView, CacheFolderInTheRegistry) {
  // The folder is expected whole: its path has the organization and application names set in main
  // but not the program name, so there is nothing to cut by the rule tested next.
  const QString expected = QDir::toNativeSeparators(g_view->page()->profile()->cachePath());
  ASSERT_FALSE(expected.isEmpty());
  Win::RegistryKey key(QStringLiteral("HKEY_CURRENT_USER\\Software\\") + kProgramType);
  EXPECT_EQ(key.Value("cachePath").toString(), expected);
}

TEST(WebView, CacheFolderRecordRule) {
  // The path is cut in front of the last occurrence of the program name, with case respected, and
  // the slash before it is kept: ".../Nubano/Sorvane/QtWebEngine/Default" becomes ".../Nubano/".
  // Without an occurrence, or when the cut would leave the cache root or something above it, the
  // path stays whole. In the last case the cut would leave "/home/u/.cache/", which is the root
  // itself.
  struct Case {
    const char* path;
    const char* program;
    const char* expected;
  };
  const Case cases[] = {
      {"/home/u/.cache/Nubano/Sorvane/QtWebEngine/Default", "Sorvane", "/home/u/.cache/Nubano/"},
      {"/home/u/.cache/Nubano/Nubano/QtWebEngine/Default", "Sorvane", "/home/u/.cache/Nubano/Nubano/QtWebEngine/Default"},
      {"/home/u/.cache/Sorvane/x/Sorvane/QtWebEngine", "Sorvane", "/home/u/.cache/Sorvane/x/"},  // the last one
      {"/home/u/.cache/Nubano/sorvane/QtWebEngine", "Sorvane", "/home/u/.cache/Nubano/sorvane/QtWebEngine"},
      // A cut at or above the user's cache root would have start-up delete far too much.
      {"/home/Sorvane/.cache/Nubano/Nubano/QtWebEngine", "Sorvane", "/home/Sorvane/.cache/Nubano/Nubano/QtWebEngine"},
      {"/home/u/.cache/Sorvane/QtWebEngine/Default", "Sorvane", "/home/u/.cache/Sorvane/QtWebEngine/Default"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CWebView::cacheFolderRecord(c.path, c.program, "/home/u/.cache").toStdString(),
              QDir::toNativeSeparators(c.expected).toStdString())
        << c.path;
}

// The page logs in against the gateway and reports it; the queue has stored the login data
// before the message reaches its listener on the GUI thread.
TEST(WebView, LoginThroughThePage) {
  Recorder rec;
  QString tokenSeen;
  g_view->addWebListener("NotifyLoginSucc", &rec);
  js("nbTest.logIn('demo', 'demo')");
  // The login is a round trip from the page to the service, so the message arrives some time after
  // the script has returned.
  ASSERT_TRUE(waitFor([&] { return rec.count("NotifyLoginSucc") == 1; }));
  // The recorder is a local, so it is taken off the view before the test ends.
  g_view->removeWebListener(&rec);
  EXPECT_TRUE(rec.entries[0].onGui);
  EXPECT_EQ(rec.entries[0].detail, "base");
  const QJsonObject login = QJsonDocument::fromJson(js("JSON.stringify(nbTest.login())").toString().toUtf8()).object();
  // Checked first because two empty tokens would compare equal and let the next check pass without
  // a login.
  ASSERT_FALSE(login.value("token").toString().isEmpty());
  EXPECT_EQ(ConfigInfo::CBaseInfo::getInstance()->getLoginInfo().token, login.value("token").toString());
  EXPECT_EQ(Common::signatureSalt()->get(), login.value("salt").toString());
  EXPECT_TRUE(ConfigInfo::CBaseInfo::getInstance()->isLoggedIn());
}

TEST(WebView, ConsoleOutputLoggedWithoutSecrets) {
  QStringList lines;
  // The page may write other console lines too, so the sink gathers them all and the test picks
  // its own by the word "probe".
  ovk::DPrintLog::instance()->SetSink([&](const char*, int, const char*, const char*, int level, const std::string& t) {
    if (level == 4 && t.find("Console message[") != std::string::npos) lines << QString::fromStdString(t);
  });
  // The text mixes plain words with JSON, to show that the token's value is masked inside a longer
  // line.
  js("console.log('probe {\"token\":\"tok-SECRET\",\"n\":1}')");
  ASSERT_TRUE(waitFor([&] { return !lines.filter("probe").isEmpty(); }));
  ovk::DPrintLog::instance()->SetSink({});
  const QString line = lines.filter("probe").first();
  EXPECT_TRUE(line.startsWith("[WebName] Main, Console message[probe ")) << line.toStdString();
  EXPECT_TRUE(line.contains("],lineNumber[")) << line.toStdString();
  EXPECT_FALSE(line.contains("SECRET")) << line.toStdString();
}

// The view owns each message it delivers: alive for every listener, deleted after the last, and
// deleted at once when nobody listens.
TEST(WebView, MessageDeletedAfterTheLastListener) {
  // The destructor reports through a flag outside the object, so the test can ask about the
  // deletion without touching freed memory.
  struct Tracked : CWebBaseMsg {
    // The method name decides which listeners receive the message, so it has to match the name the
    // two checkers are added under.
    explicit Tracked(bool* gone) : m_gone(gone) { setMethod("MinSize"); }
    ~Tracked() override { *m_gone = true; }
    bool* m_gone;
  };
  struct Checker : IWebListener {
    bool* gone = nullptr;
    int calls = 0;
    bool sawGone = false;
    void onRPCCall(CWebBaseMsg*) override {
      ++calls;
      // Noted during each delivery and kept once true: it would reveal a message deleted between
      // the first listener and the second.
      sawGone = sawGone || *gone;
    }
  };
  bool gone = false;
  Checker a, b;
  a.gone = b.gone = &gone;
  g_view->addWebListener("MinSize", &a);
  g_view->addWebListener("MinSize", &b);
  g_view->dispatchWebMessage(new Tracked(&gone));  // on the GUI thread the delivery is direct
  QCoreApplication::processEvents();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 1);
  EXPECT_FALSE(a.sawGone || b.sawGone);
  EXPECT_TRUE(gone);
  // Takes off both listeners in one go, as it goes by method and not by listener.
  g_view->removeWebMethod("MinSize");
  gone = false;
  g_view->dispatchWebMessage(new Tracked(&gone));
  QCoreApplication::processEvents();
  EXPECT_TRUE(gone);
  // Still 1: the second message was deleted without being delivered.
  EXPECT_EQ(a.calls, 1);
  g_view->dispatchWebMessage(nullptr);  // an unknown page method: ignored
}

TEST(WebView, ListenersMostRecentFirstMessageKeptUntilTheLast) {
  Recorder a("a"), b("b");
  QStringList order;
  a.order = b.order = &order;
  g_view->addWebListener("SetWndRect", &a);
  g_view->addWebListener("SetWndRect", &b);
  // The same listener may be added twice and is then called twice. Added as a, b, a and called
  // with the most recent first, the order is again a, b, a.
  g_view->addWebListener("SetWndRect", &a);
  g_view->addWebListener("SetMask", &b);
  js("nbTest.send('SetWndRect')");
  ASSERT_TRUE(waitFor([&] { return order.size() >= 3; }));
  EXPECT_EQ(order, QStringList({"a", "b", "a"}));
  // Both listeners got the same object and not copies. The pointers are merely compared, as the
  // message has been deleted by now.
  EXPECT_EQ(a.entries[0].msg, b.entries[0].msg);
  // The second entry of a comes from the last delivery, and its fields read the same as in the
  // first, so the message was intact until then.
  EXPECT_EQ(a.entries[1].detail, a.entries[0].detail);
  // Removes both registrations of a. One "SetWndRect" and one "SetMask" then reach b alone, which
  // gives b, b.
  g_view->removeWebListener(&a);
  order.clear();
  js("nbTest.send('SetWndRect'); nbTest.send('SetMask')");
  ASSERT_TRUE(waitFor([&] { return order.size() >= 2; }));
  EXPECT_EQ(order, QStringList({"b", "b"}));
  EXPECT_EQ(b.entries.last().method, "SetMask");
  g_view->removeWebMethod("SetWndRect");
  g_view->removeWebMethod("SetMask");
  order.clear();
  js("nbTest.send('SetWndRect'); nbTest.send('TextNotify')");
  // Marks the end of the wait. Calls are handled in order, so once "TextNotify" gets here, the
  // "SetWndRect" sent earlier would have arrived too. It is sent again after adding the listener,
  // because the first one may pass before anyone listens, and so the count may be 1 or 2.
  Recorder end;
  g_view->addWebListener("TextNotify", &end);
  js("nbTest.send('TextNotify')");
  ASSERT_TRUE(waitFor([&] { return end.count("TextNotify") >= 1; }));
  g_view->removeWebListener(&end);
  EXPECT_TRUE(order.isEmpty());
}

// Each of the page's 26 methods from the page's own buttons' examples.
TEST(WebView, EveryPageMethodFromThePage) {
  // These 21 are handed to listeners. The other five of the page's 26 are dealt with on the way:
  // "WebInited" and "GetClientInfo" by a reply, the two link calls by the browser, and
  // "NotifyRequestZuvToken" by a request to the service.
  const QStringList delivered = {"NotifyLoginSucc", "NotifyLoginOut", "CloseApp", "MinSize", "UserInfoModify",
                                 "NotifySwitchMenu", "CloseMenu", "SetWndRect", "SetMask", "FullScreen",
                                 "TextNotify", "OpenVideo", "OpenRecord", "DialogRectNotify", "MessageNotify",
                                 "CloseVideo", "NotifyDeviceStatus", "CommonExportFile", "OpenDeviceWeb",
                                 "DevicePrivacyModeChangeNotify", "ReplyPrivacyPolicyVerUpdateResult"};
  Recorder rec;
  for (const QString& m : delivered) g_view->addWebListener(m, &rec);
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("http", &catcher, "open");
  QDesktopServices::setUrlHandler("https", &catcher, "open");
  bool tokenChanged = false;
  auto conn = QObject::connect(ConfigInfo::CBaseInfo::getInstance(), &ConfigInfo::CBaseInfo::sgnZuvTokenChanged,
                               [&](QString t) { tokenChanged = !t.isEmpty(); });
  // The page has had replies from earlier tests, so the wait below counts from here. It expects
  // two more, for "WebInited" and "GetClientInfo".
  const int clientInfos = pageCount("ReplyClientInfo");
  const QStringList methods = js("Object.keys(nbTest.examples)").toStringList();
  ASSERT_EQ(methods.size(), 26);
  // Login first so that the token request carries a bearer.
  js("nbTest.logIn('demo', 'demo')");
  ASSERT_TRUE(waitFor([&] { return rec.count("NotifyLoginSucc") == 1; }));
  for (const QString& m : methods) js(QStringLiteral("nbTest.send('%1')").arg(m));
  ASSERT_TRUE(waitFor([&] { return rec.count("ReplyPrivacyPolicyVerUpdateResult") == 1; }));
  // The token comes back over the network and the replies go to the page, so neither is covered by
  // the wait for the listeners.
  ASSERT_TRUE(waitFor([&] { return tokenChanged && pageCount("ReplyClientInfo") >= clientInfos + 2; }));
  QObject::disconnect(conn);
  QDesktopServices::unsetUrlHandler("http");
  QDesktopServices::unsetUrlHandler("https");
  g_view->removeWebListener(&rec);

  // A method delivered more than once, such as the login, keeps the detail of its last delivery.
  QMap<QString, QString> detail;
  for (const auto& e : rec.entries) {
    EXPECT_TRUE(e.onGui) << e.method.toStdString();
    detail[e.method] = e.detail;
  }
  for (const QString& m : delivered) EXPECT_TRUE(detail.contains(m)) << m.toStdString();
  EXPECT_EQ(rec.count("NotifyLoginOut"), 2);  // its own call and the one in front of "CloseApp"
  EXPECT_EQ(detail["OpenVideo"], "channels=1 dev=DEV0001");
  EXPECT_EQ(detail["CloseVideo"], "channels=1 dev=DEV0001");
  EXPECT_EQ(detail["SetWndRect"], "left=300");  // 240 at zoom 1.25
  EXPECT_EQ(detail["SetMask"], "mask=deviceTree");
  // The expected path is taken from the page's own example, so the page can change it without
  // breaking this test. The check that follows rules out that both are empty.
  EXPECT_EQ(detail["NotifySwitchMenu"], "menu=" + js("nbTest.examples.NotifySwitchMenu().menuPath").toString());
  EXPECT_NE(detail["NotifySwitchMenu"], "menu=");
  EXPECT_EQ(detail["OpenRecord"], "record=1");
  EXPECT_EQ(detail["OpenDeviceWeb"], "web=ZV0001DEMO");  // a device of the demo account
  EXPECT_EQ(detail["CommonExportFile"], "export=POST");
  EXPECT_EQ(detail["DevicePrivacyModeChangeNotify"], "privacy=-1");
  EXPECT_EQ(detail["MinSize"], "base");
  for (const char* typed : {"FullScreen", "TextNotify", "MessageNotify", "DialogRectNotify",
                            "ReplyPrivacyPolicyVerUpdateResult"})
    EXPECT_EQ(detail[typed], "typed") << typed;
  ASSERT_EQ(catcher.urls.size(), 2);
  EXPECT_EQ(catcher.urls[0], QUrl(g_origin + "/help.html"));
  EXPECT_EQ(catcher.urls[1], QUrl(g_origin + "/privacy.html"));
  EXPECT_FALSE(ConfigInfo::CBaseInfo::getInstance()->getZuvToken().isEmpty());
}

TEST(WebView, MalformedCallsRefusedWithNotification) {
  Recorder rec;
  g_view->addWebListener("NotifyLoginSucc", &rec);
  QStringList errors;
  ovk::DPrintLog::instance()->SetSink([&](const char*, int, const char*, const char*, int level, const std::string& t) {
    if (level == 6) errors << QString::fromStdString(t);
  });
  // Earlier tests share the notification log, so the texts of this one are those after this
  // position.
  const int before = shownTexts().size();
  // Valid JSON but an array, where a call has to be an object.
  js("nbTest.sendRaw('[1,2]')");
  js("nbTest.sendRaw('{\"method\":\"NotifyLoginSucc\"}')");
  js("nbTest.sendRaw('{}')");
  // The closing braces are missing, so the text cannot be parsed. It contains secrets and 4000
  // filler characters, to show that the log line neither reveals the secrets nor repeats the whole
  // call.
  js("nbTest.sendRaw('{\"method\":\"NotifyLoginSucc\",\"params\":{\"token\":\"tok-SECRET\",\"salt\":\"salt-SECRET\"' + "
     "'x'.repeat(4000))");
  js("nbTest.sendRaw('{\"method\":\"NotifyLoginSucc\",\"params\":7}')");  // "params" only has to be there
  // The one call of the five that is accepted. It was sent last, so its arrival shows that the
  // four before it have been dealt with.
  ASSERT_TRUE(waitFor([&] { return rec.count("NotifyLoginSucc") == 1; }));
  KXGUI::Testing::flushMessageNotify(3000);
  // The notification program writes the log from a process of its own, so the lines can lag
  // behind. The result is not looked at here, since the size check below reports a shortfall.
  waitFor([&] { return shownTexts().size() >= before + 4; });
  ovk::DPrintLog::instance()->SetSink({});
  g_view->removeWebListener(&rec);
  const QStringList shown = shownTexts().mid(before);
  ASSERT_EQ(shown.size(), 4);
  EXPECT_TRUE(shown[0].startsWith("Json error:")) << shown[0].toStdString();
  EXPECT_NE(shown[0], "Json error:");  // the parser's description follows
  EXPECT_EQ(shown[1], "Json error: context is not format");
  EXPECT_EQ(shown[2], "Json error: context is not format");
  EXPECT_TRUE(shown[3].startsWith("Json error:"));
  const QStringList logged = errors.filter("Json error[");
  ASSERT_EQ(logged.size(), 4);
  for (const QString& line : logged) {
    EXPECT_FALSE(line.contains("SECRET")) << line.toStdString();
    EXPECT_LT(line.size(), 300) << "logged whole";
  }
}

TEST(WebView, NotificationsReachThePageWithIncreasingIds) {
  // The page keeps what it has received since it was loaded, so the checks below count from this
  // position.
  const int start = received().size();
  WndNotifyInfo_t w;
  w.wndID = 1;
  w.module = 1;
  w.status = 3;
  w.channel.deviceId = "DEV0001";
  w.channel.channelId = 1;
  channelSnapShotInfo_t snap;
  snap.fileData = "aGVsbG8=";
  snap.deviceId = "DEV0001";
  g_view->notifyVideoStatusChanged(w);
  g_view->notifyPlayWndSelected(w);
  g_view->notifyFullScreen(true);
  g_view->notifyRemoteOpenDoor();
  g_view->notifySendFileData(snap);
  g_view->notifyReplyMessageNotify("MSG-1");
  g_view->notifyWebP2pState(1);
  g_view->notifyMenuClicked("videoSurveillance", "/videoSurveillance");
  g_view->notifyPrivacyPolicyVersionUpdate();  // the page answers it
  // Nine notifications are sent above; the number goes with that list.
  ASSERT_TRUE(waitFor([&] { return received().size() >= start + 9; }));
  const QJsonArray got = received();
  // Goes over the page's whole history and not just the nine, so ids must also rise across the
  // replies of earlier tests. Starting at 0 demands a positive first id.
  int last = 0;
  for (int i = 0; i < got.size(); ++i) {
    const int id = got[i].toObject().value("id").toInt();
    EXPECT_GT(id, last) << i;
    last = id;
  }
  EXPECT_EQ(got[start].toObject().value("method").toString(), "VideoStatusChanged");
  EXPECT_EQ(got[start].toObject().value("params").toObject().value("status").toInt(), 3);
  // The same status of 3 travels under another name here: "videoStatus" for the selected window,
  // "status" for the changed video.
  EXPECT_EQ(got[start + 1].toObject().value("params").toObject().value("videoStatus").toInt(), 3);
  EXPECT_EQ(got[start + 4].toObject().value("params").toObject().value("fileData").toString(), "aGVsbG8=");
}

// A page of another origin gets no bridge: its calls are refused, it is sent nothing.
TEST(WebView, ForeignOriginRefused) {
  Recorder rec;
  g_view->addWebListener("MinSize", &rec);
  QStringList errors;
  ovk::DPrintLog::instance()->SetSink([&](const char*, int, const char*, const char*, int level, const std::string& t) {
    if (level == 6) errors << QString::fromStdString(t);
  });
  // The same service answers under "localhost", but an origin is compared by its host name as
  // written, so this page counts as foreign.
  const QString foreign = QString(g_origin).replace("127.0.0.1", "localhost") + "/#/login";
  ASSERT_TRUE(loadPage(foreign));
  ASSERT_TRUE(waitFor([&] { return !errors.filter("refused call from page").isEmpty(); }));  // its "WebInited"
  js("nbTest.send('MinSize')");
  g_view->notifyRemoteOpenDoor();
  ASSERT_TRUE(waitFor([&] { return errors.filter("refused call from page").size() >= 2; }));
  // The absence of a delivery cannot be waited for, so a wrongly accepted call gets a moment to
  // show up before the counts are taken.
  QThread::msleep(100);
  QCoreApplication::processEvents();
  ovk::DPrintLog::instance()->SetSink({});
  g_view->removeWebListener(&rec);
  EXPECT_EQ(rec.count("MinSize"), 0);
  // Covers both ways in which something could have reached the page: a reply to its "WebInited"
  // and the door notification sent above.
  EXPECT_EQ(received().size(), 0);
}

TEST(WebView, PageSettings) {
  EXPECT_DOUBLE_EQ(g_view->page()->zoomFactor(), 1.25);
  // Follows from language=en in the Localcfg.ini that main writes.
  EXPECT_EQ(g_view->page()->profile()->httpAcceptLanguage(), "en-US,en;q=0.9");
  EXPECT_EQ(g_view->page()->settings()->fontFamily(QWebEngineSettings::StandardFont), "Microsoft YaHei");
  EXPECT_EQ(g_view->contextMenuPolicy(), Qt::NoContextMenu);
  EXPECT_EQ(g_view->page(), g_view->webPage());
  EXPECT_EQ(g_view->webPage()->webName(), "Main");
  // Of these four "en" alone gives English; an unlisted language and an empty one give the same as
  // "zh".
  for (const auto& c : {qMakePair(QString("zh"), QString("zh-CN,zh;q=0.9")), qMakePair(QString("en"), QString("en-US,en;q=0.9")),
                        qMakePair(QString("fr"), QString("zh-CN,zh;q=0.9")), qMakePair(QString(""), QString("zh-CN,zh;q=0.9"))})
    EXPECT_EQ(CWebView::acceptLanguageFor(c.first), c.second) << c.first.toStdString();
}

// The service's certificate comes from a CA the web engine does not know: the handler is asked,
// answers nothing that overrides, and the page does not load.
TEST(WebView, CertificateErrorsNotOverridden) {
  int asked = 0;
  // The signal returns a value: the false from this lambda goes back to the emitter as the answer
  // that the error is not overridden. That works because the call is direct.
  auto conn = QObject::connect(g_view, &CWebView::sgnCertificateErrorHandler, g_view,
                               [&](const QWebEngineCertificateError&) {
                                 ++asked;
                                 return false;
                               });
  // ok starts as true so that the false expected below can come from loadFinished alone.
  bool finished = false, ok = true;
  auto done = QObject::connect(g_view, &QWebEngineView::loadFinished, [&](bool success) {
    finished = true;
    ok = success;
  });
  // Same host and port with the scheme changed, so the same service is asked over TLS.
  g_view->load(QUrl(QString(g_origin).replace("http:", "https:") + "/"));
  ASSERT_TRUE(waitFor([&] { return finished; }));
  QObject::disconnect(conn);
  QObject::disconnect(done);
  EXPECT_GE(asked, 1);
  EXPECT_FALSE(ok);
}

TEST(WebView, RendererEndReloadsAfterASecond) {
  // The test before this one leaves a page that failed to load, so a working one is needed first.
  ASSERT_TRUE(loadPage(g_origin + "/#/login?isFromC=1"));
  QStringList traces;
  ovk::DPrintLog::instance()->SetSink([&](const char*, int, const char*, const char*, int level, const std::string& t) {
    if (level == 4 && t.find("is crash") != std::string::npos) traces << QString::fromStdString(t);
  });
  QElapsedTimer since;
  // -1 means that no load has started yet. The first start after the kill is kept, and later ones
  // do not overwrite it.
  qint64 reloadAt = -1;
  auto conn = QObject::connect(g_view, &QWebEngineView::loadStarted, [&] {
    if (reloadAt < 0) reloadAt = since.elapsed();
  });
  const qint64 pid = g_view->page()->renderProcessPid();
  // Guards the kill below: a pid of 0 would send the signal to the test's own process group, and
  // -1 to nearly every process of the user.
  ASSERT_GT(pid, 0);
  since.start();
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  ASSERT_TRUE(waitFor([&] { return reloadAt >= 0; }, 5000));
  ASSERT_TRUE(waitFor([] { return js("typeof nbTest !== 'undefined' && nbTest.ready()").toBool(); }));
  QObject::disconnect(conn);
  ovk::DPrintLog::instance()->SetSink({});
  ASSERT_EQ(traces.size(), 1);
  // Exit code 9 is the number of the SIGKILL sent above, and status 3 is Qt's value for a killed
  // renderer.
  EXPECT_TRUE(traces[0].contains("[CWebView] QtWebEngineProcess.exe is crash : terminationStatus[3], exitCode[9]"))
      << traces[0].toStdString();
  // The 50 ms below a second allow for a timer that fires slightly early; the upper limit leaves
  // room for a slow machine.
  EXPECT_GE(reloadAt, 950);
  EXPECT_LT(reloadAt, 4000);
}

// Shut-down while the queue still has calls: the worker ends before the view is taken apart.
TEST(WebView, DeletedWithCallsInFlight) {
  ASSERT_TRUE(loadPage(g_origin + "/#/login?isFromC=1"));
  Recorder rec;
  for (const char* m : {"SetWndRect", "OpenVideo", "MinSize"}) g_view->addWebListener(m, &rec);
  // 600 calls are queued without returning to the event loop, so messages meant for listeners on
  // the GUI thread cannot be delivered before the view is deleted.
  for (int i = 0; i < 300; ++i) {
    g_view->RPCCall(R"({"method":"OpenVideo","params":{"module":1,"channels":[{"deviceID":"D"}]}})");
    g_view->RPCCall(R"({"method":"GetClientInfo","params":{}})");
  }
  delete g_view;
  // main deletes the view as well, and deleting a null pointer does nothing.
  g_view = nullptr;
  const int seen = rec.entries.size();
  QThread::msleep(50);
  // Anything still queued for the GUI thread would be delivered here. The recorder is still alive,
  // so a late delivery would show as a higher count.
  QCoreApplication::processEvents();
  EXPECT_EQ(rec.entries.size(), seen);
}

int main(int argc, char** argv) {
  QTemporaryDir dir;
  const QString root = dir.path();
  if (qEnvironmentVariableIsSet("NB_KEEP_TMP")) {
    dir.setAutoRemove(false);
    fprintf(stderr, "test folder %s\n", qPrintable(root));
  }
  for (const char* sub : {"config", "cache", "run", "service"}) QDir(root).mkpath(sub);
  // A runtime folder under XDG_RUNTIME_DIR must be accessible to its owner alone, and Qt checks
  // this.
  chmod(QString(root + "/run").toLocal8Bit().constData(), 0700);
  // These folders are looked up when the application and the web profile are set up, so the
  // variables have to be in place before either exists. They keep the test away from the user's
  // own settings and cache.
  qputenv("XDG_CONFIG_HOME", QString(root + "/config").toLocal8Bit());
  qputenv("XDG_CACHE_HOME", QString(root + "/cache").toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", QString(root + "/run").toLocal8Bit());
  g_notifyLog = root + "/notify.log";
  qputenv("KXGUI_NOTIFY_LOG", g_notifyLog.toLocal8Bit());
  // A copy under a name of its own: tests of other programs end "NubanoMessageNotify" by name.
  const QString notifier = root + "/WebTestMessageNotify";
  QFile::copy(QString::fromLocal8Bit(qgetenv("NB_BIN_DIR")) + "/NubanoMessageNotify", notifier);
  qputenv("KXGUI_NOTIFY_PROGRAM", notifier.toLocal8Bit());
  QDir::setCurrent(root);

  // Qt WebEngine needs shared OpenGL contexts, and the attribute takes effect only if set before
  // the application object is built.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // Both names become folders in the web engine's cache path, which the cache folder test relies
  // on.
  QCoreApplication::setOrganizationName("Nubano");
  QCoreApplication::setApplicationName("Nubano");
  QApplication app(argc, argv);

  QProcess service;
  // The service's errors go straight to the test's own error output, while its standard output
  // stays readable here for the line with the port.
  service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  service.start(QString::fromLocal8Bit(qgetenv("NB_BIN_DIR")) + "/nubano-service",
                {"--port", "0", "--state", root + "/service"});
  QByteArray banner;
  // Reads on until a line is complete, since output may come in pieces and a port cut in half
  // would still look like a number. The loop also ends if nothing comes for 5 seconds or the
  // service exits.
  while (service.waitForReadyRead(5000)) {
    banner += service.readAll();
    if (banner.contains('\n')) break;
  }
  const int at = banner.indexOf("127.0.0.1:");
  if (at < 0) {
    fprintf(stderr, "nubano-service did not start: %s\n", banner.constData());
    return 1;
  }
  const int port = banner.mid(at + 10).trimmed().toInt();
  g_origin = QStringLiteral("http://127.0.0.1:%1").arg(port);
  // Both ini files are written and closed before the view is made, because its address, language
  // and zoom come from them.
  QFile local(root + "/Localcfg.ini");
  local.open(QIODevice::WriteOnly);
  local.write(QStringLiteral("[URL]\nloginUrl=%1/#/login?isFromC=1\nplatformUrl=%1\n"
                             "[Type]\nlanguage=en\nprogram=%2\n")
                  .arg(g_origin, kProgramType)
                  .toUtf8());
  local.close();
  QFile user(root + "/Config.ini");
  user.open(QIODevice::WriteOnly);
  user.write("[WebInfo]\nzoomFactor=1.25\n");
  user.close();

  auto& notify = KXGUI::KxSingleton<KXGUI::KxMessageNotify>::Instance();
  notify.StartMessageProcess();
  g_view = new CWebView("Main");
  g_view->resize(1024, 700);
  g_view->show();

  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  // Does nothing after the last test has run, but still takes the view down before the application
  // object goes if a filter left that test out.
  delete g_view;
  KXGUI::Testing::resetMessageNotify();
  // The notification programs are processes of their own and may outlive the test. Their "start"
  // lines in the log give the pids by which they are ended here.
  QFile f(g_notifyLog);
  if (f.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : f.readAll().split('\n')) {
      const QJsonObject o = QJsonDocument::fromJson(line).object();
      if (o.value("op").toString() != "start") continue;
      // The name of the test's own copy is given along with the pid, and the process is ended only
      // if the handle is valid.
      Win::ProcessHandle h = Win::ProcessHandle::Open(o.value("pid").toInt(), "WebTestMessageNotify");
      if (h.IsValid()) h.Terminate();
    }
  }
  // The service keeps its state inside the temporary folder, so it gets up to 3 seconds to finish
  // before that folder is removed on return.
  service.terminate();
  service.waitForFinished(3000);
  return rc;
}

#include "web_view_test.moc"
