// The live-view, remote-door and message-detail pages in the main window with the stand-in page
// under Xvfb, on the simulated media library: the page's calls go through the real web view and
// bridge (with a page zoom of 1.25), the pages' notifications come back to the page. With
// NB_SHOT_DIR=<folder> the screen of each page is saved there.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>

#include "CEventHub.h"
#include "CommonUI/VideoPlay/QMessageVideoBar.h"
#include "CommonUI/VideoPlay/QRecordVideoPlay.h"
#include "CommonUI/VideoPlay/QVideoBar.h"
#include "CommonUI/VideoPlay/QVideoPlay.h"
#include "CommonUI/VideoWnd/QVideoFrame.h"
#include "CommonUI/VideoWnd/QVideoWnd.h"
#include "ConfigInfo/CBaseInfo.h"
#include "QMessageDetail.h"
#include "QShadowWidget.h"
#include "QVideoMonitor.h"
#include "RemoteDoor/QRemoteDoor.h"
#include "SorvaneClient.h"
#include "nbtesttls/EventLoop.h"
#include "ovk/DPrintLog.h"
#include "strevo/IStrevo.h"
#include "strevo/Testing.h"
#include "videownd_support.h"
#include "window_notifier.h"
#include "window_page.h"
#include "window_test_service.h"

using nbtest::waitUntil;
using VideoTest::calls;
using WindowTest::js;

namespace {

constexpr double kZoom = 1.25;
const char kCam[] = "PAGECAM";
const char kDoorCam[] = "DOORCAM";

qint64 at(const QDate& d, int h, int m, int s = 0) { return QDateTime(d, QTime(h, m, s)).toSecsSinceEpoch(); }
QString text(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds).toString("yyyy-MM-dd HH:mm:ss"); }
const QDate kToday = QDate::currentDate();
const QDate kYesterday = kToday.addDays(-1);

// A scripted device whose channels 0 and 1 record all of yesterday and today until a minute ago.
Strevo::Testing::Device device(const char* id) {
  Strevo::Testing::Device d = VideoTest::device(id, 2);
  for (Strevo::Testing::Channel& c : d.channels)
    c.deviceRecords = {{at(kYesterday, 0, 0), at(kYesterday, 23, 59, 59), 1},
                       {at(kToday, 0, 0), QDateTime::currentSecsSinceEpoch() - 60, 1}};
  return d;
}

// The page's record of a channel, with every key the page sends.
QJsonObject pageChannel(const char* device, int channel, const QJsonObject& extra = {}) {
  QJsonObject c{{"wndID", 0},          {"token", "chn-token"},    {"shopCode", "SH01"},
                {"shopName", "Main"},  {"deviceID", device},      {"devName", QString(device) + " name"},
                {"devAbility", "PT"},  {"chnAbility", "ChnDoor"}, {"deviceModel", "IPC-200"},
                {"brand", "general"},  {"platForm", 1},           {"accessSource", 1},
                {"account", "admin"},  {"password", ""},          {"channelID", channel},
                {"channelName", QString("%1-%2").arg(device).arg(channel)},
                {"definitionMode", 1}, {"isOnline", 1},           {"parentIsOnline", 1}};
  for (auto it = extra.begin(); it != extra.end(); ++it) c.insert(it.key(), it.value());
  return c;
}

QString json(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// The X screen as another client sees it: the players draw through connections of their own.
QImage grabScreen() {
  QTemporaryDir dir;
  const QString file = dir.filePath("screen.png");
  QProcess import;
  import.start("import", {"-window", "root", file});
  import.waitForFinished(20000);
  return QImage(file);
}

void saveShot(const char* name) {
  const QString folder = qEnvironmentVariable("NB_SHOT_DIR");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  grabScreen().save(QDir(folder).filePath(QString(name) + ".png"));
}

void copyTree(const QString& from, const QString& to) {
  QDir().mkpath(to);
  for (const QFileInfo& f : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (f.isDir()) {
      copyTree(f.filePath(), to + "/" + f.fileName());
    } else {
      QFile::copy(f.filePath(), to + "/" + f.fileName());
    }
  }
}

// The whole run shares one logged-in main window; each test switches to its menu.
SorvaneClient* g_window = nullptr;
std::unique_ptr<WindowTest::NotifierProcess> g_notifier;

class Pages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The shipped skin and a page zoom, read at the settings' first use.
    copyTree(qEnvironmentVariable("NB_SOURCE_DIR") + "/Nubano/resources/Skin", QDir::current().filePath("Skin"));
    QFile config("Config.ini");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[WebInfo]\nzoomFactor=1.25\n");
    config.close();
    g_notifier = std::make_unique<WindowTest::NotifierProcess>(QDir::current().filePath("notify.log"), false);
    ASSERT_TRUE(g_notifier->waitListening());
    Strevo::Testing::reset();
    g_window = new SorvaneClient;
    g_window->resize(1600, 1000);
    g_window->move(0, 0);
    g_window->show();
    g_window->checkClientVersion();
    ASSERT_TRUE(waitUntil([] { return js(*g_window, "!!(window.nbTest && nbTest.ready())").toBool(); }, 20000));
    ASSERT_TRUE(waitUntil([] { return g_window->isVersionChecked(); }, 15000));
    js(*g_window, "nbTest.logIn('demo', 'demo'); true");
    ASSERT_TRUE(waitUntil([] { return !ConfigInfo::CBaseInfo::getInstance()->getLoginInfo().token.isEmpty(); }, 10000));
  }
  static void TearDownTestSuite() {
    delete g_window;
    g_window = nullptr;
    Strevo::IStrevo::GetInstance()->UnitApi();
    g_notifier.reset();
  }
  void SetUp() override {
    ASSERT_NE(g_window, nullptr);
    Strevo::Testing::setDevice(device(kCam));
    Strevo::Testing::setDevice(device(kDoorCam));
    Strevo::Testing::clearCallLog();
  }

  static void send(const QString& method, const QJsonObject& params) {
    js(*g_window, QString("nbTest.send('%1', %2); true").arg(method, json(params)));
  }
  // The page's own call, as it arrives at the bridge: one round through the page.
  static void sendAndWait(const QString& method, const QJsonObject& params) {
    send(method, params);
    nbtest::spin(300);
  }
  static int count(const char* method) { return js(*g_window, QString("nbTest.count('%1')").arg(method)).toInt(); }
  // The params of every notification of the method that the page has received, oldest first.
  static QList<QJsonObject> received(const char* method) {
    const QString all = js(*g_window, QString("JSON.stringify(nbTest.received.filter(function (n) { return n.method "
                                              "=== '%1'; }).map(function (n) { return n.params; }))")
                                          .arg(method))
                            .toString();
    QList<QJsonObject> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(all.toUtf8()).array()) out << v.toObject();
    return out;
  }
  static QStringList receivedMethods() {
    return js(*g_window, "nbTest.received.map(function (n) { return n.method; }).join(',')").toString().split(',');
  }
  // A menu switch as the page makes it; the old page is deleted first so that each test starts
  // with a fresh one.
  template <class Page>
  static Page* freshPage(const char* menu) {
    sendAndWait("CloseMenu", {{"menuPath", menu}});
    sendAndWait("NotifySwitchMenu", {{"menuPath", "deviceManage"}});
    sendAndWait("NotifySwitchMenu", {{"menuPath", menu}});
    Page* page = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (page = qobject_cast<Page*>(g_window->menuWidget(menu))) != nullptr; }));
    return page;
  }
  static QJsonObject rect(int module, double left, double top, double right, double bottom) {
    return {{"module", module}, {"left", left}, {"top", top}, {"right", right}, {"bottom", bottom}};
  }
  static QStringList notices() {
    QStringList texts;
    for (const QJsonObject& o : g_notifier->logged("text")) texts << o.value("text").toString();
    return texts;
  }
  static bool waitNotice(const QString& expected, int before) {
    KXGUI::Testing::flushMessageNotify(3000);
    return waitUntil([&] { return notices().mid(before).contains(expected); });
  }
};

bool waitPlaying(QVideoWnd* w) { return VideoTest::waitPlaying(w, 10000); }

QVideoFrame* liveGrid(QVideoMonitor* live) { return live->recordVideoPlay()->videoPlay()->videoFrame(); }

// --- live view ---

TEST_F(Pages, LiveViewTakesOnlyItsModuleAndTruncatesTheZoomedRectangle) {
  auto* live = freshPage<QVideoMonitor>(SorvaneClient::kMenuVideoSurveillance);
  ASSERT_NE(live, nullptr);
  EXPECT_TRUE(live->isHidden());
  sendAndWait("SetWndRect", rect(200, 8, 40, 808, 640));
  EXPECT_TRUE(live->isHidden());
  // 7 and 89 times the zoom are 8.75 and 111.25: each is truncated first, x 8 and width 103.
  sendAndWait("SetWndRect", rect(1, 7, 40, 89, 520));
  EXPECT_EQ(live->geometry(), QRect(8, 50, 103, 600));
  EXPECT_TRUE(live->isVisible());
  EXPECT_EQ(live->recordVideoPlay()->geometry(), QRect(0, 0, 103, 600));
}

TEST_F(Pages, LiveViewKeepsAnEarlyOpenAndPlaysItOnceShown) {
  auto* live = freshPage<QVideoMonitor>(SorvaneClient::kMenuVideoSurveillance);
  ASSERT_NE(live, nullptr);
  const QJsonObject two = pageChannel(kCam, 1, {{"accessSource", 2}, {"definitionMode", 1}});
  send("OpenVideo", {{"module", 1}, {"channels", QJsonArray{pageChannel(kCam, 0), two}}});
  send("OpenVideo", {{"module", 200}, {"channels", QJsonArray{pageChannel(kDoorCam, 0)}}});
  ASSERT_TRUE(waitUntil([&] { return live->pendingChannels().size() == 2; }));
  nbtest::spin(300);
  EXPECT_EQ(live->pendingChannels().size(), 2);  // the door's call is not this page's
  EXPECT_TRUE(calls("StartRealPlay").isEmpty());
  const int statusBefore = count("VideoStatusChanged");
  send("SetWndRect", rect(1, 20, 100, 1220, 760));
  QVideoFrame* grid = liveGrid(live);
  ASSERT_TRUE(waitPlaying(grid->model()->getWnd(0)));
  ASSERT_TRUE(waitPlaying(grid->model()->getWnd(1)));
  EXPECT_TRUE(live->pendingChannels().isEmpty());
  const ChannelInfo_t first = grid->getVideoWndInfo(0).channelInfo;
  EXPECT_TRUE(first.valid);
  EXPECT_EQ(first.chnAbility, "ChnDoor");  // the live view keeps every field
  EXPECT_EQ(first.parentIsOnline, 1);
  EXPECT_EQ(first.token, "chn-token");
  EXPECT_EQ(grid->getVideoWndInfo(1).channelInfo.definitionMode, 0);  // access source 2
  EXPECT_EQ(grid->getVideoWndInfo(1).channelInfo.accessSource, 2);
  // Each window's status reaches the page with the live view's module.
  ASSERT_TRUE(waitUntil([&] { return count("VideoStatusChanged") >= statusBefore + 2; }));
  const QJsonObject status = received("VideoStatusChanged").last();
  EXPECT_EQ(status.value("module").toInt(), 1);
  EXPECT_EQ(status.value("deviceID").toString(), kCam);
  EXPECT_EQ(status.value("status").toInt(), VideoTest::kPlaying);
  // Selecting a window with a channel tells the page; an empty one does not.
  const int selectedBefore = count("PlayWndSelected");
  grid->selectWnd(1);
  ASSERT_TRUE(waitUntil([&] { return count("PlayWndSelected") == selectedBefore + 1; }));
  const QJsonObject selected = received("PlayWndSelected").last();
  EXPECT_EQ(selected.value("wndID").toInt(), 1);
  EXPECT_EQ(selected.value("deviceId").toString(), kCam);
  EXPECT_EQ(selected.value("channelID").toInt(), 1);
  EXPECT_EQ(selected.value("module").toInt(), 1);
  grid->selectWnd(3);
  nbtest::spin(300);
  EXPECT_EQ(count("PlayWndSelected"), selectedBefore + 1);
  // "offline" closes the channel's window; the page hears of the close.
  send("NotifyDeviceStatus", {{"status", "offline"}, {"deviceID", kCam}, {"channelID", 0}});
  EXPECT_TRUE(waitUntil([&] { return grid->model()->getWnd(0)->getVideoState() == 0; }));
  EXPECT_EQ(grid->model()->getWnd(1)->getVideoState(), VideoTest::kPlaying);
  
}

TEST_F(Pages, LiveViewForgetsAnEarlyOpenThatThePageClosedAgain) {
  auto* live = freshPage<QVideoMonitor>(SorvaneClient::kMenuVideoSurveillance);
  ASSERT_NE(live, nullptr);
  send("OpenVideo", {{"module", 1}, {"channels", QJsonArray{pageChannel(kCam, 0), pageChannel(kCam, 1)}}});
  send("CloseVideo", {{"module", 1}, {"deviceID", kCam}, {"channelID", 0}});
  ASSERT_TRUE(waitUntil([&] { return live->pendingChannels().size() == 1; }));
  send("SetWndRect", rect(1, 20, 100, 1220, 760));
  QVideoFrame* grid = liveGrid(live);
  ASSERT_TRUE(waitPlaying(grid->model()->getWnd(0)));
  EXPECT_EQ(grid->getVideoWndInfo(0).channelInfo.channelId, 1);
  EXPECT_EQ(calls("StartRealPlay").size(), 1);
}

TEST_F(Pages, LiveViewCutsHolesForPopUpsAndShadesOnlyWhileOneAsksForIt) {
  auto* live = freshPage<QVideoMonitor>(SorvaneClient::kMenuVideoSurveillance);
  ASSERT_NE(live, nullptr);
  sendAndWait("SetWndRect", rect(1, 40, 80, 1240, 760));  // x 50, y 100 in the window
  ASSERT_EQ(live->geometry(), QRect(50, 100, 1500, 850));
  QSignalSpy hub(CGlobalEvent::getInstance(), &CGlobalEvent::sgnVideoMonitorWidgetSetMask);
  QShadowWidget* shadow = live->shadowWidget();
  // A at (100, 150) 200 x 100 of the page: (125, 187) 250 x 125 in the window, (75, 87) in the page.
  const QJsonObject a{{"module", 1}, {"left", 100}, {"top", 150}, {"width", 200}, {"height", 100},
                      {"show", true},  {"name", "A"}};
  QJsonObject b{{"module", 1}, {"left", 600}, {"top", 300}, {"width", 160}, {"height", 80},
                {"show", true}, {"name", "B"}, {"shade", false}};
  send("SetMask", a);
  ASSERT_TRUE(waitUntil([&] { return hub.size() == 1; }));
  EXPECT_TRUE(hub.last().at(0).toBool());
  EXPECT_FALSE(live->mask().contains(QPoint(75 + 125, 87 + 60)));  // inside A: a hole, at once
  EXPECT_TRUE(live->mask().contains(QPoint(10, 10)));
  EXPECT_TRUE(waitUntil([&] { return shadow->isVisible(); }));  // A asks for shade (absent: true)
  EXPECT_EQ(shadow->geometry().topLeft(), g_window->mapToGlobal(QPoint(0, 0)));
  EXPECT_FALSE(shadow->mask().contains(QPoint(125 + 125, 187 + 60)));  // the pop-up is not dimmed
  EXPECT_TRUE(shadow->mask().contains(QPoint(5, 5)));
  send("SetMask", b);
  ASSERT_TRUE(waitUntil([&] { return hub.size() == 2; }));
  EXPECT_FALSE(live->mask().contains(QPoint(800, 325)));  // inside B: (750, 375) in the window
  // A goes: B's hole stays, applied after 300 ms, and nothing asks for shade any more.
  QJsonObject aOff = a;
  aOff.insert("show", false);
  send("SetMask", aOff);
  ASSERT_TRUE(waitUntil([&] { return hub.size() == 3; }));
  EXPECT_TRUE(hub.last().at(0).toBool());
  EXPECT_TRUE(live->hasPendingMaskTimer());
  ASSERT_TRUE(waitUntil([&] { return !live->hasPendingMaskTimer(); }, 2000));
  EXPECT_TRUE(live->mask().contains(QPoint(75 + 125, 87 + 60)));
  EXPECT_FALSE(live->mask().contains(QPoint(800, 325)));
  EXPECT_TRUE(waitUntil([&] { return shadow->isHidden(); }, 2000));
  // B goes: the mask is cleared after 180 ms and the hub says false.
  b.insert("show", false);
  send("SetMask", b);
  ASSERT_TRUE(waitUntil([&] { return hub.size() == 4; }));
  EXPECT_FALSE(hub.last().at(0).toBool());
  ASSERT_TRUE(waitUntil([&] { return !live->hasPendingMaskTimer(); }, 2000));
  EXPECT_TRUE(live->mask().isEmpty());
  EXPECT_TRUE(live->isVisible());
}

// --- remote door ---

TEST_F(Pages, RemoteDoorSendsTheThumbnailBeforeItSwitchesAndAsksForTheDoorOnlyForAChannel) {
  auto* door = freshPage<QRemoteDoor>(SorvaneClient::kMenuAccessControl);
  ASSERT_NE(door, nullptr);
  std::mutex mutex;
  QStringList lines;
  ovk::DPrintLog::instance()->SetSink([&](const char*, int, const char* func, const char*, int level, const std::string& t) {
    std::lock_guard<std::mutex> lock(mutex);
    lines << QString("%1|%2|%3").arg(level).arg(func, QString::fromStdString(t));
  });
  const int filesBefore = count("SendFileData");
  // Opened while the widget is still hidden: it plays at once; window 0 never played, so no
  // thumbnail goes out.
  sendAndWait("OpenVideo", {{"module", 200}, {"channels", QJsonArray{pageChannel(kDoorCam, 0)}}});
  QVideoPlay* play = door->videoPlay();
  QVideoWnd* wnd = play->videoFrame()->model()->getWnd(0);
  ASSERT_TRUE(waitPlaying(wnd));
  EXPECT_TRUE(door->isHidden());
  EXPECT_EQ(count("SendFileData"), filesBefore);
  const ChannelInfo_t c = play->videoFrame()->getVideoWndInfo(0).channelInfo;
  EXPECT_TRUE(c.chnAbility.isEmpty());  // the door drops the channel's abilities
  EXPECT_EQ(c.parentIsOnline, 0);
  EXPECT_EQ(c.devAbility, "PT");
  sendAndWait("SetWndRect", rect(200, 100, 200, 580, 520));
  EXPECT_EQ(door->geometry(), QRect(125, 250, 600, 400));
  EXPECT_TRUE(door->isVisible());
  nbtest::spin(500);
  // The page switches the door to channel 1: first the picture of channel 0, then the new video.
  send("OpenVideo", {{"module", 200}, {"channels", QJsonArray{pageChannel(kDoorCam, 1)}}});
  ASSERT_TRUE(waitUntil([&] { return count("SendFileData") == filesBefore + 1; }));
  const QJsonObject file = received("SendFileData").last();
  EXPECT_EQ(file.value("DeviceId").toString(), kDoorCam);
  EXPECT_EQ(file.value("ChannelId").toInt(), 0);
  const QByteArray picture = QByteArray::fromBase64(file.value("fileData").toString().toLatin1());
  ASSERT_GT(picture.size(), 100);
  EXPECT_EQ(picture.left(2), QByteArray("\xFF\xD8", 2));  // a JPEG
  EXPECT_FALSE(QImage::fromData(picture).isNull());
  ASSERT_TRUE(waitUntil([&] { return play->videoFrame()->getVideoWndInfo(0).channelInfo.channelId == 1 &&
                                     wnd->getVideoState() == VideoTest::kPlaying; }));
  ASSERT_TRUE(waitUntil([&] {
    const QList<QJsonObject> s = received("VideoStatusChanged");
    return !s.isEmpty() && s.last().value("channelID").toInt() == 1 && s.last().value("status").toInt() == VideoTest::kPlaying;
  }));
  const QStringList order = receivedMethods();
  EXPECT_LT(order.lastIndexOf("SendFileData"), order.lastIndexOf("VideoStatusChanged"));
  EXPECT_EQ(received("VideoStatusChanged").last().value("module").toInt(), 200);
  
  // The bar's door button (shown in full screen) asks the page to open the door for the window's
  // channel.
  auto* openDoor = play->videoBar()->findChild<QPushButton*>("VB_OpenDoor");
  ASSERT_NE(openDoor, nullptr);
  const int doorsBefore = count("RemoteOpenDoor");
  openDoor->click();
  ASSERT_TRUE(waitUntil([&] { return count("RemoteOpenDoor") == doorsBefore + 1; }));
  // "offline" closes the video, the widget stays; "delete" resets the window, and then the door
  // button only writes its log line.
  send("NotifyDeviceStatus", {{"status", "offline"}, {"deviceID", kDoorCam}, {"channelID", 1}});
  ASSERT_TRUE(waitUntil([&] { return wnd->getVideoState() == 0; }));
  EXPECT_TRUE(door->isVisible());
  EXPECT_TRUE(play->videoFrame()->getVideoWndInfo(0).channelInfo.valid);
  send("NotifyDeviceStatus", {{"status", "delete"}, {"deviceID", kDoorCam}, {"channelID", 1}});
  ASSERT_TRUE(waitUntil([&] { return !play->videoFrame()->getVideoWndInfo(0).channelInfo.valid; }));
  {
    std::lock_guard<std::mutex> lock(mutex);
    lines.clear();
  }
  openDoor->click();
  nbtest::spin(500);
  EXPECT_EQ(count("RemoteOpenDoor"), doorsBefore + 1);
  ovk::DPrintLog::instance()->SetSink(nullptr);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_TRUE(lines.contains("4|CRemoteDoor::onRemoteOpenDoorNotify|OpenDoorTest##########CRemoteDoor::onRemoteOpenDoorNotify"))
      << lines.join("\n").toStdString();
  // "CloseVideo" hides the door.
  sendAndWait("CloseVideo", {{"module", 200}, {"deviceID", kDoorCam}, {"channelID", 1}});
  EXPECT_TRUE(door->isHidden());
}

// --- message detail ---

class MessagePage : public Pages {
 protected:
  void SetUp() override {
    Pages::SetUp();
    page = freshPage<QMessageDetail>(SorvaneClient::kMenuMessageCenter);
    ASSERT_NE(page, nullptr);
    sendAndWait("SetWndRect", rect(301, 200, 120, 1000, 620));
    ASSERT_EQ(page->geometry(), QRect(250, 150, 1000, 625));
    // What the pages of earlier tests still started is not this test's.
    Strevo::Testing::clearCallLog();
  }
  QVideoWnd* wnd() const { return page->videoFrame()->model()->getWnd(0); }
  void openRecord(qint64 alarmSeconds, int halfLength) {
    send("OpenRecord", {{"module", 301},
                        {"recordTime", double(alarmSeconds) * 1000 + 250},
                        {"recordLengthOfTime", halfLength},
                        {"channels", QJsonArray{pageChannel(kCam, 0)}}});
  }
  // "QueryRecord(wnd,cloud,device,begin,end,***,channel,purpose,queryTime,...)": begin, end, purpose.
  static QStringList lastQuery() {
    const QStringList q = calls("QueryRecord(");
    if (q.isEmpty()) return {};
    const QStringList a = q.last().mid(int(strlen("QueryRecord("))).split(',');
    return {a.value(3), a.value(4), a.value(7)};
  }
  // The begin and end of the last playback start.
  static QList<qint64> lastPlayback() {
    const QStringList p = calls("StartPlayback");
    if (p.isEmpty()) return {};
    const QStringList a = p.last().section('(', 1).section(')', 0, 0).split(',');
    if (p.last().startsWith("StartPlaybackByTime")) return {a.value(4).toLongLong(), a.value(5).toLongLong()};
    return {a.value(3).toLongLong(), a.value(4).toLongLong()};
  }
  bool waitPlayback() {
    return waitUntil([&] { return wnd()->getVideoState() == VideoTest::kPlaying && wnd()->getVideoWndInfo().playMode == 1; });
  }
  QMessageDetail* page = nullptr;
};

TEST_F(MessagePage, OpenRecordQueriesAndPlaysTheWindowAroundTheAlarm) {
  const qint64 t = QDateTime::currentSecsSinceEpoch() - 600;
  openRecord(t, 30);
  ASSERT_TRUE(waitPlayback());
  EXPECT_EQ(lastQuery(), QStringList({text(t - 30), text(t + 30), "4"}));
  EXPECT_EQ(lastPlayback(), QList<qint64>({t - 30, t + 30}));
  const VideoWndInfo_t info = page->videoFrame()->getVideoWndInfo(0);
  EXPECT_TRUE(info.messageVideo);
  EXPECT_EQ(info.channelInfo.chnAbility, "ChnDoor");  // kept by this page
  EXPECT_EQ(info.channelInfo.parentIsOnline, 0);      // never read for a record
  // The page hears nothing of this window.
  EXPECT_TRUE(received("VideoStatusChanged").isEmpty() ||
              received("VideoStatusChanged").last().value("module").toInt() != 301);
  
  // A wake button click of the pane plays the alarm window again.
  const int starts = calls("StartPlayback").size();
  emit CGlobalEvent::getInstance()->sgnClickAwakenDeviceBtn();
  ASSERT_TRUE(waitUntil([&] { return calls("StartPlayback").size() == starts + 1; }));
  EXPECT_EQ(lastPlayback(), QList<qint64>({t - 30, t + 30}));
}

TEST_F(MessagePage, AnAlarmWindowOfLengthZeroStillPlaysSecondsAroundTheAlarm) {
  const qint64 t = QDateTime::currentSecsSinceEpoch() - 600;
  const qint64 before = QDateTime::currentSecsSinceEpoch();
  openRecord(t, 0);
  ASSERT_TRUE(waitPlayback());
  const QStringList q = lastQuery();
  ASSERT_EQ(q.size(), 3);
  EXPECT_EQ(q[0], text(t - AlarmWindow::kMinHalfWindow));
  const qint64 end = QDateTime::fromString(q[1], "yyyy-MM-dd HH:mm:ss").toSecsSinceEpoch();
  EXPECT_GE(end, before);  // until now
  EXPECT_LE(end, QDateTime::currentSecsSinceEpoch());
  EXPECT_EQ(lastPlayback(), QList<qint64>({t - AlarmWindow::kMinHalfWindow, t + AlarmWindow::kMinHalfWindow}));
}

TEST_F(MessagePage, APastDayTheWindowHoldsPlaysWithoutANewQuery) {
  const qint64 t = at(kYesterday, 12, 0);
  openRecord(t, 20);
  ASSERT_TRUE(waitPlayback());
  const int queries = calls("QueryRecord(").size();
  const int starts = calls("StartPlayback").size();
  openRecord(t + 3600, 20);
  ASSERT_TRUE(waitUntil([&] { return calls("StartPlayback").size() == starts + 1; }));
  EXPECT_EQ(calls("QueryRecord(").size(), queries);
  EXPECT_EQ(lastPlayback(), QList<qint64>({t + 3600 - 20, t + 3600 + 20}));
  // Today is always asked again.
  const qint64 now = QDateTime::currentSecsSinceEpoch() - 300;
  if (QDateTime::fromSecsSinceEpoch(now - 20).date() != kToday) GTEST_SKIP() << "too close to midnight";
  openRecord(now, 20);
  ASSERT_TRUE(waitUntil([&] { return calls("QueryRecord(").size() == queries + 1; }));
  openRecord(now, 20);
  ASSERT_TRUE(waitUntil([&] { return calls("QueryRecord(").size() == queries + 2; }));
}

TEST_F(MessagePage, AnAlarmWithoutRecordsSaysSoAndClosesTheWindow) {
  const int before = int(notices().size());
  openRecord(at(kToday.addDays(-3), 12, 0), 30);
  ASSERT_TRUE(waitNotice("No Video Record", before));
  EXPECT_EQ(wnd()->getVideoState(), 0);
  EXPECT_TRUE(calls("StartPlayback").isEmpty()) << calls("").join("\n").toStdString();
  // Stored and nothing played for an empty channel list.
  send("OpenRecord", {{"module", 301}, {"recordTime", 5000}, {"recordLengthOfTime", 7}, {"channels", QJsonArray{}}});
  ASSERT_TRUE(waitUntil([&] { return page->logic()->getRecordInfo().recordLengthOfTime == 7; }));
  EXPECT_EQ(page->logic()->getRecordInfo().recordTime, 5000);
  nbtest::spin(300);
  EXPECT_TRUE(calls("StartPlayback").isEmpty());
}

// The library may answer a query in parts; only the last one says whether the day has records.
TEST_F(MessagePage, AnAnswerInPartsPlaysOnceWhenItsLastPartHasCome) {
  Strevo::Testing::Device parts = device(kCam);
  parts.segmentsPerAnswer = 1;
  parts.channels[0].deviceRecords = {{at(kYesterday, 10, 0), at(kYesterday, 10, 30), 1},
                                     {at(kYesterday, 11, 0), at(kYesterday, 11, 30), 1},
                                     {at(kYesterday, 12, 0), at(kYesterday, 12, 30), 1}};
  Strevo::Testing::setDevice(parts);
  const int before = int(notices().size());
  openRecord(at(kYesterday, 11, 15), 3600);
  ASSERT_TRUE(waitPlayback());
  nbtest::spin(1000);
  EXPECT_EQ(calls("StartPlayback").size(), 1);
  EXPECT_EQ(lastPlayback(), QList<qint64>({at(kYesterday, 10, 15), at(kYesterday, 12, 15)}));
  KXGUI::Testing::flushMessageNotify(3000);
  EXPECT_EQ(int(notices().size()), before);
}

TEST_F(MessagePage, AfterThePlaybackEndsPlayReplaysTheAlarmWindow) {
  const qint64 t = QDateTime::currentSecsSinceEpoch() - 600;
  openRecord(t, 2);
  ASSERT_TRUE(waitPlayback());
  ASSERT_TRUE(waitUntil([&] { return page->isPlaybackEnded(); }, 20000)) << wnd()->getVideoState();
  auto* pause = page->videoBar()->findChild<QPushButton*>("VB_Pause");
  ASSERT_NE(pause, nullptr);
  EXPECT_TRUE(pause->property("bPauseOn").toBool());
  const int starts = calls("StartPlayback").size();
  page->videoBar()->show();
  QTest::mouseClick(pause, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return calls("StartPlayback").size() == starts + 1; }));
  EXPECT_EQ(lastPlayback(), QList<qint64>({t - 2, t + 2}));
  ASSERT_TRUE(waitPlayback());
}

TEST_F(MessagePage, FullScreenFillsTheDialogAndNeverTakesAnEmptySize) {
  auto* full = page->videoBar()->findChild<QPushButton*>("VB_FullScreen");
  ASSERT_NE(full, nullptr);
  page->videoBar()->show();
  // Before any dialog rectangle: full screen keeps the page rectangle.
  QTest::mouseClick(full, Qt::LeftButton);
  EXPECT_EQ(page->geometry(), QRect(250, 150, 1000, 625));
  EXPECT_TRUE(full->property("bFullScreen").toBool());
  QTest::mouseClick(full, Qt::LeftButton);
  EXPECT_EQ(page->geometry(), QRect(250, 150, 1000, 625));
  // Another module's dialog is not this page's.
  sendAndWait("DialogRectNotify", rect(1, 80, 40, 1200, 760));
  QTest::mouseClick(full, Qt::LeftButton);
  EXPECT_EQ(page->geometry(), QRect(250, 150, 1000, 625));
  QTest::mouseClick(full, Qt::LeftButton);
  // The dialog at (100, 50) 1400 x 900 in the window: full screen inside its margins.
  sendAndWait("DialogRectNotify", rect(301, 80, 40, 1200, 760));
  QTest::mouseClick(full, Qt::LeftButton);
  EXPECT_EQ(page->geometry(), QRect(110, 110, 1380, 760));
  EXPECT_EQ(page->videoFrame()->geometry(), QRect(0, 0, 1380, 760));
  // "CloseVideo" hides the page and leaves full screen.
  sendAndWait("CloseVideo", {{"module", 301}, {"deviceID", kCam}, {"channelID", 0}});
  EXPECT_TRUE(page->isHidden());
  EXPECT_FALSE(full->property("bFullScreen").toBool());
  EXPECT_TRUE(page->videoBar()->isHidden());
  EXPECT_EQ(page->geometry(), QRect(250, 150, 1000, 625));
}

// --- the three pages over the stand-in page, as a person opens them ---

class StandInPage : public Pages {
 protected:
  // The page element's rectangle in the window's pixels, as the bridge reads it (whole page
  // pixels times the zoom, each truncated).
  static QRect elementRect(const char* id) {
    const QStringList v = js(*g_window, QString("(function () { var r = document.getElementById('%1')"
                                                ".getBoundingClientRect(); return [Math.round(r.left), "
                                                "Math.round(r.top), Math.round(r.right), Math.round(r.bottom)]"
                                                ".join(','); })()")
                                            .arg(id))
                              .toString()
                              .split(',');
    if (v.size() != 4) return {};
    const auto z = [](const QString& t) { return int(t.toDouble() * kZoom); };
    return QRect(QPoint(z(v[0]), z(v[1])), QPoint(z(v[2]) - 1, z(v[3]) - 1));
  }
  static void registerDemoDevices() {
    const char* names[][2] = {{"Entrance", "Lobby"}, {"Car park", "Back door"}};
    for (int d = 0; d < 2; ++d) {
      Strevo::Testing::Device demo = device(QString("ZV%1DEMO").arg(d + 1, 4, 10, QChar('0')).toLatin1().constData());
      for (int c = 0; c < 2; ++c) {
        demo.channels[size_t(c)].channelId = c + 1;
        demo.channels[size_t(c)].name = names[d][c];
      }
      Strevo::Testing::setDevice(demo);
    }
  }
};

TEST_F(StandInPage, ThePagesLieOverTheirAreasOfThePage) {
  registerDemoDevices();
  for (const char* menu : {SorvaneClient::kMenuVideoSurveillance, SorvaneClient::kMenuAccessControl,
                           SorvaneClient::kMenuMessageCenter})
    sendAndWait("CloseMenu", {{"menuPath", menu}});
  sendAndWait("NotifySwitchMenu", {{"menuPath", "deviceManage"}});
  // The live view: four cameras, then a shaded pop-up of the page over the video.
  js(*g_window, "nbLive.show(); true");
  QVideoMonitor* live = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    live = qobject_cast<QVideoMonitor*>(g_window->menuWidget(SorvaneClient::kMenuVideoSurveillance));
    return live && live->isVisible();
  }));
  js(*g_window, "nbLive.openAll(); true");
  QVideoFrame* grid = liveGrid(live);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(waitPlaying(grid->model()->getWnd(i))) << i;
  EXPECT_EQ(live->geometry(), elementRect("liveArea"));
  // An unshaded pop-up: a hole in the video through which the page's pop-up shows.
  js(*g_window, "nbLive.popup('devicePopup', true, false); true");
  const QRect popup = elementRect("livePopup");
  ASSERT_TRUE(waitUntil([&] { return !live->mask().isEmpty(); }, 3000));
  EXPECT_FALSE(live->mask().contains(live->mapFromParent(popup.center())));
  EXPECT_TRUE(live->mask().contains(live->mapFromParent(popup.bottomRight() + QPoint(20, 20))));
  nbtest::spin(800);
  EXPECT_TRUE(live->shadowWidget()->isHidden());
  saveShot("pages-live-view");
  // Shaded, the overlay darkens the rest of the window. (Xvfb has no compositor: the translucent
  // overlay is drawn opaque there, so no picture of it.)
  js(*g_window, "nbLive.popup('devicePopup', true, true); true");
  ASSERT_TRUE(waitUntil([&] { return live->shadowWidget()->isVisible(); }, 3000));
  EXPECT_FALSE(live->shadowWidget()->mask().contains(popup.center()));
  js(*g_window, "nbLive.popup('devicePopup', false, true); true");
  ASSERT_TRUE(waitUntil([&] { return live->shadowWidget()->isHidden() && live->mask().isEmpty(); }, 3000));
  // The remote door: the live view goes, the door plays over its area.
  js(*g_window, "nbDoor.show(); nbDoor.open(0); true");
  QRemoteDoor* door = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    door = qobject_cast<QRemoteDoor*>(g_window->menuWidget(SorvaneClient::kMenuAccessControl));
    return door && door->isVisible();
  }));
  EXPECT_TRUE(live->isHidden());
  ASSERT_TRUE(waitPlaying(door->videoPlay()->videoFrame()->model()->getWnd(0)));
  EXPECT_EQ(door->geometry(), elementRect("doorArea"));
  nbtest::spin(800);
  saveShot("pages-remote-door");
  // A message: the recording around the alarm in the dialog's video area, with the small bar.
  js(*g_window, "nbMessage.show(0, 30, 0); true");
  QMessageDetail* message = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    message = qobject_cast<QMessageDetail*>(g_window->menuWidget(SorvaneClient::kMenuMessageCenter));
    return message && message->isVisible();
  }));
  EXPECT_TRUE(door->isHidden());
  QVideoWnd* alarm = message->videoFrame()->model()->getWnd(0);
  ASSERT_TRUE(waitUntil([&] { return alarm->getVideoState() == VideoTest::kPlaying && alarm->getVideoWndInfo().playMode == 1; }));
  EXPECT_EQ(message->geometry(), elementRect("msgVideo"));
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(message->videoFrame(), &enter);
  EXPECT_TRUE(message->videoBar()->isVisible());
  nbtest::spin(800);
  saveShot("pages-message-detail");
  js(*g_window, "nbMessage.close(); true");
  EXPECT_TRUE(waitUntil([&] { return message->isHidden() && message->videoBar()->isHidden(); }));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
