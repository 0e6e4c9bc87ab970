#pragma once
// Processes of the current user: a snapshot like Toolhelp32's, and ending a process the way
// OpenProcess + TerminateProcess do. Only processes of the calling user are ever listed or ended.
#include <QString>
#include <vector>

namespace Win {

// Windows names a program by its image file ("Update.exe"); here the executable has no suffix.
// Every Windows image name the programs use goes through this one mapping.
inline constexpr const char kImageSuffix[] = ".exe";
QString ExecutableNameForImage(const QString& imageName);

struct ProcessEntry {
  qint64 pid = 0;
  QString exeFile;  // base name of the executable, e.g. "NubanoMessageNotify"
  QString exePath;  // full path of the executable
};

// The running processes of the calling user (real and effective user id), in /proc order.
std::vector<ProcessEntry> CreateProcessSnapshot();

// A process opened for termination. The handle pins the process: a pid reused after the
// process ended is never hit.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  ~ProcessHandle();
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  // Opens pid when it is still a process of this user running the executable named
  // expectedExe (case-insensitive; empty accepts any).
  static ProcessHandle Open(qint64 pid, const QString& expectedExe = QString());

  bool IsValid() const { return m_fd >= 0; }
  qint64 Pid() const { return m_pid; }
  // Ends the process at once. Linux sets no exit code for a killed process; exitCode is kept for
  // the callers' sake. Waits up to waitMs for it to be gone.
  bool Terminate(unsigned exitCode = 0, int waitMs = 1000);
  // Asks the process to end (it may clean up first); true when the request was delivered.
  bool RequestEnd();
  // Waits up to waitMs for the process to be gone (or left for its parent to collect).
  bool WaitEnded(int waitMs);
  void Close();

 private:
  int m_fd = -1;
  qint64 m_pid = 0;
};

// Current process id.
qint64 GetCurrentProcessId();

}  // namespace Win
