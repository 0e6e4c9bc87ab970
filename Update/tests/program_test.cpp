/*
 * Runs a copy of the Update program as a child process in its own folder and judges it from
 * outside, by the message box text on its standard error, its exit code and what happens to a
 * process named Nubano. Tests that expect a box and an early end go through run(), which waits for
 * the exit. The forced update test uses start() instead, because there the window stays open and
 * the test has to kill it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "UpdateTestSupport.h"

namespace {

// A program folder holding a copy of the Update program.
struct Program {
  // Declared before exe, whose initializer asks it for a path; members are built in this order.
  updatetest::ProgramFolder folder;
  QString exe = folder.file("Update");
  Program() {
    EXPECT_TRUE(QFile::copy(qEnvironmentVariable("NB_BIN_DIR") + "/Update", exe));
  }
  std::unique_ptr<QProcess> start(const QStringList& args) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Nobody is there to press a button, so the answer to a box comes from the environment; a box
    // left open would hold run() until its 10 seconds are over.
    env.insert("KXGUI_AUTO_ANSWER", "0x400");
    p->setProcessEnvironment(env);
    p->setWorkingDirectory("/");  // Update makes its own folder the working folder
    p->start(exe, args);
    EXPECT_TRUE(p->waitForStarted(5000));
    return p;
  }
  // Runs to the end; returns standard error.
  QString run(const QStringList& args, int* exitCode) {
    // Standard error is read only after the process has ended, so the text is whole when a test
    // searches it.
    auto p = start(args);
    EXPECT_TRUE(p->waitForFinished(10000));
    *exitCode = p->exitCode();
    return QString::fromUtf8(p->readAllStandardError());
  }
};

// Six arguments that are accepted as they stand: URL, size, forced flag, version, notes and
// process identifier. Each test changes or drops one to reach the branch it wants.
const QStringList kGood = {"https://127.0.0.1:1/pkg.zip", "1024", "false", "1.0.0", "notes", "0"};

}  // namespace

TEST(UpdateProgram, UnusableArgumentsShowTheBoxAndExitZero) {
  updatetest::app();
  Program program;
  struct Case {
    QStringList args;
    const char* box;
  } cases[] = {
      {kGood.mid(0, 5), "KxMessageBox: Notice|Get Nubano New ClientVersion failed!! \n"},
      {{}, "KxMessageBox: Notice|Get Nubano New ClientVersion failed!! \n"},
      {QStringList(kGood).replaceInStrings("1024", "0"), "KxMessageBox: Notice|Update Nubano New ClientVersion failed!! \n"},
      {QStringList(kGood).replaceInStrings("1024", "abc"), "KxMessageBox: Notice|Update Nubano New ClientVersion failed!! \n"},
      {QStringList(kGood).replaceInStrings("https://127.0.0.1:1/pkg.zip", ""),
       "KxMessageBox: Notice|Update Nubano New ClientVersion failed!! \n"},
  };
  // Too few arguments give the "Get" text, while an empty URL or a size of 0 or "abc" gives the
  // "Update" text. All of them still exit with 0, so the box is the only sign of the failure.
  for (const Case& c : cases) {
    int code = -99;
    const QString err = program.run(c.args, &code);
    EXPECT_EQ(code, 0) << c.args.join(' ').toStdString();
    EXPECT_TRUE(err.contains(c.box)) << err.toStdString();
  }
}

TEST(UpdateProgram, TranslationsComeFromTheLanguageFolder) {
  updatetest::app();
  Program program;
  QDir().mkpath(program.folder.file("Language/Language_en"));
  ASSERT_TRUE(QFile::copy(qEnvironmentVariable("UPDATE_TEST_QM"), program.folder.file("Language/Language_en/update_en.qm")));
  // The language value picks both folder and file: "en" leads to
  // Language/Language_en/update_en.qm. Five arguments are then enough to bring up a box whose text
  // shows the translation.
  program.folder.write("Localcfg.ini", "[Type]\nlanguage=en\n");
  int code = -99;
  const QString err = program.run(kGood.mid(0, 5), &code);
  EXPECT_TRUE(err.contains("KxMessageBox: Notice|Translated: too few arguments \n")) << err.toStdString();
}

TEST(UpdateProgram, ForcedUpdateEndsNubanoByItsIdentifierAtOnce) {
  updatetest::app();
  Program program;
  for (const char* flag : {"true", "TRUE"}) {
    auto nubano = updatetest::startNamedProcess(program.folder.path(), "Nubano");
    ASSERT_TRUE(nubano);
    QStringList args = kGood;
    args[2] = flag;
    args[5] = QString::number(nubano->processId());
    auto update = program.start(args);
    const bool forced = QString(flag) == "true";
    // Only the exact word "true" forces the update. For "TRUE" the full 700 ms must pass with
    // Nubano still alive, which is how the test shows that nothing was ended.
    const bool ended = nubano->waitForFinished(forced ? 5000 : 700);
    EXPECT_EQ(ended, forced) << flag;
    EXPECT_EQ(update->state(), QProcess::Running);  // the window waits for the user
    update->kill();
    update->waitForFinished();
    nubano->kill();
    nubano->waitForFinished();
  }
}

TEST(UpdateProgram, ShippedChineseTranslationIsUsed) {
  updatetest::app();
  Program program;
  QDir().mkpath(program.folder.file("Language/Language_zh"));
  ASSERT_TRUE(QFile::copy(qEnvironmentVariable("NB_BIN_DIR") + "/Language/Language_zh/update_zh.qm",
                          program.folder.file("Language/Language_zh/update_zh.qm")));
  program.folder.write("Localcfg.ini", "[Type]\nlanguage=zh\n");
  int code = -99;
  const QString err = program.run(kGood.mid(0, 5), &code);
  EXPECT_TRUE(err.contains(QString::fromUtf8("KxMessageBox: 提示|获取 Nubano 新版本信息失败!! \n"))) << err.toStdString();
}
