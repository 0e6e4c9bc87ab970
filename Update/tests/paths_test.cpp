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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetUrlBaseName(c.url), QString(c.base)) << c.url;
    EXPECT_EQ(IsInstallerUrl(c.url), c.installer) << c.url;
  }
}

TEST(UpdatePaths, ProgramOwnNamesAreRefused) {
  updatetest::ProgramFolder folder;
  folder.write("Update", "#!");
  folder.write("libkxgui.so", "lib");
  QDir(folder.path()).mkdir("Skin");
  QDir(folder.path()).mkdir("pkg");
  folder.write("pkg.zip", "old");
  QFile::link(folder.file("Update"), folder.file("linked.zip"));
  for (const char* name : {"Nubano", "update", "NubanoMessageNotify", "Skin", "skin", "Language", "plugins", "tmp",
                           "Localcfg", "Config", "clientInfo", "libkxgui", "linked", "NUL", "COM1"})
    EXPECT_TRUE(IsProgramOwnName(name, folder.path())) << name;
  for (const char* name : {"pkg", "Client_V1", "setup"}) EXPECT_FALSE(IsProgramOwnName(name, folder.path())) << name;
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
