/*
 * Checks how update archives are unpacked, first through UnzipArchive directly and then through
 * the CCompressClient thread that the window uses. Each test builds a zip in a temporary program
 * folder, unpacks it and looks at the files left on disk, since a refused archive must also leave
 * nothing outside its folder. The thread test adds the rules around the unpacking: which old files
 * are cleared, which folders may be used and which signal reports the result.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "CCompressClient.h"
#include "UpdatePaths.h"
#include "UpdateTestSupport.h"

using namespace Update;
using updatetest::Entries;

namespace {

// Sorted by name, so that the result can be compared with a fixed list. Folders are listed too,
// which shows both wanted and unwanted ones.
QStringList filesIn(const QString& dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

TEST(Unzip, NestedEntriesFolderEntriesAndDuplicates) {
  updatetest::ProgramFolder folder;
  // File entries lose their folders and land directly in the target: "sub/a.exe" becomes "a.exe".
  // Folder entries keep their full path, so "deep/er/" is created as given. "b.txt" and "x/b.txt"
  // therefore meet at the same file, just as the two "c.txt" entries do.
  ASSERT_TRUE(updatetest::makeZip(folder.file("pkg.zip"), {{"sub/a.exe", "A"},
                                                           {"b.txt", "B1"},
                                                           {"deep/", ""},
                                                           {"deep/er/", ""},
                                                           {"x/b.txt", "B2"},
                                                           {"c.txt", "C1"},
                                                           {"c.txt", "C2"}}));
  QString why;
  ASSERT_TRUE(UnzipArchive(folder.file("pkg.zip"), folder.file("pkg"), UnzipLimits(), &why)) << why.toStdString();
  EXPECT_EQ(filesIn(folder.file("pkg")), QStringList({"a.exe", "b.txt", "c.txt", "deep"}));
  EXPECT_TRUE(QFileInfo(folder.file("pkg/deep/er")).isDir());
  EXPECT_FALSE(QFileInfo(folder.file("pkg/sub")).exists());  // no folder entry for it
  EXPECT_EQ(folder.read("pkg/a.exe"), "A");
  EXPECT_EQ(folder.read("pkg/b.txt"), "B2");  // later entries replace earlier ones
  EXPECT_EQ(folder.read("pkg/c.txt"), "C2");
}

TEST(Unzip, EveryTraversalFormIsRefusedBeforeAnythingIsWritten) {
  // The names cover steps to the parent, absolute paths, drive letters, backslashes, empty parts,
  // a colon in the name and a lone dot. The last three use the name .update-package, which an
  // archive may not bring along in either case of letters or as a folder.
  const char* names[] = {"../evil.txt/", "/abs/",          "/etc/evil.txt", "C:/evil.txt", "c:evil.txt",
                         "..\\evil\\",   "a/../../evil/",  "a\\..\\..\\x/", "\\\\server\\share\\x", "ok/../",
                         "a//b.txt",     "stream.txt:ads", "./",
                         ".update-package", "sub/.UPDATE-PACKAGE", ".update-package/"};
  for (const char* name : names) {
    updatetest::ProgramFolder folder;
    // The harmless entry comes first. If names were checked one at a time while writing, first.txt
    // would already be on disk when the bad name was reached.
    ASSERT_TRUE(updatetest::makeZip(folder.file("pkg.zip"), {{"first.txt", "1"}, {name, "x"}})) << name;
    QString why;
    // The target lies two levels down, so that an escape by one level still falls inside the test
    // folder: from out/pkg, "a/../../evil/" would end at out/evil, which is checked below.
    EXPECT_FALSE(UnzipArchive(folder.file("pkg.zip"), folder.file("out/pkg"), UnzipLimits(), &why)) << name;
    EXPECT_FALSE(QFileInfo(folder.file("out/pkg/first.txt")).exists()) << name;
    EXPECT_FALSE(QFileInfo(folder.file("evil.txt")).exists()) << name;
    EXPECT_FALSE(QFileInfo(folder.file("out/evil")).exists()) << name;
    EXPECT_FALSE(QFileInfo(folder.file("out/evil.txt")).exists()) << name;
  }
}

TEST(Unzip, FolderLinkLeftInTheUnpackFolderDoesNotLeadOutside) {
  updatetest::ProgramFolder folder;
  QDir().mkpath(folder.file("pkg"));
  QDir().mkpath(folder.file("outside"));
  ASSERT_TRUE(QFile::link(folder.file("outside"), folder.file("pkg/sub")));
  // The entry's name is harmless by itself. It is the link already on disk that would carry
  // "sub/inner/" into the outside folder, so checking names alone would not be enough.
  ASSERT_TRUE(updatetest::makeZip(folder.file("pkg.zip"), {{"sub/inner/", ""}}));
  EXPECT_FALSE(UnzipArchive(folder.file("pkg.zip"), folder.file("pkg")));
  EXPECT_FALSE(QFileInfo(folder.file("outside/inner")).exists());
}

TEST(Unzip, SizesAreBounded) {
  updatetest::ProgramFolder folder;
  ASSERT_TRUE(updatetest::makeZip(folder.file("pkg.zip"), {{"a.bin", QByteArray(6000, 'a')}, {"b.bin", QByteArray(6000, 'b')}}));
  // Each limits object changes one field and leaves the others at their defaults, so a refusal can
  // be put down to that field: 6000 is over 5000 for one entry, 12000 is over 10000 in total, and
  // 2 entries are over 1.
  UnzipLimits entry;
  entry.maxEntryBytes = 5000;
  EXPECT_FALSE(UnzipArchive(folder.file("pkg.zip"), folder.file("pkg"), entry));
  UnzipLimits total;
  total.maxTotalBytes = 10000;
  EXPECT_FALSE(UnzipArchive(folder.file("pkg.zip"), folder.file("pkg"), total));
  UnzipLimits count;
  count.maxEntries = 1;
  EXPECT_FALSE(UnzipArchive(folder.file("pkg.zip"), folder.file("pkg"), count));
  // With the default limits the same archive unpacks into the same folder, so the refusals came
  // from the limits and do not block a later attempt.
  EXPECT_TRUE(UnzipArchive(folder.file("pkg.zip"), folder.file("pkg")));
}

TEST(Unzip, CorruptOrMissingArchiveFails) {
  updatetest::ProgramFolder folder;
  folder.write("junk.zip", "this is not a zip archive at all");
  EXPECT_FALSE(UnzipArchive(folder.file("junk.zip"), folder.file("junk")));
  EXPECT_FALSE(UnzipArchive(folder.file("missing.zip"), folder.file("missing")));

  // A damaged entry body: the CRC check catches it.
  const QByteArray payload(4000, 'z');
  ASSERT_TRUE(updatetest::makeZip(folder.file("bad.zip"), {{"a.txt", payload}}));
  QByteArray bytes = folder.read("bad.zip");
  // The first match is the name in the entry's own header at the front of the file, as the central
  // directory comes at the end. Five bytes skip the name and ten more lead into the data.
  const int at = bytes.indexOf("a.txt") + 5 + 10;  // inside the compressed data
  // XOR with a value other than zero is certain to change the byte.
  bytes[at] = char(bytes[at] ^ 0x5a);
  folder.write("bad.zip", bytes);
  EXPECT_FALSE(UnzipArchive(folder.file("bad.zip"), folder.file("bad")));

  // Cut short: the central directory is gone.
  ASSERT_TRUE(updatetest::makeZip(folder.file("cut.zip"), {{"a.txt", payload}}));
  // A zip is opened through the directory at its end, so the first 60 bytes cannot be read as an
  // archive even though the entry's header is whole.
  folder.write("cut.zip", folder.read("cut.zip").left(60));
  EXPECT_FALSE(UnzipArchive(folder.file("cut.zip"), folder.file("cut")));
}

TEST(Unzip, FileThatCannotBeWrittenIsAFailure) {
  updatetest::ProgramFolder folder;
  // "x/" makes a folder, and "a/x" loses its own folder and wants to be a file at the same place.
  // It cannot be opened for writing, and the whole unpacking has to fail instead of skipping the
  // entry.
  ASSERT_TRUE(updatetest::makeZip(folder.file("pkg.zip"), {{"x/", ""}, {"a/x", "file where a folder is"}}));
  EXPECT_FALSE(UnzipArchive(folder.file("pkg.zip"), folder.file("pkg")));
}

TEST(Unzip, ThreadClearsLeftoversAndReportsQueued) {
  updatetest::app();
  updatetest::ProgramFolder folder;
  // An earlier unpacking's folder, and a folder of the program that is not Update's.
  ASSERT_TRUE(MakePackageFolder(folder.file("pkg"), "pkg"));
  folder.write("pkg/old.exe", "old");
  QDir().mkpath(folder.file("pkg/keep"));
  folder.write("webapp/index.html", "page");
  ASSERT_TRUE(updatetest::makeZip(folder.file("pkg.zip"), {{"new.exe", "new"}}));
  CCompressClient thread;
  // Counted on this thread, as the window receives them.
  struct Count {
    int n = 0;
    int count() const { return n; }
  } done, failed;
  // It lives on the test's thread, so the queued calls run here and the plain counters need no
  // lock. They are counted only while events are being processed.
  QObject receiver;
  QObject::connect(&thread, &CCompressClient::SignalFinishCompress, &receiver, [&] { ++done.n; }, Qt::QueuedConnection);
  QObject::connect(&thread, &CCompressClient::SignalCompressFailed, &receiver, [&] { ++failed.n; }, Qt::QueuedConnection);
  // The name has no extension: "pkg" stands for the archive pkg.zip and the folder pkg.
  thread.setZipName("pkg");
  thread.start();
  ASSERT_TRUE(updatetest::waitFor([&] { return done.count() + failed.count() > 0; }));
  EXPECT_EQ(done.count(), 1);
  // The old file is gone, while the old subfolder was left alone.
  EXPECT_EQ(filesIn(folder.file("pkg")), QStringList({"keep", "new.exe"}));

  folder.write("bad.zip", "not a zip");
  // The signal can arrive before the thread has quite ended, and start() does nothing on a running
  // thread. Waiting also keeps the name from being changed while the thread may still read it.
  thread.wait();
  thread.setZipName("bad");
  thread.start();
  ASSERT_TRUE(updatetest::waitFor([&] { return failed.count() > 0; }));
  thread.wait();

  ASSERT_TRUE(updatetest::makeZip(folder.file("webapp.zip"), {{"new.exe", "new"}}));
  thread.setZipName("webapp");
  thread.start();
  // The counter already stands at 1 from the broken archive, so the second failure is the one to
  // wait for.
  ASSERT_TRUE(updatetest::waitFor([&] { return failed.count() > 1; }));
  thread.wait();
  EXPECT_TRUE(thread.lastError().contains("not made by Update")) << thread.lastError().toStdString();
  // The refusal comes before any clearing, so the program's own file is still there and nothing
  // new was added.
  EXPECT_EQ(filesIn(folder.file("webapp")), QStringList({"index.html"}));

  thread.setZipName(QString());  // no name: no signal at all
  thread.start();
  thread.wait();
  // A signal sent by mistake would still be in the queue after wait(); running the events brings
  // it to the counters before they are compared.
  QCoreApplication::processEvents();
  EXPECT_EQ(done.count(), 1);
  EXPECT_EQ(failed.count(), 2);
}

TEST(Unzip, InterruptionStopsWithoutSignal) {
  updatetest::app();
  updatetest::ProgramFolder folder;
  Entries many;
  for (int i = 0; i < 200; ++i) many.append({QString("f%1.bin").arg(i), QByteArray(20000, char('a' + i % 26))});
  ASSERT_TRUE(updatetest::makeZip(folder.file("pkg.zip"), many));
  int asked = 0;
  // The callback says no three times and yes from the fourth time on. The unpacking must then give
  // up with false, leaving fewer than the 200 files on disk.
  EXPECT_FALSE(UnzipArchive(folder.file("pkg.zip"), folder.file("pkg"), UnzipLimits(), nullptr, [&] { return ++asked > 3; }));
  EXPECT_LT(QDir(folder.file("pkg")).entryList(QDir::Files).size(), 200);
}
