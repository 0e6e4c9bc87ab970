#include "win/StartDetached.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace Win {

long long StartDetached(const QString& program) {
  const QFileInfo info(program);
  if (!info.isFile()) return 0;
  QFile file(info.absoluteFilePath());
  // A Windows ".exe" runs without an execute bit; a file unpacked here has none.
  if (!info.isExecutable() && !file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser))
    return 0;
  qint64 pid = 0;
  if (!QProcess::startDetached(info.absoluteFilePath(), QStringList(), info.absolutePath(), &pid)) return 0;
  return pid;
}

}  // namespace Win
