/*
 * Ends processes for the update window through Win::EndProcessById, which gets a pid together with
 * the executable name expected behind it. One caller brings the pid, the other tries the numeric
 * entries of /proc in turn.
 */
#include "PlatformProcess.h"

#include <QDir>

#include "win/EndProcessById.h"

namespace Update {

void EndNubanoProcess(long long pid, int graceMs) {
  Win::EndProcessById(pid, QStringLiteral("Nubano.exe"), graceMs);
}

bool EndProcessByImageName(const QString& imageName, int graceMs) {
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
  for (const QString& entry : entries) {
    bool number = false;
    const long long pid = entry.toLongLong(&number);
    if (!number) continue;
    const Win::EndResult result = Win::EndProcessById(pid, imageName, graceMs);
    // Failed counts as found too: a match that would not end stops the search.
    if (result == Win::EndResult::Ended || result == Win::EndResult::Failed) return true;
  }
  return false;
}

}  // namespace Update
