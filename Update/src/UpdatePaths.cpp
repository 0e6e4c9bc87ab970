/*
 * Derives the names an update uses in the program folder from the package URL and decides whether
 * it may take them. The base name becomes part of paths, so anything but a plain file name is
 * refused as empty. A mark file inside a folder shows that it was made for a package.
 * ClaimPackageNames() joins these steps: it accepts a folder with the right mark, or makes one if
 * none of the names is in use.
 */
#include "UpdatePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include "kxgui/KxDir.h"

namespace Update {
namespace {

QString urlFileName(const QString& url) {
  // Decoding comes before the search for the last slash, so an encoded slash separates too:
  // "/dl/a%2Fb.zip" gives "b.zip". The query is not part of path().
  const QString path = QUrl(url).path(QUrl::FullyDecoded);
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Names Windows gives to devices: no file can take them, whatever the extension.
bool isDeviceName(const QString& name) {
  static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$"),
                                         QRegularExpression::CaseInsensitiveOption);
  return device.match(name).hasMatch();
}

bool isPlainFileName(const QString& name) {
  static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]"));
  return !name.isEmpty() && name.size() <= 128 && !name.startsWith(QLatin1Char('.')) &&
         !name.endsWith(QLatin1Char(' ')) && !name.contains(forbidden) && !name.contains(QLatin1String("..")) &&
         !isDeviceName(name);
}

// The mark lies in the package folder; its text names the package the folder was made for.
const char kMarkName[] = ".update-package";

QString markPath(const QString& folder) { return folder + QLatin1Char('/') + QLatin1String(kMarkName); }

QByteArray markText(const QString& baseName) {
  // IsPackageFolder() compares this text byte for byte. A folder marked for another package does
  // not match, and a changed wording would disown folders marked earlier.
  return "Made by Update for the package " + baseName.toUtf8() + "; emptied and unpacked into by Update only.\n";
}

// Anything at `path`, a dangling link included.
bool taken(const QString& path) {
  const QFileInfo info(path);
  // exists() follows links and is false for a dangling one, hence the second test.
  return info.exists() || info.isSymLink();
}

}  // namespace

QString GetUrlBaseName(const QString& url) {
  // A URL without a folder part names no file.
  const int slash = url.lastIndexOf(QLatin1Char('/'));
  if (slash <= 0) return QString();
  QString name = urlFileName(url);
  const int dot = name.indexOf(QLatin1Char('.'));
  // "Nubano.1.2.zip" becomes "Nubano". In ".zip" the dot is at 0, so the name stays whole and is
  // refused below for its leading dot.
  if (dot > 0) name.truncate(dot);
  return isPlainFileName(name) ? name : QString();
}

bool IsInstallerUrl(const QString& url) { return urlFileName(url).endsWith(QLatin1String(".exe")); }

bool IsPackageFolder(const QString& folder, const QString& baseName) {
  const QFileInfo dir(folder);
  const QFileInfo mark(markPath(folder));
  const QByteArray text = markText(baseName);
  // Comparing the size first avoids reading a large file that happens to have the mark's name.
  if (!dir.isDir() || dir.isSymLink() || !mark.isFile() || mark.isSymLink() || mark.size() != text.size()) return false;
  QFile file(mark.filePath());
  return file.open(QIODevice::ReadOnly) && file.readAll() == text;
}

bool MakePackageFolder(const QString& folder, const QString& baseName) {
  // mkdir fails on anything already there, a dangling link included.
  if (!QDir().mkdir(folder)) return false;
  QFile mark(markPath(folder));
  const QByteArray text = markText(baseName);
  // NewOnly refuses an existing file, and flush() brings out a write error, such as a full disk,
  // while the folder can still be taken back.
  if (mark.open(QIODevice::WriteOnly | QIODevice::NewOnly) && mark.write(text) == text.size() && mark.flush()) return true;
  // Half made: the empty folder goes again.
  mark.remove();
  // rmdir removes empty folders only, so files someone else put there meanwhile survive.
  QDir().rmdir(folder);
  return false;
}

bool IsPackageMarkName(const QString& fileName) {
  // Where the file system ignores case, ".UPDATE-PACKAGE" would overwrite the mark.
  return fileName.compare(QLatin1String(kMarkName), Qt::CaseInsensitive) == 0;
}

PackageClaim ClaimPackageNames(const QString& baseName, bool installer, QString* why) {
  const QString folder = MakeUnzipDir(baseName);
  // A marked folder settles it: a package file or signature left by an earlier run is then no
  // obstacle.
  if (IsPackageFolder(folder, baseName)) return PackageClaim::Claimed;
  QStringList names = {folder, MakeDownloadFilePath(baseName, installer ? QStringLiteral("exe") : QStringLiteral("zip"))};
  if (installer) names << MakeDownloadFilePath(baseName, QStringLiteral("exe.sig"));
  for (const QString& name : names) {
    if (taken(name)) {
      if (why) *why = QStringLiteral("%1 belongs to the program, not to an update package").arg(name);
      return PackageClaim::Taken;
    }
  }
  // If something took the name since the check above, mkdir fails and the claim is refused.
  if (MakePackageFolder(folder, baseName)) return PackageClaim::Claimed;
  if (why) *why = QStringLiteral("Cannot create the package folder %1").arg(folder);
  return PackageClaim::CannotCreate;
}

QString MakeDownloadFilePath(const QString& baseName, const QString& extension) {
  return QStringLiteral("%1/%2.%3").arg(KXGUI::KxDir::GetCurrentPath(), baseName, extension);
}

QString MakeUnzipDir(const QString& baseName) {
  return QStringLiteral("%1/%2").arg(KXGUI::KxDir::GetCurrentPath(), baseName);
}

QString MakeInstallTarget(const QString& first, const QString& second, bool installer) {
  // The meaning of `first` depends on the case: a folder for an installer, otherwise a base name
  // whose unpack folder holds the file `second`, given with its extension.
  if (installer) return QStringLiteral("%1/%2.exe").arg(first, second);
  return QStringLiteral("%1/%2").arg(MakeUnzipDir(first), second);
}

QString FindFirstExe(const QString& folder) {
  // Sorting makes the choice repeatable: of "b.exe" and "A.exe" it is "A.exe".
  const QStringList found = QDir(folder).entryList({QStringLiteral("*.exe")}, QDir::Files | QDir::Hidden,
                                                   QDir::Name | QDir::IgnoreCase);
  return found.isEmpty() ? QString() : found.first();
}

}  // namespace Update
