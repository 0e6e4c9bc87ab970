/*
 * Puts a real tool bar between a fake web view manager and synthetic mouse events, and checks
 * which signals and page messages come out. Page calls enter through call(), which hands a message
 * to the manager the bar has registered with; what the bar sends to the page collects as text in
 * manager.sent. Mouse points are in the bar's own coordinates. A signal spy has to be attached
 * before the action, since it records only what is raised afterwards.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "CTopToolBar.h"
#include "ConfigInfo/CBaseInfo.h"
#include "QTopToolBar.h"
#include "window_fake_manager.h"
#include "window_test_app.h"

using namespace WindowTest;

namespace {

class ToolBarFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    bar = new QTopToolBar;
    bar->setGeometry(100, 100, 800, 25);
    bar->show();
    bar->setWebViewManager(&manager);
  }
  // The bar has to go first: fixture members are destroyed after TearDown, so the manager still
  // exists when the bar takes back its registrations.
  void TearDown() override { delete bar; }
  template <class Msg>
  void call(Msg message) {
    // The message is a local copy that ends with this call, so a handler may use the pointer only
    // until deliver returns.
    manager.deliver(&message);
  }

  FakeWebViewManager manager;
  QTopToolBar* bar = nullptr;
};

// Empties the spy in the order the signals came, so a later count starts from zero.
QList<QVariantList> take(QSignalSpy& spy) {
  QList<QVariantList> all;
  while (!spy.isEmpty()) all << spy.takeFirst();
  return all;
}

}  // namespace

TEST_F(ToolBarFixture, RegistersTheEightPageMethodsAndForgetsThemWhenDeleted) {
  auto* ownBar = new QTopToolBar;
  FakeWebViewManager own;
  ownBar->setWebViewManager(&own);
  ownBar->setWebViewManager(nullptr);  // a null manager changes nothing
  ASSERT_EQ(own.registry.size(), 8);
  QStringList methods;
  for (const auto& e : own.registry) methods << e.first;
  // The comparison is ordered: the same eight names in another sequence would fail too.
  EXPECT_EQ(methods, QStringList({"NotifyLoginSucc", "UserInfoModify", "NotifySwitchMenu", "CloseMenu",
                                  "NotifyLoginOut", "CloseApp", "MinSize", "FullScreen"}));
  QSignalSpy logout(ownBar, &QTopToolBar::sgnLogout);
  delete ownBar;
  // Deletion itself raises one logout signal, so a receiver still connected at that time gets it.
  EXPECT_EQ(logout.count(), 1);
  EXPECT_TRUE(own.registry.isEmpty());
}

TEST_F(ToolBarFixture, PageFullScreenIsRaisedOnceAndEchoed) {
  QSignalSpy full(bar, &QTopToolBar::sgnFullScreen);
  auto on = message<Web::FullScreenMsg>("FullScreen");
  on.bFullScreen = true;
  call(on);
  ASSERT_EQ(full.count(), 1);
  EXPECT_EQ(full.takeFirst().at(0).toBool(), true);
  EXPECT_EQ(manager.sent, QStringList({"FullScreen:true"}));
  EXPECT_TRUE(bar->isFullScreenOn());
  // The same value again keeps the state and is still echoed.
  call(on);
  // The signal is repeated for an unchanged value as well: takeFirst emptied the spy above, so
  // this entry comes from the second call.
  EXPECT_EQ(full.takeFirst().at(0).toBool(), true);
  auto off = message<Web::FullScreenMsg>("FullScreen");
  call(off);
  EXPECT_EQ(full.takeFirst().at(0).toBool(), false);
  EXPECT_EQ(manager.sent, QStringList({"FullScreen:true", "FullScreen:true", "FullScreen:false"}));
}

TEST_F(ToolBarFixture, DoubleClickTogglesFullScreen) {
  QSignalSpy full(bar, &QTopToolBar::sgnFullScreen);
  doubleClick(bar, {50, 10});
  doubleClick(bar, {50, 10});
  const auto all = take(full);
  ASSERT_EQ(all.size(), 2);
  EXPECT_TRUE(all.at(0).at(0).toBool());
  EXPECT_FALSE(all.at(1).at(0).toBool());
  EXPECT_EQ(manager.sent, QStringList({"FullScreen:true", "FullScreen:false"}));
}

TEST_F(ToolBarFixture, DragRaisesTheOffsetOfEachMove) {
  QSignalSpy move(bar, &QTopToolBar::sgnMove);
  press(bar, {50, 10});
  drag(bar, {60, 15});
  drag(bar, {58, 20});
  release(bar, {58, 20});
  drag(bar, {90, 20});  // after the release nothing moves
  const auto all = take(move);
  ASSERT_EQ(all.size(), 2);
  // Each offset is measured from the previous mouse position, not from the press: (50,10) to
  // (60,15) gives (10,5), then (60,15) to (58,20) gives (-2,5).
  EXPECT_EQ(all.at(0).at(0).toPoint(), QPoint(10, 5));
  EXPECT_EQ(all.at(1).at(0).toPoint(), QPoint(-2, 5));
}

TEST_F(ToolBarFixture, DragStartedInFullScreenMovesNothingUntilPressedAgain) {
  QSignalSpy move(bar, &QTopToolBar::sgnMove);
  doubleClick(bar, {50, 10});  // full screen
  press(bar, {50, 10});
  drag(bar, {60, 10});
  doubleClick(bar, {60, 10});  // windowed again, button still held
  drag(bar, {70, 10});
  EXPECT_EQ(move.count(), 0);
  release(bar, {70, 10});
  // Leaving full screen with the button down does not arm a drag; only this new press does. It
  // sets the starting point, so the move to (75,12) gives (5,2).
  press(bar, {70, 10});
  drag(bar, {75, 12});
  ASSERT_EQ(move.count(), 1);
  EXPECT_EQ(move.takeFirst().at(0).toPoint(), QPoint(5, 2));
}

TEST_F(ToolBarFixture, MenusReportThePreviousMenu) {
  QSignalSpy change(bar, &QTopToolBar::sgnMenuChange);
  QSignalSpy close(bar, &QTopToolBar::sgnMenuClose);
  call(menuMessage("NotifySwitchMenu", "A"));
  call(menuMessage("NotifySwitchMenu", "B"));
  call(menuMessage("CloseMenu", "B"));
  call(menuMessage("NotifySwitchMenu", "C"));
  const auto changes = take(change);
  ASSERT_EQ(changes.size(), 3);
  EXPECT_EQ(changes.at(0), QVariantList({"", "A"}));
  EXPECT_EQ(changes.at(1), QVariantList({"A", "B"}));
  // Closing B does not clear the remembered menu: the switch to C still reports B as the previous
  // one.
  EXPECT_EQ(changes.at(2), QVariantList({"B", "C"}));
  ASSERT_EQ(close.count(), 1);
  EXPECT_EQ(close.takeFirst().at(0).toString(), "B");
}

TEST_F(ToolBarFixture, WindowCallsBecomeSignals) {
  QSignalSpy closeApp(bar, &QTopToolBar::sgnClose);
  QSignalSpy minSize(bar, &QTopToolBar::sgnMinSize);
  QSignalSpy logout(bar, &QTopToolBar::sgnLogout);
  QSignalSpy help(bar, &QTopToolBar::sgnHelp);
  call(message<Web::CWebBaseMsg>("CloseApp"));
  call(message<Web::CWebBaseMsg>("MinSize"));
  call(message<Web::CWebBaseMsg>("UserInfoModify"));
  EXPECT_EQ(closeApp.count(), 1);
  EXPECT_EQ(minSize.count(), 1);
  // UserInfoModify is accepted, yet it raises none of the four watched signals and sends nothing
  // to the page.
  EXPECT_EQ(logout.count(), 0);
  EXPECT_EQ(help.count(), 0);
  EXPECT_TRUE(manager.sent.isEmpty());
}

TEST_F(ToolBarFixture, LoginOutEmptiesTheCloudTokenAndLogsOut) {
  ConfigInfo::CBaseInfo* holder = ConfigInfo::CBaseInfo::getInstance();
  QSignalSpy logout(bar, &QTopToolBar::sgnLogout);
  holder->setLoggedIn(true);
  call(message<Web::CWebBaseMsg>("NotifyLoginSucc"));
  EXPECT_EQ(logout.count(), 0);

  // The token is filled first, so that finding it empty at the end shows it was cleared after this
  // point.
  holder->setZuvToken("cloud-token");
  holder->setLoggedIn(false);  // the page-call queue has cleared the flag by now
  call(message<Web::CWebBaseMsg>("NotifyLoginOut"));
  EXPECT_EQ(logout.count(), 1);
  holder->setTextNotifier([](const QString&) {});
  EXPECT_TRUE(holder->getZuvToken().isEmpty());
}
