/*
 * Decides where an export may be written and which URL it may be fetched from. Names are checked
 * before they are joined to a folder, files are only ever created new, and a request URL must stay
 * on the platform's origin.
 */
#include "CommonExportManager/ExportFiles.h"

#include <QFile>
#include <QFileInfo>

#include "SysInfo.h"

namespace ExportFiles {
namespace {

// Another program may take a free name before we create it; then the next one is tried.
const int kCreateAttempts = 8;

bool isControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control; }

// Fills in the default port, so that https without a port equals https with 443; other schemes
// without a port give -1.
int portOf(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

}  // namespace

bool isSafeFileName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  for (QChar c : name)
    if (c == '/' || c == '\\' || isControl(c)) return false;
  return true;
}

bool createUniqueFile(const QString& folder, const QString& name, QFile* file) {
  if (!isSafeFileName(name) || !QFileInfo(folder).isDir()) return false;
  const QString wanted = folder + QLatin1Char('/') + name;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    file->setFileName(getUniqueFilePath(wanted));
    // NewOnly creates the file or fails: never an existing file, never through a link.
    if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) return true;
    // The open failed though nothing has that name, so the cause is no collision and another try
    // would not help. exists() follows links and misses a dangling one, hence the second test.
    if (!QFileInfo(file->fileName()).exists() && !QFileInfo(file->fileName()).isSymLink()) return false;
  }
  return false;
}

QUrl exportUrl(const QString& platformUrl, const QString& requestUrl) {
  const QUrl base(platformUrl, QUrl::TolerantMode);
  // Plain joining can change the host: "gw" followed by ".x/f" gives host "gw.x", so the origin is
  // compared after parsing.
  const QUrl url(platformUrl + requestUrl, QUrl::TolerantMode);
  if (!base.isValid() || !url.isValid() || base.host().isEmpty()) return QUrl();
  const bool sameOrigin = url.scheme().compare(base.scheme(), Qt::CaseInsensitive) == 0 &&
                          url.host().compare(base.host(), Qt::CaseInsensitive) == 0 && portOf(url) == portOf(base);
  if (!sameOrigin || !url.userInfo().isEmpty()) return QUrl();
  return url;
}

}  // namespace ExportFiles
