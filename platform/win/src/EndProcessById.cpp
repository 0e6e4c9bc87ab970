#include "win/EndProcessById.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace Win {
namespace {

QString procPath(long long pid) { return QStringLiteral("/proc/%1").arg(pid); }

// Windows image names carry ".exe"; the executables here do not.
QString fileNameOf(const QString& imageName) {
  return imageName.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) ? imageName.chopped(4) : imageName;
}

// State letter from /proc/<pid>/stat; 0 when the process is gone.
char processState(long long pid) {
  QFile stat(procPath(pid) + QStringLiteral("/stat"));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = stat.readAll();
  const int close = text.lastIndexOf(')');
  if (close < 0 || close + 2 >= text.size()) return 0;
  return text.at(close + 2);
}

bool gone(long long pid) {
  const char state = processState(pid);
  return state == 0 || state == 'Z' || state == 'X';
}

int openPidFd(long long pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// Signals through the descriptor when there is one, so a reused identifier is never hit.
bool sendSignal(int pidFd, long long pid, int sig) {
#ifdef SYS_pidfd_send_signal
  if (pidFd >= 0) return syscall(SYS_pidfd_send_signal, pidFd, sig, nullptr, 0) == 0;
#endif
  return ::kill(static_cast<pid_t>(pid), sig) == 0;
}

}  // namespace

EndResult EndProcessById(long long pid, const QString& imageName, int graceMs) {
  if (pid <= 1 || pid > 0x7fffffffLL || pid == getpid()) return EndResult::Refused;
  // Hold the process first, then check what it is: the checks then apply to the one we signal.
  const int pidFd = openPidFd(pid);
  if (pidFd < 0 && errno == ESRCH) return EndResult::NotFound;
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{pidFd};

  struct stat info {};
  if (::stat(procPath(pid).toLocal8Bit().constData(), &info) != 0) return EndResult::NotFound;
  if (info.st_uid != getuid()) return EndResult::Refused;
  if (gone(pid)) return EndResult::NotFound;
  const QString exe = QFileInfo(QFile::symLinkTarget(procPath(pid) + QStringLiteral("/exe"))).fileName();
  if (exe.isEmpty() || exe != fileNameOf(imageName)) return EndResult::Refused;

  if (!sendSignal(pidFd, pid, SIGTERM)) return gone(pid) ? EndResult::Ended : EndResult::Failed;
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < graceMs) {
    if (gone(pid)) return EndResult::Ended;
    QThread::msleep(10);
  }
  if (gone(pid)) return EndResult::Ended;
  if (!sendSignal(pidFd, pid, SIGKILL)) return gone(pid) ? EndResult::Ended : EndResult::Failed;
  timer.restart();
  while (timer.elapsed() < 1000) {
    if (gone(pid)) return EndResult::Ended;
    QThread::msleep(5);
  }
  return EndResult::Failed;
}

}  // namespace Win
