/*
 * Runs the update window against the gateway server and the packages it offers, from the download
 * to the started installer. Service starts the server and registers the packages, Answer accepts
 * each box and records its text, and runWindow drives the window until it closes. The last test
 * asks the version address directly and checks that the reply fits the zip on offer.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include "CUpdate.h"
#include "UpdateTestSupport.h"
#include "kxgui/KxTesting.h"
#include "nbservice/GatewayServer.h"
#include "nbservice/UpdatePackages.h"

namespace {

// A failed start is reported with the server's own error text, but the constructor still runs on,
// so a test may show later failures that follow from the first.
struct Service {
  nbservice::GatewayServer server;
  nbservice::UpdatePackages packages;
  Service() {
    updatetest::app();
    nbservice::GatewayOptions options;
    QString error;
    EXPECT_TRUE(server.start(options, &error)) << error.toStdString();
    EXPECT_TRUE(nbservice::addUpdatePackages(server, QString(), true, &packages, &error)) << error.toStdString();
    nbtest::trustInProcess(server.caPem());
  }
};

struct Answer {
  QStringList texts;
  Answer() {
    KXGUI::Testing::setMessageBoxResponder([this](const QString&, const QString& text, int) {
      texts << text;
      return 0x400;
    });
  }
  // The responder holds a pointer to this object and must not outlive it.
  ~Answer() { KXGUI::Testing::setMessageBoxResponder(nullptr); }
};

// Starts the window on `url` as the Update button does; `seen` gets each new progress text.
bool runWindow(Update::CUpdate& window, const Service& service, const QString& url, qint64 size, QStringList* seen) {
  // Key, URL and size all have to be set before the click, which starts the download at once.
  window.SetPublisherKey(service.packages.publicKeyBase64);
  window.SetNotifyImageName(updatetest::uniqueName("NubanoMessageNotify").toStdWString());
  window.SetUrl(service.server.httpsBase() + url);
  window.OnGetClientSize(size);
  window.show();
  window.findChild<QPushButton*>("m_pBtnUpdate")->click();
  // The condition also takes the samples: each pass stores the label if it differs from the last
  // one stored, so "5%", "5%", "6%" leaves two entries. The wait ends when the window hides, or
  // gives false after 20 seconds.
  return updatetest::waitFor(
      [&] {
        const QString now = window.findChild<QLabel*>("m_pLabProgress")->text();
        if (seen->isEmpty() || seen->last() != now) *seen << now;
        return !window.isVisible();
      },
      20000);
}

}  // namespace

TEST(ServicePackages, ZipFromTheServiceIsDownloadedUnpackedAndInstalled) {
  Service service;
  updatetest::ProgramFolder folder;
  Answer answer;
  Update::CUpdate window;
  QStringList progress;
  ASSERT_TRUE(runWindow(window, service, "/packages/Client_V9.zip", service.packages.zip.size(), &progress));
  EXPECT_EQ(answer.texts, QStringList({"Be sure install now?"}));
  EXPECT_GT(progress.size(), 4);  // the progress moved in steps
  EXPECT_TRUE(progress.contains("100%"));
  // The unpack folder takes its name from the zip, so Client_V9.zip leads to
  // Client_V9/NubanoSetup.exe.
  EXPECT_EQ(window.StartedInstaller(), folder.file("Client_V9/NubanoSetup.exe"));
  // The installer is a process of its own and may still be running after the window has closed, so
  // its marker file is waited for.
  EXPECT_TRUE(updatetest::waitFor([&] { return QFileInfo(folder.file("Client_V9/installer-ran.txt")).exists(); }));
}

TEST(ServicePackages, BareInstallerWithItsSignatureBesideIt) {
  Service service;
  updatetest::ProgramFolder folder;
  Answer answer;
  Update::CUpdate window;
  QStringList progress;
  ASSERT_TRUE(runWindow(window, service, "/packages/NubanoSetup.exe", service.packages.installer.size(), &progress));
  EXPECT_EQ(answer.texts, QStringList({"Be sure install now?"}));
  // Without a zip there is no unpack folder, and the marker appears in the program folder itself.
  EXPECT_TRUE(updatetest::waitFor([&] { return QFileInfo(folder.file("installer-ran.txt")).exists(); }));
}

TEST(ServicePackages, VersionReplyNamesTheZip) {
  Service service;
  QNetworkAccessManager manager;
  QNetworkReply* reply =
      manager.get(QNetworkRequest(QUrl(service.server.httpsBase() + "/gateway//membership/appVersion/getVersion/9")));
  ASSERT_TRUE(updatetest::waitFor([&] { return reply->isFinished(); }));
  const QByteArray body = reply->readAll();
  EXPECT_TRUE(body.contains("/packages/Client_V9.zip")) << body.constData();
  // The announced size must equal the real one, because the window refuses to start an installer
  // from a package of another size.
  EXPECT_TRUE(body.contains(QByteArray::number(service.packages.zip.size())));
  delete reply;
}
