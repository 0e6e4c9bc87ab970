/*
 * Finds, opens and ends processes of the current user through /proc and Linux pidfds. A snapshot
 * lists candidates by pid, but that pid may end or be reused afterwards, so Open pins the process
 * first and checks its owner and executable again. From then on signals and waits go through the
 * descriptor, not the number. Each handle owns one descriptor, passes it on when moved and closes
 * it when destroyed.
 */
#include "win/Process.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace Win {
namespace {

// Real and effective user id of a process, from /proc/<pid>/status.
bool processUids(qint64 pid, uid_t* real, uid_t* effective) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("Uid:")) continue;
    // The line lists the real, effective, saved and file system ids: "Uid: 1000 0 0 0" gives real
    // 1000 and effective 0.
    const QList<QByteArray> parts = line.mid(4).simplified().split(' ');
    if (parts.size() < 2) return false;
    *real = static_cast<uid_t>(parts[0].toULong());
    *effective = static_cast<uid_t>(parts[1].toULong());
    return true;
  }
  return false;
}

bool ownProcess(qint64 pid) {
  uid_t real = 0, effective = 0;
  // Both ids must match, so a set-uid program that this user started but that runs as root is left
  // out.
  return processUids(pid, &real, &effective) && real == getuid() && effective == geteuid();
}

QString exePath(qint64 pid) {
  QString path = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
  // An executable replaced on disk keeps running under its old name.
  static const QString deleted = QStringLiteral(" (deleted)");
  if (path.endsWith(deleted)) path.chop(deleted.size());
  return path;
}

int pidfdOpen(qint64 pid) { return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)); }

int pidfdSendSignal(int fd, int sig) { return static_cast<int>(syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0)); }

}  // namespace

QString ExecutableNameForImage(const QString& imageName) {
  const QString suffix = QString::fromLatin1(kImageSuffix);
  // A name that is nothing but the suffix is kept whole, so the result is not empty.
  if (imageName.size() > suffix.size() && imageName.endsWith(suffix, Qt::CaseInsensitive))
    return imageName.left(imageName.size() - suffix.size());
  return imageName;
}

std::vector<ProcessEntry> CreateProcessSnapshot() {
  std::vector<ProcessEntry> entries;
  DIR* proc = opendir("/proc");
  if (!proc) return entries;
  while (dirent* d = readdir(proc)) {
    char* end = nullptr;
    const long pid = strtol(d->d_name, &end, 10);
    // Keeps only names that are numbers throughout: "self" parses to 0, and "12ab" leaves
    // characters behind.
    if (pid <= 0 || !end || *end) continue;
    if (!ownProcess(pid)) continue;
    const QString path = exePath(pid);
    if (path.isEmpty()) continue;  // kernel threads and processes that just ended
    entries.push_back({pid, QFileInfo(path).fileName(), path});
  }
  closedir(proc);
  return entries;
}

ProcessHandle::~ProcessHandle() { Close(); }

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept : m_fd(other.m_fd), m_pid(other.m_pid) {
  // The source gives up the descriptor; otherwise both destructors would close it.
  other.m_fd = -1;
  other.m_pid = 0;
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before it is overwritten, or it would leak.
    Close();
    m_fd = other.m_fd;
    m_pid = other.m_pid;
    other.m_fd = -1;
    other.m_pid = 0;
  }
  return *this;
}

ProcessHandle ProcessHandle::Open(qint64 pid, const QString& expectedExe) {
  ProcessHandle handle;
  if (pid <= 0) return handle;
  const int fd = pidfdOpen(pid);
  if (fd < 0) return handle;
  // Checked after the pid is pinned, so the checks are about the process the handle holds.
  const QString path = exePath(pid);
  // An empty expected name skips the name check; the owner check still applies.
  const bool nameOk = expectedExe.isEmpty() || QFileInfo(path).fileName().compare(expectedExe, Qt::CaseInsensitive) == 0;
  if (path.isEmpty() || !nameOk || !ownProcess(pid)) {
    ::close(fd);
    return handle;
  }
  handle.m_fd = fd;
  handle.m_pid = pid;
  return handle;
}

bool ProcessHandle::Terminate(unsigned /*exitCode*/, int waitMs) {
  if (m_fd < 0) return false;
  if (pidfdSendSignal(m_fd, SIGKILL) != 0) return false;
  // The outcome of the wait is not passed on: true means that the kill signal was sent, so callers
  // ask WaitEnded(0) whether the process has gone.
  WaitEnded(waitMs);
  return true;
}

bool ProcessHandle::RequestEnd() { return m_fd >= 0 && pidfdSendSignal(m_fd, SIGTERM) == 0; }

bool ProcessHandle::WaitEnded(int waitMs) {
  if (m_fd < 0) return false;
  // The handle turns readable once every thread has gone, and with them the process's open
  // files and sockets; a zombie main thread alone does not mean that.
  pollfd pfd{m_fd, POLLIN, 0};
  int ready;
  // A signal to this process can interrupt poll; the wait then starts again with the full time. A
  // waitMs of 0 only looks, and a negative one waits without limit.
  while ((ready = ::poll(&pfd, 1, waitMs)) < 0 && errno == EINTR) {
  }
  return ready > 0;
}

void ProcessHandle::Close() {
  if (m_fd >= 0) ::close(m_fd);
  // Resetting the fields makes a second Close harmless, including the one in the destructor.
  m_fd = -1;
  m_pid = 0;
}

qint64 GetCurrentProcessId() { return static_cast<qint64>(getpid()); }

}  // namespace Win
