#include "UpdatePaths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include "kxgui/KxDir.h"

namespace Update {
namespace {

QString urlFileName(const QString& url) {
  const QString path = QUrl(url).path(QUrl::FullyDecoded);
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isPlainFileName(const QString& name) {
  static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]"));
  return !name.isEmpty() && name.size() <= 128 && !name.startsWith(QLatin1Char('.')) &&
         !name.endsWith(QLatin1Char(' ')) && !name.contains(forbidden) && !name.contains(QLatin1String(".."));
}

}  // namespace

QString GetUrlBaseName(const QString& url) {
  // A URL without a folder part names no file.
  const int slash = url.lastIndexOf(QLatin1Char('/'));
  if (slash <= 0) return QString();
  QString name = urlFileName(url);
  const int dot = name.indexOf(QLatin1Char('.'));
  if (dot > 0) name.truncate(dot);
  return isPlainFileName(name) ? name : QString();
}

bool IsInstallerUrl(const QString& url) { return urlFileName(url).endsWith(QLatin1String(".exe")); }

bool IsProgramOwnName(const QString& baseName, const QString& programDir) {
  static const char* const kOwn[] = {
      "Nubano", "Update", "NubanoMessageNotify", "nubano-service", "Skin", "Language", "plugins", "platforms",
      "tmp", "Localcfg", "Config", "clientInfo", "Picture", "Record", "log", "logs", "bin", "lib",
      "translations", "resources", "QtWebEngineProcess",
      // Device names that Windows never lets a file take.
      "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
      "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  for (const char* own : kOwn)
    if (baseName.compare(QLatin1String(own), Qt::CaseInsensitive) == 0) return true;
  const QDir dir(programDir);
  // An existing file of that name (the executables here have no extension) or a link is not ours
  // to replace; a folder of that name is an earlier unpack folder only when it is a real folder.
  const QFileInfo same(dir.filePath(baseName));
  if (same.isSymLink() || (same.exists() && !same.isDir())) return true;
  for (const char* ext : {".zip", ".exe"}) {
    const QFileInfo package(dir.filePath(baseName + QLatin1String(ext)));
    if (package.isSymLink() || (package.exists() && !package.isFile())) return true;
  }
  // Names of the program's own libraries, whatever their case.
  const QStringList entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
  for (const QString& entry : entries) {
    const int dot = entry.indexOf(QLatin1Char('.'));
    if (dot > 0 && entry.left(dot).compare(baseName, Qt::CaseInsensitive) == 0 &&
        !entry.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) &&
        !entry.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) &&
        !entry.endsWith(QLatin1String(".exe.sig"), Qt::CaseInsensitive))
      return true;
  }
  return false;
}

QString MakeDownloadFilePath(const QString& baseName, const QString& extension) {
  return QStringLiteral("%1/%2.%3").arg(KXGUI::KxDir::GetCurrentPath(), baseName, extension);
}

QString MakeUnzipDir(const QString& baseName) {
  return QStringLiteral("%1/%2").arg(KXGUI::KxDir::GetCurrentPath(), baseName);
}

QString MakeInstallTarget(const QString& first, const QString& second, bool installer) {
  if (installer) return QStringLiteral("%1/%2.exe").arg(first, second);
  return QStringLiteral("%1/%2").arg(MakeUnzipDir(first), second);
}

QString FindFirstExe(const QString& folder) {
  const QStringList found = QDir(folder).entryList({QStringLiteral("*.exe")}, QDir::Files | QDir::Hidden,
                                                   QDir::Name | QDir::IgnoreCase);
  return found.isEmpty() ? QString() : found.first();
}

}  // namespace Update
