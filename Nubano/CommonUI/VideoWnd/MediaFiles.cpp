/*
 * Builds folders and file names for saved media and recognises last-frame pictures.
 * makeMediaFolder() cleans the shop and channel names with safeFolderName() and creates one level
 * after another. timedFileName() then finds a free name in such a folder, remembering the names it
 * gave out in a process-wide set that has no lock, so calls must not overlap.
 */
#include "CommonUI/VideoWnd/MediaFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace MediaFiles {

namespace {

const char kFileTimeFormat[] = "yyyy-MM-dd_hh-mm-ss";
const char kForbidden[] = "/\\:*?\"<>|";

// mkdir() creates a single level, so the parent must exist already.
bool makeLevel(const QString& path) {
  QDir dir(path);
  return dir.exists() || QDir().mkdir(path);
}

// The names handed out in the current second, by any pane: the library may create the file only
// after the call returns.
struct HandedOut {
  QString second;
  QSet<QString> names;
};
HandedOut& handedOut() {
  static HandedOut h;
  return h;
}

}  // namespace

// Replaces first and trims afterwards: " ..Shop: 1. " becomes "Shop_ 1", and ".." becomes "_".
QString safeFolderName(const QString& name) {
  QString safe;
  safe.reserve(name.size());
  const QString forbidden = QString::fromLatin1(kForbidden);
  for (const QChar c : name) {
    const bool bad = c.unicode() < 0x20 || c.category() == QChar::Other_Control ||
                     c.category() == QChar::Other_Format || forbidden.contains(c);
    safe.append(bad ? QChar('_') : c);
  }
  // Windows drops trailing dots and blanks; leading dots would make hidden or relative names.
  int first = 0;
  while (first < safe.size() && (safe[first] == '.' || safe[first].isSpace())) ++first;
  int last = safe.size();
  while (last > first && (safe[last - 1] == '.' || safe[last - 1].isSpace())) --last;
  safe = safe.mid(first, last - first);
  return safe.isEmpty() ? QStringLiteral("_") : safe;
}

FolderResult makeMediaFolder(const QString& base, const QString& shopName, const QString& channelName,
                             QString& folder) {
  QString path = base;
  if (!makeLevel(path)) return FolderResult::BaseFailed;
  if (!shopName.isEmpty()) {
    path += "/" + safeFolderName(shopName);
    if (!makeLevel(path)) return FolderResult::ShopFailed;
  }
  if (!channelName.isEmpty()) {
    path += "/" + safeFolderName(channelName);
    if (!makeLevel(path)) return FolderResult::ChannelFailed;
  }
  // Set only on success; after a failure the levels already created remain.
  folder = path;
  return FolderResult::Ok;
}

QString timedFileName(const QString& folder, const QString& extension, const QDateTime& now) {
  const QString stamp = now.toString(QLatin1String(kFileTimeFormat));
  HandedOut& handed = handedOut();
  // Names of an earlier second carry another stamp and cannot clash, so the set stays small.
  if (handed.second != stamp) {
    handed.second = stamp;
    handed.names.clear();
  }
  // A second request in the same second for the same folder and extension gets "_1" before the
  // extension, the next "_2".
  QString path = folder + "/" + stamp + extension;
  for (int n = 1; handed.names.contains(path) || QFileInfo::exists(path); ++n)
    path = folder + "/" + stamp + "_" + QString::number(n) + extension;
  handed.names.insert(path);
  return path;
}

QString pictureFolder() {
  const QString folder = QCoreApplication::applicationDirPath() + "/tmp";
  QDir().mkpath(folder);
  return folder;
}

bool isLastFramePicture(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo file(path);
  if (!file.exists() || !file.isFile() || file.isSymLink()) return false;
  // Canonical paths resolve links and "..", so only files directly in tmp match. The path is empty
  // when tmp does not exist, which must not count as a match.
  const QString tmp = QDir(QCoreApplication::applicationDirPath() + "/tmp").canonicalPath();
  return !tmp.isEmpty() && file.absoluteDir().canonicalPath() == tmp;
}

}  // namespace MediaFiles
