#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include "CDownloadClient.h"
#include "UpdatePaths.h"
#include "UpdateTestSupport.h"

using namespace Update;

namespace {

struct Outcome {
  QList<qint64> chunks;
  QList<QPair<QString, int>> errors;
  int finished = 0;
};

// Connects a recorder to the client the way the window does.
void record(CDownloadClient& client, Outcome& run) {
  QObject::connect(&client, &CDownloadClient::SignalDownloadProgress, [&run](qint64 n) { run.chunks << n; });
  QObject::connect(&client, &CDownloadClient::SgnDownloadError,
                   [&run](QString& text, int code) { run.errors.append({text, code}); });
  QObject::connect(&client, &CDownloadClient::SignalFinishDownload, [&run] { ++run.finished; });
}

bool settled(const Outcome& run) { return run.finished + run.errors.size() > 0; }

}  // namespace

TEST(Download, StreamsThePackageWithProgress) {
  updatetest::ProgramFolder folder;
  updatetest::PackageServer server;
  const QByteArray body(300000, 'p');
  server.add("/files/pkg.zip", {200, body, 65536, 5, {}});
  CDownloadClient client;
  Outcome run;
  record(client, run);
  client.StartDownload(server.url("/files/pkg.zip?t=1"));
  ASSERT_TRUE(updatetest::waitFor([&] { return settled(run); }));
  EXPECT_EQ(run.finished, 1);
  EXPECT_TRUE(run.errors.isEmpty());
  qint64 sum = 0;
  for (qint64 n : run.chunks) sum += n;
  EXPECT_EQ(sum, body.size());
  EXPECT_GT(run.chunks.size(), 1);
  EXPECT_EQ(folder.read("pkg.zip"), body);
  EXPECT_EQ(client.BytesWritten(), body.size());
}

TEST(Download, InstallerUrlGoesToAnExeFile) {
  updatetest::ProgramFolder folder;
  updatetest::PackageServer server;
  server.add("/setup.exe", "MZ-installer");
  CDownloadClient client;
  Outcome run;
  record(client, run);
  client.StartDownload(server.url("/setup.exe"));
  ASSERT_TRUE(updatetest::waitFor([&] { return settled(run); }));
  EXPECT_EQ(run.finished, 1);
  EXPECT_EQ(folder.read("setup.exe"), "MZ-installer");
}

TEST(Download, FailuresAreReportedOnceEach) {
  updatetest::app();
  updatetest::PackageServer server;
  updatetest::PackageServer plain(false);
  plain.add("/pkg.zip", "plain");
  server.add("/gone.zip", {404, "missing", 0, 0, {}});
  server.add("/moved.zip", {302, "", 0, 0, "Location: " + plain.url("/pkg.zip").toLatin1() + "\r\n"});
  server.add("/broken.zip", {500, "oops", 0, 0, {}});
  server.add("/gzip.zip", {200, "\x1f\x8b compressed", 0, 0, "Content-Encoding: gzip\r\n"});
  server.add("/long.zip", QByteArray(3 << 20, 'l'));
  struct Case {
    QString url;
    int code;
  } cases[] = {
      {plain.url("/pkg.zip"), CDownloadClient::ErrorInsecureUrl},
      {"ftp://127.0.0.1/pkg.zip", CDownloadClient::ErrorInsecureUrl},
      {server.url("/gone.zip"), 203 /* QNetworkReply::ContentNotFoundError */},
      {server.url("/moved.zip"), 11 /* QNetworkReply::InsecureRedirectError */},
      {server.url("/broken.zip"), 401 /* QNetworkReply::InternalServerError */},
      {server.url("/dir/"), CDownloadClient::ErrorUnusableName},
      {server.url("/CON.zip"), CDownloadClient::ErrorUnusableName},
      {server.url("/Skin.zip"), CDownloadClient::ErrorNameTaken},
      {server.url("/Nubano.exe"), CDownloadClient::ErrorNameTaken},
      {server.url("/gzip.zip"), CDownloadClient::ErrorEncodedReply},
      {server.url("/long.zip"), CDownloadClient::ErrorTooLarge},
  };
  for (const Case& c : cases) {
    updatetest::ProgramFolder folder;
    // Of the program: a folder and, as on Windows, its executable.
    QDir(folder.path()).mkdir("Skin");
    folder.write("Nubano.exe", "MZ");
    CDownloadClient client;
    client.SetExpectedSize(1000);
    Outcome run;
    record(client, run);
    client.StartDownload(c.url);
    ASSERT_TRUE(updatetest::waitFor([&] { return settled(run); })) << c.url.toStdString();
    updatetest::waitFor([] { return false; }, 100);  // a second report would come now
    ASSERT_EQ(run.errors.size(), 1) << c.url.toStdString();
    EXPECT_EQ(run.errors[0].second, c.code) << c.url.toStdString();
    EXPECT_EQ(run.finished, 0);
    // No partial package is left behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({"Nubano.exe"})) << c.url.toStdString();
  }
  EXPECT_TRUE(plain.requests().isEmpty());  // nothing fetched without TLS
}

TEST(Download, UntrustedCertificateFails) {
  updatetest::ProgramFolder folder;
  updatetest::pki();
  // A server whose CA this process does not trust.
  const nbtest::TestPki other = nbtest::makeTestPki("Other CA");
  nbtest::TlsServer server;
  server.setMode(nbtest::TlsServer::Mode::Tls);
  server.setSslConfiguration(nbtest::serverConfiguration(other));
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  CDownloadClient client;
  Outcome run;
  record(client, run);
  client.StartDownload(QString("https://127.0.0.1:%1/pkg.zip").arg(server.serverPort()));
  ASSERT_TRUE(updatetest::waitFor([&] { return settled(run); }));
  ASSERT_EQ(run.errors.size(), 1);
  EXPECT_EQ(run.errors[0].second, 6 /* QNetworkReply::SslHandshakeFailedError */);
}

TEST(Download, FileThatCannotBeCreatedIsAnErrorAtOnceAndTheOldOneStays) {
  updatetest::ProgramFolder folder;
  updatetest::PackageServer server;
  server.add("/pkg.zip", "new");
  ASSERT_TRUE(MakePackageFolder(folder.file("pkg"), "pkg"));  // an earlier download's
  folder.write("pkg.zip", "old package");
  QFile::setPermissions(folder.file("pkg.zip"), QFileDevice::ReadOwner);
  // Root may write any file: it gets a folder in which nobody can create files.
  const bool root = QFileInfo(folder.file("pkg.zip")).isWritable();
  if (root) {
    ASSERT_TRUE(QDir::setCurrent("/proc/self/fdinfo"));
  }
  CDownloadClient client;
  Outcome run;
  record(client, run);
  client.StartDownload(server.url("/pkg.zip"));
  ASSERT_EQ(run.errors.size(), 1);  // at once, before any request
  EXPECT_EQ(run.errors[0].second, CDownloadClient::ErrorCreateFile);
  updatetest::waitFor([] { return false; }, 100);
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(folder.read("pkg.zip"), "old package");
}

TEST(Download, AbortIsNotReported) {
  updatetest::ProgramFolder folder;
  updatetest::PackageServer server;
  server.add("/pkg.zip", {200, QByteArray(200000, 'x'), 1000, 20, {}});
  CDownloadClient client;
  Outcome run;
  record(client, run);
  client.StartDownload(server.url("/pkg.zip"));
  ASSERT_TRUE(updatetest::waitFor([&] { return !run.chunks.isEmpty(); }));
  client.AbortDownload();
  updatetest::waitFor([] { return false; }, 200);
  EXPECT_TRUE(run.errors.isEmpty());
  EXPECT_EQ(run.finished, 0);
  EXPECT_FALSE(QFileInfo(folder.file("pkg.zip")).exists());
}

TEST(Download, SideFileIsBoundedAndHttpsOnly) {
  updatetest::ProgramFolder folder;
  updatetest::PackageServer server;
  server.add("/setup.exe.sig", "SIG");
  server.add("/big.sig", QByteArray(5000, 's'));
  CDownloadClient client;
  QList<bool> results;
  QObject::connect(&client, &CDownloadClient::SignalSideFileDone, [&](bool ok) { results << ok; });
  folder.write("stale.sig", "stale");
  client.FetchSideFile(server.url("/setup.exe.sig"), folder.file("setup.exe.sig"), 1000);
  ASSERT_TRUE(updatetest::waitFor([&] { return results.size() == 1; }));
  EXPECT_TRUE(results[0]);
  EXPECT_EQ(folder.read("setup.exe.sig"), "SIG");
  client.FetchSideFile(server.url("/big.sig"), folder.file("big.sig"), 1000);
  ASSERT_TRUE(updatetest::waitFor([&] { return results.size() == 2; }));
  EXPECT_FALSE(results[1]);
  EXPECT_FALSE(QFileInfo(folder.file("big.sig")).exists());
  client.FetchSideFile(server.url("/missing.sig"), folder.file("stale.sig"), 1000);
  ASSERT_TRUE(updatetest::waitFor([&] { return results.size() == 3; }));
  EXPECT_FALSE(results[2]);
  EXPECT_FALSE(QFileInfo(folder.file("stale.sig")).exists());  // a stale signature never counts
  client.FetchSideFile("http://127.0.0.1:1/x.sig", folder.file("x.sig"), 1000);
  EXPECT_EQ(results.size(), 4);
  EXPECT_FALSE(results[3]);
}
