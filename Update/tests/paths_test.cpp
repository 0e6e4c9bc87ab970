#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSslConfiguration>

#include "UpdateApp.h"
#include "UpdatePaths.h"
#include "UpdateTestSupport.h"

using namespace Update;

TEST(UpdatePaths, BaseNameTable) {
  struct Case {
    const char* url;
    const char* base;
    bool installer;
  } cases[] = {
      {"https://h/files/Client_V1.000.0021.zip", "Client_V1", false},
      {"https://h/pkg.zip?t=1", "pkg", false},
      {"https://h/pkg.zip?t=a/b", "pkg", false},  // the query is no part of the name
      {"https://h/setup.exe", "setup", true},
      {"https://h/setup.exe?x=1", "setup", true},
      {"https://h/v1.exe/pkg.zip", "pkg", false},  // ".exe" in a folder names no installer
      {"https://h/pkg.zip?name=a.exe", "pkg", false},
      {"https://h/dir/", "", false},
      {"pkg.zip", "", false},
      {"/pkg.zip", "", false},
      {"https://h/.hidden", "", false},
      {"https://h/..", "", false},
      {"https://h/a/..%2F..%2Fevil.zip", "evil", false},
      {"https://h/a%5C..%5Cevil.zip", "", false},  // a backslash is a separator elsewhere
      {"https://h/c%3A.zip", "", false},
      {"https://h/pk%00g.zip", "", false},
      {"https://h/Client.EXE", "Client", false},
      {"https://h/CON.zip", "", false},  // names of Windows devices
      {"https://h/com1.exe", "", true},
      {"https://h/Lpt9.zip", "", false},
      {"https://h/CONSOLE.zip", "CONSOLE", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetUrlBaseName(c.url), QString(c.base)) << c.url;
    EXPECT_EQ(IsInstallerUrl(c.url), c.installer) << c.url;
  }
}

TEST(UpdatePaths, OnlyUpdatesOwnPackageFolderIsEverClaimed) {
  updatetest::ProgramFolder folder;
  folder.write("Update", "#!");
  folder.write("Nubano.exe", "MZ");
  folder.write("resources.zip", "PK");
  folder.write("webapp/index.html", "<html>");
  folder.write("Client_V8/setup.exe", "an older Update's unpack folder, unmarked");
  folder.write("lonely.exe.sig", "sig");
  QDir(folder.path()).mkdir("Skin");
  QFile::link(folder.file("webapp"), folder.file("linked"));
  QFile::link(folder.file("nowhere"), folder.file("dangling"));
  // Marked, but for another package; and a mark that is a link.
  ASSERT_TRUE(MakePackageFolder(folder.file("renamed"), "original"));
  ASSERT_TRUE(MakePackageFolder(folder.file("real"), "real"));
  QDir(folder.path()).mkdir("fake");
  QFile::link(folder.file("real/.update-package"), folder.file("fake/.update-package"));
  const QStringList before = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

  struct Case {
    const char* base;
    bool installer;
  } taken[] = {{"Update", false}, {"Update", true},   {"Nubano", true},    {"resources", false}, {"webapp", false},
               {"webapp", true},  {"Client_V8", false}, {"Skin", false},   {"linked", false},    {"dangling", false},
               {"renamed", false}, {"fake", false},    {"lonely", true}};
  for (const Case& c : taken) {
    QString why;
    EXPECT_EQ(ClaimPackageNames(c.base, c.installer, &why), PackageClaim::Taken) << c.base;
    EXPECT_TRUE(why.contains(c.base)) << why.toStdString();
  }
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), before);

  // A new name is claimed by making its marked folder, which is Update's from then on.
  for (const Case& c : {Case{"Client_V9", false}, Case{"NubanoSetup", true}}) {
    ASSERT_EQ(ClaimPackageNames(c.base, c.installer, nullptr), PackageClaim::Claimed) << c.base;
    EXPECT_TRUE(IsPackageFolder(folder.file(c.base), c.base));
    folder.write(QString(c.base) + (c.installer ? ".exe" : ".zip"), "an earlier download");
    EXPECT_EQ(ClaimPackageNames(c.base, c.installer, nullptr), PackageClaim::Claimed) << c.base;
  }
  EXPECT_TRUE(IsPackageFolder(folder.file("real"), "real"));
  EXPECT_FALSE(IsPackageFolder(folder.file("real"), "Real"));
  EXPECT_FALSE(MakePackageFolder(folder.file("webapp"), "webapp"));
  EXPECT_FALSE(IsPackageMarkName("update-package"));
  EXPECT_TRUE(IsPackageMarkName(".Update-Package"));
}

TEST(UpdatePaths, NamesInTheProgramFolder) {
  updatetest::ProgramFolder folder;
  const QString p = QDir::currentPath();
  EXPECT_EQ(MakeDownloadFilePath("pkg", "zip"), p + "/pkg.zip");
  EXPECT_EQ(MakeUnzipDir("pkg"), p + "/pkg");
  EXPECT_EQ(MakeInstallTarget(p, "setup", true), p + "/setup.exe");
  EXPECT_EQ(MakeInstallTarget("pkg", "a.exe", false), p + "/pkg/a.exe");
  QDir().mkpath("pkg");
  EXPECT_EQ(FindFirstExe(p + "/pkg"), QString());
  folder.write("pkg/b.exe", "x");
  folder.write("pkg/a.exe.sig", "x");
  folder.write("pkg/c.txt", "x");
  EXPECT_EQ(FindFirstExe(p + "/pkg"), "b.exe");
}

TEST(UpdateArguments, SixArgumentChecks) {
  const QStringList good = {"https://h/pkg.zip", "1024", "true", "1.0.0", "notes", "4242"};
  UpdateArguments a;
  ASSERT_EQ(ParseUpdateArguments(good, &a), ArgumentCheck::Ok);
  EXPECT_EQ(a.url, "https://h/pkg.zip");
  EXPECT_EQ(a.fileSize, 1024);
  EXPECT_TRUE(a.isMajor);
  EXPECT_EQ(a.currentVersion, "1.0.0");
  EXPECT_EQ(a.releaseNotes, "notes");
  EXPECT_EQ(a.mainPid, 4242);
  EXPECT_EQ(ParseUpdateArguments(good.mid(0, 5), nullptr), ArgumentCheck::TooFew);
  EXPECT_EQ(ParseUpdateArguments(good + QStringList{"extra"}, &a), ArgumentCheck::Ok);

  struct Case {
    int index;
    const char* value;
    ArgumentCheck check;
  } cases[] = {{1, "0", ArgumentCheck::Unusable},  {1, "abc", ArgumentCheck::Unusable},
               {1, "-5", ArgumentCheck::Unusable}, {0, "", ArgumentCheck::Unusable},
               {1, "9000000000", ArgumentCheck::Ok}};
  for (const Case& c : cases) {
    QStringList args = good;
    args[c.index] = c.value;
    EXPECT_EQ(ParseUpdateArguments(args, &a), c.check) << c.index << " " << c.value;
  }
  EXPECT_EQ(a.fileSize, 9000000000LL);

  struct Flag {
    const char* value;
    bool major;
  } flags[] = {{"true", true}, {"TRUE", false}, {"1", false}, {"false", false}, {"", false}};
  for (const Flag& f : flags) {
    QStringList args = good;
    args[2] = f.value;
    ASSERT_EQ(ParseUpdateArguments(args, &a), ArgumentCheck::Ok);
    EXPECT_EQ(a.isMajor, f.major) << f.value;
  }
  struct Pid {
    const char* value;
    int pid;
  } pids[] = {{"abc", 0}, {"0", 0}, {"-1", -1}, {"-77", -77}, {"12", 12}};
  for (const Pid& p : pids) {
    QStringList args = good;
    args[5] = p.value;
    ASSERT_EQ(ParseUpdateArguments(args, &a), ArgumentCheck::Ok);
    EXPECT_EQ(a.mainPid, p.pid) << p.value;
  }
}

TEST(UpdateSettings, PublisherKeyAndPrivateCaFromLocalcfg) {
  updatetest::app();
  updatetest::ProgramFolder folder;
  EXPECT_EQ(ReadPublisherKey(), QByteArray());
  EXPECT_EQ(AddConfiguredCaCertificates(), 0);
  nbtest::TestPki pki = nbtest::makeTestPki("Private CA");
  folder.write("ca.pem", pki.caPem);
  folder.write("Localcfg.ini", "[Update]\nPublisherKey=MFkwEwYHKoZIzj0CAQ\n[Network]\ncaFile=ca.pem\n");
  EXPECT_EQ(ReadPublisherKey(), "MFkwEwYHKoZIzj0CAQ");
  EXPECT_EQ(AddConfiguredCaCertificates(), 1);
  EXPECT_TRUE(QSslConfiguration::defaultConfiguration().caCertificates().contains(QSslCertificate(pki.caPem)));
  EXPECT_EQ(QSslConfiguration::defaultConfiguration().peerVerifyMode(), QSslSocket::AutoVerifyPeer);
}
