/*
 * Takes the process from main to the event loop and back. Settings that Qt reads early are made
 * before the application object exists; then come the folders, log, translations and skin, and
 * only after them the instance lock and the main window. Many steps exist twice: one form takes
 * its configuration as an argument, and a short one passes it the global configuration. The rest
 * of the code clears the web cache within strict path limits and ends a process by name.
 */
#include "Startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QNetworkProxyFactory>
#include <QStandardPaths>
#include <QTextStream>
#include <QTime>
#include <QTranslator>
#include <cstring>

#include "ConfigInfo/CLocalConfig.h"
#include "ConfigInfo/CUserConfig.h"
#include "SorvaneClient.h"
#include "StartupLock.h"
#include "SysInfo.h"
#include "WM_GETOBJECT_Filter.h"
#include "kxgui/KxFile.h"
#include "kxgui/KxGui.h"
#include "kxgui/KxMessageBox.h"
#include "kxgui/KxMessageNotify.h"
#include "ovk/DExceptionHandler.h"
#include "ovk/DPrintLog.h"
#include "win/Process.h"
#include "win/Registry.h"

namespace {

// Returns a pointer into the same string, so nothing is allocated. If the root were "/src/", then
// "/src/main/Startup.cpp" would give "main/Startup.cpp"; a path outside the root comes back whole.
const char* sourceName(const char* file) {
  const size_t root = std::strlen(NB_SOURCE_ROOT);
  return std::strncmp(file, NB_SOURCE_ROOT, root) == 0 ? file + root : file;
}
// A macro, so that the line and function logged are those of the caller.
#define STARTUP_LOG(level, ...) \
  ovk::DPrintLog::instance()->Log(sourceName(__FILE__), __LINE__, __PRETTY_FUNCTION__, "", level, __VA_ARGS__)

// The single-instance lock of this process.
SingleInstanceLock* g_pInstanceLock = nullptr;
// Installed once and kept for the life of the process.
WM_GETOBJECT_Filter* g_pNativeEventFilter = nullptr;

QString programFolder() { return QCoreApplication::applicationDirPath(); }

KXGUI::KxMessageNotify& notifyService() { return KXGUI::KxSingleton<KXGUI::KxMessageNotify>::Instance(); }

// Steps after the lock: monitor, cache, window, event loop; the window is gone on return.
void runMainWindow(QApplication& app) {
  ovk::DExceptionHandler::StartMonitor(QString("ClientDump").toLocal8Bit().constData());
  QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
  // The cache is cleared and the debugging variable set before the window exists, because its
  // constructor creates the web view that uses both.
  clearWebCache();
  setupWebDebugging();
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  // A local object, so the window and its media library are gone before nubanoMain releases the
  // instance lock.
  SorvaneClient window;
  window.show();
  window.checkClientVersion();
  app.exec();  // its result is not ours
}

// On failure the lock object is kept, and releaseInstanceLock deletes it. The user sees the same
// message for any cause; the logged error number tells them apart.
bool claimInstanceLock(const QString& programType) {
  g_pInstanceLock = new SingleInstanceLock(programType);
  if (g_pInstanceLock->create()) return true;
  ovk::DPrintLog::instance()->Log("main.cpp", __LINE__, "main", "", 4, "QSharedMemoryError:%d", g_pInstanceLock->error());
  KXGUI::KxMessageBox::ShowInformation(nullptr, QObject::tr("Notice"), QObject::tr("Application had runned!"),
                                       KXGUI::KxMessageBox::Ok);
  return false;
}

void releaseInstanceLock() {
  // After a failed claim the lock is not attached, so it is deleted without a detach.
  if (g_pInstanceLock && g_pInstanceLock->isAttached()) g_pInstanceLock->detach();
  delete g_pInstanceLock;
  g_pInstanceLock = nullptr;
}

// Parent folders left empty, up to (not including) floor; without a floor as QDir::rmpath.
bool removeEmptyParents(const QString& folder, const QString& floor) {
  // rmdir refuses a folder that is not empty, and that ends the climb. With folder "/c/app/web"
  // and floor "/c", "web" goes first, then "app" if it is empty; "/c" does not start with "/c/",
  // so it stays.
  if (floor.isEmpty()) return QDir().rmpath(folder);
  if (!QDir().rmdir(folder)) return false;
  QString parent = QFileInfo(folder).absolutePath();
  while (parent.startsWith(floor + '/') && QDir().rmdir(parent)) parent = QFileInfo(parent).absolutePath();
  return true;
}

}  // namespace

// Makes Qt's worker threads use its own event dispatcher instead of the GLib one. It has to be set
// before such threads start; a value already in the environment is respected.
void useLeanThreadEventLoops() {
  if (!qEnvironmentVariableIsSet("QT_NO_THREADED_GLIB")) qputenv("QT_NO_THREADED_GLIB", "1");
}

int nubanoMain(int argc, char* argv[]) {
  useLeanThreadEventLoops();
  // Qt picks its OpenGL kind while the application object is built, so this attribute would come
  // too late after the next line.
  if (readOpenGlesSwitch()) QCoreApplication::setAttribute(Qt::AA_UseOpenGLES);
  QApplication app(argc, argv);
  if (!g_pNativeEventFilter) g_pNativeEventFilter = new WM_GETOBJECT_Filter;
  app.installNativeEventFilter(g_pNativeEventFilter);
  QFont font = QApplication::font();
  font.setFamily(QStringLiteral("Microsoft YaHei"));
  QApplication::setFont(font);
  // The relative paths below, such as "./Skin" and "./tmp", and the later calls to
  // QDir::currentPath() depend on this.
  QDir::setCurrent(programFolder());

  ConfigInfo::CLocalConfig* local = ConfigInfo::CLocalConfig::getInstance();
  const QString programType = local->getProgramType();
  QApplication::setWindowIcon(QIcon(QStringLiteral("./Skin/%1/OutFile.ico").arg(local->getSkinPath())));
  QApplication::setOrganizationName(QObject::tr("Nubano"));
  QApplication::setApplicationName(QObject::tr("Nubano"));
  KXGUI::SetProgramType(programType);
  clearDirectory(QStringLiteral("./tmp"));
  setupLogFile();
  ensureMediaFolders();
  QApplication::addLibraryPath(QStringLiteral("%1/plugins").arg(programFolder()));
  setupLanguageAndSkin();
  // An old notification process is ended before a new one is started.
  killProcessByName(L"NubanoMessageNotify.exe");
  notifyService().StartMessageProcess();
  notifyService().SetMessageNotifyTitle(QObject::tr("Notice"));

  // Comes after the language setup, so the notice about a running instance can appear translated.
  // The release below runs whichever way the claim went.
  if (claimInstanceLock(programType)) runMainWindow(app);
  releaseInstanceLock();
  return 0;
}

// Only the line right after the first one containing "OpenGLES" counts. "[OpenGLES]" followed by
// "IsOpen=true" gives true; "IsOpen=1", a trailing space or a missing file gives false.
bool readOpenGlesSwitch(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // Read as Windows text mode would: a CR before the line end is not part of the line.
  const auto nextLine = [&file](QByteArray* line) {
    // Tells the end of the file apart from an empty line, which is also returned as an empty
    // array.
    if (file.atEnd()) return false;
    *line = file.readLine();
    if (line->endsWith('\n')) line->chop(1);
    if (line->endsWith('\r')) line->chop(1);
    return true;
  };
  QByteArray line;
  while (nextLine(&line)) {
    if (!line.contains("OpenGLES")) continue;
    QByteArray next;
    if (!nextLine(&next)) return false;
    const int at = next.indexOf("IsOpen=");
    // 7 is the length of "IsOpen=", and the rest of the line must be exactly "true".
    return at >= 0 && next.mid(at + 7) == "true";
  }
  return false;
}

void installTranslatorFile(const QString& filePath) {
  // Only the named file: QTranslator would try "<name>.qm" first and fall back to shortened names.
  if (filePath.isEmpty() || !QFileInfo(filePath).isFile()) return;
  // The application owns it: installed for as long as the application lives.
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(filePath, QString(), QString(), QStringLiteral(""))) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }
}

// Qt searches the translator installed last first. Sub-folders are loaded before the files beside
// them, and both go by name, so a file in the outer folder wins over one deeper down, and a later
// name over an earlier one.
void loadTranslators(const QString& folderPath) {
  QDir dir(folderPath);
  if (!dir.exists()) return;
  const QFileInfoList entries =
      dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::DirsFirst | QDir::Name);
  for (const QFileInfo& entry : entries) {
    if (entry.isDir()) {
      loadTranslators(entry.filePath());
    } else if (entry.fileName().endsWith(QLatin1String(".qm"), Qt::CaseSensitive)) {
      installTranslatorFile(entry.filePath());
    }
  }
}

// An empty path is refused, while a folder that does not exist counts as removed. Failures inside
// the tree are not checked one by one: what is left keeps the folder from being removed, and the
// last line reports that.
bool removeFolderTree(const QString& folderPath, const QString& floor) {
  if (folderPath.isEmpty()) return false;
  QDir dir(folderPath);
  if (!dir.exists()) return true;
  const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Drives | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    // A link is removed itself, never followed out of the tree.
    if (entry.isFile() || entry.isSymLink()) {
      dir.remove(entry.fileName());
    } else {
      removeFolderTree(entry.absoluteFilePath(), floor);
    }
  }
  // A sub-folder's removal may already have taken this one along as an empty parent.
  const QString self = dir.absolutePath();
  // Removing the last sub-folder of "web" already takes "web" along as an empty parent. The
  // removal here then fails, but the folder no longer exists, so the result is still true.
  return removeEmptyParents(self, floor) || !QFileInfo::exists(self);
}

// Accepts only folders strictly below the user's cache folder. With the cache at "/u/.cache",
// "/u/.cache/app/web" passes, while "/u/.cache" itself and "/u/.cache2" do not, thanks to the
// added slash. cacheRoot is written on success only.
bool isRemovableWebCache(const QString& path, QString* cacheRoot) {
  const QString rootPath = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (rootPath.isEmpty() || path.isEmpty()) return false;
  const QFileInfo rootInfo(rootPath);
  const QString root = rootInfo.exists() ? rootInfo.canonicalFilePath() : QDir::cleanPath(rootInfo.absoluteFilePath());
  const QFileInfo info(path);
  // Links are resolved: what counts is where the folder really is.
  const QString target = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
  if (root.isEmpty() || target.isEmpty() || root == QLatin1String("/")) return false;
  const QString home = QDir(QDir::homePath()).canonicalPath();
  // Refuses the home folder and whatever lies above it: for home "/home/u", the target "/home" is
  // a prefix and is rejected.
  if (target == home || (home + '/').startsWith(target + '/') || target == QLatin1String("/")) return false;
  if (!target.startsWith(root + '/')) return false;
  if (cacheRoot) *cacheRoot = root;
  return true;
}

void clearWebCache() { clearWebCache(*ConfigInfo::CLocalConfig::getInstance()); }

void clearWebCache(ConfigInfo::CLocalConfig& config) {
  if (!config.isWebCacheClean()) return;
  const Win::RegistryKey key(QStringLiteral("HKEY_CURRENT_USER\\Software\\") + config.getProgramType());
  QString cachePath = key.Value(QStringLiteral("cachePath"), QString()).toString();
  if (!cachePath.isEmpty()) {
    cachePath.replace('\\', '/');
    QString root;
    // The removal gets the link-free path, the form that was checked and that the floor is
    // compared with. A missing folder has no such form, so its plain path is passed.
    if (isRemovableWebCache(cachePath, &root)) {
      // Parents left empty go too, but never the cache folder itself or anything above it.
      removeFolderTree(QFileInfo(cachePath).canonicalFilePath().isEmpty() ? cachePath
                                                                          : QFileInfo(cachePath).canonicalFilePath(),
                       root);
    } else {
      STARTUP_LOG(6, "clearWebCache refused, %s is not a web cache folder", cachePath.toLocal8Bit().constData());
    }
  }
  // The wish is used up even if the path was empty or refused, so the cleaning is not tried again
  // at the next start.
  config.setWebCacheClean(false);
}

// Two digits each: 9, 5 and 3 give "log\09-05-03".
QString logFileName(int hour, int minute, int second) {
  return QString::asprintf("log\\%02d-%02d-%02d", hour, minute, second);
}

void setupLogFile() { setupLogFile(*ConfigInfo::CLocalConfig::getInstance()); }

void setupLogFile(const ConfigInfo::CLocalConfig& config) {
  if (!config.isLogToFile()) return;
  const QTime now = QTime::currentTime();
  ovk::DPrintLog* log = ovk::DPrintLog::instance();
  log->SetFile(logFileName(now.hour(), now.minute(), now.second()).toLocal8Bit().constData());
  log->SetStderr(true);
  log->SetSyslog(true);
}

// The colour is the second part of the path: "A/Blue" gives "Blue", while "A" and "A/" fall back
// to "DustyBlue". Empty parts are kept, so "/Blue" gives "Blue" too.
QString skinColour(const QString& skinPath) {
  const QStringList parts = skinPath.split('/', Qt::KeepEmptyParts);
  return parts.size() >= 2 && !parts.at(1).isEmpty() ? parts.at(1) : QStringLiteral("DustyBlue");
}

QString styleSheetFolder(const QString& skinPath) {
  return QDir::currentPath() + QStringLiteral("/Skin/") + skinColour(skinPath) + "/" + QStringLiteral("/KXGUI/CSS/");
}

void setupLanguageAndSkin() { setupLanguageAndSkin(*ConfigInfo::CLocalConfig::getInstance()); }

void setupLanguageAndSkin(const ConfigInfo::CLocalConfig& config) {
  const QString language = config.getLanguage();
  KXGUI::SetLanguage(language);
  loadTranslators(QDir::currentPath() + QStringLiteral("/Language/Language_%1/").arg(language));
  // arg() replaces both places marked %1, so the language names the folder and the file.
  const QString notifyTranslation =
      programFolder() + QStringLiteral("/Language/Language_%1/KxMessageNotify_%1.qm").arg(language);
  const QString skin = config.getSkinPath();
  KXGUI::SetSkinVersion(skin);
  notifyService().SetParam({notifyTranslation}, {skinColour(skin)}, QStringLiteral("Chinese"));
  // The name filter below ignores case, so files ending in ".css" are found as well.
  const QString folder = styleSheetFolder(skin);
  // By name, the order Windows lists them in, so the sheets cascade the same everywhere.
  const QStringList names = QDir(folder).entryList({QStringLiteral("*.CSS")}, QDir::Files, QDir::Name);
  qApp->setStyleSheet(QString::fromUtf8(KXGUI::KxFile::ReadAll(names, folder)));
}

void setupWebDebugging() { setupWebDebugging(*ConfigInfo::CUserConfig::getInstance()); }

void setupWebDebugging(const ConfigInfo::CUserConfig& config) {
  // Qt WebEngine reads this variable as it starts, so setting it after the first web view would
  // have no effect.
  if (config.isWebDebug()) qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "9234");
}

void ensureMediaFolders() { ensureMediaFolders(*ConfigInfo::CUserConfig::getInstance(), programFolder()); }

// Fills in only what is empty, so a path the user chose stays. No folder is created here, only its
// path is stored. The record settings are read, changed and written back whole, which keeps their
// other fields.
void ensureMediaFolders(ConfigInfo::CUserConfig& config, const QString& folder) {
  if (config.getPicturePath().isEmpty()) config.setPicturePath(folder + QStringLiteral("/Picture"));
  ConfigInfo::RecordConfig record = config.getRecordConfig();
  if (record.RecPath.isEmpty()) {
    record.RecPath = folder + QStringLiteral("/Record");
    config.setRecordConfig(record);
  }
}

// Ends at most one process: the first with this name, case ignored, that can still be opened. True
// means one was opened and told to end; an empty snapshot or no match gives false.
bool killProcessByName(const std::wstring& imageName) {
  const std::vector<Win::ProcessEntry> snapshot = Win::CreateProcessSnapshot();
  if (snapshot.empty()) return false;
  const QString wanted = Win::ExecutableNameForImage(QString::fromStdWString(imageName)).toLower();
  for (const Win::ProcessEntry& entry : snapshot) {
    if (entry.exeFile.toLower() != wanted) continue;
    Win::ProcessHandle process = Win::ProcessHandle::Open(entry.pid, entry.exeFile);
    if (!process.IsValid()) continue;  // ended since the snapshot
    process.Terminate(0);
    process.Close();
    return true;
  }
  return false;
}
