/*
 * Tests the path of a notice from a page message to the desktop and back. The fake manager
 * delivers a message to CPublicManager, which keeps a generated link paired with the message ID; a
 * click on the link looks up that ID, sends ReplyMessageNotify through the manager and emits
 * sgnActivateMainWindow. Most tests call the click handler directly, while the last one starts the
 * real notification program and lets it click.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QSignalSpy>
#include <QTimer>

#include "CPublicManager.h"
#include "kxgui/KxNotifyTesting.h"
#include "window_fake_manager.h"
#include "window_notifier.h"
#include "window_test_service.h"

using namespace WindowTest;

namespace {

Web::MessageNotifyMsg messageNotify(const QString& content, const QString& id) {
  auto m = message<Web::MessageNotifyMsg>("MessageNotify");
  m.content = content;
  m.messageID = id;
  return m;
}
Web::TextMsg textNotify(const QString& content) {
  auto m = message<Web::TextMsg>("TextNotify");
  m.content = content;
  return m;
}

class NoticesFixture : public ::testing::Test {
 protected:
  void SetUp() override { notices.setWebViewManager(&manager); }
  template <class Msg>
  void call(Msg m) {
    // The message is a local copy, so the pointer handed over is valid only during this call.
    manager.deliver(&m);
  }
  QString linkAt(int i) const { return notices.links().at(i).first; }

  // Declared before notices and therefore destroyed after it: a CPublicManager removes its
  // registrations from the manager when it is deleted.
  FakeWebViewManager manager;
  CPublicManager notices;
};

}  // namespace

TEST_F(NoticesFixture, RegistersForTheTwoNoticeCallsAndForgetsThemWhenDeleted) {
  FakeWebViewManager own;
  auto* other = new CPublicManager;
  other->setWebViewManager(nullptr);
  other->setWebViewManager(&own);
  EXPECT_EQ(own.methodsOf(other), QStringList({"TextNotify", "MessageNotify"}));
  delete other;
  EXPECT_TRUE(own.registry.isEmpty());
}

TEST_F(NoticesFixture, ElevenMessagesKeepTheLastTen) {
  for (int i = 1; i <= 11; ++i) call(messageNotify(QString("message %1").arg(i), QString("MSG-%1").arg(i)));
  ASSERT_EQ(notices.links().size(), 10);
  // The eleventh message pushed out MSG-1, so the list runs from MSG-2 to MSG-11, oldest first.
  EXPECT_EQ(notices.links().first().second, "MSG-2");
  EXPECT_TRUE(linkAt(0).startsWith('{') && linkAt(0).endsWith('}'));
  EXPECT_NE(linkAt(0), linkAt(1));

  QSignalSpy activate(&notices, &CPublicManager::sgnActivateMainWindow);
  QString unknown = "{00000000-0000-0000-0000-000000000000}";  // the first one's link is gone
  notices.onReplyWebMessageNotifyClick(unknown);
  QString second = linkAt(0);
  notices.onReplyWebMessageNotifyClick(second);
  notices.onReplyWebMessageNotifyClick(second);  // the list keeps its entries after a click
  // An unknown link is still answered, with an empty ID, and still activates the main window;
  // hence three replies and three signals.
  EXPECT_EQ(manager.sent, QStringList({"ReplyMessageNotify:", "ReplyMessageNotify:MSG-2", "ReplyMessageNotify:MSG-2"}));
  EXPECT_EQ(activate.count(), 3);
}

TEST_F(NoticesFixture, EmptyMessageTextStillTakesAPlace) {
  call(messageNotify("", "MSG-silent"));
  call(textNotify(""));
  // Two calls leave one entry: a text notice has no message ID to answer and takes no link.
  ASSERT_EQ(notices.links().size(), 1);
  EXPECT_EQ(notices.links().first().second, "MSG-silent");
}

TEST_F(NoticesFixture, ClickWhileAModalDialogIsOpenDoesNothing) {
  call(messageNotify("motion", "MSG-1"));
  QSignalSpy activate(&notices, &CPublicManager::sgnActivateMainWindow);
  QDialog dialog;
  QString link = linkAt(0);
  // The timer fires inside the event loop of exec(), so the click arrives while the dialog is
  // modal. reject() then ends that loop; without it the test would hang.
  QTimer::singleShot(0, [&] {
    notices.onReplyWebMessageNotifyClick(link);
    dialog.reject();
  });
  dialog.exec();
  EXPECT_TRUE(manager.sent.isEmpty());
  EXPECT_EQ(activate.count(), 0);
}

TEST_F(NoticesFixture, WithoutManagerAClickSendsNothing) {
  CPublicManager lone;
  QSignalSpy activate(&lone, &CPublicManager::sgnActivateMainWindow);
  QString link = "{x}";
  lone.onReplyWebMessageNotifyClick(link);
  EXPECT_EQ(activate.count(), 0);
}

TEST_F(NoticesFixture, NoticesReachTheNotificationProgramAndAClickAnswersThePage) {
  const QString log = QDir(programFolder()).filePath("notify.log");
  NotifierProcess notifier(log, true);
  ASSERT_TRUE(notifier.waitListening());
  QSignalSpy activate(&notices, &CPublicManager::sgnActivateMainWindow);

  // Notices of earlier tests were kept until the program listened; clicks on their links find
  // no message of this manager.
  const QString ours = "ReplyMessageNotify:MSG-20261218-0001";
  bool answered = false;
  // A retry makes sense only if the notification program was ended from outside. If it is still
  // running, restartIfGone() returns false and the loop stops, leaving the failure to the
  // assertion below.
  for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
    call(messageNotify("Motion detected at Entrance", "MSG-20261218-0001"));
    KXGUI::Testing::flushMessageNotify(3000);
    answered = waitFor([&] { return manager.sent.contains(ours); }, 4000);
    if (!answered && !notifier.restartIfGone()) break;
  }
  ASSERT_TRUE(answered) << manager.sent.join(" ").toStdString();
  EXPECT_EQ(manager.sent.count(ours), 1);
  for (const QString& other : manager.sent) EXPECT_TRUE(other == ours || other == "ReplyMessageNotify:");
  // Clicks on leftover links count here too, because each reply comes with one activation.
  EXPECT_EQ(activate.count(), manager.sent.size());

  call(textNotify("Settings saved"));
  call(textNotify(""));
  KXGUI::Testing::flushMessageNotify(3000);
  // The log is read afresh on each call, so waitFor sees lines the program has added since.
  const auto shownTexts = [&] {
    int n = 0;
    for (const auto& o : notifier.logged("text")) n += o.value("text").toString() == "Settings saved";
    return n;
  };
  ASSERT_TRUE(waitFor([&] { return shownTexts() >= 1; }));
  // The wait ends at the first match; this check then rules out a duplicate.
  EXPECT_EQ(shownTexts(), 1);
  const auto links = notifier.logged("link");
  // Takes the last link, as leftover notices and retries can put others before it in the log.
  ASSERT_FALSE(links.isEmpty());
  EXPECT_EQ(links.last().value("text").toString(), "Motion detected at Entrance");
  // The link shown on the desktop must be the one stored here, or a click could not be matched to
  // its message.
  EXPECT_EQ(links.last().value("link").toString(), notices.links().last().first);
  KXGUI::Testing::resetMessageNotify();
}
