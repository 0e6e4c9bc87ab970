/*
 * Gives tests a real process with a chosen executable name by copying /bin/sleep, forking and
 * running the copy for 30 seconds.
 */
#include "win/Testing.h"

#include <unistd.h>

#include <QFile>
#include <chrono>
#include <thread>

namespace Win {
namespace Testing {

pid_t startNamedSleeper(const QString& folder, const QString& name, std::optional<uid_t> asUser) {
  const QString path = folder + '/' + name;
  const QFile::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                      QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup;
  QFile::setPermissions(folder, everyone);
  // QFile::copy does not overwrite, so a copy from an earlier run has to go first.
  QFile::remove(path);
  if (!QFile::copy(QStringLiteral("/bin/sleep"), path)) return -1;
  QFile::setPermissions(path, everyone);
  // Both byte strings are built before the fork, so the child need not allocate memory while
  // another thread's lock may be held.
  const QByteArray file = path.toLocal8Bit();
  const QByteArray arg0 = name.toLocal8Bit();
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The group changes first: once the user id is no longer root, setgid would be refused.
    if (asUser && (setgid(*asUser) != 0 || setuid(*asUser) != 0)) _exit(126);
    execl(file.constData(), arg0.constData(), "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Until exec has happened the child still runs the caller's program.
  const QString exe = QStringLiteral("/proc/%1/exe").arg(pid);
  const QString cmdline = QStringLiteral("/proc/%1/cmdline").arg(pid);
  // Waits at most about two seconds, 400 rounds of 5 ms, and then returns the pid either way.
  for (int i = 0; i < 400; ++i) {
    QFile args(cmdline);
    if (args.open(QIODevice::ReadOnly) && args.readAll().startsWith(arg0 + '\0' + "30")) break;
    if (QFile::symLinkTarget(exe) == path) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pid;
}

}  // namespace Testing
}  // namespace Win
