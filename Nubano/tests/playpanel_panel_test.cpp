// The play panel on the simulated media library under an X display: the bar kept in step with
// the selected window per mode and device ability, every button's action with its failure notices,
// the popups' choices, full screen and back by the bar and by Esc, the layout, the record queries
// with the day cache, and screenshots of the panel over playing video.
#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "CEventHub.h"
#include "CommonUI/VideoPlay/QSpeedSetWidget.h"
#include "CommonUI/VideoPlay/QVideoBar.h"
#include "CommonUI/VideoPlay/QVideoPlay.h"
#include "CommonUI/VideoPlay/QWindowSplit.h"
#include "CommonUI/VideoWnd/QVideoFrame.h"
#include "CommonUI/VideoWnd/QVideoWnd.h"
#include "kxgui/KxMessageNotify.h"
#include "nbtesttls/EventLoop.h"
#include "playpanel_support.h"
#include "strevo/IStrevo.h"
#include "strevo/Testing.h"
#include "window_notifier.h"

using namespace PlayPanelTest;

namespace {

// The scripted library's state number for a window that shows video. Both live view and playback
// reach it, so a test that waits for playback must check playMode as well.
const int kPlaying = VideoTest::kPlaying;
// Values of a window's playMode. They are separate from the panel modes kModeLiveView and
// kModeRemoteDoor: a live-view panel can hold a window in playback.
const int kLiveMode = 0;
const int kPlaybackMode = 1;
// Position in the split chooser, not a number of windows: index 6 stands for 16 windows, and the
// same test sees index 4 for 9 windows.
const int kSelectedSplit16 = 6;
// Must differ from every text the panel can show, because Notices::shown() removes all entries
// equal to it from its result.
const char kSentinel[] = "-- sentinel --";

// The notification program, started once for the whole test program, with its log.
class NoticeProgram : public ::testing::Environment {
 public:
  // Needs the folder that ProgramFolder provides. googletest sets environments up in the order
  // they were added, so g_folder has to stay registered before g_notices. The log is opened once
  // and grows over all tests.
  void SetUp() override {
    m_notifier = std::make_unique<WindowTest::NotifierProcess>(ProgramFolder::folder() + "/notify.log", false);
    ASSERT_TRUE(m_notifier->waitListening());
  }
  void TearDown() override { m_notifier.reset(); }
  // Reads the whole log since the program start, oldest first. Callers cut off the part they have
  // already seen by position, as Notices does with its mark. It goes through s_self, so it works
  // only after the environment object has been created.
  static QStringList texts() {
    QStringList shown;
    for (const QJsonObject& o : s_self->m_notifier->logged("text")) shown << o.value("text").toString();
    return shown;
  }
  // Lets the static texts() reach the one instance that googletest owns. It is set within the
  // registration call below.
  static NoticeProgram* s_self;

 private:
  std::unique_ptr<WindowTest::NotifierProcess> m_notifier;
};
// A constant initializer, so it is in place before the assignment made by the registration, which
// runs during dynamic initialization, and cannot wipe it out.
NoticeProgram* NoticeProgram::s_self = nullptr;

// googletest takes ownership of both environments and deletes them, so nothing here may delete
// them. Teardown runs in reverse order, so the notification program ends before the folder
// environment is torn down.
const auto* const g_folder = ::testing::AddGlobalTestEnvironment(new ProgramFolder);
const auto* const g_notices = ::testing::AddGlobalTestEnvironment(NoticeProgram::s_self = new NoticeProgram);

// The texts shown since the mark. Every text given before the sentinel has reached the program
// once the sentinel is in its log: the connection keeps their order.
class Notices {
 public:
  // Remembers how many texts are logged now, so notices of earlier tests don't count. Create it
  // after the setup steps and before the first action whose notices matter.
  Notices() { m_mark = NoticeProgram::texts().size(); }
  // Sends the sentinel the same way as the panel's notices and waits until it is logged. An empty
  // result therefore means that nothing was shown, not that the look came too early. With mark 4
  // and the new entries "Pause failed!" and the sentinel, it returns one text.
  QStringList shown() {
    KXGUI::KxSingleton<KXGUI::KxMessageNotify>::Instance().AddTextNotification(kSentinel);
    KXGUI::Testing::flushMessageNotify(3000);
    nbtest::waitUntil([&] { return NoticeProgram::texts().mid(m_mark).contains(kSentinel); });
    QStringList texts = NoticeProgram::texts().mid(m_mark);
    // The mark moves by the full count, sentinel included, because the sentinel stays in the log.
    // With mark 4 and two new entries it becomes 6. Counting after the removal would leave it at
    // 5, and the next call would find the old sentinel at once and stop waiting too soon.
    m_mark += texts.size();
    texts.removeAll(kSentinel);
    return texts;
  }

 private:
  int m_mark = 0;
};

using VideoTest::calls;
using VideoTest::device;

// A page channel of a scripted device with the abilities the page gives it.
ChannelInfo_t channel(const std::string& id, const char* devAbility = "", const char* chnAbility = "") {
  ChannelInfo_t c = VideoTest::channel(id);
  // Abilities are comma-separated names such as "PT,WhiteLight". The empty default gives a camera
  // without any extra buttons on the bar.
  c.devAbility = QLatin1String(devAbility);
  c.chnAbility = QLatin1String(chnAbility);
  return c;
}

// Times are counted back from today's date in local time, so dayAt(2, "08:00:00") is eight o'clock
// two days ago. Fixed dates would not do, since the day cache treats today differently from past
// days.
QDateTime dayAt(int daysAgo, const char* time) {
  return QDateTime(QDate::currentDate().addDays(-daysAgo), QTime::fromString(QLatin1String(time), "HH:mm:ss"));
}
// The form in which queryRecord takes the two ends of its range. Segments, playback ranges and the
// day key go as seconds instead, see secs().
QString text(const QDateTime& t) { return t.toString("yyyy-MM-dd HH:mm:ss"); }
uint secs(const QDateTime& t) { return uint(t.toSecsSinceEpoch()); }

// A page that holds a panel at its own origin with its own size, as the pages do.
class Page : public QWidget {
 public:
  // m_panel is already null when setGeometry runs, because its default initializer comes before
  // the body. A resize event that arrives before the panel exists is caught by the null check in
  // resizeEvent.
  Page(int mode, int windows, int initial) {
    setGeometry(60, 40, 1100, 720);
    m_panel = new QVideoPlay(mode, windows, initial, this);
    m_panel->setGeometry(rect());
    show();
  }
  void resizeEvent(QResizeEvent*) override {
    // A full-screen panel has the size of the screen. Without the second check a resize of the
    // page would squeeze it back to the page's rectangle.
    if (m_panel && !m_panel->isFullScreen()) m_panel->setGeometry(rect());
  }
  // Qt hands a key that a child ignores on to its parent, so this counter shows which keys the
  // panel let through. The tests expect it to stay at 0, for Esc too.
  void keyPressEvent(QKeyEvent* e) override {
    ++keys;
    QWidget::keyPressEvent(e);
  }
  QVideoPlay* panel() const { return m_panel; }
  int keys = 0;

 private:
  QVideoPlay* m_panel = nullptr;
};

// Fixture for all panel tests. A test calls makePanel() first, since panel(), bar(), button(),
// wnd() and info() all go through m_page, which is null until then. The page owns the panel as its
// Qt child.
class PanelTest : public VideoTest::LibraryTest {
 protected:
  void SetUp() override {
    VideoTest::LibraryTest::SetUp();
    // QSignalSpy stores signal arguments as QVariant and needs these types registered. Without
    // that the spies could not record the arguments that the tests read back with value<T>().
    qRegisterMetaType<ChannelPTZParams_t>("ChannelPTZParams_t");
    qRegisterMetaType<VideoWndInfo_t>("VideoWndInfo_t");
    qRegisterMetaType<RecordQueryResult_t>("RecordQueryResult_t");
  }
  void TearDown() override {
    // The page goes first, so that the panel and its windows are destroyed before the library
    // fixture ends.
    m_page.reset();
    VideoTest::LibraryTest::TearDown();
  }
  // Builds a new page and waits until X has exposed it, since screenshots and real input need a
  // mapped window. Called again within a test, it creates the new page before the old one is
  // deleted. Pointers taken from the earlier panel are invalid after that.
  QVideoPlay* makePanel(int mode = QVideoPlay::kModeLiveView, int windows = 16, int initial = 4) {
    m_page = std::make_unique<Page>(mode, windows, initial);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_page.get()));
    return m_page->panel();
  }
  QVideoPlay* panel() const { return m_page->panel(); }
  QVideoBar* bar() const { return panel()->videoBar(); }
  // Buttons are found by object name. The callers use the result without a check, so the name has
  // to be one that the bar really has.
  QPushButton* button(const char* name) const { return bar()->findChild<QPushButton*>(QLatin1String(name)); }
  QVideoWnd* wnd(int i) const { return panel()->videoFrame()->model()->getWnd(i); }
  VideoWndInfo_t info(int i) const { return panel()->videoFrame()->getVideoWndInfo(i); }
  bool waitPlaying(int i) const { return VideoTest::waitPlaying(wnd(i), 8000); }
  // Scripted devices opened into consecutive windows from window 0, all playing.
  void openPlaying(const QList<ChannelInfo_t>& channels) {
    // Each device is scripted in its plain form before the channels are opened. A test that wants
    // one to behave differently sets it again after this call, as the refusing TF2 device does.
    for (const ChannelInfo_t& c : channels) Strevo::Testing::setDevice(device(c.deviceId.toStdString()));
    // Opening starts at the selected window, so channel i of the list lands in window i. The wait
    // below relies on that.
    panel()->selectWnd(0);
    panel()->openVideo(channels);
    // An ASSERT in a helper returns from the helper only. The failure is recorded, but the calling
    // test continues with its next line.
    for (int i = 0; i < channels.size(); ++i) ASSERT_TRUE(waitPlaying(i)) << i;
    // Bar buttons act on the selected window, so the selection is put back to window 0 whatever
    // opening did to it.
    panel()->selectWnd(0);
  }
  // A click on a window as the user makes it.
  void press(int i) {
    // sendEvent delivers the press before it returns, so a test can check the selection and the
    // bar on the next line. The xdotool clicks further down go through the X server and need a
    // wait.
    QVideoWnd* w = wnd(i);
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), w->mapToGlobal(QPoint(5, 5)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  // A property that was never set reads as false too. An EXPECT_FALSE on its own thus shows that
  // the button is not on, not that the panel has written the property.
  bool state(const char* name, const char* property) const { return button(name)->property(property).toBool(); }
  // A device with records on a past day, played back in window 0 from its first segment.
  void playRecords(const std::string& id, int daysAgo);

  std::unique_ptr<Page> m_page;
};

// Takes the whole way a page goes: open live, ask for the day's records, then play one segment.
// Afterwards the day is in the cache and playback stands near 10:00, with a second segment at
// 11:00. daysAgo must be at least 1, because the segments would otherwise lie in today.
void PanelTest::playRecords(const std::string& id, int daysAgo) {
  Strevo::Testing::Device d = device(id);
  d.channels[0].deviceRecords = {{secs(dayAt(daysAgo, "10:00:00")), secs(dayAt(daysAgo, "10:20:00")), 0},
                                 {secs(dayAt(daysAgo, "11:00:00")), secs(dayAt(daysAgo, "11:20:00")), 0}};
  Strevo::Testing::setDevice(d);
  panel()->selectWnd(0);
  panel()->openVideo({channel(id, "PlaybackByFilename")});
  ASSERT_TRUE(waitPlaying(0));
  // The spy has to exist before the query, because a cached day is answered inside the call
  // itself.
  QSignalSpy answers(panel(), &QVideoPlay::sgnEndQueryRecordNotify);
  const QDateTime day = dayAt(daysAgo, "00:00:00");
  // The range starts two hours before midnight: with the day at 00:00:00, one day back plus 22 *
  // 3600 seconds is 22:00 the evening before, and 86399 seconds on is 23:59:59. The last argument
  // names the day, and the 3 is a purpose number that comes back with the answer.
  panel()->queryRecord(0, 3, text(day.addDays(-1).addSecs(22 * 3600)), text(day.addSecs(86399)), secs(day));
  ASSERT_TRUE(nbtest::waitUntil([&] { return !answers.isEmpty(); }));
  // This needs the answer awaited above: without cached records for the window, playbackByTime
  // returns -1.
  ASSERT_EQ(panel()->playbackByTime(0, secs(dayAt(daysAgo, "10:00:00")), secs(dayAt(daysAgo, "10:20:00"))), 0);
  // Both conditions are needed. The window was already playing in live view, so its state alone
  // would be true at once, before the switch to playback.
  ASSERT_TRUE(nbtest::waitUntil([&] { return info(0).playMode == kPlaybackMode && wnd(0)->getVideoState() == kPlaying; }));
  panel()->selectWnd(0);
}

// The state of a window as the grid reports it.
VideoWndInfo_t windowOf(const char* devAbility, const char* chnAbility, int playMode, int accessSource = -1) {
  // Builds the state by hand, without a device or an open window. Handing it straight to the
  // panel's slots lets a test pair any ability with any status. Fields not set here keep the
  // defaults of VideoWndInfo_t.
  VideoWndInfo_t w;
  w.channelInfo = channel("DEV", devAbility, chnAbility);
  w.channelInfo.accessSource = accessSource;
  w.playMode = playMode;
  return w;
}

}  // namespace

// --- the bar in step with the window ---

TEST_F(PanelTest, TheBarShowsWhatTheSelectedWindowOffersPerModeAndAbility) {
  // Each row is one selection report: panel mode, window state and player status, with the buttons
  // that must then be visible. The lists are compared sorted, so their order in the table doesn't
  // matter.
  struct Case {
    const char* what;
    int mode;
    VideoWndInfo_t window;
    int status;
    QStringList shown;
  };
  // The five buttons that an ordinary live-view panel keeps even when its window shows nothing.
  // Further lists are added to it: a live camera with PT and WhiteLight has 5 + 4 + 2 = 11
  // buttons.
  const QStringList base = {"VB_Split", "VB_RecordType", "VB_Audio", "VB_FullScreen", "VB_CloseAll"};
  const QStringList liveTools = {"VB_LocalRecord", "VB_SnapShot", "VB_Talk", "VB_Definition"};
  const QStringList playback = {"VB_LocalRecord", "VB_SnapShot", "VB_Back", "VB_Pause", "VB_Forward", "VB_SpeedSet"};
  // The door panel doesn't build on the base list. It has no split, sound or close-all button, and
  // with an idle window it shows nothing at all.
  const QStringList door = {"VB_Talk", "VB_Definition", "VB_LocalRecord", "VB_SnapShot", "VB_FullScreen"};
  const int live = QVideoPlay::kModeLiveView;
  const int remote = QVideoPlay::kModeRemoteDoor;
  // Statuses 0, 1, 2 and 4 stand for windows that are not playing; abilities must not bring up
  // their buttons there. The rows with access source 11 lose the definition and record-type
  // buttons and show PTZ only with the PT ability.
  const Case cases[] = {
      {"live, not playing", live, windowOf("", "", kLiveMode), 1, base},
      {"live, playing", live, windowOf("", "", kLiveMode), kPlaying, base + liveTools},
      {"live siren", live, windowOf("", "ChnSiren", kLiveMode), kPlaying, base + liveTools + QStringList{"VB_SoundAlarm"}},
      {"live PT and light", live, windowOf("PT,WhiteLight", "", kLiveMode), kPlaying,
       base + liveTools + QStringList{"VB_PTZCtrl", "VB_LightAlarm"}},
      {"live abilities, not playing", live, windowOf("PT,WhiteLight", "ChnSiren", kLiveMode), 2, base},
      {"playback", live, windowOf("", "", kPlaybackMode), kPlaying, base + playback},
      {"playback hides the siren", live, windowOf("", "ChnSiren", kPlaybackMode), kPlaying, base + playback},
      {"playback, not playing", live, windowOf("", "", kPlaybackMode), 4, base},
      {"cloud PTZ with PT", live, windowOf("PT", "", kLiveMode, 11), kPlaying,
       {"VB_Split", "VB_LocalRecord", "VB_SnapShot", "VB_Talk", "VB_Audio", "VB_FullScreen", "VB_CloseAll", "VB_PTZCtrl"}},
      {"cloud PTZ without PT", live, windowOf("", "", kLiveMode, 11), kPlaying,
       {"VB_Split", "VB_LocalRecord", "VB_SnapShot", "VB_Talk", "VB_Audio", "VB_FullScreen", "VB_CloseAll"}},
      {"cloud PTZ, not playing", live, windowOf("PT", "", kLiveMode, 11), 0, {"VB_Split", "VB_FullScreen", "VB_CloseAll"}},
      {"door, live", remote, windowOf("", "", kLiveMode), kPlaying, door},
      {"door, live, abilities stay off its bar", remote, windowOf("PT,WhiteLight", "ChnSiren", kLiveMode), kPlaying, door},
      {"door, not playing", remote, windowOf("", "", kLiveMode), 1, {}},
      {"door, playback", remote, windowOf("", "", kPlaybackMode), kPlaying, {"VB_Back", "VB_Pause", "VB_Forward", "VB_SpeedSet"}},
  };
  for (const Case& c : cases) {
    // A new panel for each row, so that no button left visible by the row before can make this one
    // pass.
    makePanel(c.mode);
    panel()->onWndSelectedNotify(0, c.status, c.window);
    EXPECT_EQ(shownButtons(bar()), sorted(c.shown)) << c.what;
  }
}

// First a live window with all its flags on, then a playback window that leaves most of them at
// their defaults. The second report has to clear what the first one set, so the bar must write the
// off states as well as the on states.
TEST_F(PanelTest, TheBarTakesItsStatesFromTheSelectedWindow) {
  makePanel();
  VideoWndInfo_t w = windowOf("PT,WhiteLight", "ChnSiren", kLiveMode);
  w.recording = true;
  w.talking = true;
  w.audioOn = true;
  w.bPTZWidgetShow = true;
  w.sirenOn = true;
  w.lightOn = true;
  w.recordSource = 1;
  // Definition mode 0 is the one labelled "high definition", and record source 1 the one labelled
  // "cloud".
  w.channelInfo.definitionMode = 0;
  panel()->onWndSelectedNotify(0, kPlaying, w);
  for (const auto& p : {std::make_pair("VB_LocalRecord", "bRecordOn"), std::make_pair("VB_Talk", "bTalkOn"),
                        std::make_pair("VB_Audio", "bAudioOn"), std::make_pair("VB_PTZCtrl", "bPTZCtrl"),
                        std::make_pair("VB_SoundAlarm", "bSoundAlarmOn"), std::make_pair("VB_LightAlarm", "bLightAlarmOn")})
    EXPECT_TRUE(state(p.first, p.second)) << p.first;
  EXPECT_EQ(button("VB_Definition")->text(), "high definition");
  EXPECT_EQ(button("VB_RecordType")->text(), "cloud");
  VideoWndInfo_t back = windowOf("", "", kPlaybackMode);
  back.paused = true;
  back.speed = 4;
  panel()->onWndSelectedNotify(0, kPlaying, back);
  EXPECT_TRUE(state("VB_Pause", "bPauseOn"));
  EXPECT_EQ(button("VB_SpeedSet")->property("VB_SpeedSet").toInt(), 4);
  // The playback state carries no recording flag, so the mark from the live window must be gone.
  // The record type likewise falls back from "cloud" to "device".
  EXPECT_FALSE(state("VB_LocalRecord", "bRecordOn"));
  EXPECT_EQ(button("VB_RecordType")->text(), "device");
}

// The bar offers no PTZ button in playback, so an open PTZ panel could no longer be closed from
// there. The panel therefore clears the window's flag through the hub and closes the PTZ panel
// itself.
TEST_F(PanelTest, APtzWindowWithoutItsButtonClosesItsPtzPanel) {
  makePanel();
  CGlobalEvent* hub = CGlobalEvent::getInstance();
  // Created after makePanel(), so that signals sent while the panel was being built don't enter
  // the exact counts below.
  QSignalSpy updates(hub, &CGlobalEvent::sgnUpdateWndInfo);
  QSignalSpy targets(hub, &CGlobalEvent::sgnSelectWndInfo);
  VideoWndInfo_t w = windowOf("PT", "", kPlaybackMode);
  w.bPTZWidgetShow = true;
  panel()->onWndSelectedNotify(0, kPlaying, w);
  ASSERT_EQ(updates.size(), 1);
  EXPECT_EQ(updates.at(0), QList<QVariant>({0, "bPTZWidgetShow", false}));
  // First the PTZ panel is closed, then the selection reports the window's own flag.
  ASSERT_EQ(targets.size(), 2);
  EXPECT_FALSE(targets.at(0).at(0).value<ChannelPTZParams_t>().showPTZ);
  // The second signal still says true because it is built from the state the caller handed in. The
  // correction goes out through sgnUpdateWndInfo and does not change that copy.
  EXPECT_TRUE(targets.at(1).at(0).value<ChannelPTZParams_t>().showPTZ);
  updates.clear();
  // A live window whose PTZ flag is off has nothing to close, so no update may go out.
  panel()->onWndSelectedNotify(0, kPlaying, windowOf("PT", "", kLiveMode));
  EXPECT_EQ(updates.size(), 0);
}

TEST_F(PanelTest, TheBarFollowsTheSelectionAndTheSelectedWindowOnly) {
  makePanel();
  // The offline device gives window 1 a channel but no video. Its bar must therefore shrink to the
  // five base buttons, while window 0 has the full set with the siren.
  Strevo::Testing::Device off = device("OFF");
  off.online = false;
  Strevo::Testing::setDevice(off);
  Strevo::Testing::setDevice(device("SIREN"));
  panel()->selectWnd(0);
  panel()->openVideo({channel("SIREN", "", "ChnSiren"), channel("OFF")});
  ASSERT_TRUE(waitPlaying(0));
  QSignalSpy selected(panel(), &QVideoPlay::sgnWndSelectedNotify);
  press(1);
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected.at(0).at(0).toInt(), 1);
  EXPECT_EQ(shownButtons(bar()), sorted({"VB_Split", "VB_RecordType", "VB_Audio", "VB_FullScreen", "VB_CloseAll"}));
  press(0);
  EXPECT_EQ(shownButtons(bar()), sorted({"VB_Split", "VB_RecordType", "VB_Audio", "VB_FullScreen", "VB_CloseAll",
                                         "VB_LocalRecord", "VB_SnapShot", "VB_Talk", "VB_Definition", "VB_SoundAlarm"}));
  // A status of another window leaves the bar; one of the selected window rebuilds it.
  QSignalSpy statuses(panel(), &QVideoPlay::sgnWndVideoStatusNotify);
  const QStringList playing = shownButtons(bar());
  // The slot is called directly with a non-playing status for window 1 while window 0 is selected.
  // If the panel took any window's status for the bar, window 0 would lose its live buttons here.
  panel()->onWndVideoStatusNotify(1, 4, info(1));
  EXPECT_EQ(shownButtons(bar()), playing);
  panel()->closeWnd(0);
  // Window 0 is still the selected one, so its stop rebuilds the bar. The five buttons left are
  // the base set of an idle live window.
  ASSERT_TRUE(nbtest::waitUntil([&] { return shownButtons(bar()).size() == 5; }));
  EXPECT_GE(statuses.size(), 2);
}

// --- the buttons' actions ---

TEST_F(PanelTest, LocalRecordingStartsAndStopsAndAFailureSetsTheButtonBack) {
  makePanel();
  openPlaying({channel("REC")});
  Notices notices;
  button("VB_LocalRecord")->click();
  EXPECT_TRUE(info(0).recording);
  EXPECT_TRUE(state("VB_LocalRecord", "bRecordOn"));
  button("VB_LocalRecord")->click();
  EXPECT_FALSE(info(0).recording);
  EXPECT_TRUE(QFileInfo::exists(info(0).recordFilePath));
  // Only texts with "failed" are ruled out here, so a notice of another kind would not break the
  // test. The file check above shows that stopping has left a recording on disk.
  EXPECT_TRUE(notices.shown().filter("failed").isEmpty());

  // failNext scripts the result of the next call of that library function. The list holds one
  // value, so the click at the end of this step already succeeds again.
  Strevo::Testing::failNext("StartRecord", {-1});
  button("VB_LocalRecord")->click();
  EXPECT_EQ(notices.shown(), QStringList{"Open record failed!"});
  EXPECT_FALSE(state("VB_LocalRecord", "bRecordOn"));
  button("VB_LocalRecord")->click();
  ASSERT_TRUE(info(0).recording);
  Strevo::Testing::failNext("StopRecord", {-1});
  button("VB_LocalRecord")->click();
  EXPECT_EQ(notices.shown(), QStringList{"Close record failed!"});
  EXPECT_TRUE(state("VB_LocalRecord", "bRecordOn"));
  EXPECT_TRUE(info(0).recording);
}

// A snapshot has no on or off state to set back, so success is judged by the file alone and
// failure by its one notice.
TEST_F(PanelTest, ASnapshotIsSavedOrItsFailureShown) {
  makePanel();
  openPlaying({channel("SNAP")});
  Notices notices;
  button("VB_SnapShot")->click();
  EXPECT_TRUE(QFileInfo::exists(info(0).snapshotFilePath));
  EXPECT_EQ(notices.shown(), QStringList());
  Strevo::Testing::failNext("SnapShot", {-1});
  button("VB_SnapShot")->click();
  EXPECT_EQ(notices.shown(), QStringList{"SnapShot failed!"});
}

TEST_F(PanelTest, SoundOpensAndClosesAndEachFailureIsShownWithTheButtonBack) {
  makePanel();
  openPlaying({channel("SND0"), channel("SND1")});
  Notices notices;
  button("VB_Audio")->click();
  EXPECT_TRUE(info(0).audioOn);
  button("VB_Audio")->click();
  EXPECT_FALSE(info(0).audioOn);
  EXPECT_EQ(notices.shown(), QStringList());

  Strevo::Testing::failNext("OpenAudio", {-1});
  button("VB_Audio")->click();
  EXPECT_EQ(notices.shown(), QStringList{"Open sound failed!"});
  EXPECT_FALSE(state("VB_Audio", "bAudioOn"));
  // Sound has to be on again first, so that the failing close has something to close. The failure
  // then leaves window 0 with its sound on, which the talking part below builds on.
  button("VB_Audio")->click();
  Strevo::Testing::failNext("CloseAudio", {-1});
  button("VB_Audio")->click();
  EXPECT_EQ(notices.shown(), QStringList{"Close sound failed!"});
  EXPECT_TRUE(state("VB_Audio", "bAudioOn"));

  // While any window talks, sound is not touched.
  panel()->selectWnd(1);
  // The talk is started at the window itself, not by the bar. The button would have silenced all
  // windows first, and window 0 needs its sound on for the refusal to be visible.
  ASSERT_EQ(wnd(1)->talk(true), 0);
  panel()->selectWnd(0);
  button("VB_Audio")->click();
  EXPECT_EQ(notices.shown(), QStringList{"Can't operate sound during talking"});
  EXPECT_TRUE(state("VB_Audio", "bAudioOn"));
  EXPECT_TRUE(info(0).audioOn);
}

// Window 1 has sound on while window 0 starts to talk, so the test sees that silence reaches
// windows that are not selected. Silencing happens within the click; the talk itself is confirmed
// later by the grid's signal.
TEST_F(PanelTest, TalkStartsSilencesEveryWindowAndStopsWithoutAFalseAlarm) {
  makePanel();
  openPlaying({channel("TALK0"), channel("TALK1")});
  panel()->selectWnd(1);
  ASSERT_EQ(wnd(1)->setAudio(true), 0);
  panel()->selectWnd(0);
  Notices notices;
  QSignalSpy talks(panel()->videoFrame(), &QVideoFrame::sgnWndVideoTalkStatusNotify);
  button("VB_Talk")->click();
  EXPECT_FALSE(info(1).audioOn);
  EXPECT_FALSE(state("VB_Audio", "bAudioOn"));
  ASSERT_TRUE(nbtest::waitUntil([&] { return talks.size() >= 1; }));
  EXPECT_TRUE(info(0).talking);
  EXPECT_TRUE(state("VB_Talk", "bTalkOn"));
  button("VB_Talk")->click();
  // The second report belongs to the stop. Waiting for it before looking at the notices matters,
  // because a stop mistaken for a failed start would show its text at this moment.
  ASSERT_TRUE(nbtest::waitUntil([&] { return talks.size() >= 2; }));
  EXPECT_FALSE(info(0).talking);
  EXPECT_FALSE(state("VB_Talk", "bTalkOn"));
  // The grid reports the stop's answer like the start's: it is no failed start.
  EXPECT_EQ(notices.shown(), QStringList());
}

// Five ways to fail, run on the same three windows one after another. Each step has to leave no
// talk running, since a leftover would make the next step stop at "Other Device or Channel is
// talking".
TEST_F(PanelTest, EachTalkFailureIsShownAndTheBarShowsTheWindowAgain) {
  makePanel();
  openPlaying({channel("TF0"), channel("TF1"), channel("TF2")});
  Notices notices;

  // Another window talks.
  panel()->selectWnd(1);
  ASSERT_EQ(wnd(1)->talk(true), 0);
  panel()->selectWnd(0);
  button("VB_Talk")->click();
  EXPECT_EQ(notices.shown(), QStringList{"Other Device or Channel is talking"});
  EXPECT_FALSE(state("VB_Talk", "bTalkOn"));
  EXPECT_FALSE(state("VB_Audio", "bAudioOn"));
  ASSERT_EQ(wnd(1)->talk(false), 0);
  // Lets the answer to window 1's stop be handled before the next step, which counts on no window
  // talking.
  nbtest::spin(100);

  // The device refuses at once.
  Strevo::Testing::failNext("StartTalk", {-1});
  // StartTalk is refused in the call itself, so the notice comes within the click and no signal
  // has to be awaited. The next two failures come later, with the device's answer.
  button("VB_Talk")->click();
  EXPECT_EQ(notices.shown(), QStringList{"Open talk failed!"});
  EXPECT_FALSE(state("VB_Talk", "bTalkOn"));

  // The talk is set up but the microphone does not start.
  QSignalSpy talks(panel()->videoFrame(), &QVideoFrame::sgnWndVideoTalkStatusNotify);
  // StartTalk succeeds here and the failure comes after it, when recording from the microphone
  // begins. The user gets the text about the microphone instead of the plain one.
  Strevo::Testing::failNext("StartSampleAudio", {-1});
  button("VB_Talk")->click();
  ASSERT_TRUE(nbtest::waitUntil([&] { return !talks.isEmpty(); }));
  EXPECT_EQ(notices.shown(), QStringList{"Open talk failed, please check your micophone!"});
  EXPECT_FALSE(state("VB_Talk", "bTalkOn"));

  // The device refuses in its answer.
  Strevo::Testing::Device refusing = device("TF2");
  // The call is accepted and the refusal comes in the answer. It ends with the same notice as the
  // microphone failure, because the grid reports both as a talk that did not start.
  refusing.talkResult = -1;
  Strevo::Testing::setDevice(refusing);
  panel()->selectWnd(2);
  talks.clear();
  button("VB_Talk")->click();
  ASSERT_TRUE(nbtest::waitUntil([&] { return !talks.isEmpty(); }));
  EXPECT_EQ(notices.shown(), QStringList{"Open talk failed, please check your micophone!"});
  EXPECT_FALSE(state("VB_Talk", "bTalkOn"));
  EXPECT_FALSE(info(2).talking);
  panel()->selectWnd(0);

  // Stopping fails.
  talks.clear();
  button("VB_Talk")->click();
  ASSERT_TRUE(nbtest::waitUntil([&] { return !talks.isEmpty() && info(0).talking; }));
  Strevo::Testing::failNext("StopTalk", {-1});
  button("VB_Talk")->click();
  EXPECT_EQ(notices.shown(), QStringList{"Close talk failed!"});
  EXPECT_TRUE(state("VB_Talk", "bTalkOn"));
  EXPECT_TRUE(info(0).talking);
  // The scripted failure is used up, so the same button now stops the talk. A failed stop must
  // leave the panel able to try again.
  button("VB_Talk")->click();
  ASSERT_TRUE(nbtest::waitUntil([&] { return !info(0).talking; }));
}

// Starting to talk first closes the sound of the windows. Here window 1's sound refuses to close,
// so the start is given up before StartTalk is called, and no notice is shown.
TEST_F(PanelTest, TalkIsNotStartedWhileASoundCannotBeClosedAndTheBarShowsTheWindows) {
  makePanel();
  openPlaying({channel("TS0"), channel("TS1")});
  panel()->selectWnd(1);
  ASSERT_EQ(wnd(1)->setAudio(true), 0);
  panel()->selectWnd(0);
  Notices notices;
  // Clearing the log makes the StartTalk check below speak for this one click alone.
  Strevo::Testing::clearCallLog();
  Strevo::Testing::failNext("CloseAudio", {-1});
  button("VB_Talk")->click();
  EXPECT_TRUE(calls("StartTalk").isEmpty());
  EXPECT_EQ(notices.shown(), QStringList());
  // The bar shows the selected window as it is: no talk, its own sound off.
  EXPECT_FALSE(state("VB_Talk", "bTalkOn"));
  EXPECT_FALSE(state("VB_Audio", "bAudioOn"));
  EXPECT_TRUE(info(1).audioOn);
}

TEST_F(PanelTest, TheDefinitionButtonReopensTheWindowInTheOtherDefinition) {
  makePanel();
  openPlaying({channel("DEF")});
  Strevo::Testing::clearCallLog();
  QSignalSpy reports(panel(), &QVideoPlay::sgnWndVideoStatusNotify);
  button("VB_Definition")->click();
  // The window stops (still in the old definition), then plays again in the new one.
  ASSERT_TRUE(nbtest::waitUntil([&] { return !reports.isEmpty() && reports.last().at(1).toInt() == kPlaying; }));
  // Comparing the whole list shows both that the arguments are right and that the stream was
  // opened just once.
  EXPECT_EQ(calls("StartRealPlay"), QStringList{"StartRealPlay(***,DEF,0,0,0)"});
  EXPECT_EQ(info(0).channelInfo.definitionMode, 0);
  EXPECT_EQ(button("VB_Definition")->text(), "high definition");
}

// Each click turns the type over, so two clicks report 1 and then 0 and leave the window at source
// 0 again.
TEST_F(PanelTest, TheRecordTypeIsAlwaysReported) {
  makePanel();
  openPlaying({channel("RT")});
  QSignalSpy changes(panel(), &QVideoPlay::sgnRecordTypeChangeNotify);
  button("VB_RecordType")->click();
  button("VB_RecordType")->click();
  ASSERT_EQ(changes.size(), 2);
  EXPECT_EQ(changes.at(0).at(0).toInt(), 1);
  EXPECT_EQ(changes.at(1).at(0).toInt(), 0);
  EXPECT_EQ(info(0).recordSource, 0);
}

// Pausing exists only in playback, so the test first plays a segment back. A failed pause leaves
// the button off, a failed resume leaves it on, since the video is still paused.
TEST_F(PanelTest, PauseAndResumeAndTheirFailuresOnAPlayback) {
  makePanel();
  playRecords("PB", 3);
  ASSERT_TRUE(button("VB_Pause")->isVisibleTo(bar()));
  Notices notices;
  button("VB_Pause")->click();
  EXPECT_TRUE(info(0).paused);
  button("VB_Pause")->click();
  EXPECT_FALSE(info(0).paused);
  EXPECT_EQ(notices.shown(), QStringList());
  Strevo::Testing::failNext("Pause", {-1});
  button("VB_Pause")->click();
  EXPECT_EQ(notices.shown(), QStringList{"Pause failed!"});
  EXPECT_FALSE(state("VB_Pause", "bPauseOn"));
  // A successful pause in between, so that the following click is a resume and meets the scripted
  // failure.
  button("VB_Pause")->click();
  Strevo::Testing::failNext("Resume", {-1});
  button("VB_Pause")->click();
  EXPECT_EQ(notices.shown(), QStringList{"Resume failed!"});
  EXPECT_TRUE(state("VB_Pause", "bPauseOn"));
}

// Playback is at the start of the day's first segment, so a step back leaves the cached day. The
// first click only starts the query. The second finds the answer in the cache, and that day is
// empty.
TEST_F(PanelTest, StepsBackAskForTheDayBeforeAndFindNoRecordsThere) {
  makePanel();
  playRecords("STEP", 3);
  Notices notices;
  QSignalSpy answers(panel(), &QVideoPlay::sgnEndQueryRecordNotify);
  Strevo::Testing::clearCallLog();
  // At the first segment's start the day before is not known yet: it is asked for.
  button("VB_Back")->click();
  EXPECT_EQ(notices.shown(), QStringList{"Wait, query record"});
  EXPECT_EQ(calls("QueryRecord").size(), 1);
  ASSERT_TRUE(nbtest::waitUntil([&] { return !answers.isEmpty(); }));
  button("VB_Back")->click();
  EXPECT_EQ(notices.shown(), QStringList{"Sorry, no records found"});
  // Forward inside the segment just moves on.
  Strevo::Testing::clearCallLog();
  // Playback is still near 10:00 and the segment runs to 10:20, so the step stays inside it. One
  // Seek is enough, with no query and no notice.
  button("VB_Forward")->click();
  EXPECT_EQ(notices.shown(), QStringList());
  EXPECT_EQ(calls("Seek").size(), 1);
}

TEST_F(PanelTest, TheSpeedPopupSetsEverySpeedAndAFailureShowsTheWindowsSpeedAgain) {
  makePanel();
  playRecords("SPD", 3);
  Notices notices;
  QSpeedSetWidget* popup = bar()->speedPopup();
  // The order ends with 1, so normal speed is in force when the scripted failure comes. The click
  // on 8 must then fall back to 1 on the button.
  for (int speed : {2, 4, 6, 8, 1}) {
    button("VB_SpeedSet")->click();
    ASSERT_TRUE(popup->isVisible());
    popup->findChild<QPushButton*>(QStringLiteral("VB_%1_Speed").arg(speed))->click();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(info(0).speed, speed);
    EXPECT_EQ(button("VB_SpeedSet")->property("VB_SpeedSet").toInt(), speed);
  }
  // One library call for each speed. The log was not cleared after playRecords(), so this also
  // shows that starting a playback sets no speed itself.
  EXPECT_EQ(calls("SetPlaySpeed").size(), 5);
  EXPECT_EQ(notices.shown(), QStringList());
  Strevo::Testing::failNext("SetPlaySpeed", {-1});
  button("VB_SpeedSet")->click();
  popup->findChild<QPushButton*>("VB_8_Speed")->click();
  EXPECT_EQ(notices.shown(), QStringList{"Failed to Speed!"});
  EXPECT_EQ(button("VB_SpeedSet")->property("VB_SpeedSet").toInt(), 1);
}

// The chooser's answer has to reach the grid, the signal to the page, the split button's picture
// and the chooser's own marked index. A slip between index and window count would show in one of
// them.
TEST_F(PanelTest, TheSplitChooserIndexSixGivesSixteenWindows) {
  makePanel();
  QSignalSpy splits(panel(), &QVideoPlay::sgnSplitWnd);
  button("VB_Split")->click();
  ASSERT_TRUE(bar()->splitChooser()->isVisible());
  bar()->splitChooser()->findChild<QPushButton*>("VB_16_Split")->click();
  EXPECT_FALSE(bar()->splitChooser()->isVisible());
  EXPECT_EQ(panel()->videoFrame()->model()->layoutWndCount(), 16);
  ASSERT_FALSE(splits.isEmpty());
  EXPECT_EQ(splits.last().at(0).toInt(), kSelectedSplit16);
  EXPECT_EQ(button("VB_Split")->property("Split_Mode").toString(), "SPLIT_MODE_16");
  EXPECT_EQ(bar()->splitChooser()->currentIndex(), kSelectedSplit16);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(wnd(i)->isVisible()) << i;
  // The grid's own relayout reaches the bar too.
  panel()->videoFrame()->setSplitCount(9);
  EXPECT_EQ(button("VB_Split")->property("Split_Mode").toString(), "SPLIT_MODE_9");
  EXPECT_EQ(splits.last().at(0).toInt(), 4);
}

// These buttons send requests, and other parts of the program carry them out. The test therefore
// plays the other side through the hub and checks that answers for window 1 leave the bar of
// window 0 alone.
TEST_F(PanelTest, PtzSirenLightAndDoorActOnTheSelectedWindow) {
  makePanel(QVideoPlay::kModeLiveView);
  openPlaying({channel("PTZ", "PT,WhiteLight", "ChnSiren"), channel("OTHER")});
  CGlobalEvent* hub = CGlobalEvent::getInstance();
  QSignalSpy targets(hub, &CGlobalEvent::sgnSelectWndInfo);
  button("VB_PTZCtrl")->click();
  EXPECT_TRUE(info(0).bPTZWidgetShow);
  ASSERT_EQ(targets.size(), 1);
  const ChannelPTZParams_t target = targets.at(0).at(0).value<ChannelPTZParams_t>();
  EXPECT_TRUE(target.showPTZ);
  EXPECT_EQ(target.deviceId, "PTZ");
  EXPECT_EQ(target.channelId, 0);
  EXPECT_FALSE(target.fullScreen);
  // The PTZ panel closed elsewhere: the window forgets it and the panel is told.
  hub->emitPTZWidgetClose();
  EXPECT_FALSE(info(0).bPTZWidgetShow);
  EXPECT_FALSE(targets.last().at(0).value<ChannelPTZParams_t>().showPTZ);

  button("VB_SoundAlarm")->click();
  EXPECT_TRUE(info(0).sirenOn);
  button("VB_LightAlarm")->click();
  EXPECT_TRUE(info(0).lightOn);
  // The device's answers come through the hub; those of another window change nothing.
  QPushButton* siren = button("VB_SoundAlarm");
  hub->emitUpdateSoundAlarmBtnState(1, true, 30);
  EXPECT_TRUE(siren->isEnabled());
  // While the siren runs the button is disabled and keeps the 30 seconds in a property. The answer
  // with false enables it again and clears its on state.
  hub->emitUpdateSoundAlarmBtnState(0, true, 30);
  EXPECT_FALSE(siren->isEnabled());
  EXPECT_EQ(siren->property("bSoundAlarmTime").toInt(), 30);
  hub->emitUpdateSoundAlarmBtnState(0, false, 0);
  EXPECT_TRUE(siren->isEnabled());
  EXPECT_FALSE(siren->property("bSoundAlarmOn").toBool());
  hub->emitUpdateLightAlarmBtnState(1, false);
  EXPECT_TRUE(state("VB_LightAlarm", "bLightAlarmOn"));
  hub->emitUpdateLightAlarmBtnState(0, false);
  EXPECT_FALSE(state("VB_LightAlarm", "bLightAlarmOn"));

  QSignalSpy doors(panel(), &QVideoPlay::sgnRemoteOpenDoorNotify);
  // The door button is not visible on a live-view bar outside full screen. click() still works on
  // a hidden button as long as it is enabled, so the signal and its arguments can be checked here.
  button("VB_OpenDoor")->click();
  ASSERT_EQ(doors.size(), 1);
  EXPECT_EQ(doors.at(0).at(0).toInt(), 0);
  EXPECT_EQ(doors.at(0).at(1).value<VideoWndInfo_t>().channelInfo.deviceId, "PTZ");
}

TEST_F(PanelTest, CloseAllStopsEveryWindowAndTheButtonsWithoutActionDoNothing) {
  makePanel();
  openPlaying({channel("CA0"), channel("CA1")});
  Notices notices;
  Strevo::Testing::clearCallLog();
  QSignalSpy clicks(bar(), &QVideoBar::sgnButtonClicked);
  // The bar reports these three clicks like all others, and the panel has no action for them. The
  // empty call log shows that nothing reached the library.
  for (const char* name : {"VB_CircleDetail", "VB_Stop", "VB_Download"}) button(name)->click();
  EXPECT_EQ(clicks.size(), 3);
  EXPECT_TRUE(Strevo::Testing::callLog().empty());
  EXPECT_EQ(wnd(0)->getVideoState(), kPlaying);
  button("VB_CloseAll")->click();
  // One stop for each of the two playing windows; the empty windows of the grid cause no call.
  EXPECT_EQ(calls("StopPlay").size(), 2);
  EXPECT_NE(wnd(0)->getVideoState(), kPlaying);
  EXPECT_NE(wnd(1)->getVideoState(), kPlaying);
  EXPECT_TRUE(info(0).channelInfo.valid);  // the windows keep their channels
  EXPECT_EQ(notices.shown(), QStringList());
}

TEST_F(PanelTest, EveryFailureTextWithoutAWindowToActOn) {
  struct Case {
    // The state is the one the button asks for: true for starting and false for stopping. VB_Talk
    // with true gives no text without a window, and the two step buttons stay silent as well.
    const char* button;
    QVariant state;
    QStringList shown;
  };
  const Case cases[] = {
      {"VB_LocalRecord", true, {"Open record failed!"}},     {"VB_LocalRecord", false, {"Close record failed!"}},
      {"VB_SnapShot", false, {"SnapShot failed!"}},          {"VB_Definition", 0, {"Change definition failed!"}},
      {"VB_Audio", true, {"Open sound failed!"}},            {"VB_Audio", false, {"Close sound failed!"}},
      {"VB_Pause", true, {"Pause failed!"}},                 {"VB_Pause", false, {"Resume failed!"}},
      {"VB_Talk", false, {"Close talk failed!"}},            {"VB_Talk", true, {}},
      {"VB_Back", false, {}},                                {"VB_Forward", false, {}},
  };
  // A grid without windows makes every action fail without any scripted library result.
  makePanel(QVideoPlay::kModeLiveView, 0, 0);
  Notices notices;
  for (const Case& c : cases) {
    // The slot is called directly, so the table can choose both the on and the off state without
    // earlier clicks to bring the button there.
    panel()->onVideoBarBtnClick(c.button, c.state);
    EXPECT_EQ(notices.shown(), c.shown) << c.button << " " << c.state.toString().toStdString();
  }
  panel()->onVideoBarSpeedChanged(2);
  EXPECT_EQ(notices.shown(), QStringList{"Failed to Speed!"});
  // The failed definition switch shows the definition before the click.
  panel()->onVideoBarBtnClick("VB_Definition", 1);
  EXPECT_EQ(button("VB_Definition")->text(), "high definition");
}

// --- full screen ---

TEST_F(PanelTest, FullScreenAndBackByTheBarAndByEscInEveryMode) {
  // Covers both panel modes and both ways back, with and without video. An idle door window
  // matters most, because its bar normally has no full-screen button to return with.
  enum class Way { Bar, Esc };
  struct Case {
    int mode;
    Way way;
    bool playing;
  };
  const Case cases[] = {{QVideoPlay::kModeLiveView, Way::Bar, true},    {QVideoPlay::kModeLiveView, Way::Esc, true},
                        {QVideoPlay::kModeRemoteDoor, Way::Bar, true},  {QVideoPlay::kModeRemoteDoor, Way::Esc, true},
                        {QVideoPlay::kModeRemoteDoor, Way::Bar, false}, {QVideoPlay::kModeLiveView, Way::Esc, false}};
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.mode) + (c.way == Way::Bar ? " bar" : " esc") + (c.playing ? "" : " idle");
    // The door panel has a single window, the live panel sixteen with four shown at first.
    makePanel(c.mode, c.mode == QVideoPlay::kModeRemoteDoor ? 1 : 16, c.mode == QVideoPlay::kModeRemoteDoor ? 1 : 4);
    if (c.playing) {
      openPlaying({channel("FS")});
    } else {
      // An offline camera: the window shows no video, and the door bar no full-screen button.
      Strevo::Testing::Device off = device("FS");
      off.online = false;
      Strevo::Testing::setDevice(off);
      QSignalSpy reports(panel(), &QVideoPlay::sgnWndVideoStatusNotify);
      panel()->openVideo({channel("FS")});
      // The window opens, is refused and reports itself idle again.
      ASSERT_TRUE(nbtest::waitUntil([&] { return reports.size() >= 2 && reports.last().at(1).toInt() == 0; })) << what;
      ASSERT_EQ(button("VB_FullScreen")->isVisibleTo(bar()), c.mode != QVideoPlay::kModeRemoteDoor) << what;
    }
    // Taken before the switch. The panel sits at the page's origin, so the place to return to is
    // (0, 0) with this size.
    const QSize before = panel()->size();
    QSignalSpy hub(CGlobalEvent::getInstance(), &CGlobalEvent::sgnVideoPlayFullScreen);
    panel()->setFullScreen(true);
    // Full screen is granted by the window manager some time after the request, so the test waits
    // for the real geometry and not just for the flag.
    ASSERT_TRUE(nbtest::waitUntil([&] { return panel()->isFullScreen() && panel()->geometry() == screen; })) << what;
    EXPECT_EQ(hub.takeFirst().at(0), QVariant(true)) << what;
    EXPECT_TRUE(state("VB_FullScreen", "bFullScreen")) << what;
    // The way back is on the bar whatever the window shows.
    ASSERT_TRUE(button("VB_FullScreen")->isVisibleTo(bar())) << what;
    EXPECT_EQ(button("VB_OpenDoor")->isVisibleTo(bar()), c.mode == QVideoPlay::kModeRemoteDoor) << what;
    EXPECT_EQ(panel()->videoFrame()->geometry().height(), screen.height() - QVideoPlay::kBarHeight) << what;
    if (c.playing) {
      // The video goes on being drawn in full screen.
      const HWND surface = wnd(0)->controller()->getSurfaceHandle();
      const std::int64_t drawn = Strevo::Testing::drawnFrameCount(surface);
      EXPECT_TRUE(nbtest::waitUntil([&] { return Strevo::Testing::drawnFrameCount(surface) > drawn + 5; })) << what;
    }
    if (c.way == Way::Bar) {
      button("VB_FullScreen")->click();
    } else {
      // xdotool sends the key to the active X window. Without this wait Esc could go to another
      // window, and the panel would stay in full screen.
      ASSERT_TRUE(nbtest::waitUntil([&] { return panel()->isActiveWindow(); })) << what;
      ASSERT_EQ(QProcess::execute("xdotool", {"key", "Escape"}), 0);
    }
    ASSERT_TRUE(nbtest::waitUntil([&] { return !panel()->isFullScreen(); })) << what;
    ASSERT_TRUE(nbtest::waitUntil([&] { return panel()->geometry() == QRect(QPoint(0, 0), before); })) << what;
    // For full screen the panel becomes a window of its own. It has to be the page's child again
    // afterwards, because the page owns it.
    EXPECT_EQ(panel()->parentWidget(), m_page.get());
    EXPECT_EQ(hub.takeFirst().at(0), QVariant(false)) << what;
    EXPECT_FALSE(state("VB_FullScreen", "bFullScreen")) << what;
    EXPECT_FALSE(button("VB_OpenDoor")->isVisibleTo(bar())) << what;
    // Outside full screen the window's rules apply again.
    EXPECT_EQ(button("VB_FullScreen")->isVisibleTo(bar()), c.playing || c.mode != QVideoPlay::kModeRemoteDoor) << what;
    // Esc was used up by the panel. Had it reached the page, the page could have acted on the same
    // key.
    EXPECT_EQ(m_page->keys, 0) << what;
  }
}

TEST_F(PanelTest, TheWayBackStaysOnTheBarWhenTheDoorWindowStopsInFullScreen) {
  makePanel(QVideoPlay::kModeRemoteDoor, 1, 1);
  openPlaying({channel("DOOR")});
  panel()->setFullScreen(true);
  ASSERT_TRUE(nbtest::waitUntil([&] { return panel()->isFullScreen(); }));
  // The door bar hides its buttons for a window that no longer plays; the way back stays.
  panel()->closeWnd(0);
  // The Talk button's disappearance is the sign that the bar has handled the stop. Checking the
  // full-screen button earlier would pass just because nothing had been updated yet.
  ASSERT_TRUE(nbtest::waitUntil([&] { return !button("VB_Talk")->isVisibleTo(bar()); }));
  ASSERT_TRUE(button("VB_FullScreen")->isVisibleTo(bar()));
  button("VB_FullScreen")->click();
  ASSERT_TRUE(nbtest::waitUntil([&] { return !panel()->isFullScreen(); }));
  // Back in the page the door rules hold again: the window is idle, so the button that stayed
  // visible in full screen goes away.
  EXPECT_FALSE(button("VB_FullScreen")->isVisibleTo(bar()));
}

// Clicks move the keyboard focus, and Esc has to work wherever it ends up. The clicks are made
// with xdotool, since events sent straight to a widget would skip the way the X server and Qt
// choose the focus.
TEST_F(PanelTest, EscLeavesFullScreenAfterAClickOnAWindowAndOnTheBar) {
  makePanel();
  openPlaying({channel("ESC0"), channel("ESC1")});
  panel()->setFullScreen(true);
  ASSERT_TRUE(nbtest::waitUntil([&] { return panel()->isFullScreen() && panel()->isActiveWindow(); }));
  // The user clicks the second window's video, then a bar button, then presses Esc.
  QSignalSpy selected(panel(), &QVideoPlay::sgnWndSelectedNotify);
  const QPoint onVideo = wnd(1)->mapToGlobal(wnd(1)->rect().center());
  ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", QString::number(onVideo.x()), QString::number(onVideo.y()), "click", "1"}), 0);
  ASSERT_TRUE(nbtest::waitUntil([&] { return !selected.isEmpty(); }));
  EXPECT_EQ(panel()->selectedWndIndex(), 1);
  const QPoint onSnapshot = button("VB_SnapShot")->mapToGlobal(button("VB_SnapShot")->rect().center());
  ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", QString::number(onSnapshot.x()), QString::number(onSnapshot.y()), "click", "1"}), 0);
  // The snapshot file of window 1 proves two things: the click hit the bar button, and the button
  // acted on the window clicked just before.
  ASSERT_TRUE(nbtest::waitUntil([&] { return QFileInfo::exists(info(1).snapshotFilePath); }));
  ASSERT_EQ(QProcess::execute("xdotool", {"key", "Escape"}), 0);
  ASSERT_TRUE(nbtest::waitUntil([&] { return !panel()->isFullScreen(); }));
  EXPECT_EQ(m_page->keys, 0);
}

TEST_F(PanelTest, KeysOutsideFullScreenDoNothingAndStayInThePanel) {
  makePanel();
  const QRect before = panel()->geometry();
  QSignalSpy hub(CGlobalEvent::getInstance(), &CGlobalEvent::sgnVideoPlayFullScreen);
  // The panel takes these keys without passing them on, so the page's counter stays at 0 even
  // though there is no full screen to leave.
  for (int key : {int(Qt::Key_Escape), int(Qt::Key_A), int(Qt::Key_F11)}) QTest::keyClick(panel(), Qt::Key(key));
  EXPECT_EQ(hub.size(), 0);
  EXPECT_EQ(panel()->geometry(), before);
  EXPECT_EQ(m_page->keys, 0);
  // Leaving a full screen that was never entered keeps the panel where it is.
  panel()->setFullScreen(false);
  EXPECT_EQ(panel()->geometry(), before);
  EXPECT_EQ(hub.size(), 0);
}

TEST_F(PanelTest, FullScreenAskedTwiceStillReturnsToTheFormerPlace) {
  makePanel();
  const QRect before = panel()->geometry();
  panel()->setFullScreen(true);
  ASSERT_TRUE(nbtest::waitUntil([&] { return panel()->isFullScreen(); }));
  nbtest::spin(100);
  // The second request must not store the present place as the one to return to. Otherwise leaving
  // would put the panel back at the size of the screen.
  panel()->setFullScreen(true);
  panel()->setFullScreen(false);
  ASSERT_TRUE(nbtest::waitUntil([&] { return !panel()->isFullScreen() && panel()->geometry() == before; }));
}

TEST_F(PanelTest, ThePtzPanelFollowsThePanelIntoFullScreen) {
  makePanel();
  openPlaying({channel("PTZFS", "PT")});
  button("VB_PTZCtrl")->click();
  QSignalSpy targets(CGlobalEvent::getInstance(), &CGlobalEvent::sgnSelectWndInfo);
  panel()->setFullScreen(true);
  // No wait is needed: the signal goes out within setFullScreen(), before the window manager has
  // resized anything. The PTZ panel learns from its fullScreen flag where it has to show itself.
  ASSERT_FALSE(targets.isEmpty());
  EXPECT_TRUE(targets.last().at(0).value<ChannelPTZParams_t>().showPTZ);
  EXPECT_TRUE(targets.last().at(0).value<ChannelPTZParams_t>().fullScreen);
  panel()->setFullScreen(false);
  EXPECT_FALSE(targets.last().at(0).value<ChannelPTZParams_t>().fullScreen);
}

// --- layout and record queries ---

TEST_F(PanelTest, TheBarLiesFlushBelowTheGrid) {
  makePanel();
  // The bar keeps its fixed height of 50 and the grid takes the rest: 300 - 50 = 250, so the grid
  // ends exactly where the bar begins.
  m_page->resize(800, 300);
  EXPECT_EQ(panel()->videoFrame()->geometry(), QRect(0, 0, 800, 250));
  EXPECT_EQ(bar()->geometry(), QRect(0, 250, 800, 50));
}

// Records of a past day are kept, while today's may still grow and are asked for at each query.
// The device has one segment in each of the two days.
TEST_F(PanelTest, APastDayIsAnsweredFromTheCacheAndTodayIsAlwaysAskedAgain) {
  makePanel();
  Strevo::Testing::Device d = device("DAY");
  d.channels[0].deviceRecords = {{secs(dayAt(2, "08:00:00")), secs(dayAt(2, "08:30:00")), 0},
                                 {secs(dayAt(0, "00:00:01")), secs(dayAt(0, "00:00:30")), 0}};
  Strevo::Testing::setDevice(d);
  panel()->openVideo({channel("DAY")});
  ASSERT_TRUE(waitPlaying(0));
  QSignalSpy answers(panel(), &QVideoPlay::sgnEndQueryRecordNotify);
  QSignalSpy starts(panel(), &QVideoPlay::sgnStartQueryRecordNotify);
  const QDateTime past = dayAt(2, "00:00:00");
  const QString begin = text(past.addSecs(-2 * 3600));
  const QString end = text(past.addSecs(86399));
  panel()->queryRecord(0, 1, begin, end, secs(past));
  ASSERT_TRUE(nbtest::waitUntil([&] { return !answers.isEmpty(); }));
  EXPECT_EQ(starts.size(), 1);
  answers.clear();
  Strevo::Testing::clearCallLog();
  // Another purpose and a time ten minutes later, but the same day, so the cache still answers.
  // Both values come back as given in this call, not as stored from the first one.
  panel()->queryRecord(0, 7, begin, end, secs(past) + 600);
  ASSERT_EQ(answers.size(), 1);  // inside the call
  const RecordQueryResult_t cached = answers.at(0).at(0).value<RecordQueryResult_t>();
  EXPECT_EQ(cached.purpose, 7);
  EXPECT_EQ(cached.queryTime, int(secs(past) + 600));
  EXPECT_TRUE(cached.newRecords);
  ASSERT_EQ(cached.records.size(), 1u);
  EXPECT_TRUE(calls("QueryRecord").isEmpty());
  // Today is asked again even when cached.
  const QDateTime today = dayAt(0, "00:00:00");
  // The first round fills the cache for today, and the second shows that it isn't used. The check
  // right after the call proves that no answer was given inside it.
  for (int i = 0; i < 2; ++i) {
    answers.clear();
    panel()->queryRecord(0, 1, text(today.addSecs(-2 * 3600)), text(today.addSecs(86399)), secs(today));
    EXPECT_TRUE(answers.isEmpty());
    ASSERT_TRUE(nbtest::waitUntil([&] { return !answers.isEmpty(); }));
  }
  // The log was last cleared before the cached query, so the two calls are the two rounds for
  // today.
  EXPECT_EQ(calls("QueryRecord").size(), 2);
  EXPECT_TRUE(panel()->getRecordQueryResult(0).contains(past.toString("yyyy-MM-dd")));
}

TEST_F(PanelTest, PlaybackByTimeChecksTheCachedSegmentsFirst) {
  makePanel();
  Strevo::Testing::Device d = device("RANGE");
  d.channels[0].deviceRecords = {{secs(dayAt(2, "08:00:00")), secs(dayAt(2, "08:30:00")), 0}};
  Strevo::Testing::setDevice(d);
  panel()->openVideo({channel("RANGE")});
  ASSERT_TRUE(waitPlaying(0));
  // Nothing has been queried for this window yet, which gives -1. After the query, a range without
  // any segment gives -2, so callers can tell "not asked" from "nothing there".
  EXPECT_EQ(panel()->playbackByTime(0, secs(dayAt(2, "08:10:00")), secs(dayAt(2, "08:20:00"))), -1);
  QSignalSpy answers(panel(), &QVideoPlay::sgnEndQueryRecordNotify);
  const QDateTime past = dayAt(2, "00:00:00");
  panel()->queryRecord(0, 1, text(past.addSecs(-2 * 3600)), text(past.addSecs(86399)), secs(past));
  ASSERT_TRUE(nbtest::waitUntil([&] { return !answers.isEmpty(); }));
  struct Case {
    const char* begin;
    const char* end;
    int result;
  };
  // The segment runs from 08:00 to 08:30 and a range has to overlap it. From 08:30 to 08:40
  // touches only its end and is refused with -2. From 07:50 to 08:10 shares ten minutes and is
  // accepted.
  const Case cases[] = {{"09:00:00", "09:10:00", -2},   // no segment there
                        {"08:30:00", "08:40:00", -2},   // starts exactly at the segment's end
                        {"07:50:00", "08:40:00", 0},    // holds the segment
                        {"08:10:00", "08:20:00", 0},    // inside it
                        {"07:50:00", "08:10:00", 0}};   // ends inside it
  for (const Case& c : cases)
    EXPECT_EQ(panel()->playbackByTime(0, secs(dayAt(2, c.begin)), secs(dayAt(2, c.end))), c.result) << c.begin;
  Strevo::Testing::clearCallLog();
  ASSERT_EQ(panel()->playbackByTime(0, secs(dayAt(2, "08:10:00")), secs(dayAt(2, "08:20:00"))), 0);
  EXPECT_EQ(calls("StartPlayback").size(), 1);
  EXPECT_TRUE(nbtest::waitUntil([&] { return info(0).playMode == kPlaybackMode && wnd(0)->getVideoState() == kPlaying; }));
}

// The segment runs from 23:00 to 01:00 and is cached through a query for the evening's day. A
// start at 00:30 belongs to the next date, which was not queried, so the search must also look at
// the day before.
TEST_F(PanelTest, PlaybackFromATimeAfterMidnightFindsTheSegmentOfTheDayBefore) {
  makePanel();
  Strevo::Testing::Device d = device("NIGHT");
  d.channels[0].deviceRecords = {{secs(dayAt(3, "23:00:00")), secs(dayAt(2, "01:00:00")), 0}};
  Strevo::Testing::setDevice(d);
  panel()->openVideo({channel("NIGHT")});
  ASSERT_TRUE(waitPlaying(0));
  EXPECT_EQ(panel()->playbackFromTime(0, secs(dayAt(2, "00:30:00"))), -1);
  QSignalSpy answers(panel(), &QVideoPlay::sgnEndQueryRecordNotify);
  const QDateTime before = dayAt(3, "00:00:00");
  panel()->queryRecord(0, 1, text(before.addSecs(-2 * 3600)), text(before.addSecs(86399)), secs(before));
  ASSERT_TRUE(nbtest::waitUntil([&] { return !answers.isEmpty(); }));
  // Two o'clock lies after the segment's end at one, so the cached day is searched and nothing
  // fits: -2 instead of the -1 from before the query.
  EXPECT_EQ(panel()->playbackFromTime(0, secs(dayAt(2, "02:00:00"))), -2);
  Strevo::Testing::clearCallLog();
  EXPECT_EQ(panel()->playbackFromTime(0, secs(dayAt(2, "00:30:00"))), 0);
  EXPECT_EQ(calls("StartPlayback").size(), 1);
}

TEST_F(PanelTest, FrameTimesAndThumbnailsOfTheWindows) {
  makePanel();
  openPlaying({channel("SHOT")});
  // One entry for each of the grid's 16 windows, although a single one is playing.
  EXPECT_EQ(panel()->getFrameTimes().size(), 16);
  const channelSnapShotInfo_t shot = panel()->getChannelSnapShotInfo(0);
  EXPECT_EQ(shot.deviceId, "SHOT");
  EXPECT_EQ(shot.channelId, 0);
  EXPECT_TRUE(QFileInfo::exists(shot.filePath));
  EXPECT_EQ(panel()->selectedWndIndex(), 0);
}

// --- what a person sees ---

TEST_F(PanelTest, ScreenshotsOfThePanelOverPlayingVideoAndInFullScreen) {
  // Saves two pictures next to the program for a person to look at, and checks one pixel of the
  // bar in each of them.
  makePanel();
  openPlaying({channel("CAM-A", "PT,WhiteLight", "ChnSiren"), channel("CAM-B"), channel("CAM-C"), channel("CAM-D")});
  panel()->selectWnd(0);
  button("VB_LocalRecord")->click();
  nbtest::spin(800);
  const QString folder = QCoreApplication::applicationDirPath();
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect page = m_page->frameGeometry();
  // Grabs the page's part of the screen itself. The picture then contains what is really
  // displayed, including video that is drawn past Qt's own painting.
  const QImage embedded = screen->grabWindow(0, page.x(), page.y(), page.width(), page.height()).toImage();
  ASSERT_TRUE(embedded.save(folder + "/playpanel-embedded.png"));
  // The bar's row is the skin's colour; the grid's cells are video, not the pane's background.
  const QRect barRect(bar()->mapTo(m_page.get(), QPoint(0, 0)), bar()->size());
  // The pixel is taken in the middle of the bar, three rows above its bottom edge.
  EXPECT_EQ(QColor(embedded.pixel(barRect.center().x(), barRect.bottom() - 3)), QColor("#f4f6f8"));
  button("VB_LocalRecord")->click();

  panel()->setFullScreen(true);
  ASSERT_TRUE(nbtest::waitUntil([&] { return panel()->geometry() == screen->geometry(); }));
  nbtest::spin(800);
  const QImage full = screen->grabWindow(0).toImage();
  ASSERT_TRUE(full.save(folder + "/playpanel-fullscreen.png"));
  // The second picture covers the whole screen, so global coordinates serve directly as pixel
  // positions.
  const QPoint fullBar = bar()->mapToGlobal(QPoint(bar()->width() / 2, bar()->height() - 3));
  EXPECT_EQ(QColor(full.pixel(fullBar)), QColor("#f4f6f8"));
  panel()->setFullScreen(false);
}

int main(int argc, char** argv) {
  // Runs before QApplication is created, so whatever it prepares is in place when Qt starts. The
  // two environments were registered during static initialization and are set up within
  // RUN_ALL_TESTS().
  prepareProgram();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
