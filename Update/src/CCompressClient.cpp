/*
 * Unpacks a downloaded zip into its package folder on a worker thread. unpack() first creates or
 * empties the folder, then UnzipArchive goes over the archive twice: once through its directory,
 * to check names and claimed sizes, and once to read, verify and write each entry. The reason for
 * a failure travels up through `why` into m_error, which is stored before the failure signal goes
 * out. The package name and the limits are read by the thread without a lock, so they must be set
 * before start().
 */
#include "CCompressClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include "UpdatePaths.h"

namespace Update {
namespace {

// Returns false in each case, so that callers can write "return fail(...)"; a null `why` just
// drops the text.
bool fail(QString* why, const QString& text) {
  if (why) *why = text;
  return false;
}

// An entry name as a relative path with "/" separators, or empty when it may not be unpacked.
QString safeEntryPath(const QString& name) {
  static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
  QString path = name;
  // Done before the checks, so that "..\x" is split and refused just like "../x".
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(drive) || path.contains(QLatin1Char(':')) ||
      path.contains(QChar(0)))
    return QString();
  const QStringList parts = path.split(QLatin1Char('/'));
  for (int i = 0; i < parts.size(); ++i) {
    if (parts[i] == QLatin1String("..") || IsPackageMarkName(parts[i])) return QString();
    // Only the last part may be empty: "dir/" gives "dir" and "", which marks a folder entry,
    // while "a//b" is refused.
    if (parts[i].isEmpty() && i != parts.size() - 1) return QString();
  }
  return path;
}

bool isInside(const QString& root, const QString& path) {
  // The added "/" keeps a sibling out: "/tmp/ab" begins with "/tmp/a" but does not lie in it.
  return path == root || path.startsWith(root + QLatin1Char('/'));
}

// Creates root/relative one folder at a time; a link on the way (a leftover of an earlier run)
// could lead outside root and is refused.
bool makeFolderInside(const QString& root, const QString& relative) {
  QString current = root;
  for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    current += QLatin1Char('/') + part;
    const QFileInfo info(current);
    // Asked before exists(), which follows links: a link to a folder would pass as a folder, and a
    // dangling one as missing.
    if (info.isSymLink()) return false;
    if (!info.exists()) {
      if (!QDir().mkdir(current)) return false;
    } else if (!info.isDir()) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ClearUnzipDir(const QString& folder, const QString& baseName, QString* why) {
  // exists() is false for a dangling link too, so the link test sends that case on to the
  // package-folder check instead of creating the folder.
  if (!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink()) {
    if (MakePackageFolder(folder, baseName)) return true;
    return fail(why, QStringLiteral("cannot create the unpack folder %1").arg(folder));
  }
  if (!IsPackageFolder(folder, baseName))
    return fail(why, QStringLiteral("%1 was not made by Update for this package; it is left as it is").arg(folder));
  QDir dir(folder);
  bool ok = true;
  // Links to folders count as files here: they go too.
  const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    if (IsPackageMarkName(entry.fileName()) || (entry.isDir() && !entry.isSymLink())) continue;
    // remove() stands left of "&& ok", so the remaining files are still removed after one has
    // failed.
    ok = QFile::remove(entry.filePath()) && ok;
  }
  return ok || fail(why, QStringLiteral("cannot empty the unpack folder %1").arg(folder));
}

bool UnzipArchive(const QString& archive, const QString& destination, const UnzipLimits& limits, QString* why,
                  const std::function<bool()>& interrupted) {
  QuaZip zip(archive);
  if (!zip.open(QuaZip::mdUnzip)) return fail(why, QStringLiteral("cannot open the archive"));

  // Check every entry before anything is written.
  const QList<QuaZipFileInfo64> infos = zip.getFileInfoList64();
  if (zip.getZipError() != UNZ_OK) return fail(why, QStringLiteral("the archive's directory is damaged"));
  if (infos.size() > limits.maxEntries) return fail(why, QStringLiteral("too many entries"));
  const QString root = QDir::cleanPath(QDir(destination).absolutePath());
  qint64 total = 0;
  for (const QuaZipFileInfo64& info : infos) {
    const QString path = safeEntryPath(info.name);
    if (path.isEmpty()) return fail(why, QStringLiteral("refused entry \"%1\"").arg(info.name));
    const bool folder = path.endsWith(QLatin1Char('/'));
    // A file keeps only the last part of its name: "a/b/c.txt" goes to root/c.txt. A folder entry
    // "a/b/" keeps its whole path.
    const QString target = QDir::cleanPath(root + QLatin1Char('/') + (folder ? path : path.section('/', -1)));
    // A name such as "./" passes safeEntryPath but cleans to root itself, hence the second test.
    if (!isInside(root, target) || target == root) return fail(why, QStringLiteral("refused entry \"%1\"").arg(info.name));
    // Compared unsigned, before the cast below, so a huge claimed size cannot turn negative. With
    // each entry bounded and the sum tested after each addition, `total` stays far from overflow
    // under the default limits.
    if (info.uncompressedSize > quint64(limits.maxEntryBytes))
      return fail(why, QStringLiteral("entry \"%1\" is too large").arg(info.name));
    total += qint64(info.uncompressedSize);
    if (total > limits.maxTotalBytes) return fail(why, QStringLiteral("the archive is too large"));
  }

  if (QFileInfo(root).isSymLink() || !QDir().mkpath(root))
    return fail(why, QStringLiteral("cannot create the unpack folder"));
  qint64 unpacked = 0;
  for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
    if (interrupted && interrupted()) return fail(why, QStringLiteral("stopped"));
    const QString name = zip.getCurrentFileName();
    const QString path = safeEntryPath(name);
    if (path.isEmpty()) return fail(why, QStringLiteral("refused entry \"%1\"").arg(name));
    // The current entry itself, so that equal names each give their own bytes.
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::ReadOnly)) return fail(why, QStringLiteral("cannot read entry \"%1\"").arg(name));
    QByteArray data;
    while (!entry.atEnd()) {
      if (interrupted && interrupted()) return fail(why, QStringLiteral("stopped"));
      const QByteArray chunk = entry.read(1 << 20);
      if (chunk.isEmpty()) break;
      data += chunk;
      // The first pass saw only claimed sizes; this counts the bytes that really come out. The
      // entry is held in memory until complete, so maxEntryBytes also bounds the memory used for
      // it.
      if (data.size() > limits.maxEntryBytes || unpacked + data.size() > limits.maxTotalBytes)
        return fail(why, QStringLiteral("entry \"%1\" is larger than it claims").arg(name));
    }
    // Saved before close(), which sets an error state of its own: a checksum mismatch shows only
    // there, a failed read only here.
    const int readError = entry.getZipError();
    entry.close();
    QuaZipFileInfo64 info;
    if (readError != UNZ_OK || entry.getZipError() != UNZ_OK || !zip.getCurrentFileInfo(&info) ||
        quint64(data.size()) != info.uncompressedSize)
      return fail(why, QStringLiteral("entry \"%1\" is damaged").arg(name));
    unpacked += data.size();

    if (path.endsWith(QLatin1Char('/'))) {
      if (!makeFolderInside(root, path)) return fail(why, QStringLiteral("cannot create folder \"%1\"").arg(name));
      continue;
    }
    const QString target = root + QLatin1Char('/') + path.section(QLatin1Char('/'), -1);
    // Opening a link for writing would change the file it points to, so the link itself goes
    // first. An ordinary file is overwritten, so of two entries with the same last name part the
    // later one stays.
    if (QFileInfo(target).isSymLink()) QFile::remove(target);
    QFile out(target);
    // flush() brings a full disk to light here; the destructor of `out` would close the file
    // without reporting it.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size() || !out.flush())
      return fail(why, QStringLiteral("cannot write \"%1\"").arg(target));
  }
  // goToNextFile() returns false at the end of the archive and on an error alike; this tells the
  // two apart.
  if (zip.getZipError() != UNZ_OK) return fail(why, QStringLiteral("the archive is damaged"));
  return true;
}

CCompressClient::CCompressClient(QObject* parent) : QThread(parent) {}

// Waits for run() to return, because the thread uses this object's members and a QThread must not
// be destroyed while it runs.
CCompressClient::~CCompressClient() {
  requestInterruption();
  wait();
  std::lock_guard<std::mutex> done(m_doneMutex);
}

void CCompressClient::setZipName(const QString& baseName) { m_strZipName = baseName; }
void CCompressClient::setLimits(const UnzipLimits& limits) { m_limits = limits; }
QString CCompressClient::lastError() const {
  std::lock_guard<std::mutex> lock(m_errorMutex);
  return m_error;
}

void CCompressClient::run() {
  unpack();
  std::lock_guard<std::mutex> done(m_doneMutex);
}

void CCompressClient::unpack() {
  // Without a name the thread ends and emits neither signal.
  if (m_strZipName.isEmpty()) return;
  const QString archive = MakeDownloadFilePath(m_strZipName, QStringLiteral("zip"));
  const QString destination = MakeUnzipDir(m_strZipName);
  QString why;
  bool ok = ClearUnzipDir(destination, m_strZipName, &why);
  ok = ok && UnzipArchive(archive, destination, m_limits, &why, [this] { return isInterruptionRequested(); });
  {
    // Stored before either signal, so that a slot calling lastError() gets this run's text; after
    // a success it is empty. The block releases the lock before the signals are emitted.
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_error = why;
  }
  // An interrupted run stays silent, even if the unpacking had just succeeded.
  if (isInterruptionRequested()) return;
  if (ok)
    emit SignalFinishCompress();
  else
    emit SignalCompressFailed();
}

}  // namespace Update
