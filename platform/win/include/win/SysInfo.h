#pragma once
// System information as Windows reports it, derived from uname(): processor architecture of the
// machine and the Windows version (QSysInfo::WinVersion values).
#include <QString>

namespace Win {

// wProcessorArchitecture values.
enum ProcessorArchitecture : unsigned short {
  PROCESSOR_ARCHITECTURE_INTEL = 0,
  PROCESSOR_ARCHITECTURE_MIPS = 1,
  PROCESSOR_ARCHITECTURE_ALPHA = 2,
  PROCESSOR_ARCHITECTURE_PPC = 3,
  PROCESSOR_ARCHITECTURE_ARM = 5,
  PROCESSOR_ARCHITECTURE_IA64 = 6,
  PROCESSOR_ARCHITECTURE_ALPHA64 = 7,
  PROCESSOR_ARCHITECTURE_AMD64 = 9,
  PROCESSOR_ARCHITECTURE_ARM64 = 12,
  PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF,
};

struct SYSTEM_INFO {
  unsigned short wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
  unsigned int dwNumberOfProcessors = 0;
  unsigned int dwPageSize = 0;
};

using GetNativeSystemInfoFn = void (*)(SYSTEM_INFO*);
// The run-time look-up of "GetNativeSystemInfo" in "kernel32.dll"; null when it is missing.
GetNativeSystemInfoFn LookupGetNativeSystemInfo();
void GetNativeSystemInfo(SYSTEM_INFO* info);

// QSysInfo::WinVersion value of the running system; 0 (WV_None) when it is not Windows.
int GetWindowsVersion();

// What uname() reports; tests replace it (see win/Testing.h).
struct UnameInfo {
  QString sysname;
  QString release;
  QString machine;
};
UnameInfo CurrentUname();

// Pure mappings, used by the functions above.
unsigned short ArchitectureFromMachine(const QString& machine);
int WindowsVersionFromUname(const UnameInfo& info);

}  // namespace Win
