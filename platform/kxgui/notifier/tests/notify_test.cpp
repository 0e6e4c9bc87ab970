/*
 * Runs the real notification program against the client singleton and checks what arrived through
 * the program's log. Each test gets its own temporary runtime directory and log, passed on through
 * environment variables, so it starts without a server from an earlier test. The tests act through
 * the client, wait with the event loop running until the log or a signal shows the result, and
 * then compare log entries. TearDown resets the client and ends the programs whose pids the log
 * holds.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include "kxgui/KxMessageNotify.h"
#include "kxgui/KxNotifyTesting.h"
#include "win/Process.h"

namespace {

QList<QJsonObject> readLog(const QString& path) {
  QList<QJsonObject> out;
  QFile f(path);
  // No log yet counts as an empty one, so tests can poll before the program has started.
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (!line.isEmpty()) out << QJsonDocument::fromJson(line).object();
  return out;
}

// Waits, running the event loop, until pred holds.
template <class Pred>
bool waitFor(Pred pred, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  // Events must run here, because a click reaches the test through this thread's event loop. The
  // condition is checked once more after the time limit, so a late success still counts.
  while (!pred() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return pred();
}

class NotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime.isValid());
    // The XDG rules require a runtime directory that only its owner can access.
    chmod(runtime.path().toLocal8Bit().constData(), 0700);
    logPath = runtime.filePath("notify.log");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qputenv("KXGUI_NOTIFY_LOG", logPath.toLocal8Bit());
    // Makes the program click link popups by itself, so the click path runs without a user.
    qputenv("KXGUI_NOTIFY_AUTOCLICK", "1");
    qputenv("KXGUI_NOTIFY_PROGRAM", qgetenv("NB_BIN_DIR") + "/NubanoMessageNotify");
  }
  void TearDown() override {
    KXGUI::Testing::resetMessageNotify();
    // A test may have started more than one program; each wrote a start entry with its pid.
    for (const QJsonObject& o : readLog(logPath)) {
      if (o.value("op").toString() != "start") continue;
      Win::ProcessHandle h = Win::ProcessHandle::Open(o.value("pid").toInt(), "NubanoMessageNotify");
      if (h.IsValid()) h.Terminate();
    }
  }
  QList<QString> ops() {
    QList<QString> out;
    for (const QJsonObject& o : readLog(logPath)) out << o.value("op").toString();
    return out;
  }
  QTemporaryDir runtime;
  QString logPath;
};

TEST_F(NotifyTest, ProgramShowsWhatItIsSentAndReportsLinkClicks) {
  auto& notify = KXGUI::KxSingleton<KXGUI::KxMessageNotify>::Instance();
  EXPECT_EQ(&notify, &KXGUI::KxSingleton<KXGUI::KxMessageNotify>::Instance());
  // Given before the program runs: kept and delivered later.
  notify.AddTextNotification("early");
  ASSERT_TRUE(notify.StartMessageProcess());
  notify.SetMessageNotifyTitle("Notice");
  // The translation file does not exist, so the program keeps its texts, but the message is still
  // logged.
  notify.SetParam({"/nowhere/KxMessageNotify_zh.qm"}, {"DustyBlue"}, "Chinese");
  notify.AddTextNotification(QString::fromUtf8("请求失败"));
  notify.AddRecordNotification("Save Record Succeed", "/tmp/a.mp4");
  QString clicked;
  QObject::connect(&notify, &KXGUI::KxMessageNotify::sgnClickTextLink, [&](QString& link) { clicked = link; });
  notify.AddLinkTextNotification("a message", "msg-42");
  ASSERT_TRUE(waitFor([&] { return clicked == "msg-42"; })) << "no click came back";

  const QList<QJsonObject> log = readLog(logPath);
  QStringList seen;
  for (const QJsonObject& o : log) seen << o.value("op").toString() + ":" + o.value("text").toString();
  // The order shows that the early text was kept until the program ran. Entries without a text
  // field, such as param and clicked, end at the colon.
  const QStringList expected{"start:", "text:early", "title:Notice", "param:", QString::fromUtf8("text:请求失败"),
                             "record:Save Record Succeed", "link:a message", "clicked:"};
  EXPECT_EQ(seen, expected);  // each given once
  // Entry 4 is the first text sent after the title; the program itself adds the title to it.
  EXPECT_EQ(log.at(4).value("title").toString(), QString("Notice"));
  EXPECT_EQ(log.at(3).value("language").toString(), QString("Chinese"));
}

TEST_F(NotifyTest, AStartedProgramIsReusedAndARestartedOneGetsTitleAndParamAgain) {
  auto& notify = KXGUI::KxSingleton<KXGUI::KxMessageNotify>::Instance();
  ASSERT_TRUE(notify.StartMessageProcess());
  notify.SetMessageNotifyTitle("Title A");
  ASSERT_TRUE(notify.StartMessageProcess());
  // The empty check comes first because last() must not be called on an empty list.
  ASSERT_TRUE(waitFor([&] { return !readLog(logPath).isEmpty() && readLog(logPath).last().value("text") == "Title A"; }));
  // The second StartMessageProcess found the running program and did not start another.
  EXPECT_EQ(ops().count("start"), 1);

  // The program is ended from outside; the next text brings title and text to a new one.
  const qint64 pid = readLog(logPath).first().value("pid").toInt();
  Win::ProcessHandle::Open(pid, "NubanoMessageNotify").Terminate();
  notify.AddTextNotification("while away");
  ASSERT_TRUE(notify.StartMessageProcess());
  ASSERT_TRUE(waitFor([&] { return ops().count("text") == 1; }));
  const QList<QJsonObject> log = readLog(logPath);
  EXPECT_EQ(ops().count("start"), 2);
  EXPECT_EQ(log.last().value("text").toString(), QString("while away"));
  // A new program starts with an empty title for each client, so this title can only be there
  // because the client sent it again.
  EXPECT_EQ(log.last().value("title").toString(), QString("Title A"));
}

TEST_F(NotifyTest, ACallThatConnectsSendsItsParametersOnce) {
  auto& notify = KXGUI::KxSingleton<KXGUI::KxMessageNotify>::Instance();
  ASSERT_TRUE(notify.StartMessageProcess());
  // Only the client forgets its state; the program started above keeps running, so the next call
  // has to connect to it.
  KXGUI::Testing::resetMessageNotify();  // as a program that has not reached the service yet
  notify.SetParam({"x.qm"}, {"Black"}, "Chinese");
  notify.AddTextNotification("after");
  ASSERT_TRUE(waitFor([&] { return ops().contains("text"); }));
  // Counts the param messages with this colour. Two would mean that the call sent its parameters
  // both on connecting and as its own message.
  int black = 0;
  for (const QJsonObject& o : readLog(logPath))
    if (o.value("op") == "param" && o.value("colors").toArray().first() == "Black") ++black;
  EXPECT_EQ(black, 1);
}

TEST_F(NotifyTest, MissingProgramIsReportedAndCallsFromOtherThreadsArrive) {
  // Nothing exists at this path in the fresh directory, so the start has to fail.
  qputenv("KXGUI_NOTIFY_PROGRAM", runtime.filePath("no-such-program").toLocal8Bit());
  auto& notify = KXGUI::KxSingleton<KXGUI::KxMessageNotify>::Instance();
  EXPECT_FALSE(notify.StartMessageProcess());
  QThread* worker = QThread::create([&] { notify.AddTextNotification("from a worker"); });
  worker->start();
  worker->wait();
  delete worker;
  qputenv("KXGUI_NOTIFY_PROGRAM", qgetenv("NB_BIN_DIR") + "/NubanoMessageNotify");
  // Lets this thread handle whatever the worker's call posted to it before the real program is
  // started.
  QCoreApplication::processEvents();
  ASSERT_TRUE(notify.StartMessageProcess());
  ASSERT_TRUE(waitFor([&] { return ops().contains("text"); }));
  EXPECT_EQ(readLog(logPath).last().value("text").toString(), QString("from a worker"));
}

}  // namespace

int main(int argc, char** argv) {
  // Has to exist before the tests run, as they process events and use sockets.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
