#include "win/EndProcessById.h"

#include "win/Process.h"

namespace Win {
namespace {

EndResult endHandle(ProcessHandle& handle, int graceMs) {
  if (handle.RequestEnd() && handle.WaitEnded(graceMs)) return EndResult::Ended;
  if (!handle.Terminate(0, 1000)) return EndResult::Failed;
  return handle.WaitEnded(0) ? EndResult::Ended : EndResult::Failed;
}

}  // namespace

EndResult EndProcessById(qint64 pid, const QString& imageName, int graceMs) {
  if (pid <= 1 || pid == GetCurrentProcessId()) return EndResult::Refused;
  // The handle pins the process, so the user and executable checks hold for the one we end.
  ProcessHandle handle = ProcessHandle::Open(pid, ExecutableNameForImage(imageName));
  if (!handle.IsValid()) return EndResult::Refused;
  return endHandle(handle, graceMs);
}

bool EndProcessByName(const QString& imageName, int graceMs) {
  const QString exe = ExecutableNameForImage(imageName);
  for (const ProcessEntry& entry : CreateProcessSnapshot()) {
    if (entry.exeFile.compare(exe, Qt::CaseInsensitive) != 0 || entry.pid == GetCurrentProcessId()) continue;
    ProcessHandle handle = ProcessHandle::Open(entry.pid, exe);
    // Ended between the snapshot and now: look further.
    if (!handle.IsValid()) continue;
    endHandle(handle, graceMs);
    return true;
  }
  return false;
}

}  // namespace Win
