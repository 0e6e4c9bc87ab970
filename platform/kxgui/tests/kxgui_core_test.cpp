/*
 * Checks that the global settings return what was stored and that several files are read into one
 * byte array.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "kxgui/KxFile.h"
#include "kxgui/KxGui.h"

namespace {

TEST(KxGui, KeepsProgramTypeLanguageAndSkin) {
  KXGUI::SetProgramType("Sorvane");
  KXGUI::SetLanguage("zh");
  KXGUI::SetSkinVersion("Tradeva/DustyBlue");
  EXPECT_EQ(KXGUI::GetProgramType(), QString("Sorvane"));
  EXPECT_EQ(KXGUI::GetLanguage(), QString("zh"));
  EXPECT_EQ(KXGUI::GetSkinVersion(), QString("Tradeva/DustyBlue"));
}

TEST(KxFile, ReadAllJoinsTheFilesInOrderAndSkipsMissingOnes) {
  QTemporaryDir dir;
  const auto write = [&](const char* name, const QByteArray& text) {
    QFile f(dir.filePath(name));
    // A failed assertion leaves only this lambda; the test itself goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  };
  write("b.CSS", "QWidget{color:red;}");
  write("a.CSS", "QLabel{color:blue;}\n");
  write("empty.CSS", "");
  const QByteArray all = KXGUI::KxFile::ReadAll({"b.CSS", "missing.CSS", "empty.CSS", "a.CSS"}, dir.path() + "/");
  // The first file lacks a final newline, so one is inserted; the last has its own and gains none.
  // The empty file adds nothing.
  EXPECT_EQ(all, QByteArray("QWidget{color:red;}\nQLabel{color:blue;}\n"));
  // The directory is given without a trailing slash here and must work too.
  EXPECT_EQ(KXGUI::KxFile::ReadAll({"a.CSS"}, dir.path()), QByteArray("QLabel{color:blue;}\n"));
  EXPECT_TRUE(KXGUI::KxFile::ReadAll({}, dir.path()).isEmpty());
}

}  // namespace
