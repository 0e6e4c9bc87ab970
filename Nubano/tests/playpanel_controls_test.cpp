// The play panel's controls on an X display: the split chooser, the speed popup, the video control
// bar with its skin, the message video bar and the slider's position queries.
#include <QApplication>
#include <QBitmap>
#include <QLabel>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTest>

#include "CEventHub.h"
#include "CommonUI/VideoPlay/QMessageVideoBar.h"
#include "CommonUI/VideoPlay/QSliderX.h"
#include "CommonUI/VideoPlay/QSpeedSetWidget.h"
#include "CommonUI/VideoPlay/QVideoBar.h"
#include "CommonUI/VideoPlay/QWindowSplit.h"
#include "nbtesttls/EventLoop.h"
#include "playpanel_support.h"

using namespace PlayPanelTest;

namespace {

// Registered during static initialisation, so it is in place before main calls RUN_ALL_TESTS,
// which runs its set-up ahead of the first test. GoogleTest takes ownership of the object; the
// pointer exists only to give the call a place at namespace scope and must not be deleted.
const auto* const g_folder = ::testing::AddGlobalTestEnvironment(new ProgramFolder);

// Searches all descendants by object name and gives null for an unknown name. The callers
// dereference the result directly, so a renamed button shows up as a crash and not as a failed
// expectation.
QPushButton* buttonIn(const QWidget* w, const char* name) { return w->findChild<QPushButton*>(QLatin1String(name)); }

// Reads the dynamic property "selected"; a button that never got it yields an invalid variant,
// which counts as false. Callers compare the whole list with one name or none, so a second marked
// button fails them too.
QStringList selectedSplitButtons(const QWindowSplit& chooser) {
  QStringList names;
  for (const QPushButton* b : chooser.findChildren<QPushButton*>())
    if (b->property("selected").toBool()) names << b->objectName();
  return names;
}

// A click as the user makes it: through the X server at the widget's centre.
bool xClick(const QWidget* w) {
  // xdotool moves the pointer in screen coordinates, so the centre has to be mapped out of the
  // widget's own.
  const QPoint at = w->mapToGlobal(w->rect().center());
  // execute() blocks until xdotool ends and gives a negative value if it can't be started, so a
  // missing tool also returns false. The resulting X events are still to be handled by this
  // process's event loop, which is why callers wait for the effect afterwards.
  return QProcess::execute("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}) == 0;
}

// One common format without alpha, so that comparing two pictures compares just their visible
// colours.
QImage look(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Counts distinct pixel values: a flat picture gives 1, an empty one 0.
int colours(const QImage& image) {
  QSet<QRgb> seen;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) seen.insert(image.pixel(x, y));
  return seen.size();
}

}  // namespace

// --- split chooser ---

TEST(WindowSplit, StartsWithFourWindowsMarkedAndCaptionsBelowTheButtons) {
  QWindowSplit chooser;
  EXPECT_EQ(selectedSplitButtons(chooser), QStringList{"VB_4_Split"});
  // Indexes count layouts, not windows: 0 is one window, 1 is four.
  EXPECT_EQ(chooser.currentIndex(), 1);
  QStringList captions;
  for (const char* label : {"VB_1_Label", "VB_4_Label", "VB_6_Label", "VB_8_Label", "VB_9_Label", "VB_16_Label"})
    captions << chooser.findChild<QLabel*>(QLatin1String(label))->text();
  EXPECT_EQ(captions, QStringList({"1 split", "4 split", "6 split", "8 split", "9 split", "16 split"}));
  EXPECT_EQ(chooser.objectName(), "QWindowSplit");
  // Qt keeps the opacity in 8 bits, so 0.9 comes back as 229 / 255, about 0.898; an exact
  // comparison would fail.
  EXPECT_NEAR(chooser.windowOpacity(), 0.9, 0.01);
}

TEST(WindowSplit, TakesTheSizeAndShapeOfItsSkinPicture) {
  QWindowSplit chooser;
  const QImage picture(QString::fromLatin1(QWindowSplit::kBackgroundPicture));
  // A picture that failed to load has size 0x0, which would make every check below meaningless, so
  // the test stops here.
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(chooser.size(), picture.size());
  const QRegion shape = chooser.mask();
  EXPECT_FALSE(shape.contains(QPoint(0, 0)));  // a rounded corner
  EXPECT_TRUE(shape.contains(QPoint(137, 30)));
  EXPECT_TRUE(shape.contains(QPoint(170, picture.height() - 3)));  // the tip pointing at the button
  // Same row as the tip but near the left edge: the lowest rows belong to the shape only around
  // the tip.
  EXPECT_FALSE(shape.contains(QPoint(20, picture.height() - 3)));
}

TEST(WindowSplit, WithoutItsPictureKeepsTheFormSizeAndNoShape) {
  // Declared ahead of the chooser so that it is in force while the chooser is built, and destroyed
  // after it.
  NoSkin none;
  QWindowSplit chooser;
  EXPECT_EQ(chooser.size(), QSize(275, 66));
  EXPECT_TRUE(chooser.mask().isEmpty());
  EXPECT_TRUE(chooser.styleSheet().isEmpty());
}

// Walks through the six buttons on one chooser, so each step also shows that the previous button
// lost its mark.
TEST(WindowSplit, EachButtonReportsItsLayoutIndexAndAloneIsMarked) {
  struct Case {
    const char* button;
    int index;
  };
  // Index 5 is a layout without a button: the 16-window button is index 6.
  const Case cases[] = {{"VB_1_Split", 0}, {"VB_4_Split", 1}, {"VB_6_Split", 2},
                        {"VB_8_Split", 3}, {"VB_9_Split", 4}, {"VB_16_Split", 6}};
  QWindowSplit chooser;
  QSignalSpy reported(&chooser, &QWindowSplit::sgnSplitSet);
  for (const Case& c : cases) {
    buttonIn(&chooser, c.button)->click();
    // takeFirst() below empties the spy again, so a size of 1 means exactly one report for this
    // click and not a running total.
    ASSERT_EQ(reported.size(), 1) << c.button;
    EXPECT_EQ(reported.takeFirst().at(0).toInt(), c.index) << c.button;
    EXPECT_EQ(selectedSplitButtons(chooser), QStringList{c.button});
    EXPECT_EQ(chooser.currentIndex(), c.index);
  }
}

// The four-window button is marked from the start, so even the first click lands on a button that
// is already marked.
TEST(WindowSplit, ClickingTheMarkedButtonReportsItAgain) {
  QWindowSplit chooser;
  QSignalSpy reported(&chooser, &QWindowSplit::sgnSplitSet);
  buttonIn(&chooser, "VB_4_Split")->click();
  buttonIn(&chooser, "VB_4_Split")->click();
  ASSERT_EQ(reported.size(), 2);
  EXPECT_EQ(reported.at(1).at(0).toInt(), 1);
  EXPECT_EQ(selectedSplitButtons(chooser), QStringList{"VB_4_Split"});
}

TEST(WindowSplit, MarkingTheLayoutWithoutButtonUnmarksAllAndAClickMarksOnlyItsButton) {
  QWindowSplit chooser;
  // Index 5 is accepted although no button stands for it: marking it clears the old mark and sets
  // no new one.
  chooser.setSelected(5, true);
  EXPECT_TRUE(selectedSplitButtons(chooser).isEmpty());
  chooser.setSelected(6, true);
  EXPECT_EQ(selectedSplitButtons(chooser), QStringList{"VB_16_Split"});
  buttonIn(&chooser, "VB_1_Split")->click();
  EXPECT_EQ(selectedSplitButtons(chooser), QStringList{"VB_1_Split"});
  // Unmarking leaves the others as they are.
  chooser.setSelected(4, false);
  // Index 4 is the 9-window button, which wasn't marked, so the mark on the one-window button has
  // to survive.
  EXPECT_EQ(selectedSplitButtons(chooser), QStringList{"VB_1_Split"});
}

// --- speed popup ---

TEST(SpeedPopup, EachButtonReportsItsSpeedAndThePopupStaysOpen) {
  QSpeedSetWidget popup;
  EXPECT_EQ(popup.size(), QSize(QSpeedSetWidget::kWidth, QSpeedSetWidget::kHeight));
  EXPECT_FALSE(popup.mask().isEmpty());
  // QRect::bottom() is the last row inside the rectangle, so a mask that just fits the popup ends
  // at kHeight - 1.
  EXPECT_LE(popup.mask().boundingRect().bottom(), QSpeedSetWidget::kHeight - 1);
  EXPECT_FALSE(popup.mask().contains(QPoint(0, 0)));
  // The flags come before show(), because setWindowFlags() hides a widget that is already visible.
  popup.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
  popup.show();
  QSignalSpy reported(&popup, &QSpeedSetWidget::sgnSpeedSet);
  QList<int> speeds;
  for (const char* name : {"VB_1_Speed", "VB_2_Speed", "VB_4_Speed", "VB_6_Speed", "VB_8_Speed"}) {
    buttonIn(&popup, name)->click();
    speeds << reported.takeFirst().at(0).toInt();
  }
  EXPECT_EQ(speeds, QList<int>({1, 2, 4, 6, 8}));
  // The popup only reports a choice; hiding it is left to the bar that owns it, as
  // ASpeedChoiceHidesThePopupShowsTheSpeedAndReportsIt checks.
  EXPECT_TRUE(popup.isVisible());
}

// --- control bar ---

class VideoBarTest : public ::testing::Test {
 protected:
  // The bar is really shown, because visibility, popup positions and X clicks depend on a mapped
  // window. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    m_bar.resize(1086, 50);
    m_bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_bar));
  }
  QPushButton* button(const char* name) { return buttonIn(&m_bar, name); }
  // GoogleTest builds a new fixture for each test, so every test starts with a fresh bar and no
  // button state carries over.
  QVideoBar m_bar;
};

TEST_F(VideoBarTest, AFreshBarShowsItsFiveButtonsWithFourWindows) {
  EXPECT_EQ(shownButtons(&m_bar), sorted({"VB_Split", "VB_RecordType", "VB_Audio", "VB_FullScreen", "VB_CloseAll"}));
  EXPECT_EQ(button("VB_Split")->property("Split_Mode").toString(), "SPLIT_MODE_4");
  // The speed, definition, talk and door buttons are hidden on a fresh bar, yet they already carry
  // their starting state and texts.
  EXPECT_EQ(button("VB_SpeedSet")->property("VB_SpeedSet").toInt(), 1);
  EXPECT_EQ(button("VB_Definition")->text(), "standard definition");
  EXPECT_EQ(button("VB_Talk")->toolTip(), "openTalk");
  EXPECT_EQ(button("VB_OpenDoor")->text(), "remoteOpenDoor");
  EXPECT_EQ(m_bar.windowTitle(), "QPlayBar");
  // Counts hidden buttons as well: only five of the twenty are shown at first.
  EXPECT_EQ(QVideoBar::buttonNames().size(), 20);
  EXPECT_FALSE(m_bar.styleSheet().isEmpty());
}

// The setting is written before each bar is built, and a new bar is made per case, because the
// constructed bar is what must show it. The tooltip names the type a click would change to, so
// "device" goes with "change cloudRecord".
TEST(VideoBar, TheRecordTypeComesFromTheUserSettings) {
  struct Case {
    int recType;
    const char* text;
    const char* tip;
  };
  const Case cases[] = {{0, "device", "change cloudRecord"}, {1, "cloud", "change deviceRecord"}};
  ConfigInfo::CUserConfig* user = ConfigInfo::CUserConfig::getInstance();
  // The user configuration is a singleton shared by all tests in the process. Each case changes
  // only RecType in a copy, and the saved record is put back at the end; otherwise later bars
  // would start with "cloud".
  const ConfigInfo::RecordConfig saved = user->getRecordConfig();
  for (const Case& c : cases) {
    ConfigInfo::RecordConfig record = saved;
    record.RecType = c.recType;
    user->setRecordConfig(record);
    QVideoBar bar;
    EXPECT_EQ(bar.findChild<QPushButton*>("VB_RecordType")->text(), c.text);
    EXPECT_EQ(bar.findChild<QPushButton*>("VB_RecordType")->toolTip(), c.tip);
  }
  user->setRecordConfig(saved);
}

// Clicks each button twice. Toggles report true and then false, plain actions report false both
// times, and the two choices report an index: the record type starts at 0, so it gives 1 and then
// 0. That last row relies on the user setting being "device". The split and speed buttons are left
// out because they open popups; the other eighteen names are all here.
TEST_F(VideoBarTest, EveryClickIsReportedWithTheButtonsNewState) {
  struct Case {
    const char* name;
    QVariant first;
    QVariant second;
    const char* property;  // null: no property of its own
  };
  const Case cases[] = {
      {"VB_CircleDetail", false, false, nullptr}, {"VB_LocalRecord", true, false, "bRecordOn"},
      {"VB_SnapShot", false, false, nullptr},     {"VB_Talk", true, false, "bTalkOn"},
      {"VB_Definition", 0, 1, nullptr},           {"VB_Back", false, false, nullptr},
      {"VB_Pause", true, false, "bPauseOn"},      {"VB_Forward", false, false, nullptr},
      {"VB_Stop", false, false, nullptr},         {"VB_PTZCtrl", true, false, "bPTZCtrl"},
      {"VB_SoundAlarm", true, false, "bSoundAlarmOn"}, {"VB_LightAlarm", true, false, "bLightAlarmOn"},
      {"VB_RecordType", 1, 0, nullptr},           {"VB_Download", false, false, nullptr},
      {"VB_Audio", true, false, "bAudioOn"},      {"VB_OpenDoor", false, false, nullptr},
      {"VB_FullScreen", true, false, "bFullScreen"}, {"VB_CloseAll", false, false, nullptr},
  };
  QSignalSpy clicks(&m_bar, &QVideoBar::sgnButtonClicked);
  for (const Case& c : cases) {
    for (const QVariant& expected : {c.first, c.second}) {
      // click() works on a hidden button as long as it is enabled, so the buttons a fresh bar
      // hides need not be shown first.
      button(c.name)->click();
      ASSERT_EQ(clicks.size(), 1) << c.name;
      const QList<QVariant> report = clicks.takeFirst();
      EXPECT_EQ(report.at(0).toString(), c.name);
      EXPECT_EQ(report.at(1), expected) << c.name;
      if (c.property) {
        EXPECT_EQ(button(c.name)->property(c.property), expected) << c.name;
      }
    }
  }
  // An even number of clicks brings both choices back to the text they started with.
  EXPECT_EQ(button("VB_Definition")->text(), "standard definition");
  EXPECT_EQ(button("VB_RecordType")->text(), "device");
}

TEST_F(VideoBarTest, TheTwoPopupsOpenOverTheirButtonsAndASecondClickClosesThem) {
  struct Case {
    const char* name;
    QWidget* popup;
    QPoint offset;
  };
  const Case cases[] = {{"VB_Split", m_bar.splitChooser(), QVideoBar::kSplitPopupOffset},
                        {"VB_SpeedSet", m_bar.speedPopup(), QVideoBar::kSpeedPopupOffset}};
  // The speed button is hidden on a fresh bar. It must be shown, and the wait below must let the
  // layout place it, before its screen position means anything.
  m_bar.setButtonVisible("VB_SpeedSet", true);
  QTest::qWait(50);
  QSignalSpy clicks(&m_bar, &QVideoBar::sgnButtonClicked);
  for (const Case& c : cases) {
    QPushButton* b = button(c.name);
    b->click();
    ASSERT_TRUE(c.popup->isVisible()) << c.name;
    // The offset is subtracted from the button's top left corner, so a positive one moves the
    // popup up and to the left.
    EXPECT_EQ(c.popup->pos(), b->mapToGlobal(QPoint(0, 0)) - c.offset) << c.name;
    // Popup buttons have no on state of their own, so opening one is reported with false.
    EXPECT_EQ(clicks.takeFirst().at(1), QVariant(false));
    b->click();
    EXPECT_FALSE(c.popup->isVisible()) << c.name;
    // Drops whatever the closing click reported, so the next case finds only its own first report.
    clicks.clear();
  }
}

TEST_F(VideoBarTest, ASecondRealClickOnTheSplitButtonClosesTheChooserForGood) {
  QWindowSplit* chooser = m_bar.splitChooser();
  ASSERT_TRUE(xClick(button("VB_Split")));
  // The click travels through the X server, so the chooser can't be expected to be open as soon as
  // xClick returns.
  ASSERT_TRUE(nbtest::waitUntil([&] { return chooser->isVisible(); }));
  // The press outside the popup closes it; it must not reach the button and open it again.
  ASSERT_TRUE(xClick(button("VB_Split")));
  ASSERT_TRUE(nbtest::waitUntil([&] { return !chooser->isVisible(); }));
  // A chooser that reopened would do so only after the moment it was seen closed. Spinning a
  // little longer gives the rest of the click time to arrive before the final check.
  nbtest::spin(300);
  EXPECT_FALSE(chooser->isVisible());
}

TEST_F(VideoBarTest, ChoosingALayoutReportsItsWindowCountAndHidesTheChooser) {
  QSignalSpy counts(&m_bar, &QVideoBar::sgnSplitChanged);
  button("VB_Split")->click();
  ASSERT_TRUE(m_bar.splitChooser()->isVisible());
  buttonIn(m_bar.splitChooser(), "VB_9_Split")->click();
  ASSERT_EQ(counts.size(), 1);
  EXPECT_EQ(counts.takeFirst().at(0).toInt(), 9);
  EXPECT_EQ(button("VB_Split")->property("Split_Mode").toString(), "SPLIT_MODE_9");
  EXPECT_FALSE(m_bar.splitChooser()->isVisible());
  // The chooser is hidden by now, but its button still reports when clicked from code, so the
  // second choice needs no reopening.
  buttonIn(m_bar.splitChooser(), "VB_16_Split")->click();
  EXPECT_EQ(counts.takeFirst().at(0).toInt(), 16);
  EXPECT_EQ(button("VB_Split")->property("Split_Mode").toString(), "SPLIT_MODE_16");
}

TEST_F(VideoBarTest, SplitIndexesGiveTheirWindowCountsAndMarkTheChooser) {
  struct Case {
    int index;
    int windows;
    const char* mode;      // "Split_Mode" afterwards
    const char* marked;    // the chooser's marked button, or null
  };
  // The order of the rows matters. The first six are valid and end with index 6, which leaves
  // "SPLIT_MODE_16" behind. The last three (5, 7 and -1) return the fallback count 4, leave that
  // mode untouched and clear the mark in the chooser, so a return value of 4 alone doesn't prove
  // that four windows were set.
  const Case cases[] = {{0, 1, "SPLIT_MODE_1", "VB_1_Split"},   {1, 4, "SPLIT_MODE_4", "VB_4_Split"},
                        {2, 6, "SPLIT_MODE_6", "VB_6_Split"},   {3, 8, "SPLIT_MODE_8", "VB_8_Split"},
                        {4, 9, "SPLIT_MODE_9", "VB_9_Split"},   {6, 16, "SPLIT_MODE_16", "VB_16_Split"},
                        {5, 4, "SPLIT_MODE_16", nullptr},       {7, 4, "SPLIT_MODE_16", nullptr},
                        {-1, 4, "SPLIT_MODE_16", nullptr}};
  for (const Case& c : cases) {
    EXPECT_EQ(m_bar.setSplitIndex(c.index), c.windows) << c.index;
    EXPECT_EQ(button("VB_Split")->property("Split_Mode").toString(), c.mode) << c.index;
    EXPECT_EQ(selectedSplitButtons(*m_bar.splitChooser()), c.marked ? QStringList{c.marked} : QStringList()) << c.index;
  }
}

TEST_F(VideoBarTest, ASpeedChoiceHidesThePopupShowsTheSpeedAndReportsIt) {
  QSignalSpy speeds(&m_bar, &QVideoBar::sgnRecordSpeedSet);
  // Opens the popup although the speed button itself is hidden on a fresh bar.
  button("VB_SpeedSet")->click();
  ASSERT_TRUE(m_bar.speedPopup()->isVisible());
  buttonIn(m_bar.speedPopup(), "VB_6_Speed")->click();
  ASSERT_EQ(speeds.size(), 1);
  EXPECT_EQ(speeds.takeFirst().at(0).toInt(), 6);
  EXPECT_FALSE(m_bar.speedPopup()->isVisible());
  EXPECT_EQ(button("VB_SpeedSet")->property("VB_SpeedSet").toInt(), 6);
}

// Setting a state from outside must not emit sgnButtonClicked, or an owner that answers clicks by
// setting states would be called back by its own change. The value passed and the property shown
// differ for the split button: index 0 becomes "SPLIT_MODE_1".
TEST_F(VideoBarTest, StatesSetByTheOwnerRaiseNothing) {
  struct Case {
    const char* name;
    QVariant value;
    const char* property;
    QVariant shown;
  };
  const Case cases[] = {
      {"VB_Talk", true, "bTalkOn", true},         {"VB_LocalRecord", true, "bRecordOn", true},
      {"VB_Audio", true, "bAudioOn", true},       {"VB_Pause", true, "bPauseOn", true},
      {"VB_FullScreen", true, "bFullScreen", true}, {"VB_PTZCtrl", true, "bPTZCtrl", true},
      {"VB_LightAlarm", true, "bLightAlarmOn", true}, {"VB_SoundAlarm", true, "bSoundAlarmOn", true},
      {"VB_SpeedSet", 4, "VB_SpeedSet", 4},       {"VB_Split", 0, "Split_Mode", "SPLIT_MODE_1"},
  };
  QSignalSpy clicks(&m_bar, &QVideoBar::sgnButtonClicked);
  for (const Case& c : cases) {
    m_bar.setButtonState(c.name, c.value);
    EXPECT_EQ(button(c.name)->property(c.property), c.shown) << c.name;
  }
  // 0 stands for high definition here, and the tooltip names the other choice, the one a click
  // would bring.
  m_bar.setButtonState("VB_Definition", 0);
  EXPECT_EQ(button("VB_Definition")->text(), "high definition");
  EXPECT_EQ(button("VB_Definition")->toolTip(), "change standard definition");
  m_bar.setButtonState("VB_RecordType", 1);
  EXPECT_EQ(button("VB_RecordType")->text(), "cloud");
  // Unknown names are ignored by both setters; the test only needs them to return without effect.
  m_bar.setButtonState("VB_Unknown", true);
  m_bar.setButtonVisible("VB_Unknown", true);
  EXPECT_EQ(button("VB_Talk")->toolTip(), "cloaseTalk");
  // The single-state setters keep tooltip and look together.
  m_bar.setLightAlarmOn(false);
  EXPECT_EQ(button("VB_LightAlarm")->property("bLightAlarmOn"), QVariant(false));
  EXPECT_EQ(button("VB_LightAlarm")->toolTip(), "open light alarm");
  m_bar.setTalkOn(false);
  EXPECT_EQ(button("VB_Talk")->toolTip(), "openTalk");
  // Checked after all the setters, so a report raised by any one of them is caught.
  EXPECT_EQ(clicks.size(), 0);
  // The next click goes on from the state set.
  button("VB_Audio")->click();
  // The loop above left the audio on, so this click turns it off.
  EXPECT_EQ(clicks.takeFirst().at(1), QVariant(false));
}

// Seconds above 0 lock the button and show the countdown, down to and including 1; the call with
// false and 0 unlocks it. The bar runs no timer in this test: each tick is a call.
TEST_F(VideoBarTest, ASirenCountdownDisablesTheButtonUntilItsLastTick) {
  QPushButton* siren = button("VB_SoundAlarm");
  m_bar.setSoundAlarmState(true, 30);
  EXPECT_FALSE(siren->isEnabled());
  EXPECT_EQ(siren->property("bSoundAlarmTime").toInt(), 30);
  EXPECT_TRUE(siren->property("bSoundAlarmOn").toBool());
  EXPECT_EQ(siren->toolTip(), "close sound alarm");
  m_bar.setSoundAlarmState(true, 1);
  EXPECT_EQ(siren->property("bSoundAlarmTime").toInt(), 1);
  m_bar.setSoundAlarmState(false, 0);
  EXPECT_TRUE(siren->isEnabled());
  EXPECT_FALSE(siren->property("bSoundAlarmOn").toBool());
  EXPECT_EQ(siren->property("bSoundAlarmTime").toInt(), 0);
  EXPECT_EQ(siren->toolTip(), "open sound alarm");
  // On without seconds: the state is on, the look shows no countdown.
  m_bar.setSoundAlarmState(true, 0);
  EXPECT_TRUE(siren->isEnabled());
  EXPECT_FALSE(siren->property("bSoundAlarmOn").toBool());
  QSignalSpy clicks(&m_bar, &QVideoBar::sgnButtonClicked);
  siren->click();
  // The click reports false although the property already reads false. The bar therefore keeps the
  // real state, on, apart from the look, and toggles from the real one.
  EXPECT_EQ(clicks.takeFirst().at(1), QVariant(false));
}

TEST_F(VideoBarTest, EveryPtzPanelCloseOfTheHubReportsThePtzButtonOff) {
  QSignalSpy clicks(&m_bar, &QVideoBar::sgnButtonClicked);
  // Turns the button on first so that the first close has something to switch off; the report of
  // this click is dropped below.
  button("VB_PTZCtrl")->click();
  clicks.clear();
  // The second round closes the panel when the button is already off, and the report must come all
  // the same.
  for (int i = 0; i < 2; ++i) {
    CGlobalEvent::getInstance()->emitPTZWidgetClose();
    ASSERT_EQ(clicks.size(), 1);
    const QList<QVariant> report = clicks.takeFirst();
    EXPECT_EQ(report.at(0).toString(), "VB_PTZCtrl");
    EXPECT_EQ(report.at(1), QVariant(false));
    EXPECT_FALSE(button("VB_PTZCtrl")->property("bPTZCtrl").toBool());
  }
}

// Compares rendered pictures instead of properties, so it fails when the style sheet lacks a rule
// for a state or isn't applied again after the property changes.
TEST_F(VideoBarTest, TheSkinDrawsEveryStateDifferently) {
  struct Case {
    const char* name;
    QVariant off;
    QVariant on;
  };
  // The split values are layout indexes: 1 is four windows and 6 is sixteen.
  const Case cases[] = {{"VB_LocalRecord", false, true}, {"VB_Talk", false, true},      {"VB_Pause", false, true},
                        {"VB_PTZCtrl", false, true},     {"VB_SoundAlarm", false, true}, {"VB_LightAlarm", false, true},
                        {"VB_Audio", false, true},       {"VB_FullScreen", false, true}, {"VB_SpeedSet", 1, 8},
                        {"VB_Split", 1, 6}};
  // All buttons are shown and laid out before the first picture, so both pictures of a button have
  // the same size and differ only through its state.
  m_bar.setButtonsVisible(QVideoBar::buttonNames(), true);
  QTest::qWait(50);
  for (const Case& c : cases) {
    m_bar.setButtonState(c.name, c.off);
    const QImage off = look(button(c.name));
    m_bar.setButtonState(c.name, c.on);
    const QImage on = look(button(c.name));
    EXPECT_NE(off, on) << c.name;
    // Something is drawn at all: not one flat colour.
    EXPECT_GT(colours(off), 1) << c.name;
  }
  // The loop left the siren on, so it is switched off before the idle picture is taken.
  m_bar.setSoundAlarmState(false, 0);
  const QImage idle = look(button("VB_SoundAlarm"));
  m_bar.setSoundAlarmState(true, 12);
  EXPECT_NE(look(button("VB_SoundAlarm")), idle);
}

TEST_F(VideoBarTest, TheBarIsPaintedFromItsStyleSheetOverWhite) {
  // The sample is the pixel in the middle, (543, 25) at the size set in SetUp. It has to fall on
  // bare bar, so showing more buttons or moving them could break this test.
  const QImage bar = look(&m_bar);
  // The skin's bar colour, not the white the bar starts from.
  EXPECT_EQ(QColor(bar.pixel(bar.width() / 2, bar.height() / 2)), QColor("#f4f6f8"));
}

// --- message video bar ---

TEST(MessageVideoBar, StartsPausedSilentAndEmbedded) {
  QMessageVideoBar bar;
  struct Case {
    const char* name;
    const char* property;
    bool on;
    const char* tip;
  };
  // Tooltips name what a click would do, not the current state: paused shows "play", silent shows
  // "openAudio".
  const Case cases[] = {{"VB_Pause", "bPauseOn", true, "play"},
                        {"VB_Audio", "bAudioOn", false, "openAudio"},
                        {"VB_FullScreen", "bFullScreen", false, "fullScreen"}};
  for (const Case& c : cases) {
    QPushButton* b = buttonIn(&bar, c.name);
    EXPECT_EQ(b->property(c.property).toBool(), c.on) << c.name;
    EXPECT_EQ(b->toolTip(), c.tip) << c.name;
  }
  EXPECT_EQ(bar.objectName(), "QMessageVideoBar");
  EXPECT_EQ(bar.size(), QSize(358, 61));
}

TEST(MessageVideoBar, ClicksToggleAndReportTheNewState) {
  QMessageVideoBar bar;
  QSignalSpy clicks(&bar, &QMessageVideoBar::sgnButtonClicked);
  buttonIn(&bar, "VB_Audio")->click();
  buttonIn(&bar, "VB_Audio")->click();
  buttonIn(&bar, "VB_FullScreen")->click();
  ASSERT_EQ(clicks.size(), 3);
  // The reports stay in the spy here, so the checks cover their order as well as name and state.
  EXPECT_EQ(clicks.at(0), QList<QVariant>({"VB_Audio", true}));
  EXPECT_EQ(clicks.at(1), QList<QVariant>({"VB_Audio", false}));
  EXPECT_EQ(clicks.at(2), QList<QVariant>({"VB_FullScreen", true}));
  EXPECT_EQ(buttonIn(&bar, "VB_FullScreen")->toolTip(), "reset");
}

TEST(MessageVideoBar, AStateSetBackRaisesNothingAndTheNextClickGoesOnFromIt) {
  QMessageVideoBar bar;
  QSignalSpy clicks(&bar, &QMessageVideoBar::sgnButtonClicked);
  // The bar starts paused, so false is the value that really changes something; the click further
  // down then goes back to true.
  bar.setButtonState("VB_Pause", false);
  EXPECT_FALSE(buttonIn(&bar, "VB_Pause")->property("bPauseOn").toBool());
  EXPECT_EQ(buttonIn(&bar, "VB_Pause")->toolTip(), "pause");
  bar.setButtonState("VB_Other", true);
  EXPECT_EQ(clicks.size(), 0);
  buttonIn(&bar, "VB_Pause")->click();
  EXPECT_EQ(clicks.takeFirst(), QList<QVariant>({"VB_Pause", true}));
}

TEST(MessageVideoBar, VisibilityAndSizeOfTheButtons) {
  QMessageVideoBar bar;
  bar.show();
  // The unknown name stands in the middle on purpose: it must be skipped without stopping the
  // names after it.
  bar.setButtonsVisible({"VB_Audio", "VB_NotThere", "VB_FullScreen"}, false);
  EXPECT_EQ(shownButtons(&bar), QStringList{"VB_Pause"});
  bar.setButtonsFixedSize(32, 28);
  // findChildren() also returns hidden buttons, so the two hidden above must have taken the size
  // too.
  for (const QPushButton* b : bar.findChildren<QPushButton*>()) EXPECT_EQ(b->size(), QSize(32, 28));
}

// --- slider ---

class SliderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_slider.setOrientation(Qt::Horizontal);
    m_slider.setRange(0, 100);
    m_slider.resize(300, 24);
    m_slider.show();
    // Built by hand because the slider's own initStyleOption() is protected. Asking the style for
    // the groove keeps the tests free of pixel positions that depend on the style in use.
    QStyleOptionSlider option;
    option.initFrom(&m_slider);
    option.orientation = Qt::Horizontal;
    option.minimum = 0;
    option.maximum = 100;
    m_groove = m_slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, &m_slider);
  }
  // Worked out anew on each call, because the handle moves with the value; the groove kept in
  // m_groove fits only the size and orientation set in SetUp.
  QRect handle() {
    QStyleOptionSlider option;
    option.initFrom(&m_slider);
    option.orientation = Qt::Horizontal;
    option.minimum = m_slider.minimum();
    option.maximum = m_slider.maximum();
    option.sliderPosition = m_slider.sliderPosition();
    option.sliderValue = m_slider.value();
    return m_slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &m_slider);
  }
  QSliderX m_slider;
  QRect m_groove;
};

TEST_F(SliderTest, APointStandsForTheValueWithTheHandleCentredOnIt) {
  const int y = m_groove.center().y();
  // The ends of the groove give the ends of the range, although a handle centred there would stick
  // out past the groove.
  EXPECT_EQ(m_slider.valueAt(QPoint(m_groove.left(), y)), 0);
  EXPECT_EQ(m_slider.valueAt(QPoint(m_groove.right(), y)), 100);
  EXPECT_EQ(m_slider.valueAt(QPoint(m_groove.center().x(), y)), 50);
  EXPECT_EQ(m_slider.pick(QPoint(17, 4)), 17);
  // pick() takes the coordinate along the slider: x = 17 when horizontal, y = 4 when vertical.
  // This comes last, since m_groove no longer fits after the turn.
  m_slider.setOrientation(Qt::Vertical);
  EXPECT_EQ(m_slider.pick(QPoint(17, 4)), 4);
}

TEST_F(SliderTest, OnlyAPointOnTheHandleIsOnIt) {
  m_slider.setValue(40);
  // Read after setValue(), so it is the rectangle at 40. Its top left pixel still belongs to it,
  // and left() - 1 is the first column outside.
  const QRect h = handle();
  ASSERT_FALSE(h.isEmpty());
  EXPECT_TRUE(m_slider.isOnHandle(h.center()));
  EXPECT_TRUE(m_slider.isOnHandle(h.topLeft()));
  EXPECT_FALSE(m_slider.isOnHandle(QPoint(h.left() - 1, h.center().y())));
}

int main(int argc, char** argv) {
  prepareProgram();
  // Widgets can't be built without an application object, so it exists before any test runs and
  // outlives them all. Qt and GoogleTest each take their own options out of the same argument
  // list.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
