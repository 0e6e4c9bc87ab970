// Takes a picture of the screen while the update window downloads (kept as a test artefact).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include "CUpdate.h"
#include "UpdateApp.h"
#include "UpdateTestSupport.h"
#include "kxgui/KxTesting.h"
#include "nbservice/GatewayServer.h"
#include "nbservice/UpdatePackages.h"

// Downloads a package through the real window and photographs the X screen once the progress has
// reached 30 percent. The test is skipped where there is no X display or no import tool.
TEST(UpdateScreenshot, WindowDuringADownload) {
  if (qEnvironmentVariable("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY"))
    GTEST_SKIP() << "needs an X display";
  const QString import = QStandardPaths::findExecutable("import");
  if (import.isEmpty()) GTEST_SKIP() << "no ImageMagick import";
  updatetest::app();
  nbservice::GatewayServer server;
  ASSERT_TRUE(server.start(nbservice::GatewayOptions()));
  nbservice::UpdatePackages packages;
  ASSERT_TRUE(nbservice::addUpdatePackages(server, QString(), true, &packages));
  // The window downloads over https, so the server's own certificate authority has to be accepted
  // in this process before the click.
  nbtest::trustInProcess(server.caPem());
  updatetest::ProgramFolder folder;
  // The program folder's skin, so that the picture shows the window as users see it.
  const QString skin = qEnvironmentVariable("NB_BIN_DIR") + "/Skin";
  // The style sheet is read from the program folder, so the skin must be copied there before
  // LoadAppStyleSheet runs.
  QProcess::execute("cp", {"-r", skin, folder.path()});
  QApplication::setStyle("Fusion");
  Update::LoadAppStyleSheet(updatetest::app());
  KXGUI::Testing::setMessageBoxResponder([](const QString&, const QString&, int) { return 0x2000; });

  Update::CUpdate window;
  window.SetNotifyImageName(updatetest::uniqueName("NubanoMessageNotify").toStdWString());
  window.SetUrl(server.httpsBase() + "/packages/Client_V9.zip");
  window.OnGetClientSize(packages.zip.size());
  window.SetReleaseNotes("Stand-in release V1.000.9.1.R");
  window.move(100, 100);
  window.show();
  window.findChild<QPushButton*>("m_pBtnUpdate")->click();
  auto* label = window.findChild<QLabel*>("m_pLabProgress");
  // Dropping the last character turns "37%" into 37. A label that holds other words converts to 0
  // and does not end the wait.
  ASSERT_TRUE(updatetest::waitFor([&] { return label->text().chopped(1).toInt() >= 30; }, 20000));
  // The condition is never true, so this runs events for the whole 50 ms.
  updatetest::waitFor([] { return false; }, 50);  // let the window paint

  const QString dir = qEnvironmentVariable("NB_ARTEFACT_DIR");
  QDir().mkpath(dir);
  const QString png = QDir(dir).filePath("update-download.png");
  QProcess shot;
  shot.start(import, {"-window", "root", png});
  // This wait blocks without running the window's events, so the label read below still shows the
  // progress reached before the picture was taken.
  ASSERT_TRUE(shot.waitForFinished(15000));
  EXPECT_EQ(shot.exitCode(), 0) << shot.readAllStandardError().constData();
  // A missing file has size 0 and fails here as well.
  EXPECT_GT(QFileInfo(png).size(), 1000);
  const QString at = label->text();
  EXPECT_TRUE(at.endsWith('%')) << at.toStdString();
  printf("screenshot at %s: %s\n", qPrintable(at), qPrintable(png));
  // The download may still be running, so it is stopped while the responder can still answer a
  // box.
  window.StopAndClose();
  KXGUI::Testing::setMessageBoxResponder(nullptr);
}
