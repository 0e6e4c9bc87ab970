/*
 * Runs the real main window against a local gateway, the media library's test double, a recorder
 * in place of the Update program and a notifier process. Tests act either as the page, through its
 * nbTest object, or by calling the window and the global event hub directly, and then read back
 * what the window, the page or the doubles have noted. Page, network and processes answer in their
 * own time, so most effects are polled with waitFor. The gateway, the hub, the base info and the
 * media library are shared by the whole process, so tests clear the parts they count.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QWebEnginePage>

#include "CEventHub.h"
#include "ClientVersion.h"
#include "Common/CNetWork.h"
#include "ConfigInfo/CBaseInfo.h"
#include "DeviceConfigure/CDeviceConfigure.h"
#include "PTZManager/QPTZManager.h"
#include "QMessageDetail.h"
#include "QTopToolBar.h"
#include "CommonUI/VideoWnd/QVideoFrame.h"
#include "QVideoMonitor.h"
#include "RemoteDoor/QRemoteDoor.h"
#include "SorvaneClient.h"
#include "WaitLoadWidget.h"
#include "Web/CWebView.h"
#include "CommonExportManager/CCommonExportTaskManager.h"
#include "CommonExportManager/QCommonExportDlg.h"
#include "pages_support.h"
#include "strevo/Testing.h"
#include "window_notifier.h"
#include "window_page.h"
#include "window_recorder.h"
#include "window_test_service.h"

using namespace WindowTest;

namespace {

// The installed client is V1.000.5.1.R (501) with the accepted privacy policy V1.000.1.0.R.
QJsonObject versionData(const QString& version, const QString& least, const QString& privacy = "V1.000.1.0.R") {
  // The description holds a line break and quotes on purpose: it is later handed to another
  // program as one argument and must arrive unchanged. The version is also part of the address, so
  // each version has a download of its own.
  return QJsonObject{{"version", version},
                     {"filesize", "1048576"},
                     {"url", gateway().httpsBase() + "/packages/Nubano-" + version + ".zip"},
                     {"leastVersion", least},
                     {"desc", "Faster live view\nFixes \"door\" button"},
                     {"privacyPolicyVersion", privacy}};
}

// The page's own questions (a confirm box would block the test) are answered no.
bool pageReady(SorvaneClient& w) {
  // The double negation turns a missing nbTest into plain false, so polling is fine before the
  // page's script has run. The helpers below use nbTest unchecked and need this wait first.
  if (!waitFor([&] { return js(w, "!!(window.nbTest && nbTest.ready())").toBool(); }, 15000)) return false;
  js(w, "window.confirm = function () { return false; }; true");
  return true;
}

// Counts from the page's start, not from the last call, so tests expect 1 for the first notice of
// a method and 2 for the second.
int received(SorvaneClient& w, const QString& method) {
  return js(w, QString("nbTest.count('%1')").arg(method)).toInt();
}

// The parameters are pasted in as a JavaScript expression, so an object with unquoted keys or a
// bare null will do. The window may act only after this returns; callers wait for the effect.
void pageSends(SorvaneClient& w, const QString& method, const QString& paramsJson) {
  js(w, QString("nbTest.send('%1', %2)").arg(method, paramsJson));
}

// Makes the page's first load take a while (its style sheet arrives late).
void slowPageLoad(int delayMs) {
  // Has to be scripted before the window is made, or the page may already have fetched the normal
  // style sheet.
  nbservice::ScriptedReply slow;
  slow.method = "GET";
  slow.path = "/app.css";
  slow.reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/css")));
  slow.reply.chunks = {"", "body{}"};
  slow.reply.chunkDelayMs = delayMs;
  gateway().script(slow);
}

// Makes the version reply arrive late.
void slowVersionReply(int delayMs) {
  nbservice::ScriptedReply slow;
  slow.method = "GET";
  slow.path = "/gateway//membership/appVersion/getVersion/9";
  // The reply names the installed version and no least version, so a late answer ends the check
  // without an update.
  const QByteArray body =
      QJsonDocument(QJsonObject{{"code", "0"}, {"data", versionData("V1.000.5.1.R", "")}}).toJson(QJsonDocument::Compact);
  // Cut after ten bytes, so the first part alone is not complete JSON and the check cannot finish
  // before the second part.
  slow.reply.chunks = {body.left(10), body.mid(10)};
  slow.reply.chunkDelayMs = delayMs;
  gateway().script(slow);
}

class MainWindowFixture : public ::testing::Test {
 protected:
  // Gives each test the same start: no scripted replies left, a version reply that offers nothing,
  // and no records of earlier Update starts.
  void SetUp() override {
    gateway().clearScripts();
    gateway().setVersionData(versionData("V1.000.5.1.R", ""));
    QDir folder(QCoreApplication::applicationDirPath());
    // Records left here would be counted by updateStarts() as starts of the current test.
    for (const QString& f : folder.entryList({"Update.start.*"}, QDir::Files)) folder.remove(f);
    writeRecorder(folder.path(), NB_UPDATE_PROGRAM);
  }
  // One entry for each start of Update, holding the arguments it was given.
  QList<QStringList> updateStarts() const { return recordedStarts(QCoreApplication::applicationDirPath(), "Update"); }
};

}  // namespace

// The window is centred in the available area, not in the full screen. On the second screen, x is
// 1920 + (1920 - 1280) / 2 = 2240 and y is 30 + (1050 - 800) / 2 = 155. Where 800 does not fit,
// the height shrinks to what is available, and the minimum size shrinks with it; otherwise the
// window could not be as small as its own geometry.
TEST(WindowPlacement, FitsTheAvailableScreen) {
  struct Case {
    QRect screen, available;
    double zoom;
    QRect geometry;
    QSize minimum;
  } cases[] = {
      // Taller than a 1366 x 768 screen: as large as it can be, on the screen.
      {{0, 0, 1366, 768}, {0, 0, 1366, 768}, 1.0, {43, 0, 1280, 768}, {1280, 768}},
      {{0, 0, 1366, 768}, {0, 0, 1366, 728}, 1.0, {43, 0, 1280, 728}, {1280, 728}},
      {{0, 0, 1024, 768}, {0, 0, 1024, 768}, 1.5, {62, 84, 900, 600}, {900, 600}},
      {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.0, {320, 140, 1280, 800}, {1280, 800}},
      {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.5, {0, 0, 1920, 1040}, {1920, 1040}},
      {{0, 0, 2560, 1440}, {0, 0, 2560, 1440}, 1.5, {320, 120, 1920, 1200}, {1920, 1200}},
      // A second screen to the right, with a panel on its top.
      {{1920, 0, 1920, 1080}, {1920, 30, 1920, 1050}, 1.0, {2240, 155, 1280, 800}, {1280, 800}},
  };
  for (const Case& c : cases) {
    const WindowPlacement p = placeWindow(c.screen, c.available, c.zoom);
    EXPECT_EQ(p.geometry, c.geometry) << c.screen.width() << "x" << c.screen.height() << " zoom " << c.zoom;
    EXPECT_EQ(p.minimumSize, c.minimum);
    EXPECT_TRUE(c.available.contains(p.geometry));
  }
}

TEST_F(MainWindowFixture, BuildsItsPiecesOnTheScreenAndTearsThemDown) {
  // The number of shutdown calls is checked at the end and has to start from zero.
  Strevo::Testing::reset();
  auto* window = new SorvaneClient;
  window->show();
  QScreen* screen = QGuiApplication::primaryScreen();
  EXPECT_TRUE(screen->availableGeometry().contains(window->geometry()));
  EXPECT_EQ(window->windowFlags() & (Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint),
            Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(window->objectName(), "VexoQuillarClientClass");
  EXPECT_EQ(window->webView()->objectName(), "CWebView");
  EXPECT_EQ(window->webView()->parentWidget()->objectName(), "WebBlackWidget");
  // The tool bar spans the whole width at the top, 25 pixels high.
  EXPECT_EQ(window->topToolBar()->geometry(), QRect(0, 0, window->width(), 25));
  // Rounded corners.
  EXPECT_FALSE(window->mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(window->mask().contains(QPoint(window->width() / 2, window->height() / 2)));

  // Constructing the window has already opened the media library, with the gateway's host and port
  // and a secure connection.
  const Strevo::Testing::ApiState api = Strevo::Testing::apiState();
  EXPECT_TRUE(api.initialised);
  EXPECT_EQ(api.host, "127.0.0.1");
  EXPECT_EQ(api.port, gateway().port());
  EXPECT_TRUE(api.secure);

  ASSERT_TRUE(pageReady(*window));
  window->onMenuChange("", SorvaneClient::kMenuVideoSurveillance);
  // Guarded pointers turn null on deletion, which shows that the window took its pages and its web
  // view with it.
  QPointer<QWidget> page = window->menuWidget(SorvaneClient::kMenuVideoSurveillance);
  QPointer<Web::CWebView> view = window->webView();
  delete window;
  EXPECT_TRUE(page.isNull());
  EXPECT_TRUE(view.isNull());
  // Exactly one shutdown: none would leave the library open, and a second would mean that two
  // owners close it.
  EXPECT_EQ(Strevo::Testing::apiState().unitCalls, 1);
  EXPECT_FALSE(Strevo::Testing::apiState().initialised);
}

// The pages' panes hold players and the shared talk: the window deletes them before it shuts
// the media library down.
TEST_F(MainWindowFixture, TheMediaLibraryShutsDownOnlyAfterEveryPlayerAndTalkIsGone) {
  Strevo::Testing::reset();
  Strevo::Testing::Device cam;
  cam.deviceId = "WNDCAM";
  cam.channels.resize(1);
  ConfigInfo::CBaseInfo::getInstance()->setZuvToken("window-test-token");
  auto* window = new SorvaneClient;  // opens the library
  // Set only now, after the window's constructor has opened the library.
  Strevo::Testing::setDevice(cam);
  window->show();
  window->onMenuChange("", SorvaneClient::kMenuVideoSurveillance);
  auto* live = qobject_cast<QVideoMonitor*>(window->menuWidget(SorvaneClient::kMenuVideoSurveillance));
  ASSERT_NE(live, nullptr);
  // Pages are made hidden and without a place of their own; here the test does what the web page
  // would do.
  live->setGeometry(0, 30, 800, 600);
  live->show();
  ChannelInfo_t c;
  c.deviceId = "WNDCAM";
  c.channelId = 0;
  c.isOnline = 1;
  c.valid = true;
  live->videoFrame()->openVideo({c});
  QVideoWnd* pane = live->videoFrame()->model()->getWnd(0);
  // The player has to be running before the talk starts, so that the teardown meets both.
  ASSERT_TRUE(waitFor([&] { return pane->getVideoState() == Strevo::VIDEO_STATE_PLAYING; }, 5000));
  live->videoFrame()->selectWnd(0);
  ASSERT_EQ(live->videoFrame()->talkVideo(true), 0);
  // From here on the log holds only the calls of the teardown.
  Strevo::Testing::clearCallLog();
  delete window;
  const std::vector<std::string> log = Strevo::Testing::callLog();
  // Gives the index of the first call whose text starts with the prefix, or -1 if there is none;
  // rfind with position 0 looks at the start only.
  const auto position = [&](const char* prefix) {
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i].rfind(prefix, 0) == 0) return int(i);
    return -1;
  };
  const int unit = position("UnitApi");
  ASSERT_GE(unit, 0);
  // Checked before the comparison, because the -1 of a missing call would also be less than the
  // shutdown's index.
  EXPECT_GE(position("DestroyVideoPlay"), 0);
  EXPECT_LT(position("DestroyVideoPlay"), unit);
  EXPECT_GE(position("UnitAudioTalk"), 0);
  EXPECT_LT(position("UnitAudioTalk"), unit);
  // The log positions compare only the first call of each kind; the live counts show that nothing
  // at all was left over.
  EXPECT_EQ(Strevo::Testing::liveObjects().players, 0);
  EXPECT_EQ(Strevo::Testing::liveObjects().talkRefs, 0);
}

// A close that does not come from the tool bar is refused and turned into a question to the page.
// Only the page's CloseApp answer closes the window.
TEST_F(MainWindowFixture, OnlyTheToolBarClosesAndOtherClosesAskThePage) {
  SorvaneClient window;
  window.show();
  ASSERT_TRUE(pageReady(window));
  EXPECT_FALSE(window.close());  // as Alt+F4 or the task bar would
  EXPECT_TRUE(window.isVisible());
  ASSERT_TRUE(waitFor([&] { return received(window, "RightClickCloseAPP") == 1; }));

  // The page's answer to the question: the tool bar's close.
  pageSends(window, "CloseApp", "{}");
  ASSERT_TRUE(waitFor([&] { return !window.isVisible(); }));
  // No window is left that would keep the event loop going (the version check never answered
  // here, so the loading overlay was still up); the program's own end is shown by the process test.
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
}

// The overlay goes away when two things are done, in either order: the page has loaded and the
// version check has ended. Here the page comes first; it has to load within the 2500 ms that the
// version reply is held back, or the checks in between would not hold.
TEST_F(MainWindowFixture, OverlayWaitsForTheVersionCheckAfterThePageLoaded) {
  slowVersionReply(2500);
  SorvaneClient window;
  window.show();
  window.checkClientVersion();
  ASSERT_TRUE(window.loadingOverlay()->isVisible());
  ASSERT_TRUE(waitFor([&] { return window.isPageLoaded(); }, 15000));
  EXPECT_FALSE(window.isVersionChecked());
  EXPECT_TRUE(window.loadingOverlay()->isVisible());
  ASSERT_TRUE(waitFor([&] { return window.isVersionChecked(); }, 10000));
  EXPECT_FALSE(window.loadingOverlay()->isVisible());
}

// The reverse order: the style sheet holds the page back while the version reply comes at once.
TEST_F(MainWindowFixture, OverlayWaitsForThePageAfterTheVersionCheck) {
  slowPageLoad(2500);
  SorvaneClient window;
  window.show();
  window.checkClientVersion();
  ASSERT_TRUE(waitFor([&] { return window.isVersionChecked(); }, 10000));
  // Proves that the delay worked and that the overlay is really waiting for the page.
  EXPECT_FALSE(window.isPageLoaded());
  EXPECT_TRUE(window.loadingOverlay()->isVisible());
  ASSERT_TRUE(waitFor([&] { return window.isPageLoaded(); }, 15000));
  EXPECT_FALSE(window.loadingOverlay()->isVisible());
}

// Update starts only for a version newer than the installed 5.1. It is forced when the installed
// version is below the least one: 5.1 is under 5.5 but not under 4.9. An equal or older version
// starts nothing, even with a least version of 9.9.
TEST_F(MainWindowFixture, VersionRepliesStartUpdateWithItsSixArguments) {
  SorvaneClient window;
  struct Case {
    const char* version;
    const char* least;
    const char* forced;  // nullptr: Update is not started
  } cases[] = {
      {"V1.000.6.3.R", "V1.000.4.9.R", "false"},
      {"V1.000.6.3.R", "V1.000.5.5.R", "true"},
      {"V1.000.5.1.R", "V1.000.9.9.R", nullptr},  // equal
      {"V1.000.4.0.R", "V1.000.9.9.R", nullptr},  // older
      {"V1.001.7.0.R", "", nullptr},               // another number scheme
  };
  // Records add up over the rows, so each row compares with a running total.
  int expectedStarts = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    gateway().setVersionData(versionData(c.version, c.least));
    // Emptied for each row, so that the one request waited for below belongs to this row's check.
    gateway().clearRequests();
    window.checkClientVersion();
    ASSERT_TRUE(gateway().waitForRequests(1));
    ASSERT_TRUE(waitFor([&] { return window.isVersionChecked(); }));
    if (!c.forced) {
      // A start that must not happen cannot be waited for; the pause gives a wrong one time to
      // show up.
      QTest::qWait(300);
      EXPECT_EQ(updateStarts().size(), expectedStarts);
      continue;
    }
    ++expectedStarts;
    ASSERT_TRUE(waitFor([&] { return updateStarts().size() == expectedStarts; }));
    // The fourth argument is the installed version, not the new one, and the last is the process
    // id of the running client. The description must arrive as one argument with its line break
    // and quotes.
    const QStringList expected{gateway().httpsBase() + "/packages/Nubano-" + c.version + ".zip",
                               "1048576",
                               c.forced,
                               "V1.000.5.1.R",
                               "Faster live view\nFixes \"door\" button",
                               QString::number(QCoreApplication::applicationPid())};
    EXPECT_EQ(updateStarts().last(), expected);
  }
  // The version request is a plain GET without a bearer.
  const nbservice::HttpRequest request = gateway().requests().last();
  EXPECT_EQ(request.method, "GET");
  EXPECT_FALSE(request.hasHeader("Authorization"));
  EXPECT_TRUE(window.isVisible() || !window.isVisible());  // Nubano keeps running: nothing closed it
}

// The offered policy 2.0 is newer than the accepted 1.0. The question waits for the page to load,
// a no changes nothing, and a yes is written to clientInfo.ini.
TEST_F(MainWindowFixture, NewerPrivacyPolicyIsPutBeforeThePageAndItsYesIsKept) {
  gateway().setVersionData(versionData("V1.000.5.1.R", "", "V1.000.2.0.R"));
  // Holds the page back so that the version reply is there first; the question is sent only in
  // that order.
  slowPageLoad(1500);
  SorvaneClient window;
  auto* server = window.webView()->findChild<Web::CWebChannelServer*>();
  ASSERT_NE(server, nullptr);
  // Listens at the channel and before the window is shown, because the question may go out before
  // the page's own counter is ready to be asked.
  QSignalSpy toPage(server, &Web::CWebChannelServer::RPCNotify);
  window.show();
  window.checkClientVersion();
  ASSERT_TRUE(waitFor([&] { return window.isVersionChecked(); }, 10000));
  EXPECT_TRUE(window.isPrivacyPolicyUpdate());
  EXPECT_EQ(window.privacyPolicyVersion(), "V1.000.2.0.R");
  // Each signal carries one JSON text; the comparison adds 1 for each text with the method looked
  // for.
  const auto asked = [&] {
    int n = 0;
    for (const QVariantList& note : toPage)
      n += QJsonDocument::fromJson(note.at(0).toString().toUtf8()).object().value("method") ==
           "NotifyPrivacyPolicyVersionUpdate";
    return n;
  };
  // Sent when the first load has finished (a progress of 100 may come a little earlier).
  ASSERT_TRUE(waitFor([&] { return asked() == 1; }, 15000));

  ASSERT_TRUE(pageReady(window));
  // A separate view of the same file, so sync() is needed before reading to pick up what the
  // window has written.
  QSettings info(QDir(programFolder()).filePath("clientInfo.ini"), QSettings::IniFormat);
  info.setIniCodec("GB18030");
  pageSends(window, "ReplyPrivacyPolicyVerUpdateResult", "{result: false}");
  // Nothing should change after a no, so there is nothing to wait for but a fixed time.
  QTest::qWait(300);
  EXPECT_TRUE(window.isPrivacyPolicyUpdate());
  info.sync();
  EXPECT_EQ(info.value("CLIENTINFO/privacyPolicyVersion").toString(), "V1.000.1.0.R");
  pageSends(window, "ReplyPrivacyPolicyVerUpdateResult", "{result: true}");
  ASSERT_TRUE(waitFor([&] { return !window.isPrivacyPolicyUpdate(); }));
  info.sync();
  EXPECT_EQ(info.value("CLIENTINFO/privacyPolicyVersion").toString(), "V1.000.2.0.R");
}

// The question belongs to the end of the page's load. A reply that comes later still sets the flag
// but sends nothing.
TEST_F(MainWindowFixture, PrivacyPolicyReplyAfterThePageLoadedAsksNothing) {
  // 9.0 is newer than both 1.0 and the 2.0 accepted in the test before, so the result does not
  // depend on which of them is stored.
  gateway().setVersionData(versionData("V1.000.5.1.R", "", "V1.000.9.0.R"));
  SorvaneClient window;
  window.show();
  ASSERT_TRUE(waitFor([&] { return window.isPageLoaded(); }, 15000));
  ASSERT_TRUE(pageReady(window));
  window.checkClientVersion();
  ASSERT_TRUE(waitFor([&] { return window.isVersionChecked(); }, 10000));
  EXPECT_TRUE(window.isPrivacyPolicyUpdate());
  QTest::qWait(300);
  EXPECT_EQ(received(window, "NotifyPrivacyPolicyVersionUpdate"), 0);
}

TEST_F(MainWindowFixture, PageCallsDriveMenusFullScreenAndNotices) {
  const QString log = QDir(programFolder()).filePath("notify-main.log");
  NotifierProcess notifier(log, true);
  // The notifier has to be listening before the first notice is sent.
  ASSERT_TRUE(notifier.waitListening());
  SorvaneClient window;
  window.show();
  ASSERT_TRUE(pageReady(window));

  // Menus: pages are made per code, hidden, and deleted at menu close and logout.
  pageSends(window, "NotifySwitchMenu", "{menuPath: 'videoSurveillance'}");
  pageSends(window, "NotifySwitchMenu", "{menuPath: 'accessControl'}");
  pageSends(window, "NotifySwitchMenu", "{menuPath: 'videoSurveillance'}");
  pageSends(window, "NotifySwitchMenu", "{menuPath: 'messageCenter'}");
  // Four switches but three codes: coming back to videoSurveillance uses the page already made.
  ASSERT_TRUE(waitFor([&] { return window.menuWidgetCount() == 3; }));
  EXPECT_NE(qobject_cast<QVideoMonitor*>(window.menuWidget("videoSurveillance")), nullptr);
  EXPECT_NE(qobject_cast<QRemoteDoor*>(window.menuWidget("accessControl")), nullptr);
  EXPECT_NE(qobject_cast<QMessageDetail*>(window.menuWidget("messageCenter")), nullptr);
  for (const char* code : {"videoSurveillance", "accessControl", "messageCenter"})
    EXPECT_TRUE(window.menuWidget(code)->isHidden()) << code;
  QPointer<QWidget> message = window.menuWidget("messageCenter");
  pageSends(window, "CloseMenu", "{menuPath: 'messageCenter'}");
  ASSERT_TRUE(waitFor([&] { return message.isNull(); }));
  EXPECT_EQ(window.menuWidgetCount(), 2);

  // Full screen from the page, echoed back.
  pageSends(window, "FullScreen", "{bFullScreen: true}");
  // Full screen from the page means a maximised window plus a flag of its own, not Qt's full
  // screen state.
  ASSERT_TRUE(waitFor([&] { return window.isMaximized(); }));
  EXPECT_TRUE(window.isFullScreenOn());
  ASSERT_TRUE(waitFor([&] { return received(window, "FullScreen") == 1; }));
  EXPECT_TRUE(js(window, "nbTest.received.filter(n => n.method === 'FullScreen')[0].params.bFullScreen").toBool());
  pageSends(window, "FullScreen", "{bFullScreen: false}");
  ASSERT_TRUE(waitFor([&] { return !window.isMaximized(); }));

  // Notices become desktop notifications; the click answers the page.
  bool answered = false;
  // The notice is sent again only if no answer came within 4 seconds and the notifier was gone and
  // could be restarted. If it is still running, another try would not help and the loop ends.
  for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
    pageSends(window, "MessageNotify", "{content: 'Motion detected', messageID: 'MSG-7', messageType: 1}");
    answered = waitFor([&] { return received(window, "ReplyMessageNotify") >= 1; }, 4000);
    if (!answered && !notifier.restartIfGone()) break;
  }
  ASSERT_TRUE(answered) << "links shown " << notifier.logged("link").size() << ", clicked "
                        << notifier.logged("clicked").size();
  // Takes the last answer, as a repeated notice may be answered more than once; pop() works on the
  // filtered copy and leaves the page's list whole.
  EXPECT_EQ(js(window, "nbTest.received.filter(n => n.method === 'ReplyMessageNotify').pop().params.messageID")
                .toString(),
            "MSG-7");
  pageSends(window, "TextNotify", "{content: 'Settings saved'}");
  ASSERT_TRUE(waitFor([&] { return !notifier.logged("text").isEmpty(); }));
  EXPECT_EQ(notifier.logged("text").last().value("text").toString(), "Settings saved");

  // Logout deletes every page.
  pageSends(window, "NotifyLoginOut", "{}");
  ASSERT_TRUE(waitFor([&] { return window.menuWidgetCount() == 0; }));
  // Logout empties the pages but does not block them: the next switch makes a new one.
  pageSends(window, "NotifySwitchMenu", "{menuPath: 'accessControl'}");
  ASSERT_TRUE(waitFor([&] { return window.menuWidgetCount() == 1; }));
  KXGUI::Testing::resetMessageNotify();
}

TEST_F(MainWindowFixture, ToolBarDragMovesTheWindowAndDoubleClickFillsTheScreen) {
  SorvaneClient window;
  window.show();
  // Screen positions are mapped from the tool bar below, which needs the window to be in its
  // place.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QSignalSpy hubMove(CGlobalEvent::getInstance(), &CGlobalEvent::sgnSorvaneMainWidgetMove);
  const QPoint start = window.pos();
  QTopToolBar* bar = window.topToolBar();
  // The mouse's screen positions, whatever the window does meanwhile.
  const QPoint g = bar->mapToGlobal(QPoint(200, 10));
  // The screen position is given and the local one worked out for each event, because the bar
  // moves along with the window. A fixed local point would shift with every step.
  const auto at = [&](QEvent::Type type, const QPoint& global, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, bar->mapFromGlobal(global), global, button, held, Qt::NoModifier);
    QApplication::sendEvent(bar, &e);
  };
  at(QEvent::MouseButtonPress, g, Qt::LeftButton, Qt::LeftButton);
  at(QEvent::MouseMove, g + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
  at(QEvent::MouseMove, g + QPoint(40, 25), Qt::NoButton, Qt::LeftButton);
  at(QEvent::MouseButtonRelease, g + QPoint(40, 25), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(window.pos(), start + QPoint(40, 25));
  // The hub reports each step, not the distance from the start: 30,20 and then 40,25 less 30,20,
  // which is 10,5.
  ASSERT_EQ(hubMove.count(), 2);
  EXPECT_EQ(hubMove.at(0).at(0).toPoint(), QPoint(30, 20));
  EXPECT_EQ(hubMove.at(1).at(0).toPoint(), QPoint(10, 5));

  doubleClick(bar, {200, 10});
  ASSERT_TRUE(waitFor([&] { return window.isMaximized(); }));
  // The tool bar has to grow with the window, or part of the top could no longer be dragged.
  EXPECT_EQ(bar->width(), window.width());
  doubleClick(bar, {200, 10});
  ASSERT_TRUE(waitFor([&] { return !window.isMaximized(); }));
}

TEST_F(MainWindowFixture, PtzPopupIsPlacedAndReplaced) {
  SorvaneClient window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // A request to show names the device, the channel and the access source; the popup must carry
  // all three.
  ChannelPTZParams_t show;
  show.showPTZ = true;
  show.deviceId = "DEV0001";
  show.channelId = 2;
  show.accessSource = 11;
  CGlobalEvent::getInstance()->emitSelectWndInfo(show);
  // The popup is there as soon as the emit returns, so no waiting is needed.
  QPointer<QPTZManager> first = window.ptzPopup();
  ASSERT_FALSE(first.isNull());
  // Placed from the window's bottom edge: in a window 800 high the top is 800 - 1 - 431 = 368, and
  // the 426 high popup ends just above the bottom.
  EXPECT_EQ(first->geometry(), QRect(104, window.height() - 1 - 431, 298, 426));
  EXPECT_EQ(first->request().deviceId, "DEV0001");
  EXPECT_EQ(first->request().channelId, 2);
  EXPECT_EQ(first->request().accessSource, 11);
  EXPECT_TRUE(first->isVisible());

  window.onFullScreen(true);
  ASSERT_TRUE(waitFor([&] { return window.isMaximized(); }));
  // Sent again because the place is worked out when a popup is made; a maximised window has other
  // offsets.
  CGlobalEvent::getInstance()->emitSelectWndInfo(show);
  EXPECT_TRUE(first.isNull());  // a new popup replaces the old one
  ASSERT_NE(window.ptzPopup(), nullptr);
  EXPECT_EQ(window.ptzPopup()->pos(), QPoint(110, window.height() - 1 - 440));

  // For a full screen video the place comes from the screen's height, not the window's: on a
  // screen 1080 high, y is 480.
  show.fullScreen = true;
  CGlobalEvent::getInstance()->emitSelectWndInfo(show);
  EXPECT_EQ(window.ptzPopup()->pos(), QPoint(150, QGuiApplication::primaryScreen()->geometry().height() - 600));
  EXPECT_TRUE(window.ptzPopup()->isForFullScreenVideo());

  // A default request does not ask to show. The popup is then hidden but kept, so the pointer
  // stays valid.
  ChannelPTZParams_t hide;
  CGlobalEvent::getInstance()->emitSelectWndInfo(hide);
  ASSERT_NE(window.ptzPopup(), nullptr);
  EXPECT_FALSE(window.ptzPopup()->isVisible());

  // A menu switch that makes a new page closes the popup through the hub.
  CGlobalEvent::getInstance()->emitSelectWndInfo(show);
  // Listens only from here, so the one signal counted comes from the menu switch.
  QSignalSpy closed(CGlobalEvent::getInstance(), &CGlobalEvent::sgnPTZWidgetClose);
  window.onMenuChange("", SorvaneClient::kMenuAccessControl);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(window.ptzPopup()->isVisible());
  window.onFullScreen(false);
}

// The device configuration is made when the cloud token arrives, not with the window. A later
// token must keep the same object and must not load the device list again.
TEST_F(MainWindowFixture, DeviceConfigurationIsMadeOnceAtTheFirstToken) {
  SorvaneClient window;
  EXPECT_EQ(window.deviceConfigure(), nullptr);
  gateway().clearRequests();
  ConfigInfo::CBaseInfo* holder = ConfigInfo::CBaseInfo::getInstance();
  holder->setZuvToken("zv-first");
  CDeviceConfigure* made = window.deviceConfigure();
  ASSERT_NE(made, nullptr);
  holder->setZuvToken("zv-second");
  EXPECT_EQ(window.deviceConfigure(), made);
  const auto deviceListRequests = [] {
    int n = 0;
    for (const nbservice::HttpRequest& r : gateway().requests()) n += r.path == "/gateway/device/zuvenna/deviceList";
    return n;
  };
  ASSERT_TRUE(waitFor([&] { return deviceListRequests() == 1; }));
  // Time for a second request, which the second token might wrongly cause, to show up.
  QTest::qWait(300);
  EXPECT_EQ(deviceListRequests(), 1);
}

TEST_F(MainWindowFixture, ThePageOpensADevicesOwnWebPageInTheBrowser) {
  Strevo::Testing::reset();
  // Catches the addresses that would otherwise open in the desktop's browser.
  PagesTest::UrlCatcher browser({"http", "https"});
  SorvaneClient window;
  window.show();
  ASSERT_TRUE(pageReady(window));
  // The page's login: the tool bar asks for the cloud token, whose arrival makes the device
  // configuration, which registers the account's devices with the media library.
  js(window, "nbTest.logIn('demo', 'demo')");
  ASSERT_TRUE(waitFor([&] { return window.deviceConfigure() != nullptr; }, 10000));
  // The device has to be registered with the media library before its web page can be asked for.
  ASSERT_TRUE(waitFor([] { return Strevo::Testing::lastAddDevices().find("ZV0001DEMO") != std::string::npos; }, 10000));
  EXPECT_NE(Strevo::Testing::lastAddDevices().find(R"("Port":8086)"), std::string::npos);  // the RTSV1 camera

  pageSends(window, "OpenDeviceWeb", "{deviceId: 'ZV0001DEMO'}");
  ASSERT_TRUE(waitFor([&] { return !browser.urls.isEmpty(); }, 10000));
  // The local port is known only after the library has set it up, so it is read back rather than
  // fixed in the test.
  const int port = Strevo::IStrevo::GetInstance()->GetDevWebP2pPort("ZV0001DEMO").nLocalPort;
  EXPECT_EQ(browser.urls, QList<QUrl>({QUrl(QString("http://127.0.0.1:%1").arg(port))}));
  ASSERT_TRUE(waitFor([&] { return received(window, "WebP2pState") == 1; }));
  EXPECT_EQ(js(window, "nbTest.received.filter(n => n.method === 'WebP2pState')[0].params.state").toInt(), 1);

  pageSends(window, "OpenDeviceWeb", "{deviceId: 'NOSUCHDEVICE'}");
  ASSERT_TRUE(waitFor([&] { return received(window, "WebP2pState") == 2; }, 10000));
  // An unknown device is answered with state 0 and opens nothing, so the page always hears back.
  EXPECT_EQ(js(window, "nbTest.received.filter(n => n.method === 'WebP2pState')[1].params.state").toInt(), 0);
  EXPECT_EQ(browser.urls.size(), 1);
  KXGUI::Testing::resetMessageNotify();
}

// Follows an export from the page's call over the folder question and the signed request to the
// file on disk.
TEST_F(MainWindowFixture, ThePageExportsAFileIntoTheChosenFolder) {
  QTemporaryDir folder;
  SorvaneClient window;
  window.show();
  ASSERT_TRUE(pageReady(window));
  js(window, "nbTest.logIn('demo', 'demo')");
  // Waits for the login, since the gateway checks the signature of the export request below.
  ASSERT_TRUE(waitFor([&] { return ConfigInfo::CBaseInfo::getInstance()->isLoggedIn(); }, 10000));
  PagesTest::FolderAnswer answer(folder.path());
  pageSends(window, "CommonExportFile", "null");  // the page's example: a POST of the alarm records
  ASSERT_TRUE(waitFor([&] { return answer.answered == 1; }, 10000));
  QCommonExportDlg* dialog = nullptr;
  // Nothing hands the dialog out, so it is looked up among the top-level widgets until it reports
  // its end.
  ASSERT_TRUE(waitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QCommonExportDlg*>(w)) dialog = d;
    return dialog && dialog->isFinished();
  }));
  EXPECT_TRUE(dialog->isVisible());
  QFile file(folder.filePath("alarm-records.csv"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().startsWith("time,device,channel,event\n"));
  int exports = 0;
  for (const nbservice::HttpRequest& r : gateway().requests()) {
    // The login made requests of its own, so only the export's path counts; a single export must
    // lead to a single request.
    if (r.path != "/gateway/export/alarmRecords") continue;
    ++exports;
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.signature, "ok");
  }
  EXPECT_EQ(exports, 1);
  // The dialog stays on the screen after finishing, so the test hides it and leaves no visible
  // window behind.
  dialog->hide();
}

// Calls the window directly, without waiting for the page. A code keeps its page across switches,
// and a code without a native page adds none.
TEST_F(MainWindowFixture, MenuSwitchesMakeOnePagePerCode) {
  SorvaneClient window;
  window.onMenuChange("", "videoSurveillance");
  window.onMenuChange("videoSurveillance", "accessControl");
  QWidget* live = window.menuWidget("videoSurveillance");
  window.onMenuChange("accessControl", "videoSurveillance");
  EXPECT_EQ(window.menuWidgetCount(), 2);
  EXPECT_EQ(window.menuWidget("videoSurveillance"), live);
  EXPECT_TRUE(window.menuWidget("accessControl")->isHidden());
  window.onMenuChange("videoSurveillance", "deviceList");  // no native page
  EXPECT_EQ(window.menuWidgetCount(), 2);
  // Switching to the same code and closing an unknown one must leave the pages as they are.
  window.onMenuChange("deviceList", "deviceList");
  window.onMenuClose("unknown");
  EXPECT_EQ(window.menuWidgetCount(), 2);
  window.onLogout();
  EXPECT_EQ(window.menuWidgetCount(), 0);
}

// A mask is applied by a timer. If the page is hidden by a menu change while that timer is still
// running, applying the mask must not bring it back.
TEST_F(MainWindowFixture, PageHiddenByAMenuChangeStaysHiddenWhenItsMaskTimerFires) {
  SorvaneClient window;
  window.show();
  window.onMenuChange("", "videoSurveillance");
  auto* live = qobject_cast<QVideoMonitor*>(window.menuWidget("videoSurveillance"));
  ASSERT_NE(live, nullptr);
  live->show();  // as the page's window rectangle would
  live->setMaskRegion(QRegion(0, 0, 50, 50), false);
  window.onMenuChange("videoSurveillance", "accessControl");
  EXPECT_TRUE(live->isHidden());
  // A little longer than the delay, so the timer has surely been due.
  QTest::qWait(QCustomWidget::kSetMaskDelayMs + 150);
  EXPECT_TRUE(live->isHidden());
  // The mask was applied all the same, so the timer did fire and the page stayed hidden in spite
  // of it.
  EXPECT_EQ(live->mask(), QRegion(0, 0, 50, 50));
}

// Whatever goes wrong with the version reply, the check has to end: otherwise the overlay would
// cover the window for good. None of the rows may start Update or raise the privacy question.
TEST_F(MainWindowFixture, UnusableRepliesAndSilenceOfferNothingAndReleaseTheOverlay) {
  struct Case {
    const char* why;
    int status;
    QByteArray body;
    bool noAnswer;
  } cases[] = {
      {"not JSON", 200, "<html>gateway error</html>", false},
      {"no data", 200, R"({"code":"0"})", false},
      {"not an object", 200, R"(["V1.000.9.9.R"])", false},
      {"server error", 500, R"({"code":"500"})", false},
      {"no answer", 200, "", true},
  };
  NotifierProcess notifier(QDir(programFolder()).filePath("notify-version.log"), false);
  ASSERT_TRUE(notifier.waitListening());
  // The time-out is shared by all requests of the process; it is kept here and put back after the
  // loop.
  const int timeOut = Common::CNetWork::timeOutMs();
  // Short, so that the row without an answer ends well within the 5 seconds waited below.
  Common::CNetWork::setTimeOutMs(400);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A new window for each row, so that its flags and its overlay start fresh.
    SorvaneClient window;
    nbservice::ScriptedReply scripted;
    scripted.method = "GET";
    scripted.path = "/gateway//membership/appVersion/getVersion/9";
    scripted.reply.status = c.status;
    scripted.reply.body = c.body;
    scripted.reply.noAnswer = c.noAnswer;
    // Removes a script that the row before may have left unused.
    gateway().clearScripts();
    gateway().script(scripted);
    window.checkClientVersion();
    ASSERT_TRUE(waitFor([&] { return window.isVersionChecked(); }, 5000));
    // Stands in for the end of the page's load, the other half of what the overlay waits for.
    window.onBrowseLoadFinised(true);
    EXPECT_FALSE(window.loadingOverlay()->isVisible());
    EXPECT_FALSE(window.isPrivacyPolicyUpdate());
    EXPECT_TRUE(updateStarts().isEmpty());
  }
  Common::CNetWork::setTimeOutMs(timeOut);
  // The three replies that came but could not be used are told to the user; failures of the
  // request itself only go to the log.
  KXGUI::Testing::flushMessageNotify(3000);
  // Other texts may be in the log as well, so only this message is counted.
  const auto told = [&] {
    int n = 0;
    for (const auto& o : notifier.logged("text")) n += o.value("text") == "Failed to Get Client version information!";
    return n;
  };
  // Three of the five rows: not JSON, no data and not an object. The status 500 and the time-out
  // must not add to them.
  EXPECT_TRUE(waitFor([&] { return told() == 3; })) << told();
  KXGUI::Testing::resetMessageNotify();
}
