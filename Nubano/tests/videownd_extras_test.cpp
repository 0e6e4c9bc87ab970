// The panes' device requests (siren, white light, SIM signal), the privacy mode and its mask, the
// low-power status masks and the overlay, against the stand-in gateway over HTTPS on 127.0.0.1 and
// the simulated media library, under an X display.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>

#include "CEventHub.h"
#include "Common/CNetWork.h"
#include "Common/CNetWorkSignature.h"
#include "CommonUI/VideoWnd/OsdDrawing.h"
#include "CommonUI/VideoWnd/QPrivacyModeWndMask.h"
#include "CommonUI/VideoWnd/QVideoSurface.h"
#include "CommonUI/VideoWnd/QVideoWndStatusMask.h"
#include "ConfigInfo/CLocalConfig.h"
#include "kxgui/KxGui.h"
#include "nbservice/DeviceAbilities.h"
#include "nbservice/GatewayServer.h"
#include "nbtesttls/TestPki.h"
#include "videownd_support.h"
#include "win/Gdi.h"
#include "win/Testing.h"

using namespace VideoTest;

namespace {

const char kSirenStart[] = "/gateway/devicemanage/ability/setDeviceSirenStart";
const char kSirenStop[] = "/gateway/devicemanage/ability/setDeviceSirenStop";
const char kCameraStatus[] = "/gateway/devicemanage/ability/setDeviceCameraStatus";
const char kPrivacyStatus[] = "/gateway/devicemanage/ability/getDeviceCloseCameraStatus";
const char kPrivacyChange[] = "/gateway/devicemanage/ability/setDeviceCloseCameraStatus";
const char kSignal[] = "/gateway/devicemanage/lowPower/getSimSignalStrength";
// Set by the tests that leave a request unanswered. It has to stay well under the 4000 ms those
// tests wait, so that the program's own time-out ends the request first.
const int kShortTimeOutMs = 600;

// Started by the first caller and kept until the process ends, so that its address and certificate
// stay the same for all tests. Its CA is handed to the process before anyone can get the address,
// because the requests go over HTTPS. A gateway that does not start ends the run with qFatal.
nbservice::GatewayServer* gateway() {
  static nbservice::GatewayServer* server = [] {
    auto* s = new nbservice::GatewayServer;
    QString error;
    if (!s->start(nbservice::GatewayOptions(), &error)) qFatal("gateway: %s", qPrintable(error));
    nbtest::trustInProcess(s->caPem());
    return s;
  }();
  return server;
}

// The program folder of the video tests, with a Localcfg.ini that points at the gateway (written
// before the settings are first read) and a login the gateway knows.
class GatewayFolder : public ProgramFolder {
 public:
  void SetUp() override {
    ProgramFolder::SetUp();
    QFile ini(QDir::current().filePath("Localcfg.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[URL]\nplatformUrl=%1\n").arg(gateway()->httpsBase()).toUtf8());
    // Closing flushes the text to disk. The settings are read in the next line, so a file still
    // held in the buffer would give the wrong platformUrl.
    ini.close();
    // Guards the order of this set-up: had the settings been read earlier, the URL would differ
    // here and the requests would go elsewhere.
    ASSERT_EQ(ConfigInfo::CLocalConfig::getInstance()->getPlatformUrl(), gateway()->httpsBase());
    KXGUI::SetSkinVersion(ConfigInfo::CLocalConfig::getInstance()->getSkinPath());  // as start-up does
    ConfigInfo::LoginInfo_t login;
    QString salt;
    // The token goes into the login info and the salt into the signing code. Both must come from
    // the same login, since the gateway notes for each request whether its signature is "ok".
    ASSERT_TRUE(gateway()->login("demo", "demo", &login.token, &salt));
    ConfigInfo::CBaseInfo::getInstance()->setLoginInfo(login);
    Common::setSignatureSalt(salt);
  }
};

// The variable exists only so that the call runs during static initialisation, before main()
// reaches RUN_ALL_TESTS. GoogleTest takes ownership of the environment, so it must not be deleted
// here.
const auto* const g_folder = ::testing::AddGlobalTestEnvironment(new GatewayFolder);

// Searches from the newest request back. When the path was never asked for, the result is an empty
// object, so a caller's check fails on a missing key rather than on an index out of range.
QJsonObject lastBody(const char* path) {
  const QList<nbservice::HttpRequest> all = gateway()->requests();
  for (int i = all.size() - 1; i >= 0; --i)
    if (all[i].path == path) return QJsonDocument::fromJson(all[i].body).object();
  return {};
}

int requestsTo(const char* path) {
  int n = 0;
  for (const nbservice::HttpRequest& r : gateway()->requests()) n += r.path == path ? 1 : 0;
  return n;
}

// The next reply of a path, scripted.
void scriptReply(const char* path, const QJsonObject& reply) {
  // The HTTP status is 200 for refusals too; what tells success from failure is the "code" inside
  // the JSON.
  nbservice::ScriptedReply s;
  s.method = "POST";
  s.path = path;
  s.reply = nbservice::HttpReply::json(200, reply);
  gateway()->script(s);
}

// Sends the reply in at most `pieces` parts with a delay between them. The step is rounded up: the
// 12 bytes of {"code":"0"} with 5 pieces give a step of 3 and so 4 parts. The delay also keeps a
// request open for a few hundred milliseconds, which some tests use to change the channel
// meanwhile. `pieces` must not be 0.
void scriptChunks(const char* path, const QJsonObject& reply, int pieces = 3) {
  const QByteArray whole = QJsonDocument(reply).toJson(QJsonDocument::Compact);
  nbservice::ScriptedReply s;
  s.method = "POST";
  s.path = path;
  const int step = whole.size() / pieces + 1;
  for (int at = 0; at < whole.size(); at += step) s.reply.chunks << whole.mid(at, step);
  s.reply.chunkDelayMs = 80;
  gateway()->script(s);
}

// The request then ends only through the program's own time-out, so a caller lowers it with
// setTimeOutMs first; otherwise the 10000 ms from SetUp outlast the waits.
void scriptSilence(const char* path) {
  nbservice::ScriptedReply s;
  s.method = "POST";
  s.path = path;
  s.reply.noAnswer = true;
  gateway()->script(s);
}

nbservice::DeviceAbility ability(const QString& id) {
  nbservice::DeviceAbility a;
  a.deviceId = id;
  return a;
}

// The button states the hub reports, oldest first: "<window>:<on>:<seconds>" / "<window>:<on>".
struct ButtonStates {
  QStringList siren;
  QStringList light;
  // Ties both connections to this object: the hub is a singleton that lives on, and the lambdas
  // hold `this`. Being the last member it is destroyed first, so no signal can reach a list that
  // is already gone.
  QObject context;
  ButtonStates() {
    CGlobalEvent* hub = CGlobalEvent::getInstance();
    // States of every window are recorded, which is why the window number is part of the text. A
    // bool is written as 1 or 0, so window 2 on with 30 seconds left becomes "2:1:30".
    QObject::connect(hub, &CGlobalEvent::sgnUpdateSoundAlarmBtnState, &context,
                     [this](int w, bool on, int s) { siren << QStringLiteral("%1:%2:%3").arg(w).arg(on).arg(s); });
    QObject::connect(hub, &CGlobalEvent::sgnUpdateLightAlarmBtnState, &context,
                     [this](int w, bool on) { light << QStringLiteral("%1:%2").arg(w).arg(on); });
  }
};

// The gateway, the network time-out and the timer scale are shared by the whole process, so each
// test starts by putting them back to known values.
class PaneExtras : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    gateway()->reset();
    Common::CNetWork::setTimeOutMs(10000);
    // TearDown does not restore the scale; this line is what undoes the faster timers of an
    // earlier test.
    QVideoWndStatusMask::setTimerScale(1.0);
  }
  void TearDown() override {
    // A scripted reply that no request took would otherwise wait there for a later request to the
    // same path.
    gateway()->clearScripts();
    Common::CNetWork::setTimeOutMs(10000);
    LibraryTest::TearDown();
  }

  // A pane of its own, shown, with the channel set (nothing played).
  std::unique_ptr<QVideoWnd> pane(const ChannelInfo_t& c, int index = 2) {
    // The index is the window number the hub reports, hence the "2:" at the start of the expected
    // button states.
    auto w = std::make_unique<QVideoWnd>(nullptr, index);
    w->resize(480, 270);
    w->show();
    w->setChannelInfo(c);
    return w;
  }
};

// --- siren, white light, signal ---

TEST_F(PaneExtras, TheSirenCountsDownTheGatewaysTimeThenGoesOff) {
  nbservice::DeviceAbility a = ability("SIREN");
  // Two seconds keep the run short and still give a first state, one tick and the end.
  a.sirenSeconds = 2;
  gateway()->setDeviceAbility(a);
  ButtonStates states;
  auto w = pane(channel("SIREN"));
  // The call returns before the gateway has answered: the button is already shown as on while the
  // request is pending.
  EXPECT_EQ(w->openSoundAlarm(true), 0);
  EXPECT_TRUE(w->getVideoWndInfo().sirenOn);
  EXPECT_TRUE(w->controller()->isSirenPending());
  ASSERT_TRUE(nbtest::waitUntil([&] { return states.siren.size() >= 3; }, 6000)) << states.siren.join(' ').toStdString();
  // The first state carries the time from the reply, then comes one state per second, and the end
  // is reported as off with 0 seconds.
  EXPECT_EQ(states.siren, (QStringList{"2:1:2", "2:1:1", "2:0:0"}));
  EXPECT_FALSE(w->getVideoWndInfo().sirenOn);
  EXPECT_FALSE(w->controller()->isSirenPending());
  // The countdown ends in the pane alone. No stop request is sent, so the gateway still has the
  // siren on.
  EXPECT_TRUE(gateway()->deviceAbility("SIREN").sirenOn);
  const QJsonObject body = lastBody(kSirenStart);
  EXPECT_EQ(body.value("deviceId").toString(), "SIREN");
  EXPECT_FALSE(body.contains("channels"));  // the channel has no "ChnSiren"
  EXPECT_TRUE(QDateTime::fromString(body.value("clientLocalTime").toString(), "yyyyMMdd'T'HHmm").isValid())
      << body.value("clientLocalTime").toString().toStdString();
  for (const nbservice::HttpRequest& r : gateway()->requests()) EXPECT_EQ(r.signature, "ok");
}

TEST_F(PaneExtras, ASirenOffAnswerStopsTheCountdown) {
  ButtonStates states;
  auto w = pane(channel("SIREN2"));
  w->openSoundAlarm(true);
  ASSERT_TRUE(nbtest::waitUntil([&] { return !states.siren.isEmpty(); }));
  // No ability was set for this device, so the 30 seconds are the gateway's own default.
  EXPECT_EQ(states.siren.first(), "2:1:30");
  w->openSoundAlarm(false);
  ASSERT_TRUE(nbtest::waitUntil([&] { return !w->controller()->isSirenPending(); }));
  EXPECT_EQ(states.siren.last(), "2:0:0");
  EXPECT_EQ(requestsTo(kSirenStop), 1);
  EXPECT_FALSE(gateway()->deviceAbility("SIREN2").sirenOn);
  // Longer than one tick of a second, so a countdown that was still running would have added
  // another "2:1:" state by now.
  nbtest::spin(1300);
  EXPECT_EQ(states.siren.last(), "2:0:0");  // no tick after the stop
}

// A channel with "ChnSiren" reads its own element of "channels"; the time is bounded.
TEST_F(PaneExtras, TheSirenTimeOfTheChannelIsReadAndBounded) {
  struct Case {
    QJsonValue data;
    QString first;
  };
  // The pane is on channel 3. In the first case it must take its own 7 and not the 9 of channel 1.
  // Without an element for channel 3 there is no time, which reports off. 1e9 is cut to
  // kMaxSirenSeconds, and -40 counts as 0 and so also reports off.
  const Case cases[] = {
      {QJsonObject{{"channels", QJsonArray{QJsonObject{{"channelId", "1"}, {"time", 9}},
                                           QJsonObject{{"channelId", "3"}, {"time", 7}}}}},
       "2:1:7"},
      {QJsonObject{{"channels", QJsonArray{QJsonObject{{"channelId", "1"}, {"time", 9}}}}}, "2:0:0"},
      {QJsonObject{{"channels", QJsonArray{QJsonObject{{"channelId", "3"}, {"time", 1e9}}}}},
       QStringLiteral("2:1:%1").arg(CVideoWnd::kMaxSirenSeconds)},
      {QJsonObject{{"channels", QJsonArray{QJsonObject{{"channelId", "3"}, {"time", -40}}}}}, "2:0:0"},
  };
  ChannelInfo_t c = channel("MULTI", 3);
  c.chnAbility = "ChnSiren,ChnWhiteLight";
  for (const Case& k : cases) {
    // Made anew for each case, and the pane with it: the pane is destroyed at the end of the
    // round, so its countdown cannot write into the next case's list.
    ButtonStates states;
    auto w = pane(c);
    scriptReply(kSirenStart, QJsonObject{{"code", "0"}, {"data", k.data}});
    w->openSoundAlarm(true);
    ASSERT_TRUE(nbtest::waitUntil([&] { return !states.siren.isEmpty(); }));
    EXPECT_EQ(states.siren.first(), k.first);
    // With "ChnSiren" the request names the channel, as a string inside an array.
    EXPECT_EQ(lastBody(kSirenStart).value("channels").toArray(), QJsonArray{"3"});
  }
}

TEST_F(PaneExtras, AChunkedSirenReplyIsReadWhole) {
  ButtonStates states;
  auto w = pane(channel("CHUNKS"));
  // The 45 bytes are sent in steps of 12, so the key "time" is split between the second and the
  // third part. Parsing any part by itself would fail or miss the time; the single state "2:1:12"
  // shows that the parts were joined first.
  scriptChunks(kSirenStart, QJsonObject{{"code", "0"}, {"errorMsg", ""}, {"data", QJsonObject{{"time", 12}}}}, 4);
  w->openSoundAlarm(true);
  ASSERT_TRUE(nbtest::waitUntil([&] { return !states.siren.isEmpty(); }));
  EXPECT_EQ(states.siren, QStringList{"2:1:12"});
}

// A refused request, a time-out and a dead connection all put the button back as it was.
TEST_F(PaneExtras, AFailedSirenOrLightRequestPutsTheButtonBack) {
  Common::CNetWork::setTimeOutMs(kShortTimeOutMs);
  struct Case {
    const char* name;
    std::function<void(const char* path)> script;
  };
  const Case cases[] = {
      {"DM0003", [](const char* p) { scriptReply(p, QJsonObject{{"code", "DM0003"}, {"errorMsg", "off line"}}); }},
      {"time-out", [](const char* p) { scriptSilence(p); }},
      {"chunks cut off", [](const char* p) {
         nbservice::ScriptedReply s;
         s.method = "POST";
         s.path = p;
         // Together the two parts would be a valid success. The stall after the first leaves a
         // reply that has begun but never ends, so the time-out must also work once data has
         // arrived.
         s.reply.chunks = {"{\"code\":\"0\",", "\"data\":{}}"};
         s.reply.stallAfterFirstChunk = true;
         gateway()->script(s);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ButtonStates states;
    auto w = pane(channel("REFUSES"));
    k.script(kCameraStatus);
    w->openLightAlarm(true);
    // The light is shown as on as soon as it is asked for; the failure then has to take that back
    // and tell the hub, once, with "2:0".
    EXPECT_TRUE(w->getVideoWndInfo().lightOn);
    ASSERT_TRUE(nbtest::waitUntil([&] { return !w->controller()->isLightPending(); }, 4000));
    EXPECT_FALSE(w->getVideoWndInfo().lightOn);
    EXPECT_EQ(states.light, QStringList{"2:0"});
    // The script is placed again for the siren's path, since the first one was for the light's
    // path only. A siren put back is reported with 0 seconds.
    k.script(kSirenStart);
    w->openSoundAlarm(true);
    ASSERT_TRUE(nbtest::waitUntil([&] { return !w->controller()->isSirenPending(); }, 4000));
    EXPECT_FALSE(w->getVideoWndInfo().sirenOn);
    EXPECT_EQ(states.siren, QStringList{"2:0:0"});
  }
}

TEST_F(PaneExtras, ARefusedSirenOffKeepsTheRunningCountdown) {
  ButtonStates states;
  auto w = pane(channel("KEEPS"));
  w->openSoundAlarm(true);
  ASSERT_TRUE(nbtest::waitUntil([&] { return !states.siren.isEmpty(); }));
  // Only the stop is refused; the start before it was answered normally, so a countdown is already
  // running.
  scriptReply(kSirenStop, QJsonObject{{"code", "DM0003"}});
  w->openSoundAlarm(false);
  ASSERT_TRUE(nbtest::waitUntil([&] { return !w->controller()->isSirenPending(); }));
  EXPECT_TRUE(w->getVideoWndInfo().sirenOn);
  // Ticks may have come in since the start, so only the window and the on state are compared, not
  // the seconds. A pane that had accepted the stop would have ended with "2:0:0".
  EXPECT_TRUE(states.siren.last().startsWith("2:1:")) << states.siren.join(' ').toStdString();
}

TEST_F(PaneExtras, TheLightTogglesOnTheDevice) {
  ButtonStates states;
  ChannelInfo_t c = channel("LIGHT", 2);
  c.chnAbility = "ChnWhiteLight";
  auto w = pane(c);
  // The second "on" checks that the switch still works after a full on and off, not only from the
  // initial state.
  for (bool on : {true, false, true}) {
    w->openLightAlarm(on);
    ASSERT_TRUE(nbtest::waitUntil([&] { return !w->controller()->isLightPending(); }));
    EXPECT_EQ(gateway()->deviceAbility("LIGHT").lightOn, on);
    EXPECT_EQ(w->getVideoWndInfo().lightOn, on);
    const QJsonObject body = lastBody(kCameraStatus);
    EXPECT_EQ(body.value("enableType").toString(), "whiteLight");
    EXPECT_EQ(body.value("enable").toBool(), on);
    // Here the channel is a number, unlike the siren's string. toInt(-1) gives -1 for a missing
    // key or a string, so neither can pass for a channel.
    EXPECT_EQ(body.value("channelId").toInt(-1), 2);
  }
  EXPECT_TRUE(states.light.isEmpty());  // success reports nothing
}

TEST_F(PaneExtras, AReplyForAChannelThePaneLeftIsIgnored) {
  ButtonStates states;
  auto w = pane(channel("FIRST"));
  scriptChunks(kSirenStart, QJsonObject{{"code", "0"}, {"data", QJsonObject{{"time", 5}}}}, 5);
  w->openSoundAlarm(true);
  // The pane may change its channel only once the request has arrived. The reply comes in delayed
  // parts, so it is still under way when "SECOND" is set.
  ASSERT_TRUE(gateway()->waitForRequests(1));
  w->setChannelInfo(channel("SECOND"));
  ASSERT_TRUE(nbtest::waitUntil([&] { return !w->controller()->isSirenPending(); }));
  nbtest::spin(100);
  // Had the late reply been used, "2:1:5" would be listed here, for a channel that never asked for
  // a siren.
  EXPECT_TRUE(states.siren.isEmpty());
}

TEST_F(PaneExtras, SignalLevelsFollowTheIntensity) {
  QVideoWndStatusMask mask(nullptr);
  auto* icon = mask.findChild<QPushButton*>("btnDeviceSignal");
  ASSERT_NE(icon, nullptr);
  // The values sit on both sides of the steps: 0 and below give no level, 1 to 19 level 1, level 2
  // starts at 20, level 4 at 60 and level 5 at 80. Both arrays must have the same length, as the
  // loop counts only the levels.
  const int intensities[] = {-5, 0, 1, 19, 20, 59, 60, 79, 80, 100};
  const int levels[] = {0, 0, 1, 1, 2, 3, 4, 4, 5, 5};
  for (size_t i = 0; i < std::size(levels); ++i) {
    mask.setSignalIntensity(intensities[i]);
    EXPECT_EQ(icon->property("DeviceSignal").toInt(), levels[i]) << intensities[i];
  }
}

TEST_F(PaneExtras, TheSignalReplyReachesTheMaskOnlyForItsDeviceAndOnSuccess) {
  Strevo::Testing::Device d = device("LOWSIG");
  d.lowPower = true;
  Strevo::Testing::setDevice(d);
  nbservice::DeviceAbility a = ability("LOWSIG");
  // 45 stands for level 3, which differs both from the empty icon and from the level 5 of the
  // replies scripted below.
  a.signal = 45;
  gateway()->setDeviceAbility(a);
  ChannelInfo_t c = channel("LOWSIG");
  c.devAbility = "WORKMV1";
  auto w = pane(c);
  ASSERT_GE(w->startRealPlay(c, QString()), 0);
  ASSERT_TRUE(waitPlaying(w.get()));
  ASSERT_TRUE(nbtest::waitUntil([&] { return w->statusMask() != nullptr; }));
  auto* icon = w->statusMask()->findChild<QPushButton*>("btnDeviceSignal");
  // Asked by the pane 3000 ms after the start.
  ASSERT_TRUE(nbtest::waitUntil([&] { return icon->property("DeviceSignal").toInt() == 3; }, 6000));
  EXPECT_EQ(lastBody(kSignal), (QJsonObject{{"deviceId", "LOWSIG"}}));
  // The refused reply carries an intensity of 90 on purpose: if the code were not looked at, the
  // icon would go to level 5.
  scriptReply(kSignal, QJsonObject{{"code", "DM0003"}, {"data", QJsonObject{{"intensity", 90}}}});
  w->controller()->queryDeviceSignal();
  ASSERT_TRUE(nbtest::waitUntil([&] { return !w->controller()->isSignalPending(); }));
  EXPECT_EQ(icon->property("DeviceSignal").toInt(), 3);
  // The same 90 with code "0" does reach the icon, so it was the code that held the earlier one
  // back.
  scriptChunks(kSignal, QJsonObject{{"code", "0"}, {"data", QJsonObject{{"intensity", 90}}}});
  w->controller()->queryDeviceSignal();
  ASSERT_TRUE(nbtest::waitUntil([&] { return icon->property("DeviceSignal").toInt() == 5; }));
  w->closeVideo();
}

// --- privacy mode ---

struct PrivacyResults : IDevicePrivacyModeManagerListener {
  QList<DevicePrivacyModeStatus_t> results;
  void onDevicePrivacyModeNotify(DevicePrivacyModeStatus_t& s) override { results << s; }
  // Joins the last result as "code|message|status" for one comparison. Without a result the string
  // is empty, which no expected value is, because each of them contains the bars.
  std::string last() const {
    if (results.isEmpty()) return std::string();
    const DevicePrivacyModeStatus_t& s = results.last();
    return (s.code + "|" + s.message + "|" + s.status).toStdString();
  }
};

TEST_F(PaneExtras, PrivacyAnswersBecomeResults) {
  Common::CNetWork::setTimeOutMs(kShortTimeOutMs);
  struct Case {
    const char* name;
    bool change;  // the script is for the change that follows a query
    std::function<void()> script;
    std::string expected;
  };
  // Path and object are captured by value, because the returned function runs only later, in the
  // loop over the cases.
  auto reply = [](const char* path, QJsonObject o) { return [path, o] { scriptReply(path, o); }; };
  const QJsonObject on{{"code", "0"}, {"data", QJsonObject{{"status", "on"}}}};
  // In the expected strings a failed query still has the status "off", with the reason in the
  // message. Of the failed changes, the refused one reports "on" and the one that timed out
  // reports "off".
  const Case cases[] = {
      {"on", false, [] { gateway()->setDeviceAbility([] {
                           // The privacy mode is kept by channel number; 0 is the channel the loop
                           // below asks about.
                           nbservice::DeviceAbility a = ability("PRIV");
                           a.privacy.insert(0, "on");
                           return a;
                         }()); }, "0||on"},
      {"off", false, [] {}, "0||off"},
      {"DM0003", false, [] { gateway()->setDeviceAbility([] {
                               nbservice::DeviceAbility a = ability("PRIV");
                               a.online = false;
                               return a;
                             }()); }, "DM0003|device off line,require fail|off"},
      {"other code", false, reply(kPrivacyStatus, QJsonObject{{"code", "X1"}}), "X1|require fail|off"},
      {"invalid token", false, reply(kPrivacyStatus, QJsonObject{{"code", "0"}, {"error", "invalid_token"}}),
       "-1|The account is invalid|off"},
      {"time-out", false, [] { scriptSilence(kPrivacyStatus); }, "-1|NetWorkTimeOut request fail!|off"},
      {"chunked", false, [on] { scriptChunks(kPrivacyStatus, on, 4); }, "0||on"},
      {"not JSON", false, [] {
         // The body cannot be read as JSON, so there is no code to pass on and the first part of
         // the result stays empty.
         nbservice::ScriptedReply s;
         s.path = kPrivacyStatus;
         s.reply.body = "<html>busy</html>";
         gateway()->script(s);
       }, "|require fail|off"},
      {"change ok", true, reply(kPrivacyChange, QJsonObject{{"code", "0"}, {"errorMsg", "done"}}), "0|done|off"},
      {"change DM0004", true, reply(kPrivacyChange, QJsonObject{{"code", "DM0004"}}), "DM0004|The account is invalid|on"},
      {"change time-out", true, [] { scriptSilence(kPrivacyChange); }, "-1|NetWorkTimeOut request fail!|off"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    gateway()->reset();
    PrivacyResults results;
    CDevicePrivacyModeManager manager(&results, 0);
    // A query case needs its script before the query. A change case places it after the query, so
    // that the query gets the gateway's normal answer and only the change meets the scripted one.
    if (!k.change) k.script();
    const ChannelInfo_t c = channel("PRIV");
    if (k.change) {
      manager.queryPrivacyMode(c);
      ASSERT_TRUE(nbtest::waitUntil([&] { return !results.results.isEmpty(); }));
      k.script();
      manager.onClickPrivacyModeCloseBtn();
      // Two results: one from the query that came first, one from the change itself.
      ASSERT_TRUE(nbtest::waitUntil([&] { return results.results.size() == 2; }, 4000));
    } else {
      manager.queryPrivacyMode(c);
      ASSERT_TRUE(nbtest::waitUntil([&] { return !results.results.isEmpty(); }, 4000));
    }
    EXPECT_EQ(results.last(), k.expected);
    EXPECT_FALSE(manager.isQueryPending() || manager.isChangePending());
  }
}

TEST_F(PaneExtras, APrivacyTransportErrorEndsTheWaitWithAMessage) {
  // The handshake now fails, so no HTTP reply of any kind arrives and the manager has to end its
  // wait from the connection error alone.
  gateway()->setUntrustedCertificate(true);
  PrivacyResults results;
  CDevicePrivacyModeManager manager(&results, 0);
  manager.queryPrivacyMode(channel("PRIV"));
  ASSERT_TRUE(nbtest::waitUntil([&] { return !results.results.isEmpty(); }));
  EXPECT_EQ(results.last(), "-1|require fail|off");
  nbtest::spin(200);
  EXPECT_EQ(results.results.size(), 1);  // the handshake's second report adds nothing
  // The gateway serves the tests that follow as well, and they need the certificate their process
  // accepts.
  gateway()->setUntrustedCertificate(false);
}

TEST_F(PaneExtras, AnAnswerForAnEarlierChannelIsNotReported) {
  PrivacyResults results;
  CDevicePrivacyModeManager manager(&results, 0);
  manager.queryPrivacyMode(channel("EARLIER"));
  ASSERT_TRUE(nbtest::waitUntil([&] { return !results.results.isEmpty(); }));
  // The parts are delayed, so the answer to the change is still coming in when the channel is
  // switched.
  scriptChunks(kPrivacyChange, QJsonObject{{"code", "0"}}, 5);
  manager.setDevicePrivacyMode(false);
  // Request one is the query for EARLIER, request two the change. Waiting for both makes sure that
  // the change is really under way before the next query.
  ASSERT_TRUE(gateway()->waitForRequests(2));
  manager.queryPrivacyMode(channel("LATER"));  // while the change of EARLIER is answered
  ASSERT_TRUE(nbtest::waitUntil([&] { return !manager.isQueryPending() && !manager.isChangePending(); }));
  // One result from each of the two queries. If the change for EARLIER were reported too, there
  // would be three.
  ASSERT_EQ(results.results.size(), 2);
  EXPECT_EQ(results.last(), "0||off");  // LATER's query only
}

TEST_F(PaneExtras, ThePrivacyMasksButtonSwitchesTheModeOffAndThePanePlays) {
  Strevo::Testing::setDevice(device("PRIVATE"));
  nbservice::DeviceAbility a = ability("PRIVATE");
  a.privacy.insert(0, "on");
  gateway()->setDeviceAbility(a);
  ChannelInfo_t c = channel("PRIVATE");
  c.devAbility = "CloseCamera";
  auto w = pane(c);
  QSignalSpy status(w.get(), &QVideoWnd::sgnWndVideoStatusNotify);
  // For a channel with "CloseCamera" the start first asks for the privacy mode. The call returns 0
  // and the pane shows loading, but no stream is started until the mode is known.
  EXPECT_EQ(w->startRealPlay(c, QString()), 0);
  EXPECT_TRUE(w->surface()->isLoading());
  EXPECT_TRUE(w->isPrivacyPending());
  ASSERT_TRUE(nbtest::waitUntil([&] { return w->isPrivacyOn(); }));
  EXPECT_TRUE(w->privacyMask()->isVisible());
  EXPECT_TRUE(calls("StartRealPlay").isEmpty());
  ASSERT_GE(status.size(), 2);
  EXPECT_EQ(status.last().at(1).toInt(), 0);
  auto* close = w->privacyMask()->findChild<QPushButton*>("closePrivacyModeBtn");
  ASSERT_NE(close, nullptr);
  // Goes the whole way from the button: a change request with "enable" false, the gateway's
  // answer, the mask hidden, and then the stream that was held back at the start.
  close->click();
  ASSERT_TRUE(waitPlaying(w.get()));
  EXPECT_FALSE(w->isPrivacyOn());
  EXPECT_FALSE(w->privacyMask()->isVisible());
  EXPECT_EQ(gateway()->deviceAbility("PRIVATE").privacyOf(0), "off");
  EXPECT_EQ(lastBody(kPrivacyChange),
            (QJsonObject{{"deviceId", "PRIVATE"}, {"channelId", 0}, {"enableType", "closeCamera"}, {"enable", false}}));
  w->closeVideo();
}

TEST_F(PaneExtras, APrivacyTimeOutEndsTheLoadingWithItsMessage) {
  Common::CNetWork::setTimeOutMs(kShortTimeOutMs);
  Strevo::Testing::setDevice(device("SILENT"));
  scriptSilence(kPrivacyStatus);
  ChannelInfo_t c = channel("SILENT");
  c.devAbility = "CloseCamera";
  auto w = pane(c);
  EXPECT_EQ(w->startRealPlay(c, QString()), 0);
  ASSERT_TRUE(nbtest::waitUntil([&] { return !w->surface()->isLoading(); }, 4000));
  EXPECT_EQ(w->surface()->text(), "NetWorkTimeOut request fail!");
  EXPECT_FALSE(w->isPrivacyPending());
  // Without an answer the mode is unknown, and the pane then shows the message and does not start
  // the stream.
  EXPECT_TRUE(calls("StartRealPlay").isEmpty());
}

TEST_F(PaneExtras, APrivacyDeviceWaitsForItsModeAndAnOnStopsIt) {
  Strevo::Testing::setDevice(device("PRIVATE"));
  auto frame = std::make_unique<QVideoFrame>(1);
  frame->resize(803, 604);
  frame->createWnds(4);
  frame->setSplitCount(4);
  frame->show();
  QSignalSpy status(frame.get(), &QVideoFrame::sgnWndVideoStatusNotify);
  ChannelInfo_t c = channel("PRIVATE");
  c.devAbility = "CloseCamera";
  QVideoWnd* w = frame->model()->getWnd(0);
  frame->openVideo({c});
  EXPECT_TRUE(calls("StartRealPlay").isEmpty());
  ASSERT_FALSE(status.isEmpty());
  EXPECT_EQ(status.last().at(1).toInt(), 0);
  EXPECT_TRUE(w->surface()->isLoading());
  ASSERT_TRUE(waitPlaying(w));  // the mode came back "off"
  EXPECT_EQ(calls("StartRealPlay").size(), 1);
  DevicePrivacyModeChange_t on;
  on.deviceId = "PRIVATE";
  on.status = "on";
  // The pane shows channel 0, yet a change with -1 reaches it: -1 is not compared with the pane's
  // channel number.
  on.channelId = -1;
  // Cleared so that the first entry checked below comes from the pushed change and not from the
  // opening.
  status.clear();
  frame->applyPrivacyModeChange(on);
  EXPECT_TRUE(w->isPrivacyOn());
  EXPECT_TRUE(w->privacyMask()->isVisible());
  EXPECT_EQ(w->getVideoState(), 0);
  // The player is released as well, not just covered by the mask.
  EXPECT_EQ(Strevo::Testing::liveObjects().players, 0);
  ASSERT_FALSE(status.isEmpty());
  EXPECT_EQ(status.first().at(1).toInt(), 0);
  DevicePrivacyModeChange_t off = on;
  off.status = "off";
  frame->applyPrivacyModeChange(off);
  EXPECT_FALSE(w->isPrivacyOn());
  EXPECT_FALSE(w->privacyMask()->isVisible());
  EXPECT_TRUE(waitPlaying(w));
}

// A pushed "off" opens panes behind the privacy mask, not panes the user closed.
TEST_F(PaneExtras, APushedOffDoesNotReopenAClosedPane) {
  Strevo::Testing::setDevice(device("PUSHED", 2));
  auto frame = std::make_unique<QVideoFrame>(1);
  frame->resize(803, 604);
  frame->createWnds(4);
  frame->setSplitCount(4);
  frame->show();
  ChannelInfo_t first = channel("PUSHED", 0);
  ChannelInfo_t second = channel("PUSHED", 1);
  first.devAbility = second.devAbility = "CloseCamera";
  frame->openVideo({first, second});
  QVideoWnd* a = frame->model()->getWnd(0);
  QVideoWnd* b = frame->model()->getWnd(1);
  ASSERT_TRUE(waitPlaying(a) && waitPlaying(b));
  DevicePrivacyModeChange_t on;
  on.deviceId = "PUSHED";
  on.status = "on";
  // Only the first pane's channel is named, so the second one keeps playing until it is closed
  // below.
  on.channelId = 0;
  frame->applyPrivacyModeChange(on);
  EXPECT_TRUE(a->isPrivacyOn());
  b->closeVideo();
  DevicePrivacyModeChange_t off = on;
  off.status = "off";
  // The "off" now applies to both channels of the device. Only the pane that the mode had stopped
  // may open again.
  off.channelId = -1;
  frame->applyPrivacyModeChange(off);
  EXPECT_TRUE(waitPlaying(a));
  // Leaves time for a wrong restart of the closed pane to show up before the counts are checked.
  nbtest::spin(300);
  EXPECT_EQ(b->getVideoState(), 0);
  // Two starts from opening both panes and one from the first pane coming back; a fourth would be
  // the closed pane.
  EXPECT_EQ(calls("StartRealPlay").size(), 3);
}

// --- the low-power masks ---

// Screenshots of the masks over a playing pane: the X screen as it is (without a compositing
// manager a translucent window shows black there), and the pane's frame with the mask painted
// over it as a compositing desktop shows it.
void saveMaskShots(QVideoWnd* w, QVideoWndStatusMask* mask) {
  const QString folder = qEnvironmentVariable("NB_SHOTS_DIR");
  struct Shot {
    int mode;
    const char* name;
  };
  for (const Shot& shot : {Shot{QVideoWndStatusMask::kWillSleep, "will-sleep"}, Shot{QVideoWndStatusMask::kAsleep, "asleep"},
                           Shot{QVideoWndStatusMask::kSignalOnly, "signal"}}) {
    mask->setStatusMode(shot.mode, 9);
    // With its timers running the mask could count on or change its mode before the picture is
    // taken, so the 9 seconds are held still.
    mask->stopTimers();
    mask->setSignalIntensity(65);
    mask->show();
    nbtest::spin(400);
    // grabWindow is given window 0, the whole screen, so the pane's corner is needed in screen
    // coordinates.
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), w->width(), w->height())
        .save(folder + "/status-mask-" + shot.name + "-screen.png");
    QImage composed = Strevo::Testing::lastDrawnFrame(w->controller()->getSurfaceHandle())
                          .scaled(w->size())
                          .convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&composed);
    mask->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
    // The painter must let go of the image before it is saved.
    painter.end();
    composed.save(folder + "/status-mask-" + shot.name + ".png");
  }
}

TEST_F(PaneExtras, TheLowPowerMasksRunTheirSequence) {
  // Shortens the mask's own timers. The device's times below are set separately and are not scaled
  // by this.
  QVideoWndStatusMask::setTimerScale(0.2);
  Strevo::Testing::Device d = device("NAPPER");
  d.lowPower = true;
  d.sleepAfterMs = 1500;  // time to see the signal icon first, also under a sanitizer
  d.sleepCountdownSeconds = 3;
  d.wakeMs = 200;
  Strevo::Testing::setDevice(d);
  ChannelInfo_t c = channel("NAPPER");
  c.devAbility = "WORKMV1";
  auto w = pane(c);
  ASSERT_GE(w->startRealPlay(c, QString()), 0);
  ASSERT_TRUE(waitPlaying(w.get()));
  ASSERT_TRUE(nbtest::waitUntil([&] { return w->statusMask() != nullptr; }));
  QVideoWndStatusMask* mask = w->statusMask();
  // Both helpers find a widget by its object name and use it without a check, so the names must
  // match those given in the mask.
  auto visible = [mask](const char* name) { return mask->findChild<QWidget*>(name)->isVisible(); };
  auto text = [mask](const char* name) { return mask->findChild<QLabel*>(name)->text(); };
  EXPECT_TRUE(nbtest::waitUntil([&] { return visible("deviceSignal"); }, 1000));
  // Will sleep: the count from 2 (of 3), then asleep.
  ASSERT_TRUE(nbtest::waitUntil([&] { return mask->statusMode() == QVideoWndStatusMask::kWillSleep; }, 4000));
  EXPECT_TRUE(visible("sleepCountdownWidget"));
  EXPECT_EQ(text("sleepCountdownLab"), "Device will sleep( 2S )");
  ASSERT_TRUE(nbtest::waitUntil([&] { return mask->statusMode() == QVideoWndStatusMask::kAsleep; }, 4000));
  EXPECT_TRUE(visible("sleepStatusWidget"));
  EXPECT_EQ(text("sleepStatusLab"), "Device was sleeped,please click btn");
  // Once the device sleeps the pane has stopped its video, and the channel is marked with a
  // low-power state of 1.
  EXPECT_EQ(w->getVideoState(), 0);
  EXPECT_EQ(w->getVideoWndInfo().channelInfo.lowPowerState, 1);
  // The wake button: waking from 5 while the device wakes, then the video with only the signal icon.
  d.sleepAfterMs = 0;
  d.asleep = true;
  d.wakeMs = 300;
  // Setting the device again under the same name replaces how it behaves from here on: it is
  // asleep now and takes 300 ms to wake.
  Strevo::Testing::setDevice(d);
  mask->findChild<QPushButton*>("stopSleepBtn")->click();
  // Checked without waiting, since the click itself switches the mode; the countdown text is there
  // at once too.
  EXPECT_EQ(mask->statusMode(), QVideoWndStatusMask::kWaking);
  EXPECT_TRUE(visible("wakeUpWidget"));
  EXPECT_EQ(text("wakeUpCountdownLab"), "Device waking up( 5S )");
  ASSERT_TRUE(waitPlaying(w.get()));
  ASSERT_TRUE(nbtest::waitUntil([&] { return mask->statusMode() == QVideoWndStatusMask::kSignalOnly; }, 4000));
  EXPECT_TRUE(visible("deviceSignal"));
  if (!qEnvironmentVariableIsEmpty("NB_SHOTS_DIR")) saveMaskShots(w.get(), mask);
  w->closeVideo();
}

TEST_F(PaneExtras, TheStatusMaskSizesFollowItsWidth) {
  QVideoWndStatusMask mask(nullptr);
  struct Case {
    int width;
    const char* font;
    QSize awaken;
    QSize signal;
  };
  // The two widths are the last of the small layout and the first of the large one, so the limit
  // is exactly 300.
  for (const Case& k : {Case{299, "font: 9pt;", QSize(30, 30), QSize(13, 10)},
                        Case{300, "font: 12pt;", QSize(40, 40), QSize(26, 18)}}) {
    mask.resize(k.width, 200);
    mask.show();
    // Lets the show and resize events be handled; the sizes are set in response to them.
    nbtest::spin(50);
    EXPECT_EQ(mask.findChild<QLabel*>("sleepStatusLab")->styleSheet(), k.font);
    EXPECT_EQ(mask.findChild<QPushButton*>("stopSleepBtn")->size(), k.awaken);
    EXPECT_EQ(mask.findChild<QPushButton*>("btnDeviceSignal")->size(), k.signal);
  }
}

// --- the overlay ---

struct Canvas {
  // Declared before the painter because members are destroyed in reverse order: the painter must
  // never outlive the image it paints on.
  QImage frame;
  QPainter painter;
  HWND window;
  HDC hdc = nullptr;
  // The image is filled, then the painter begins on it, then the device context is made on the
  // painter. The destructor undoes this the other way round, as each step rests on the one before.
  explicit Canvas(HWND w, QSize size = QSize(331, 331)) : frame(size, QImage::Format_RGB32), window(w) {
    frame.fill(Qt::black);
    painter.begin(&frame);
    hdc = win::CreatePaintDC(&painter, window);
  }
  ~Canvas() {
    win::ReleasePaintDC(hdc);
    painter.end();
  }
  // Gives only the calls recorded for this window, and there are some only while recording is on,
  // as the Overlay fixture sees to.
  std::vector<std::string> calls() const { return Win::Testing::gdiCalls(window); }
};

bool contains(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

int count(const std::vector<std::string>& calls, const std::string& prefix) {
  int n = 0;
  // rfind with position 0 can match only at the start of the string, so a drawn text that happens
  // to contain the prefix is not counted.
  for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

class Overlay : public PaneExtras {
 protected:
  void SetUp() override {
    PaneExtras::SetUp();
    Win::Testing::recordGdiCalls(true);
  }
  void TearDown() override {
    Win::Testing::recordGdiCalls(false);
    PaneExtras::TearDown();
  }
};

TEST_F(Overlay, TheRecordTimeHasItsDotOnEvenSecondsAndEveryObjectIsReleased) {
  CVideoWnd converter(nullptr, 0);
  const int before = Win::Testing::liveGdiObjects();
  struct Case {
    int seconds;
    const char* text;
    bool dot;
  };
  HWND window = 0x5100;
  // 3725 is 3600 + 120 + 5, so "01:02:05", and odd, so without the dot. 360001 is 100 hours and 1
  // second: the hours grow to three digits and do not start again at 0.
  for (const Case& k : {Case{3725, "01:02:05", false}, Case{3724, "01:02:04", true}, Case{0, "00:00:00", true},
                        Case{360001, "100:00:01", false}}) {
    // A new window number for each case keeps the recorded calls of the cases apart.
    Canvas canvas(++window);
    OsdDrawing::drawRecordTime(canvas.hdc, window, k.seconds, 0.5, 0.1, converter);
    const std::vector<std::string> calls = canvas.calls();
    // The position is the fraction of the window's size, cut to whole pixels: 331 * 0.5 = 165.5
    // gives 165, and 331 * 0.1 = 33.1 gives 33.
    EXPECT_TRUE(contains(calls, std::string("DrawTextW(\"") + k.text + "\",165,33,331,331,32)")) << k.text;
    EXPECT_EQ(count(calls, "Ellipse("), k.dot ? 2 : 0) << k.text;
    // One object is the font; with the dot the two pens are added. As many must be deleted as were
    // made.
    EXPECT_EQ(count(calls, "DeleteObject("), k.dot ? 3 : 1);
    for (const std::string& call : calls) EXPECT_EQ(call.find("refused"), std::string::npos) << call;
    if (k.dot) {
      // H = 14: a red ring of width 3 and a white one of width 1, left of the text.
      EXPECT_TRUE(contains(calls, "Ellipse(155,38,158,41)"));
      EXPECT_TRUE(contains(calls, "Ellipse(151,34,162,45)"));
      EXPECT_EQ(count(calls, "SelectObject(pen 3 255,0,0)"), 1);
      EXPECT_EQ(count(calls, "SelectObject(pen 1 255,255,255)"), 1);
      // A point inside the small ring, whose thick pen fills its middle. The limits are loose so
      // that blended edge pixels do not matter.
      const QRgb centre = canvas.frame.pixel(156, 40);
      EXPECT_GT(qRed(centre), 150);
      EXPECT_LT(qGreen(centre), 100);
    }
    EXPECT_EQ(Win::Testing::liveGdiObjects(), before);
  }
}

TEST_F(Overlay, FontHeightsAndEmptyWindows) {
  EXPECT_EQ(OsdDrawing::fontHeight(331), 14);
  EXPECT_EQ(OsdDrawing::fontHeight(100), 4);
  CVideoWnd converter(nullptr, 0);
  // A window no frame was painted into has no size: nothing is made or drawn.
  const int before = Win::Testing::liveGdiObjects();
  // The canvas belongs to 0x5200 while the drawing below names 0x5201, for which no paint context
  // was made.
  Canvas canvas(0x5200);
  OsdDrawing::drawText(canvas.hdc, 0x5201, "nothing", 0.05, 0.9, converter);
  OsdDrawing::drawRecordTime(canvas.hdc, 0x5201, 2, 0.5, 0.1, converter);
  EXPECT_EQ(count(canvas.calls(), "DrawTextW"), 0);
  EXPECT_EQ(count(canvas.calls(), "SelectObject(font"), 0);
  EXPECT_EQ(Win::Testing::liveGdiObjects(), before);
  // Width and height differ here, which shows that the font follows the height: fontHeight(100) is
  // 4.
  Canvas small(0x5202, QSize(200, 100));
  OsdDrawing::drawText(small.hdc, 0x5202, "four", 0.05, 0.9, converter);
  EXPECT_EQ(count(small.calls(), "SelectObject(font 4)"), 1);
}

TEST_F(Overlay, ALongChannelNameIsCutToTheBuffer) {
  CVideoWnd converter(nullptr, 0);
  const QString name = QString(700, QChar('n')) + QString::fromUtf8("\xF0\x9F\x93\xB7");
  Canvas canvas(0x5300);
  OsdDrawing::drawText(canvas.hdc, 0x5300, name, 0.05, 0.9, converter);
  const std::vector<std::string> calls = canvas.calls();
  ASSERT_EQ(count(calls, "DrawTextW"), 1);
  // Of the 702 UTF-16 units of the name 511 are drawn. The position is cut to whole pixels as
  // before: 331 * 0.05 = 16.55 gives 16, and 331 * 0.9 = 297.9 gives 297.
  const std::string expected = "DrawTextW(\"" + std::string(511, 'n') + "\",16,297,331,331,32)";
  EXPECT_TRUE(contains(calls, expected));
  // A name with four-byte characters is cut at a whole one.
  Canvas second(0x5301);
  QString wide;
  for (int i = 0; i < 300; ++i) wide += QString::fromUtf8("\xF0\x9F\x93\xB7");
  OsdDrawing::drawText(second.hdc, 0x5301, wide, 0.05, 0.9, converter);
  std::string drawn;
  for (const std::string& call : second.calls())
    if (call.rfind("DrawTextW", 0) == 0) drawn = call;
  // Each of these characters takes two UTF-16 units. 511 units would end in the middle of the
  // 256th, so the text stops after 255 of them, at 510 units.
  EXPECT_EQ(QString::fromStdString(drawn).count(QString::fromUtf8("\xF0\x9F\x93\xB7")), 255);
}

// The player draws the overlay from its own thread onto the frame shown.
TEST_F(Overlay, ThePlayingPaneDrawsRecordTimeNameAndRateOverTheVideo) {
  Strevo::Testing::setDevice(device("OSD"));
  ChannelInfo_t c = channel("OSD");
  c.channelName = QStringLiteral("Front gate");
  auto w = pane(c);
  w->resize(640, 360);
  const int before = Win::Testing::liveGdiObjects();
  ASSERT_GE(w->startRealPlay(c, QString()), 0);
  ASSERT_TRUE(waitPlaying(w.get()));
  // The record time is drawn only for a pane that is recording, so this has to come before the
  // frames are counted.
  ASSERT_EQ(w->recordVideo(true), 0);
  const HWND surface = w->controller()->getSurfaceHandle();
  const std::int64_t drawn = Strevo::Testing::drawnFrameCount(surface);
  // Some thirty more frames give the recording its time text and the stream a measured rate, since
  // "0kbps" is not accepted below.
  ASSERT_TRUE(nbtest::waitUntil([&] { return Strevo::Testing::drawnFrameCount(surface) > drawn + 30; }, 8000));
  const std::vector<std::string> calls = Win::Testing::gdiCalls(surface);
  bool recordTime = false, name = false, rate = false;
  for (const std::string& call : calls) {
    // The prefix leaves the last digit open and so fits the first ten seconds of the recording,
    // which covers the wait of at most 8 seconds.
    recordTime = recordTime || call.rfind("DrawTextW(\"00:00:0", 0) == 0;
    name = name || call.rfind("DrawTextW(\"Front gate\"", 0) == 0;
    rate = rate || (call.rfind("DrawTextW(\"", 0) == 0 && call.find("kbps\"") != std::string::npos &&
                    call.rfind("DrawTextW(\"0kbps", 0) != 0);
  }
  EXPECT_TRUE(recordTime);
  EXPECT_TRUE(name);
  EXPECT_TRUE(rate);
  EXPECT_GT(count(calls, "Ellipse("), 0);
  if (!qEnvironmentVariableIsEmpty("NB_SHOTS_DIR")) {
    // A second apart: one of them has the dot.
    for (int n = 1; n <= 2; ++n) {
      Strevo::Testing::lastDrawnFrame(surface).save(qEnvironmentVariable("NB_SHOTS_DIR") +
                                                   QStringLiteral("/overlay-%1.png").arg(n));
      nbtest::spin(1000);
    }
  }
  w->closeVideo();
  // Counted only after the video is closed, when the player's thread no longer draws and can hold
  // no font or pen.
  EXPECT_EQ(Win::Testing::liveGdiObjects(), before);
}

}  // namespace

// The application object comes first because the tests make widgets. The gateway folder registered
// above is set up inside RUN_ALL_TESTS, when the application already exists.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
