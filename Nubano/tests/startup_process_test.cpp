// The Nubano process from outside: real program folders, real processes, the real lock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "StartupLock.h"
#include "startup_files.h"
#include "win/Process.h"
#include "win/Registry.h"

namespace {

// Read during static initialisation, before main, so NB_BIN_DIR must already be in the environment
// that launches the test.
const QString kBin = qEnvironmentVariable("NB_BIN_DIR");


// Cuts the source prefix off each path and appends the rest to the target: with from "/b/Skin",
// the file "/b/Skin/x/y.png" goes to to + "/x/y.png". Pass from without a trailing slash, or the
// separator is lost. Empty folders are not recreated, since the walk yields files.
void copyTree(const QString& from, const QString& to) {
  QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    const QString target = to + file.mid(from.size());
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::copy(file, target);
  }
}

template <class Pred>
bool waitFor(Pred pred, int ms = 15000) {
  QElapsedTimer t;
  t.start();
  while (!pred() && t.elapsed() < ms) QThread::msleep(10);
  // Asked once more after the loop, so a condition that came true during the last sleep still
  // counts.
  return pred();
}

// The user's folders (runtime, configuration, cache) for the processes of one test; the test
// process uses them too, to look at the lock and the registry.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    for (const char* sub : {"runtime", "config", "cache"}) QDir().mkpath(root.filePath(sub));
    // mkpath follows the umask, while a runtime folder is expected to be private to its owner.
    chmod(root.filePath("runtime").toLocal8Bit().constData(), 0700);
    // start() copies this process's environment, so what is set here also reaches the child
    // programs.
    qputenv("XDG_RUNTIME_DIR", root.filePath("runtime").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", root.filePath("config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", root.filePath("cache").toLocal8Bit());
  }
  // The started programs are killed first, so that they add no more entries to the log read
  // afterwards.
  void TearDown() override {
    for (auto& p : running) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
    // The notification programs the runs left behind.
    for (const QByteArray& line : readFile(notifyLog()).split('\n')) {
      // The piece after the last newline is empty and parses to an empty object, whose op is not
      // "start", so it is skipped.
      const QJsonObject o = QJsonDocument::fromJson(line).object();
      if (o.value("op").toString() != "start") continue;
      // These processes are not in running, so the loop above does not reach them; the log
      // supplies their pids.
      Win::ProcessHandle h = Win::ProcessHandle::Open(o.value("pid").toInt(), "NubanoMessageNotify");
      if (h.IsValid()) h.Terminate();
    }
    // The root folder is deleted with the fixture, so the variables must not go on pointing into
    // it.
    for (const char* var : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) qunsetenv(var);
  }

  QString notifyLog() const { return root.filePath("notify.log"); }

  // A program folder with the program, the probe, the notification program, skins, translations
  // and a Localcfg.ini.
  QString makeProgramFolder(const QString& name, const QByteArray& localcfg) {
    const QString folder = root.filePath(name);
    QDir().mkpath(folder);
    for (const QString& program : {kBin + "/Nubano", kBin + "/NubanoMessageNotify", QString(NB_STARTUP_PROBE)}) {
      const QString target = folder + "/" + QFileInfo(program).fileName();
      EXPECT_TRUE(QFile::copy(program, target)) << program.toStdString();
      // Set outright, so that the copy can be run whatever mode it took over from its source.
      QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    }
    copyTree(kBin + "/Skin", folder + "/Skin");
    copyTree(kBin + "/Language", folder + "/Language");
    writeFile(folder + "/Localcfg.ini", localcfg);
    return folder;
  }

  // Starts a program of a folder from another working folder.
  QProcess* start(const QString& folder, const QString& program, int quitMs = 300) {
    // The vector holds pointers, so a QProcess* handed out earlier stays valid when a later start
    // makes the vector grow. The fixture keeps ownership; callers must not delete it.
    running.push_back(std::make_unique<QProcess>());
    QProcess* p = running.back().get();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KXGUI_AUTO_ANSWER", "1024");
    env.insert("KXGUI_NOTIFY_LOG", notifyLog());
    env.insert("NB_PROBE_QUIT_MS", QString::number(quitMs));
    p->setProcessEnvironment(env);
    QDir().mkpath(root.filePath("elsewhere"));
    // The program's own files are not here, so a relative path such as ./tmp reaches the program
    // folder only once the program has changed to it.
    p->setWorkingDirectory(root.filePath("elsewhere"));
    p->start(folder + "/" + program, QStringList());
    EXPECT_TRUE(p->waitForStarted(5000));
    return p;
  }

  // Also false for a process already known to have finished, so call it once for each process.
  static bool finishes(QProcess* p, int ms = 20000) { return p->waitForFinished(ms); }

  // Lists the ops in the order logged, over all starts of the test so far; a log that does not
  // exist yet gives an empty list.
  QStringList notifyOps() const {
    QStringList ops;
    for (const QByteArray& line : readFile(notifyLog()).split('\n'))
      if (!line.isEmpty()) ops << QJsonDocument::fromJson(line).object().value("op").toString();
    return ops;
  }

  // The type is also the name the tests pass to SingleInstanceLock::isHeld, so tests use different
  // types to keep their locks apart.
  static QByteArray localcfg(const char* type, const char* language, bool webCache, bool log) {
    return QByteArray("[Type]\nprogram=") + type + "\nlanguage=" + language + "\n[Flag]\nWebCacheFlag=" +
           (webCache ? "true" : "false") + "\nlogFlag=" + (log ? "true" : "false") + "\n[Skin]\npath=Tradeva/DustyBlue\n";
  }

  // Declared before running and so destroyed after it: the QProcess objects are gone before their
  // folders are removed.
  QTemporaryDir root;
  std::vector<std::unique_ptr<QProcess>> running;
};

TEST_F(Session, FirstStartPreparesTheProgramFolderShowsTheWindowAndReturnsZero) {
  const QByteArray cfg = localcfg("ProbeFirst", "zh", false, true);
  const QString folder = makeProgramFolder("prog", cfg);
  // One file directly in tmp and one in a subfolder: the emptying must go down the tree yet leave
  // tmp itself in place.
  writeFile(folder + "/tmp/old.jpg", "x");
  writeFile(folder + "/tmp/sub/older.jpg", "x");
  writeFile(root.filePath("bin/Config.ini"), "[OpenGLES]\r\nIsOpen=true\r\n");  // ../bin from "elsewhere"

  QProcess* p = start(folder, "Nubano_startup_probe");
  ASSERT_TRUE(finishes(p));
  const QByteArray out = p->readAllStandardOutput();
  EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p->exitCode(), 0) << "the event loop ended with 7\n" << p->readAllStandardError().constData();
  EXPECT_TRUE(out.contains("opengles:1")) << out.constData();
  EXPECT_TRUE(out.contains("shown:SorvaneClient")) << out.constData();
  // Printed by the probe's timer just before it ends the loop, so start-up got as far as a running
  // event loop.
  EXPECT_TRUE(out.contains("quit"));

  // The program folder was the working folder.
  EXPECT_TRUE(QFileInfo(folder + "/tmp").isDir());
  EXPECT_TRUE(QDir(folder + "/tmp").isEmpty());
  QSettings config(folder + "/Config.ini", QSettings::IniFormat);
  EXPECT_EQ(config.allKeys().size(), 14);
  // A fresh user configuration has empty paths; start-up has filled them in with absolute ones,
  // and the key count stays at 14.
  EXPECT_EQ(config.value("PicAccessInfo/Path").toString(), folder + "/Picture");
  EXPECT_EQ(config.value("RecordConfig/RecPath").toString(), folder + "/Record");
  EXPECT_EQ(readFile(folder + "/Localcfg.ini"), cfg) << "never written";
  // logFlag is true in this test's Localcfg.ini, so one start must leave exactly one log file.
  EXPECT_EQ(QDir(folder + "/log").entryList(QDir::Files).size(), 1);
  EXPECT_TRUE(QFileInfo(folder + "/ClientDump").isDir());
  EXPECT_FALSE(SingleInstanceLock::isHeld("ProbeFirst"));

  // The notification program got this program's language, colour and title.
  QJsonObject param, title;
  for (const QByteArray& line : readFile(notifyLog()).split('\n')) {
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    // Later entries replace earlier ones, so the last param and the last title are the ones
    // checked.
    if (o.value("op") == "param") param = o;
    if (o.value("op") == "title") title = o;
  }
  EXPECT_EQ(param.value("translations").toArray().first().toString(),
            folder + "/Language/Language_zh/KxMessageNotify_zh.qm");
  EXPECT_EQ(param.value("colors").toArray().first().toString(), QString("DustyBlue"));
  EXPECT_EQ(param.value("language").toString(), QString("Chinese"));
  EXPECT_EQ(title.value("text").toString(), QString::fromUtf8("提示"));
}

TEST_F(Session, ASecondInstanceIsRefusedAfterTheSharedStepsAndLeavesTheWebCache) {
  // WebCacheFlag is true, so the surviving cache file shows that the refusal comes before any
  // cleaning.
  const QString folder = makeProgramFolder("prog", localcfg("ProbeSecond", "en", true, false));
  // The long quit time keeps the first instance in its event loop while the others come and go.
  QProcess* first = start(folder, "Nubano_startup_probe", 60000);
  // Without this wait the second start could take the lock itself and would not be refused.
  ASSERT_TRUE(waitFor([] { return SingleInstanceLock::isHeld("ProbeSecond"); }));
  // All starts write to the same log, so the second one's entries are recognised by these counts
  // growing.
  const int paramsBefore = notifyOps().count("param");
  const int titlesBefore = notifyOps().count("title");

  // What the second start must and must not touch.
  const QString cache = root.filePath("cache/Nubano/Nubano/QtWebEngine/Default");
  writeFile(cache + "/Cache/data_0", "x");
  Win::RegistryKey("HKEY_CURRENT_USER\\Software\\ProbeSecond").SetValue("cachePath", cache);
  // Planted once the lock is held, when the first start has already emptied tmp, so its removal is
  // the second start's doing.
  writeFile(folder + "/tmp/marker", "x");

  QProcess* second = start(folder, "Nubano");
  ASSERT_TRUE(finishes(second));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  const QByteArray err = second->readAllStandardError();
  // A refused start and a normal run both return 0, so the message is what tells them apart.
  EXPECT_TRUE(err.contains("KxMessageBox: Notice|Application had runned!")) << err.constData();
  EXPECT_FALSE(QFile::exists(folder + "/tmp/marker")) << "./tmp is emptied before the lock";
  EXPECT_TRUE(QFile::exists(cache + "/Cache/data_0")) << "the web cache is not touched";
  // The notification program got this start's parameters and title. (Which program was ended
  // by name is not checked here: on a shared machine it may be another test's.)
  EXPECT_TRUE(waitFor([&] {
    return notifyOps().count("param") > paramsBefore && notifyOps().count("title") > titlesBefore;
  })) << notifyOps().join(",").toStdString();

  // The probe as second instance: no window is ever shown.
  QProcess* third = start(folder, "Nubano_startup_probe");
  ASSERT_TRUE(finishes(third));
  EXPECT_EQ(third->exitCode(), 0);
  const QByteArray out = third->readAllStandardOutput();
  EXPECT_FALSE(out.contains("shown:")) << out.constData();
  EXPECT_TRUE(third->readAllStandardError().contains("Application had runned!"));

  EXPECT_EQ(first->state(), QProcess::Running);
  // The two refused starts have ended by now, and their exit must not release the lock of the
  // first.
  EXPECT_TRUE(SingleInstanceLock::isHeld("ProbeSecond"));
}

TEST_F(Session, AStartAfterTheFirstInstanceWasKilledSucceeds) {
  const QString folder = makeProgramFolder("prog", localcfg("ProbeKilled", "en", false, false));
  QProcess* first = start(folder, "Nubano_startup_probe", 60000);
  ASSERT_TRUE(waitFor([] { return SingleInstanceLock::isHeld("ProbeKilled"); }));
  // SIGKILL cannot be caught, so the program gets no chance to release the lock itself.
  kill(static_cast<pid_t>(first->processId()), SIGKILL);
  // Waits until the process is really gone; checking the lock directly after the signal could
  // still find it held.
  ASSERT_TRUE(finishes(first));
  EXPECT_FALSE(SingleInstanceLock::isHeld("ProbeKilled"));

  QProcess* next = start(folder, "Nubano_startup_probe", 300);
  ASSERT_TRUE(finishes(next));
  const QByteArray err = next->readAllStandardError();
  EXPECT_EQ(next->exitCode(), 0) << err.constData();
  const QByteArray out = next->readAllStandardOutput();
  // Exit code 0 alone would also fit a refusal; the shown window proves that this start got the
  // lock.
  EXPECT_TRUE(out.contains("shown:SorvaneClient")) << out.constData();
  EXPECT_FALSE(err.contains("Application had runned!"));
}

TEST_F(Session, TwoProgramTypesRunSideBySide) {
  // Both programs share the session's runtime folder and differ in folder and type, so the lock
  // must depend on the type and not be one for the whole session.
  const QString a = makeProgramFolder("a", localcfg("ProbeA", "en", false, false));
  const QString b = makeProgramFolder("b", localcfg("ProbeB", "en", false, false));
  QProcess* pa = start(a, "Nubano_startup_probe", 60000);
  ASSERT_TRUE(waitFor([] { return SingleInstanceLock::isHeld("ProbeA"); }));
  QProcess* pb = start(b, "Nubano_startup_probe", 60000);
  ASSERT_TRUE(waitFor([] { return SingleInstanceLock::isHeld("ProbeB"); }));
  EXPECT_EQ(pa->state(), QProcess::Running);
  EXPECT_EQ(pb->state(), QProcess::Running);
}

}  // namespace

int main(int argc, char** argv) {
  // QProcess needs an application object, which has to outlive all tests; the core one is enough,
  // as windows are opened in the child processes.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
