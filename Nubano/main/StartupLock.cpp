/*
 * Keeps one instance per key by holding a write lock on a file named after that key. create()
 * opens the file and claims the lock without waiting; m_fd is set only once that succeeds, so it
 * doubles as the "held" flag. detach(), which the destructor calls too, closes the descriptor.
 * isHeld() asks about the lock through a descriptor of its own and takes nothing.
 */
#include "StartupLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QSharedMemory>
#include <QStandardPaths>
#include <QUrl>
#include <cerrno>

namespace {
// Open-file-description lock on the whole file: owned by this descriptor only, released when
// it is closed or the process ends.
struct flock wholeFile(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  // Length 0 reaches to the end of the file, however long it is, so an empty file can be locked.
  fl.l_len = 0;
  // The F_OFD commands require a zero l_pid.
  fl.l_pid = 0;
  return fl;
}
}  // namespace

QString SingleInstanceLock::lockFilePath(const QString& key) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) return QString();
  // The key is a setting: it must not name another folder.
  QString name = QString::fromLatin1(QUrl::toPercentEncoding(key));
  // Encoding can make a key six times longer: 40 letters "ä" become 240 characters ("%C3%A4" each)
  // and are replaced by 40 hex digits, which keeps the file name within the usual limit of 255
  // bytes.
  if (name.size() > 200) name = QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
  return folder + QStringLiteral("/Nubano-") + name + QStringLiteral(".lock");
}

SingleInstanceLock::SingleInstanceLock(const QString& key) : m_key(key) {}

SingleInstanceLock::~SingleInstanceLock() { detach(); }

bool SingleInstanceLock::create() {
  if (m_fd >= 0) {
    m_error = QSharedMemory::AlreadyExists;
    return false;
  }
  const QString path = lockFilePath(m_key);
  if (m_key.isEmpty() || path.isEmpty()) {
    m_error = QSharedMemory::KeyError;
    return false;
  }
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    m_error = errno == EACCES ? QSharedMemory::PermissionDenied
              : (errno == EMFILE || errno == ENFILE || errno == ENOSPC) ? QSharedMemory::OutOfResources
                                                                          : QSharedMemory::UnknownError;
    return false;
  }
  struct flock fl = wholeFile(F_WRLCK);
  if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    // errno is read before close(), which may change it.
    m_error = (errno == EAGAIN || errno == EACCES) ? QSharedMemory::AlreadyExists : QSharedMemory::LockError;
    ::close(fd);
    return false;
  }
  m_fd = fd;
  m_error = QSharedMemory::NoError;
  return true;
}

bool SingleInstanceLock::detach() {
  if (m_fd < 0) return false;
  ::close(m_fd);  // drops the lock; the file stays for the next start
  m_fd = -1;
  return true;
}

bool SingleInstanceLock::isHeld(const QString& key) {
  const QString path = lockFilePath(key);
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl = wholeFile(F_WRLCK);
  // F_OFD_GETLK leaves F_UNLCK when a write lock could be placed, otherwise it describes the lock
  // in the way.
  const bool held = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return held;
}
