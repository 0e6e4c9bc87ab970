#pragma once
// Crash monitoring of the base library: once started, a crash (segmentation fault, bus error,
// illegal instruction, arithmetic fault, abort) writes a short report before the process dies
// with its signal. Reports go to the folder named at start, relative to the working folder, as
// "<name>_<yyyymmdd-hhmmss>_<pid>.dmp" (time in UTC).
namespace ovk {

class DExceptionHandler {
 public:
  // Returns false when the folder cannot be made or the handlers cannot be installed.
  static bool StartMonitor(const char* name);
  // The folder of the reports (absolute), empty before StartMonitor.
  static const char* ReportFolder();
};

}  // namespace ovk
