// Start-up helpers and system information, on real files in temporary folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>
#include <QWidget>
#include <chrono>
#include <thread>

#include "ConfigInfo/CLocalConfig.h"
#include "ConfigInfo/CUserConfig.h"
#include "SkinStyle.h"
#include "Startup.h"
#include "StartupLock.h"
#include "startup_files.h"
#include "SysInfo.h"
#include "WM_GETOBJECT_Filter.h"
#include "kxgui/KxGui.h"
#include "ovk/DPrintLog.h"
#include "win/Registry.h"
#include "win/Testing.h"
#include "win/WinMsg.h"

namespace {


// ---- "../bin/Config.ini" -------------------------------------------------------------------

TEST(OpenGlesSwitch, TableOfFiles) {
  // The cases pin a match on lines, not INI parsing. The line right after the first one that
  // mentions OpenGLES decides, so a blank line between them means off. That line must end in
  // exactly IsOpen=true, with an optional carriage return: a trailing space or TRUE fails, while
  // myIsOpen=true passes because the start of the line is not checked.
  const struct {
    const char* text;
    bool on;
  } cases[] = {
      {"[OpenGLES]\nIsOpen=true\n", true},
      {"[OpenGLES]\r\nIsOpen=true\r\n", true},  // written on Windows
      {"[OpenGLES]\r\nIsOpen=true", true},
      {"x=1\n[OpenGLES]\nIsOpen=true\n[Other]\n", true},
      {"[OpenGLES]\nIsOpen=TRUE\n", false},
      {"[OpenGLES]\nIsOpen=true \n", false},
      {"[OpenGLES]\r\nIsOpen=true \r\n", false},
      {"[OpenGLES]\n\nIsOpen=true\n", false},
      {"[OpenGLES]\nIsOpen=false\n", false},
      {"IsOpen=true\n[OpenGLES]", false},
      {"[OpenGLES]\nIsOpen=false\n[OpenGLES]\nIsOpen=true\n", false},  // only the first counts
      {"OpenGLES=1 IsOpen=true\nmyIsOpen=true\n", true},
      {"", false},
  };
  QTemporaryDir dir;
  const QString path = dir.filePath("Config.ini");
  // One path is rewritten for each case, so a result remembered per path would fail here.
  for (const auto& c : cases) {
    writeFile(path, c.text);
    EXPECT_EQ(readOpenGlesSwitch(path), c.on) << c.text;
  }
  // A file that cannot be found reads as off, the same as an empty one.
  EXPECT_FALSE(readOpenGlesSwitch(dir.filePath("missing.ini")));
}

TEST(OpenGlesSwitch, ReadAgainstTheStartingFolder) {
  QTemporaryDir dir;
  // The bin folder is not created beforehand, so this test relies on writeFile making missing
  // parent folders.
  writeFile(dir.filePath("bin/Config.ini"), "[OpenGLES]\nIsOpen=true\n");
  QDir().mkpath(dir.filePath("run"));
  const QString before = QDir::currentPath();
  // Without an argument the function reads "../bin/Config.ini" against the current folder, so from
  // run it reaches the sibling bin. The folder run has to exist, or setCurrent would fail and
  // leave the old folder in place.
  QDir::setCurrent(dir.filePath("run"));
  EXPECT_TRUE(readOpenGlesSwitch());
  // The current folder belongs to the whole process. It is put back before dir deletes itself, so
  // later tests do not resolve relative paths against a removed folder.
  QDir::setCurrent(before);
}

// ---- skin, style sheets, translators ------------------------------------------------------

TEST(Skin, ColourRule) {
  // The colour is the second part between slashes, and DustyBlue stands in when that part is
  // missing or empty. An empty first part still counts, so "/Red" gives Red, and "a/b/c" gives b
  // because further parts are ignored.
  const struct {
    const char* skin;
    const char* colour;
  } cases[] = {{"Tradeva/DustyBlue", "DustyBlue"}, {"Tradeva/Black", "Black"}, {"Tradeva", "DustyBlue"},
               {"Tradeva/", "DustyBlue"},         {"", "DustyBlue"},          {"a/b/c", "b"},
               {"/Red", "Red"}};
  for (const auto& c : cases) EXPECT_EQ(skinColour(c.skin), QString(c.colour)) << c.skin;
  // The folder holds only the colour, not the "Tradeva" part. The double slash is part of the
  // expected text, since the comparison is between strings and not between resolved paths.
  EXPECT_EQ(styleSheetFolder("Tradeva/DustyBlue"), QDir::currentPath() + "/Skin/DustyBlue//KXGUI/CSS/");
}

TEST(Skin, AWidgetsSheetIsItsSkinFileUpToAFirstNul) {
  QTemporaryDir dir;
  const QString before = QDir::currentPath();
  QDir::setCurrent(dir.path());
  KXGUI::SetSkinVersion("Tradeva/DustyBlue");
  QDir().mkpath("Skin/Tradeva/DustyBlue");
  // The explicit length keeps the NUL and what follows: 23 characters, the NUL and 24 more make
  // 48. Without it QByteArray would stop at the NUL itself and the test would prove nothing about
  // the reader. The folder here uses the full skin name, unlike the style sheet folder, which uses
  // the colour alone.
  writeFile("Skin/Tradeva/DustyBlue/Styled.qss", QByteArray("#Styled { color: red; }\0#Styled { color: blue; }", 48));
  QWidget styled, missing;
  // The object name picks the file: Styled leads to Styled.qss in the folder of the current skin.
  styled.setObjectName("Styled");
  missing.setObjectName("NoSheet");
  // A sheet is set beforehand to show that a widget without a skin file keeps what it had and is
  // not reset to empty.
  missing.setStyleSheet("kept");
  applySkinStyleSheet(&styled);
  applySkinStyleSheet(&missing);
  QDir::setCurrent(before);
  EXPECT_EQ(styled.styleSheet(), "#Styled { color: red; }");
  EXPECT_EQ(missing.styleSheet(), "kept");
}

TEST(Skin, ShippedFoldersKeepTheirCaseAndLanguageAndSkinAreApplied) {
  // The environment has to name the folder that holds Skin. The ASSERT checks below end the test
  // early if it does not, before any global state is changed.
  const QString bin = qEnvironmentVariable("NB_BIN_DIR");
  ASSERT_TRUE(QFileInfo(bin + "/Skin/Tradeva/DustyBlue/OutFile.ico").isFile());
  ASSERT_FALSE(QDir(bin + "/Skin/DustyBlue/KXGUI/CSS").entryList({"*.CSS"}, QDir::Files).isEmpty());
  EXPECT_FALSE(QIcon(bin + "/Skin/Tradeva/DustyBlue/OutFile.ico").isNull());

  QTemporaryDir dir;
  writeFile(dir.filePath("Localcfg.ini"), "[Type]\nlanguage=zh\n[Skin]\npath=Tradeva/DustyBlue\n");
  const ConfigInfo::CLocalConfig config(dir.filePath("Localcfg.ini"));
  const QString before = QDir::currentPath();
  QDir::setCurrent(bin);
  // Clearing the application sheet first makes sure that whatever is found afterwards came from
  // setupLanguageAndSkin.
  qApp->setStyleSheet(QString());
  setupLanguageAndSkin(config);
  QDir::setCurrent(before);
  EXPECT_EQ(KXGUI::GetLanguage(), QString("zh"));
  EXPECT_EQ(KXGUI::GetSkinVersion(), QString("Tradeva/DustyBlue"));
  // Every sheet, by name: Common, KxPushButton, KxScrollBar.
  const QString sheet = qApp->styleSheet();
  EXPECT_TRUE(sheet.contains("QToolTip")) << sheet.toStdString();
  // The sheets are joined in name order, which matters because later rules win over earlier ones
  // of equal weight. QToolTip is known to be present, so its index is at least 0. A missing
  // QPushButton or QScrollBar would give -1 and fail these comparisons too.
  EXPECT_LT(sheet.indexOf("QToolTip"), sheet.indexOf("QPushButton"));
  EXPECT_LT(sheet.indexOf("QPushButton"), sheet.indexOf("QScrollBar"));
  // The shipped Chinese translation is in.
  EXPECT_EQ(QObject::tr("Application had runned!"), QString::fromUtf8("程序已经在运行！"));
  EXPECT_EQ(QObject::tr("Notice"), QString::fromUtf8("提示"));
  // The sheet applies to the whole application and would otherwise style the widgets of later
  // tests.
  qApp->setStyleSheet(QString());
}

TEST(Translators, FoldersFirstThenByNameOnlyVisibleQmFiles) {
  const QString qm = qEnvironmentVariable("NB_STARTUP_QM_DIR");
  QTemporaryDir dir;
  // QFile::copy does not create folders, so the target's parent is made first. A failing
  // ASSERT_TRUE leaves only this lambda, not the test; the missing file then shows up in the
  // translations checked below.
  const auto put = [&](const char* from, const QString& to) {
    QDir().mkpath(QFileInfo(dir.filePath(to)).absolutePath());
    ASSERT_TRUE(QFile::copy(qm + "/" + from, dir.filePath(to))) << from;
  };
  // Expected install order is sub/z.qm, a.qm, b.qm, so b is asked first, then a, then z. S3
  // showing z therefore means that neither a nor b answers it. The d file with its upper-case
  // suffix, the hidden h file and the one ending in .txt must not load, which leaves S4 and S5 as
  // their source texts.
  put("order_z.qm", "lang/sub/z.qm");
  put("order_a.qm", "lang/a.qm");
  put("order_b.qm", "lang/b.qm");
  put("order_d.qm", "lang/d.QM");
  put("order_h.qm", "lang/.h.qm");
  put("order_h.qm", "lang/h.qm.txt");
  loadTranslators(dir.filePath("lang") + "/");
  // The translator installed last answers first.
  const struct {
    const char* source;
    const char* shown;
  } cases[] = {{"S1", "a"}, {"S2", "b"}, {"S3", "z"}, {"S4", "S4"}, {"S5", "S5"}};
  for (const auto& c : cases) EXPECT_EQ(QCoreApplication::translate("T", c.source), QString(c.shown)) << c.source;

  // The application owns what was installed; what did not load is not kept.
  const auto owned = [] { return qApp->findChildren<QTranslator*>(QString(), Qt::FindDirectChildrenOnly).size(); };
  loadTranslators(dir.filePath("missing"));  // nothing, no failure
  installTranslatorFile(QString());
  installTranslatorFile(dir.filePath("lang/h.qm.txt.none"));
  const int before = owned();
  // At least three, not exactly three, because translators installed by earlier tests are children
  // of the same application.
  EXPECT_GE(before, 3);
  installTranslatorFile(dir.filePath("lang/none"));
  EXPECT_EQ(owned(), before);
  installTranslatorFile(dir.filePath("lang/a.qm"));
  // Loading a file again adds a second translator; repeated files are not filtered out.
  EXPECT_EQ(owned(), before + 1);
}

TEST(Translators, AFileIsLoadedByItsOwnNameOnly) {
  const QString qm = qEnvironmentVariable("NB_STARTUP_QM_DIR");
  QTemporaryDir dir;
  // QTranslator::load can add a suffix or cut off trailing parts of a name when it searches. These
  // two neighbours are laid out so that any such guess would hit a real file and be noticed.
  ASSERT_TRUE(QFile::copy(qm + "/order_h.qm", dir.filePath("t.qm")));     // S5 -> h
  ASSERT_TRUE(QFile::copy(qm + "/order_d.qm", dir.filePath("t.qm.qm")));  // S4 -> d
  const auto owned = [] { return qApp->findChildren<QTranslator*>(QString(), Qt::FindDirectChildrenOnly).size(); };
  const int before = owned();
  installTranslatorFile(dir.filePath("t"));  // no such file, though "t.qm" exists
  installTranslatorFile(dir.filePath("t.qm.none"));
  EXPECT_EQ(owned(), before);
  installTranslatorFile(dir.filePath("t.qm"));
  EXPECT_EQ(owned(), before + 1);
  // The name "t.qm" must lead to the file of that exact name, which knows S5. Had the search added
  // ".qm" and taken "t.qm.qm", S5 would stay untranslated and S4 would read d.
  EXPECT_EQ(QCoreApplication::translate("T", "S5"), QString("h"));
  EXPECT_EQ(QCoreApplication::translate("T", "S4"), QString("S4"));
}

// ---- folders ------------------------------------------------------------------------------

TEST(Folders, ClearDirectoryEmptiesButKeepsTheFolderAndHiddenFiles) {
  QTemporaryDir dir;
  QTemporaryDir outside;
  writeFile(outside.filePath("keep.txt"), "x");
  const QString tmp = dir.filePath("tmp");
  writeFile(tmp + "/a.jpg", "1");
  writeFile(tmp + "/sub/deeper/b.jpg", "2");
  writeFile(tmp + "/.hidden", "3");
  // The link points to a folder with content. The link itself has to go, as the listing below
  // shows, but a recursive delete through it would also take keep.txt.
  QFile::link(outside.path(), tmp + "/link");
  clearDirectory(tmp);
  EXPECT_TRUE(QFileInfo(tmp).isDir());
  EXPECT_EQ(QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{".hidden"});
  EXPECT_TRUE(QFile::exists(outside.filePath("keep.txt"))) << "a link is not followed";
  // A folder that does not exist must be tolerated.
  clearDirectory(dir.filePath("missing"));
}

TEST(Folders, RemoveFolderTreeTakesEmptyParentsAlong) {
  QTemporaryDir dir;
  writeFile(dir.filePath("keep/a/b/cache/f1"), "1");
  writeFile(dir.filePath("keep/a/b/cache/sub/f2"), "2");
  writeFile(dir.filePath("keep/other"), "3");
  // After cache is gone, b and then a are empty and are removed as well. The climb stops at keep
  // because it still contains other.
  EXPECT_TRUE(removeFolderTree(dir.filePath("keep/a/b/cache")));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("keep/a")));
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("keep/other")));
  // An empty path is refused, while a path that does not exist counts as removed and gives true.
  EXPECT_FALSE(removeFolderTree(QString()));
  EXPECT_TRUE(removeFolderTree(dir.filePath("never/there")));

  // A hidden file stays, so its folder does.
  writeFile(dir.filePath("h/.hidden"), "x");
  EXPECT_FALSE(removeFolderTree(dir.filePath("h")));
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("h/.hidden")));

  // With a floor, nothing at or above it goes.
  writeFile(dir.filePath("floor/x/y/f"), "1");
  // Removing y leaves x empty, so x goes too. That leaves floor empty as well, and only the second
  // argument keeps it.
  EXPECT_TRUE(removeFolderTree(dir.filePath("floor/x/y"), dir.filePath("floor")));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("floor/x")));
  EXPECT_TRUE(QFileInfo(dir.filePath("floor")).isDir());
}

TEST(Folders, RemoveFileIfExistsAndUniqueFilePaths) {
  QTemporaryDir dir;
  const QString a = dir.filePath("a.txt");
  EXPECT_EQ(getUniqueFilePath(a), a);
  writeFile(a, "1");
  EXPECT_EQ(getUniqueFilePath(a), dir.filePath("a(1).txt"));
  writeFile(dir.filePath("a(1).txt"), "1");
  // The counter rises until a name is free: a.txt and a(1).txt exist, so the next is a(2).txt.
  EXPECT_EQ(getUniqueFilePath(a), dir.filePath("a(2).txt"));
  QFile::remove(a);
  writeFile(dir.filePath("a(2).txt"), "1");
  // A counter already in the name is not read as one. The given name is extended as it stands, so
  // a(1).txt becomes a(1)(1).txt and not a(3).txt.
  EXPECT_EQ(getUniqueFilePath(dir.filePath("a(1).txt")), dir.filePath("a(1)(1).txt"));
  // Names without an extension take the counter at the end, also under a dotted folder.
  writeFile(dir.filePath("v.1/report"), "1");
  writeFile(dir.filePath("v.1/report(1)"), "1");
  // The dot in v.1 belongs to the folder. Splitting the whole path at its last dot would put the
  // counter into the folder name.
  EXPECT_EQ(getUniqueFilePath(dir.filePath("v.1/report")), dir.filePath("v.1/report(2)"));

  // A link takes its name, also one that leads nowhere (writing there would write where it leads).
  ASSERT_TRUE(QFile::link(dir.filePath("nowhere/x"), dir.filePath("l.txt")));
  // QFile::exists follows links and reports false for a dangling one, so the path finder needs
  // more than that check to see the name as taken.
  EXPECT_EQ(getUniqueFilePath(dir.filePath("l.txt")), dir.filePath("l(1).txt"));

  removeFileIfExists(dir.filePath("a(1).txt"));
  EXPECT_FALSE(QFile::exists(dir.filePath("a(1).txt")));
  removeFileIfExists(dir.filePath("v.1"));  // a folder is not a file
  EXPECT_TRUE(QFileInfo(dir.filePath("v.1")).isDir());
  removeFileIfExists(dir.filePath("missing"));
}

// ---- web cache ----------------------------------------------------------------------------

class WebCache : public ::testing::Test {
 protected:
  // The cache and config folders of the user are redirected to temporary ones before any test body
  // runs. GoogleTest builds a new fixture for each test, so the folders start out empty every
  // time.
  void SetUp() override {
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  }
  void TearDown() override {
    qunsetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_CONFIG_HOME");
  }
  // The program name written here has to match the last part of the registry key in setCachePath,
  // because clearWebCache gets only this configuration and has to find the registered folder
  // through it.
  ConfigInfo::CLocalConfig localConfig(bool clean) {
    writeFile(config.filePath("Localcfg.ini"),
              QByteArray("[Type]\nprogram=CacheTest\n[Flag]\nWebCacheFlag=") + (clean ? "true" : "false") + "\n");
    return ConfigInfo::CLocalConfig(config.filePath("Localcfg.ini"));
  }
  void setCachePath(const QString& path) {
    Win::RegistryKey("HKEY_CURRENT_USER\\Software\\CacheTest").SetValue("cachePath", path);
  }
  QTemporaryDir cache, config, outside;
};

TEST_F(WebCache, TheRegisteredFolderAndEmptyParentsGoTheCacheRootStays) {
  const QString folder = cache.filePath("Nubano/Nubano/QtWebEngine/Default");
  writeFile(folder + "/Cache/data_0", "x");
  writeFile(folder + "/GPUCache/index", "x");
  QFile::link(outside.path(), folder + "/escape");
  writeFile(outside.filePath("precious"), "x");
  setCachePath(QDir::toNativeSeparators(folder).replace('/', '\\'));  // as written on Windows
  ConfigInfo::CLocalConfig config = localConfig(true);
  clearWebCache(config);
  // Once Default is deleted, QtWebEngine and both Nubano folders are empty and go as well. The
  // climb ends at the cache root, even though that is now empty too.
  EXPECT_FALSE(QFileInfo::exists(cache.filePath("Nubano")));
  EXPECT_TRUE(QFileInfo(cache.path()).isDir());
  EXPECT_TRUE(QFile::exists(outside.filePath("precious")));
  // The request is used up in the object only; the next line shows that the file still says true.
  // There this-> is needed because the local config hides the fixture's folder of the same name.
  EXPECT_FALSE(config.isWebCacheClean());
  EXPECT_EQ(readFile(this->config.filePath("Localcfg.ini")), QByteArray("[Type]\nprogram=CacheTest\n[Flag]\nWebCacheFlag=true\n"));
}

TEST_F(WebCache, NothingWithoutTheFlagOrWithoutAPath) {
  const QString folder = cache.filePath("c");
  writeFile(folder + "/f", "x");
  setCachePath(folder);
  ConfigInfo::CLocalConfig off = localConfig(false);
  clearWebCache(off);
  EXPECT_TRUE(QFile::exists(folder + "/f"));
  setCachePath(QString());
  ConfigInfo::CLocalConfig on = localConfig(true);
  clearWebCache(on);
  EXPECT_TRUE(QFile::exists(folder + "/f"));
  // With no registered path nothing is deleted, yet the flag is still cleared.
  EXPECT_FALSE(on.isWebCacheClean());
}

TEST_F(WebCache, FoldersOutsideTheUsersCacheAreNeverRemoved) {
  writeFile(outside.filePath("data/f"), "x");
  QFile::link(outside.filePath("data"), cache.filePath("linked"));
  std::vector<std::string> messages;
  // The sink keeps a reference to the local messages, so it has to be removed before this test
  // returns.
  ovk::DPrintLog::instance()->SetSink([&](const char*, int, const char*, const char*, int level, const std::string& t) {
    if (level == 6) messages.push_back(t);
  });
  // Several entries look like they are inside the cache but are not. The folder "linked" lies
  // below the root but leads to outside. The path with "x/../../" begins with the cache path, yet
  // resolves to its parent and from there to the outside folder. The root itself is refused with
  // and without a trailing slash.
  const QString refused[] = {"/", QDir::homePath(), cache.path(), cache.path() + "/", outside.filePath("data"),
                             cache.filePath("linked"), cache.filePath("x/../../") + QFileInfo(outside.path()).fileName(),
                             QFileInfo(cache.path()).absolutePath()};
  for (const QString& path : refused) {
    EXPECT_FALSE(isRemovableWebCache(path)) << path.toStdString();
    setCachePath(path);
    ConfigInfo::CLocalConfig config = localConfig(true);
    clearWebCache(config);
    EXPECT_TRUE(QFile::exists(outside.filePath("data/f"))) << path.toStdString();
    EXPECT_TRUE(QFileInfo(cache.path()).isDir()) << path.toStdString();
  }
  ovk::DPrintLog::instance()->SetSink(nullptr);
  // Each refused path must be logged exactly once at level 6, so a silent refusal or a doubled
  // message fails.
  EXPECT_EQ(messages.size(), std::size(refused));
  // The counterpart: a folder below the root is accepted even though it does not exist yet.
  EXPECT_TRUE(isRemovableWebCache(cache.filePath("Nubano/QtWebEngine")));
}

// ---- log file, media folders, web debugging ------------------------------------------------

TEST(LogFile, NameAndFolderMadeWhenMissing) {
  // Hour, minute and second are padded to two digits, so 9, 5, 7 becomes 09-05-07. The backslash
  // is part of the name, while on disk the file has to end up inside a folder called log.
  EXPECT_EQ(logFileName(9, 5, 7), QString("log\\09-05-07"));
  EXPECT_EQ(logFileName(23, 59, 0), QString("log\\23-59-00"));
  QTemporaryDir dir;
  writeFile(dir.filePath("Localcfg.ini"), "[Flag]\nlogFlag=false\n");
  const QString before = QDir::currentPath();
  QDir::setCurrent(dir.path());
  // With the flag off not even the folder may appear. The same configuration with the flag on then
  // creates it below the current folder.
  setupLogFile(ConfigInfo::CLocalConfig(dir.filePath("Localcfg.ini")));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("log")));
  writeFile(dir.filePath("Localcfg.ini"), "[Flag]\nlogFlag=true\n");
  setupLogFile(ConfigInfo::CLocalConfig(dir.filePath("Localcfg.ini")));
  ovk::DPrintLog::instance()->Log("t.cpp", 1, "f", "", 4, "into the file");
  const QStringList files = QDir(dir.filePath("log")).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1);
  // The name depends on the time of the call, so only its shape is checked. The pattern is
  // anchored at both ends, which also rules out a leftover "log\" prefix.
  EXPECT_TRUE(QRegularExpression("^\\d\\d-\\d\\d-\\d\\d$").match(files.first()).hasMatch()) << files.first().toStdString();
  EXPECT_TRUE(readFile(dir.filePath("log/" + files.first())).contains("into the file"));
  // The log object is shared by all tests, so these settings remain in force after this one.
  ovk::DPrintLog::instance()->SetStderr(false);
  ovk::DPrintLog::instance()->SetSyslog(false);
  QDir::setCurrent(before);
}

TEST(MediaFolders, EmptyFoldersGetDefaultsWrittenBackOthersStay) {
  QTemporaryDir dir;
  const QString ini = dir.filePath("Config.ini");
  {
    ConfigInfo::CUserConfig config(ini);
    ensureMediaFolders(config, "/opt/prog");
    EXPECT_EQ(config.getPicturePath(), QString("/opt/prog/Picture"));
    EXPECT_EQ(config.getRecordConfig().RecPath, QString("/opt/prog/Record"));
  }
  // The file is read back through a separate QSettings after the first config object has gone out
  // of scope, which shows that the defaults reached the disk and not just memory.
  QSettings written(ini, QSettings::IniFormat);
  EXPECT_EQ(written.value("PicAccessInfo/Path").toString(), QString("/opt/prog/Picture"));
  EXPECT_EQ(written.value("RecordConfig/RecPath").toString(), QString("/opt/prog/Record"));
  // The file did not exist at first, so it ends up with 14 keys in total and not just the two
  // folders.
  EXPECT_EQ(written.allKeys().size(), 14);

  writeFile(ini, "[PicAccessInfo]\nPath=/pics\n[RecordConfig]\nRecPath=/recs\nRecType=2\n");
  ConfigInfo::CUserConfig config(ini);
  // Taken after construction, so anything the constructor writes is already included and the later
  // comparison covers ensureMediaFolders alone.
  const QByteArray completed = readFile(ini);
  ensureMediaFolders(config, "/opt/prog");
  EXPECT_EQ(config.getPicturePath(), QString("/pics"));
  EXPECT_EQ(config.getRecordConfig().RecPath, QString("/recs"));
  EXPECT_EQ(config.getRecordConfig().RecType, 2);
  EXPECT_EQ(readFile(ini), completed) << "nothing to write";
}

TEST(WebDebugging, PortOnlyWhenAsked) {
  QTemporaryDir dir;
  // A value inherited from the environment would make the first check fail.
  qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
  writeFile(dir.filePath("a.ini"), "[WebInfo]\nIsDebug=false\n");
  setupWebDebugging(ConfigInfo::CUserConfig(dir.filePath("a.ini")));
  EXPECT_FALSE(qEnvironmentVariableIsSet("QTWEBENGINE_REMOTE_DEBUGGING"));
  writeFile(dir.filePath("b.ini"), "[WebInfo]\nIsDebug=true\n");
  setupWebDebugging(ConfigInfo::CUserConfig(dir.filePath("b.ini")));
  EXPECT_EQ(qgetenv("QTWEBENGINE_REMOTE_DEBUGGING"), QByteArray("9234"));
  qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
}

// ---- native event filter ------------------------------------------------------------------

TEST(NativeEventFilter, SwallowsOnlyMessage61OfWindowsMessages) {
  WM_GETOBJECT_Filter filter;
  Win::MSG msg;
  long result = 0;
  // Both the event type and the message number must match. 0x3D is 61 in hexadecimal, so the first
  // two rows differ only in type, and the xcb row shows that the number alone is not enough.
  const struct {
    const char* type;
    unsigned message;
    bool swallowed;
  } cases[] = {{"windows_generic_MSG", 61, true},  {"windows_dispatcher_MSG", 0x3D, true},
               {"windows_generic_MSG", 60, false}, {"windows_generic_MSG", 0x0010, false},
               {"xcb_generic_event_t", 61, false}};
  for (const auto& c : cases) {
    msg.message = c.message;
    EXPECT_EQ(filter.nativeEventFilter(c.type, &msg, &result), c.swallowed) << c.type << " " << c.message;
  }
  // A null message must be turned down without being read, even when the type matches.
  EXPECT_FALSE(filter.nativeEventFilter("windows_generic_MSG", nullptr, &result));
}

// ---- system information -------------------------------------------------------------------

TEST(SystemInformation, WindowsVersionNames) {
  const struct {
    int value;
    const char* name;
  } cases[] = {{0x0000, "WV_None"},      {0x0001, "WV_32s"},     {0x0002, "WV_95"},       {0x0003, "WV_98"},
               {0x0004, "WV_Me"},        {0x000f, "WV_DOS_based"}, {0x0010, "WV_NT"},     {0x0020, "WV_2000"},
               {0x0030, "WV_XP"},        {0x0040, "WV_2003"},    {0x0080, "WV_VISTA"},    {0x0090, "WV_WINDOWS7"},
               {0x00a0, "WV_WINDOWS8"},  {0x00b0, "WV_WINDOWS8_1"}, {0x00c0, "WV_WINDOWS10"}, {0x00f0, "WV_NT_based"},
               {0x0100, "WV_CE"},        {0x0200, "WV_CENET"},   {0x0300, "WV_CE_5"},     {0x0400, "WV_CE_6"},
               {0x0f00, "WV_CE_based"}};
  for (const auto& c : cases) EXPECT_EQ(windowsVersionName(c.value), QString(c.name)) << c.value;
  // Values between known ones are not rounded to a neighbour. The expected text goes through tr
  // because a translator installed by an earlier test may still be active.
  EXPECT_EQ(windowsVersionName(0x0050), QObject::tr("unKnow"));
  EXPECT_EQ(windowsVersionName(0x00d0), QObject::tr("unKnow"));
  // The version is derived from the system name: the NT-10.0 in it leads to WV_WINDOWS10, while a
  // plain Linux gives WV_None.
  Win::Testing::setUname(Win::UnameInfo{"MSYS_NT-10.0-19045", "3.4", "x86_64"});
  EXPECT_EQ(getWindowsVersionName(), QString("WV_WINDOWS10"));
  Win::Testing::setUname(Win::UnameInfo{"Linux", "6.1.0", "x86_64"});
  EXPECT_EQ(getWindowsVersionName(), QString("WV_None"));
  Win::Testing::setUname(std::nullopt);
}

TEST(SystemInformation, SystemBits) {
  const struct {
    const char* machine;
    int bits;
  } cases[] = {{"x86_64", 64}, {"ia64", 64}, {"alpha", 64}, {"i686", 32}, {"armv7l", 32}, {"aarch64", 32}};
  for (const auto& c : cases) {
    Win::Testing::setUname(Win::UnameInfo{"Linux", "6.1", c.machine});
    EXPECT_EQ(getSystemBits(), c.bits) << c.machine;
  }
  Win::Testing::setUname(Win::UnameInfo{"Linux", "6.1", "x86_64"});
  // When the native query is unavailable the answer falls back to 32, even on a machine that was
  // 64 a moment ago.
  Win::Testing::setNativeSystemInfoMissing(true);
  EXPECT_EQ(getSystemBits(), 32);
  Win::Testing::setNativeSystemInfoMissing(false);
  // The uname override applies to the whole process, so it is withdrawn at the end.
  Win::Testing::setUname(std::nullopt);
}

TEST(SystemInformation, FirstHardwareAddress) {
  const QString none = "00:00:00:00:00:00";
  EXPECT_EQ(firstHardwareAddress({}), none);
  EXPECT_EQ(firstHardwareAddress({"", none}), none);  // loopback only
  // Empty and all-zero entries are skipped, and the first remaining one wins, so the order of the
  // list matters.
  EXPECT_EQ(firstHardwareAddress({none, "", "52:54:00:12:34:56", "AA:BB:CC:DD:EE:FF"}), QString("52:54:00:12:34:56"));
  // The all-zero fallback also fits this pattern, so the check holds on a machine without a
  // network card.
  EXPECT_TRUE(QRegularExpression("^([0-9A-F]{2}:){5}[0-9A-F]{2}$").match(getMacAddress()).hasMatch());
}

// ---- single-instance lock and ending processes --------------------------------------------

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chmod(runtime.path().toLocal8Bit().constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  }
  void TearDown() override { qunsetenv("XDG_RUNTIME_DIR"); }
  QTemporaryDir runtime;
};

TEST_F(LockTest, OneHolderPerProgramTypeReleasedOnDetach) {
  SingleInstanceLock first("Sorvane");
  SingleInstanceLock second("Sorvane");
  SingleInstanceLock other("Other");
  // Asking must not take the lock or leave it behind, since create has to succeed straight after.
  EXPECT_FALSE(SingleInstanceLock::isHeld("Sorvane"));
  ASSERT_TRUE(first.create());
  EXPECT_TRUE(first.isAttached());
  EXPECT_TRUE(SingleInstanceLock::isHeld("Sorvane"));
  // Both objects live in one process, so the lock must work per object. A classic POSIX record
  // lock belongs to the process and would let the second one through.
  EXPECT_FALSE(second.create());
  EXPECT_EQ(second.error(), 4);  // QSharedMemory::AlreadyExists
  EXPECT_TRUE(other.create()) << "another program type runs side by side";
  EXPECT_TRUE(first.detach());
  EXPECT_FALSE(SingleInstanceLock::isHeld("Sorvane"));
  EXPECT_TRUE(second.create());
}

TEST_F(LockTest, KeysStayInTheRuntimeFolderAndEmptyKeyFails) {
  // The keys try to leave the folder, contain a slash, exceed the usual limit of 255 bytes for a
  // file name, or are not ASCII. Each must still give a usable file directly inside the runtime
  // folder.
  for (const QString& key : QStringList{"../../etc/x", "a/b", QString(300, 'k'), QString::fromUtf8("索尔")}) {
    const QString path = SingleInstanceLock::lockFilePath(key);
    EXPECT_EQ(QFileInfo(path).absolutePath(), runtime.path()) << key.toStdString();
    SingleInstanceLock lock(key);
    EXPECT_TRUE(lock.create()) << key.toStdString();
  }
  // The braces matter: with round brackets this line would declare a function.
  SingleInstanceLock empty{QString()};
  EXPECT_FALSE(empty.create());
  EXPECT_EQ(empty.error(), 3);  // QSharedMemory::KeyError
}

TEST_F(LockTest, HeldByAChildUntilItIsKilled) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The child leaves through _exit on both paths, so it never returns into the test runner or
    // runs the fixture's clean-up, which would delete the parent's folder.
    SingleInstanceLock lock("Forked");
    if (!lock.create()) _exit(2);
    pause();
    _exit(0);
  }
  // Polls for up to 400 times 5 ms, about two seconds, until the child holds the lock. If the
  // child fails, the loop ends and the next check reports it.
  for (int i = 0; i < 400 && !SingleInstanceLock::isHeld("Forked"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(SingleInstanceLock::isHeld("Forked"));
  // SIGKILL cannot be caught, so the child has no chance to release anything itself. Waiting for
  // it makes sure it is really gone before the lock is checked.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_FALSE(SingleInstanceLock::isHeld("Forked"));
  SingleInstanceLock next("Forked");
  EXPECT_TRUE(next.create());
}

TEST(KillProcessByName, EndsARealChildByImageName) {
  QTemporaryDir dir;
  // The process id makes the name unique, so parallel test runs do not end each other's targets.
  const QString name = QString("NbKillTarget%1").arg(getpid());
  const pid_t pid = Win::Testing::startNamedSleeper(dir.path(), name);
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(killProcessByName(L"NbNoSuchProgram.exe"));
  // Signal 0 sends nothing and only tests whether the process can be reached, which shows that the
  // call with a foreign name left it alone.
  EXPECT_EQ(kill(pid, 0), 0);
  // The Windows image name, in any case.
  EXPECT_TRUE(killProcessByName((name.toLower() + ".EXE").toStdWString()));
  int status = 0;
  waitpid(pid, &status, 0);
  // The child must have been ended by a signal and not have finished by itself. Once it has been
  // waited for, the same name finds nothing and gives false.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(killProcessByName((name + ".exe").toStdWString()));
}

TEST(KillProcessByName, LeavesOtherUsersProcesses) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  QTemporaryDir dir;
  const QString name = QString("NbForeign%1").arg(getpid());
  const pid_t pid = Win::Testing::startNamedSleeper(dir.path(), name, 65534);
  ASSERT_GT(pid, 0);
  // As root the system would permit the kill, so the refusal has to come from the function
  // comparing owners itself.
  EXPECT_FALSE(killProcessByName((name + ".exe").toStdWString()));
  EXPECT_EQ(kill(pid, 0), 0) << "another user's process must survive";
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  // Widgets, translators and qApp need the application object, so it is created before the tests
  // run and outlives them. It is shared by all of them, which is why style sheets and translators
  // can carry over from one test to the next.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
