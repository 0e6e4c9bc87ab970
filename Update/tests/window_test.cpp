/*
 * Drives the update window as a user would, against a local package server, and checks the boxes,
 * files, processes and exit code that result. Fixture prepares the window with a signing key and a
 * server, a test adds a package and points the window at it, and runToEnd clicks the button and
 * waits for the window to close. Boxes stands in for the user and records what was asked, so most
 * outcomes can be told by the list of texts. The later tests set single properties or call the
 * progress slots directly, without a download.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include "CUpdate.h"
#include "UpdateApp.h"
#include "UpdatePaths.h"
#include "TitleBar.h"
#include "UpdateTestSupport.h"
#include "kxgui/KxTesting.h"
#include "kxgui/KxTextBrowser.h"

using namespace Update;

namespace {

const char kAsk[] = "Be sure install now?";
// The space at the end belongs to the text, as the boxes are compared in full.
const char kNotVerified[] = "The installer could not be verified and was not started. ";

// Answers every box with `answer` and keeps the texts.
struct Boxes {
  // 0x400 accepts and 0x2000 declines. The box must offer both, and 0x400 + 0x2000 gives the
  // 0x2400 expected below.
  explicit Boxes(int answer = 0x400) {
    KXGUI::Testing::setMessageBoxResponder([this, answer](const QString& title, const QString& text, int buttons) {
      EXPECT_EQ(title, "Notice");
      EXPECT_EQ(buttons, 0x2400);
      texts << text;
      return answer;
    });
  }
  // The responder keeps a pointer to this object, so it has to be removed before the object goes.
  ~Boxes() { KXGUI::Testing::setMessageBoxResponder(nullptr); }
  QStringList texts;
};

// The window is declared after the folder, server and key and is therefore destroyed before them,
// while what it may still use exists.
struct Fixture {
  updatetest::ProgramFolder folder;
  updatetest::PackageServer server;
  updatetest::SigningKey key;
  std::unique_ptr<CUpdate> window;
  QByteArray installer = updatetest::installerScript();

  Fixture() {
    // Qt needs the application object before the first widget, so the window is created here and
    // not in a member initializer.
    updatetest::app();
    window = std::make_unique<CUpdate>();
    window->SetPublisherKey(key.publicKeyBase64());
    window->SetEndGraceMs(500);
    // Other programs on this machine may run a notification program: only ours may be ended.
    window->SetNotifyImageName(updatetest::uniqueName("NubanoMessageNotify").toStdWString() + L".exe");
  }
  // Serves a zip at /files/<name>.zip and points the window at it.
  void serveZip(const QString& name, const updatetest::Entries& entries, qint64 announced = -1) {
    // The zip is built on disk only to get its bytes and is then removed, so the window finds no
    // package in its folder but the one it downloads.
    const QString path = folder.file("served.zip");
    ASSERT_TRUE(updatetest::makeZip(path, entries));
    const QByteArray zip = folder.read("served.zip");
    QFile::remove(path);
    server.add("/files/" + name + ".zip", zip);
    window->SetUrl(server.url("/files/" + name + ".zip"));
    // A negative value means the true size; tests that want a mismatch pass their own number.
    window->OnGetClientSize(announced >= 0 ? announced : zip.size());
  }
  // The signature travels beside the installer under the same name with ".sig" added.
  updatetest::Entries signedInstaller() { return {{"setup.exe", installer}, {"setup.exe.sig", key.sign(installer)}}; }
  // Starts as the Update button does and waits until the window has closed.
  bool runToEnd(int ms = 8000) {
    // The window has to be shown first, because the wait takes a hidden window as the end of the
    // run.
    window->show();
    window->findChild<QPushButton*>("m_pBtnUpdate")->click();
    return updatetest::waitFor([&] { return !window->isVisible(); }, ms);
  }
  QString progressText() const { return window->findChild<QLabel*>("m_pLabProgress")->text(); }
  // The test installer leaves this file where it runs, so an empty result means that it was not
  // started or has not got that far yet.
  bool installerRan(const QString& dir) const { return !folder.read(dir + "/installer-ran.txt").isEmpty(); }
};

}  // namespace

TEST(UpdateWindow, ZipRouteEndsNubanoUnpacksAsksAndStartsTheVerifiedInstaller) {
  Fixture f;
  Boxes boxes;
  // Two programs must end: Nubano is found by its process identifier, the notification program by
  // the image name that the fixture made unique for this test.
  auto nubano = updatetest::startNamedProcess(f.folder.path(), "Nubano");
  auto notify = updatetest::startNamedProcess(f.folder.path(), updatetest::uniqueName("NubanoMessageNotify"));
  ASSERT_TRUE(nubano && notify);
  f.window->SetProcessId(int(nubano->processId()));
  // The name is cut at its first dot: Client_V1.000.0021.zip is stored as Client_V1.zip and
  // unpacked into Client_V1. The readme loses its doc folder on the way.
  f.serveZip("Client_V1.000.0021", f.signedInstaller() + updatetest::Entries{{"doc/", ""}, {"doc/readme.txt", "hi"}});
  ASSERT_TRUE(f.runToEnd());
  EXPECT_TRUE(updatetest::waitFor([&] { return nubano->state() == QProcess::NotRunning; }, 1000));
  EXPECT_TRUE(updatetest::waitFor([&] { return notify->state() == QProcess::NotRunning; }, 1000));
  EXPECT_EQ(boxes.texts, QStringList({kAsk}));
  EXPECT_EQ(f.progressText(), "Finish unCompressing");
  EXPECT_EQ(f.window->findChild<QProgressBar*>("m_pProgress")->value(), 100);
  EXPECT_FALSE(QFileInfo(f.folder.file("Client_V1.zip")).exists());  // the package goes, the folder stays
  EXPECT_EQ(f.folder.read("Client_V1/readme.txt"), "hi");
  EXPECT_EQ(f.window->StartedInstaller(), f.folder.file("Client_V1/setup.exe"));
  ASSERT_TRUE(updatetest::waitFor([&] { return f.installerRan("Client_V1"); }));
  // The script records how many arguments it got, and the installer must be started without any.
  EXPECT_TRUE(f.folder.read("Client_V1/installer-ran.txt").startsWith("args=0 "));
  EXPECT_EQ(f.window->ExitCode(), 0);
}

TEST(UpdateWindow, InstallerRouteFetchesTheSignatureBesideTheUrl) {
  Fixture f;
  Boxes boxes;
  f.server.add("/dl/setup.exe", f.installer);
  f.server.add("/dl/setup.exe.sig", f.key.sign(f.installer));
  // The query checks how the signature's address is formed: ".sig" goes behind the path and before
  // "?token=1", not at the end of the whole URL.
  f.window->SetUrl(f.server.url("/dl/setup.exe?token=1"));
  f.window->OnGetClientSize(f.installer.size());
  ASSERT_TRUE(f.runToEnd());
  EXPECT_EQ(boxes.texts, QStringList({kAsk}));
  EXPECT_TRUE(f.server.requests().contains("/dl/setup.exe.sig?token=1"));
  EXPECT_EQ(f.window->StartedInstaller(), f.folder.file("setup.exe"));
  // With no zip to unpack, the installer sits in the program folder itself, hence the dot.
  EXPECT_TRUE(updatetest::waitFor([&] { return f.installerRan("."); }));
}

TEST(UpdateWindow, UnverifiedInstallersAreNotStarted) {
  // Each case breaks one thing about the signature and leaves the download itself complete, so
  // that the run gets as far as the verification.
  struct Case {
    const char* name;
    std::function<void(Fixture&)> prepare;
  } cases[] = {
      {"missing signature", [](Fixture& f) { f.serveZip("pkg", {{"setup.exe", f.installer}}); }},
      {"signature by another key",
       [](Fixture& f) {
         updatetest::SigningKey other;
         f.serveZip("pkg", {{"setup.exe", f.installer}, {"setup.exe.sig", other.sign(f.installer)}});
       }},
      {"changed installer",
       [](Fixture& f) {
         // The signature is genuine but was made over the script without the added line.
         f.serveZip("pkg", {{"setup.exe", f.installer + "rm -rf ~\n"}, {"setup.exe.sig", f.key.sign(f.installer)}});
       }},
      {"no publisher key",
       [](Fixture& f) {
         f.window->SetPublisherKey(QByteArray());
         f.serveZip("pkg", f.signedInstaller());
       }},
      {"installer route without signature",
       [](Fixture& f) {
         f.server.add("/setup.exe", f.installer);
         f.window->SetUrl(f.server.url("/setup.exe"));
         f.window->OnGetClientSize(f.installer.size());
       }},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, as files, key and window state from the last one would
    // otherwise carry over.
    Fixture f;
    Boxes boxes;
    c.prepare(f);
    ASSERT_TRUE(f.runToEnd()) << c.name;
    // The user is asked first and the signature is checked after the consent, so both boxes appear
    // in this order.
    EXPECT_EQ(boxes.texts, QStringList({kAsk, kNotVerified})) << c.name;
    EXPECT_TRUE(f.window->StartedInstaller().isEmpty()) << c.name;
    // An installer started by mistake needs a moment to leave its marker; checking at once could
    // miss it.
    updatetest::waitFor([] { return false; }, 100);
    EXPECT_FALSE(f.installerRan("pkg") || f.installerRan(".")) << c.name;
  }
}

TEST(UpdateWindow, SizeCheckStaysAndTheLabelPassesHundred) {
  Fixture f;
  Boxes boxes;
  // The package is complete and properly signed, so the announced size of 100 is the only reason
  // left to refuse it.
  f.serveZip("pkg", f.signedInstaller(), 100);  // announced smaller than the package
  ASSERT_TRUE(f.runToEnd());
  EXPECT_EQ(boxes.texts, QStringList({kAsk, "The package is not complete; the installer was not started. "}));
  EXPECT_TRUE(f.window->StartedInstaller().isEmpty());
}

TEST(UpdateWindow, ZipWithoutInstallerEndsWithMinusOne) {
  Fixture f;
  Boxes boxes;
  f.serveZip("pkg", {{"readme.txt", "no installer"}});
  ASSERT_TRUE(f.runToEnd());
  EXPECT_EQ(boxes.texts, QStringList({kAsk}));
  // The user agreed, but there was nothing to start. No further box tells this, only the exit
  // code.
  EXPECT_EQ(f.window->ExitCode(), -1);
}

TEST(UpdateWindow, DeclinedInstallStartsNothing) {
  Fixture f;
  // The answer is no for every box of this test.
  Boxes boxes(0x2000);
  f.serveZip("pkg", f.signedInstaller());
  ASSERT_TRUE(f.runToEnd());
  EXPECT_EQ(boxes.texts, QStringList({kAsk}));
  EXPECT_TRUE(f.window->StartedInstaller().isEmpty());
}

TEST(UpdateWindow, FailuresShowOneBoxAndClose) {
  // Each case fails at another stage: before or during the download with an error number in the
  // text, or while unpacking with the plain "Update failed! ".
  struct Case {
    const char* name;
    std::function<void(Fixture&)> prepare;
    QString box;
  } cases[] = {
      {"http URL",
       [](Fixture& f) {
         f.window->SetUrl(QString("http://127.0.0.1:%1/pkg.zip").arg(f.server.port()));
         f.window->OnGetClientSize(10);
       },
       "Update failed, error Type:301"},
      {"not found",
       [](Fixture& f) {
         f.window->SetUrl(f.server.url("/nothing.zip"));
         f.window->OnGetClientSize(10);
       },
       "Update failed, error Type:203"},
      {"program's own folder",
       [](Fixture& f) {
         // The folder exists but was not made by MakePackageFolder. Language.zip would be unpacked
         // into it, so the update must stop before it touches the program's own files.
         QDir(f.folder.path()).mkdir("Language");
         f.server.add("/Language.zip", "x");
         f.window->SetUrl(f.server.url("/Language.zip"));
         f.window->OnGetClientSize(1);
       },
       "Update failed, error Type:-5"},
      {"corrupt archive",
       [](Fixture& f) {
         // The first four bytes are those of a real zip entry, so a look at the beginning alone
         // would let this through.
         f.server.add("/pkg.zip", "PK\x03\x04 but not really a zip");
         f.window->SetUrl(f.server.url("/pkg.zip"));
         f.window->OnGetClientSize(30);
       },
       "Update failed! "},
      {"traversal in the archive",
       [](Fixture& f) { f.serveZip("pkg", f.signedInstaller() + updatetest::Entries{{"../../evil/", ""}}); },
       "Update failed! "},
  };
  for (const Case& c : cases) {
    Fixture f;
    Boxes boxes;
    c.prepare(f);
    ASSERT_TRUE(f.runToEnd()) << c.name;
    // Time for a second box that might come late; the list must still hold exactly one.
    updatetest::waitFor([] { return false; }, 100);
    EXPECT_EQ(boxes.texts, QStringList({c.box})) << c.name;
    EXPECT_TRUE(f.window->StartedInstaller().isEmpty()) << c.name;
  }
}

TEST(UpdateWindow, OldPackageIsNeverUnpackedInPlaceOfANewOne) {
  Fixture f;
  Boxes boxes;
  // An old package from an earlier run; the new one fails to download.
  ASSERT_TRUE(MakePackageFolder(f.folder.file("pkg"), "pkg"));
  // This old package would pass every check, with a good signature and the right size. The server
  // has nothing at the URL, so only the failed download keeps it from being installed.
  ASSERT_TRUE(updatetest::makeZip(f.folder.file("pkg.zip"), f.signedInstaller()));
  f.window->SetUrl(f.server.url("/files/pkg.zip"));
  f.window->OnGetClientSize(QFileInfo(f.folder.file("pkg.zip")).size());
  ASSERT_TRUE(f.runToEnd());
  EXPECT_EQ(boxes.texts, QStringList({"Update failed, error Type:203"}));
  // The old zip must not have been unpacked either, even though its folder was ready for use.
  EXPECT_TRUE(QDir(f.folder.file("pkg")).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(f.window->StartedInstaller().isEmpty());
}

TEST(UpdateWindow, ClosingWhileUnpackingStopsTheThread) {
  Fixture f;
  Boxes boxes;
  updatetest::Entries many;
  QByteArray noise(64 * 1024, 0);
  // 300 files of 64 KiB make about 19.7 million bytes, enough work for the test to catch the
  // window while it is still unpacking.
  for (int i = 0; i < 300; ++i) {
    // The bytes vary within a file and from file to file. The largest sum is about 550 million,
    // which fits an int.
    for (int j = 0; j < noise.size(); ++j) noise[j] = char((j * 7919 + i * 104729) >> 3);
    many.append({QString("f%1.bin").arg(i), noise});
  }
  f.serveZip("big", many);
  f.window->show();
  f.window->findChild<QPushButton*>("m_pBtnUpdate")->click();
  ASSERT_TRUE(updatetest::waitFor([&] { return f.progressText() == "UnCompressing..."; }, 10000));
  f.window->close();  // as the window system closes it
  EXPECT_FALSE(f.window->isVisible());
  // Signals that the thread sent before it stopped are delivered now; they must not bring up a box
  // on the closed window.
  updatetest::waitFor([] { return false; }, 200);
  EXPECT_TRUE(boxes.texts.isEmpty());
  // Destroying the window here, while the responder is still set, also checks that it can go after
  // an interrupted unpacking.
  f.window.reset();
}

TEST(UpdateWindow, OfferPageSkipCloseAndForcedUpdate) {
  {
    Fixture f;
    // Declining the question means staying, so the close button must leave the window open.
    Boxes boxes(0x2000);
    auto nubano = updatetest::startNamedProcess(f.folder.path(), "Nubano");
    f.window->SetProcessId(int(nubano->processId()));
    f.window->show();
    f.window->findChild<TitleBar*>()->findChild<QPushButton*>("closeButton")->click();
    EXPECT_EQ(boxes.texts, QStringList({"Be sure give up to update?"}));
    EXPECT_TRUE(f.window->isVisible());  // declined
    f.window->findChild<QPushButton*>("m_pBtnSkin")->click();
    EXPECT_FALSE(f.window->isVisible());
    EXPECT_FALSE(updatetest::processGone(nubano->processId()));  // skipping leaves Nubano running
    nubano->kill();
    nubano->waitForFinished();
  }
  {
    Fixture f;
    auto nubano = updatetest::startNamedProcess(f.folder.path(), "Nubano");
    // The identifier must be known first, because SetMajorUpdate ends that process at once,
    // without a click.
    f.window->SetProcessId(int(nubano->processId()));
    f.window->SetMajorUpdate();
    EXPECT_TRUE(nubano->waitForFinished(2000));
    // A forced update cannot be skipped, so that button is disabled.
    EXPECT_FALSE(f.window->findChild<QPushButton*>("m_pBtnSkin")->isEnabled());
    EXPECT_TRUE(f.window->findChild<QPushButton*>("m_pBtnUpdate")->property("isMajor").toBool());
  }
  {
    Fixture f;  // identifiers that name no Nubano change nothing
    // On Unix a signal sent to -1 or 0 reaches many processes, and 1 is the system's first
    // process. The check is that this test process lives on.
    for (int pid : {-1, 0, 1}) {
      f.window->SetProcessId(pid);
      f.window->SetMajorUpdate();
    }
  }
}

TEST(UpdateWindow, ReleaseNotesArePlainText) {
  Fixture f;
  // Read as HTML, the tags would vanish from the text and the image would be looked for on the
  // network. The text must come back character for character, line break included.
  const QString notes = "<img src=\"http://10.0.0.1/x.png\"><b>1.2</b>\nsecond line";
  f.window->SetReleaseNotes(notes);
  auto* browser = f.window->findChild<KXGUI::KxTextBrowser*>("m_pKxTextBrowser");
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->toPlainText(), notes);
  const QTextBlock first = browser->document()->begin();
  // This type adds its value between the lines instead of setting the line height, here 10 pixels.
  EXPECT_EQ(first.blockFormat().lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));
  EXPECT_EQ(first.blockFormat().lineHeight(), 10);
}

TEST(UpdateWindow, BackgroundFollowsOneTwoThree) {
  Fixture f;
  Boxes boxes;
  f.server.add("/slow.zip", {200, QByteArray(4000, 'x'), 100, 50, {}});
  f.window->SetUrl(f.server.url("/slow.zip"));
  f.window->OnGetClientSize(4000);
  f.window->SetBackgroundInterval(30);
  // The odd spelling is the property's real name. Any other spelling would read as an empty string
  // and not as an error.
  EXPECT_EQ(f.window->property("backgourndImg").toString(), "0");
  f.window->show();
  f.window->findChild<QPushButton*>("m_pBtnUpdate")->click();
  QStringList seen{f.window->property("backgourndImg").toString()};
  updatetest::waitFor([&] {
    const QString now = f.window->property("backgourndImg").toString();
    // The second sample is taken even when nothing has changed; after that only changes count,
    // until there are six entries.
    if (now != seen.last() || seen.size() == 1) seen << now;
    return seen.size() >= 6;
  });
  // Keeps the first of each value: "1", "1", "2", "3", "1", "2" becomes "1", "2", "3". The list
  // must begin with "1", so the click itself has to set the first picture.
  seen.removeDuplicates();
  EXPECT_EQ(seen.mid(0, 3), QStringList({"1", "2", "3"}));
  EXPECT_EQ(f.window->findChild<QStackedWidget*>("stackedWidget")->currentIndex(), 1);
  EXPECT_FALSE(f.window->findChild<KXGUI::KxTextBrowser*>("m_pKxTextBrowser")->isVisible());
  // The download may still be going on, so it is ended here and not left to the destructor.
  f.window->StopAndClose();
}

TEST(UpdateWindow, TitleBarDoubleClickMaximizes) {
  Fixture f;
  f.window->show();
  auto* bar = f.window->findChild<TitleBar*>();
  // The button is hidden, so the double click on the bar is what maximizes the window; the
  // button's property still has to follow the new state.
  EXPECT_FALSE(bar->findChild<QPushButton*>("maximizeButton")->isVisible());
  QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
  EXPECT_TRUE(updatetest::waitFor([&] { return f.window->isMaximized(); }, 2000));
  EXPECT_EQ(bar->findChild<QPushButton*>("maximizeButton")->property("maximizeProperty").toString(), "restore");
}

TEST(UpdateStartUp, AppStyleSheetReadsEveryCssFileOfTheKitFolder) {
  updatetest::ProgramFolder folder;
  QApplication& app = updatetest::app();
  folder.write("Skin/DustyBlue/KXGUI/CSS/a.css", "QLabel { color: red; }");
  // The upper case ending must be matched too, while c.txt must not be read.
  folder.write("Skin/DustyBlue/KXGUI/CSS/B.CSS", "QPushButton { color: blue; }");
  folder.write("Skin/DustyBlue/KXGUI/CSS/c.txt", "QWidget { color: green; }");
  Update::LoadAppStyleSheet(app);
  EXPECT_TRUE(app.styleSheet().contains("QLabel { color: red; }"));
  EXPECT_TRUE(app.styleSheet().contains("QPushButton { color: blue; }"));
  EXPECT_FALSE(app.styleSheet().contains("green"));
  QDir(folder.file("Skin")).removeRecursively();
  // Without the folder the sheet becomes empty, so a second call replaces the earlier style and
  // does not add to it.
  Update::LoadAppStyleSheet(app);
  EXPECT_TRUE(app.styleSheet().isEmpty());
}

TEST(UpdateWindow, ProgressPassesHundredWhenMoreArrivesThanAnnounced) {
  Fixture f;
  // With 100 bytes announced, each byte is one percent. The calls add up: 0, then 50, then 50 +
  // 200 = 250; had the -1 been counted, the label would say 249%.
  f.window->OnGetClientSize(100);
  auto* bar = f.window->findChild<QProgressBar*>("m_pProgress");
  f.window->OnUpdateProgress(0);
  EXPECT_EQ(f.progressText(), "");  // nothing before the first percent
  f.window->OnUpdateProgress(50);
  EXPECT_EQ(f.progressText(), "50%");
  f.window->OnUpdateProgress(-1);  // a failed write adds nothing
  f.window->OnUpdateProgress(200);
  EXPECT_EQ(f.progressText(), "250%");
  // QProgressBar ignores a value above its maximum, so 250 leaves it where it was.
  EXPECT_EQ(bar->value(), 50);  // the bar keeps its last value
}
