/*
 * Answers Windows system queries from what uname() and sysconf() report. The version and the
 * architecture both start from CurrentUname, so a test that replaces that record changes both. The
 * replacement and the switch that hides GetNativeSystemInfo are process-wide and guarded by one
 * mutex.
 */
#include "win/SysInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <QRegularExpression>
#include <mutex>
#include <optional>

#include "win/Testing.h"

namespace Win {
namespace {
std::mutex g_mutex;
std::optional<UnameInfo> g_uname;
bool g_nativeMissing = false;

// QSysInfo::WinVersion values by NT version.
int versionFromNt(int major, int minor) {
  if (major >= 10) return 0x00c0;
  if (major == 6) {
    switch (minor) {
      case 0: return 0x0080;
      case 1: return 0x0090;
      case 2: return 0x00a0;
      // 6.3 and any higher minor number of version 6 share this value.
      default: return 0x00b0;
    }
  }
  // 5.0 gives 0x0020, 5.1 gives 0x0030 and every other minor number 0x0040.
  if (major == 5) return minor == 0 ? 0x0020 : minor == 1 ? 0x0030 : 0x0040;
  if (major > 0) return 0x0010;
  return 0x00f0;
}
}  // namespace

UnameInfo CurrentUname() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_uname) return *g_uname;
  }
  utsname u{};
  // On failure the strings stay empty, which leads to an unknown architecture and version 0.
  if (uname(&u) != 0) return {};
  return {QString::fromLocal8Bit(u.sysname), QString::fromLocal8Bit(u.release), QString::fromLocal8Bit(u.machine)};
}

unsigned short ArchitectureFromMachine(const QString& machine) {
  const QString m = machine.toLower();
  if (m == "x86_64" || m == "amd64") return PROCESSOR_ARCHITECTURE_AMD64;
  if (m == "ia64") return PROCESSOR_ARCHITECTURE_IA64;
  if (m == "alpha") return PROCESSOR_ARCHITECTURE_ALPHA64;
  if (m == "aarch64" || m == "arm64") return PROCESSOR_ARCHITECTURE_ARM64;
  // Must follow the 64-bit test, since "arm64" starts with "arm" too; "armv7l" ends up here.
  if (m.startsWith("arm")) return PROCESSOR_ARCHITECTURE_ARM;
  if (QRegularExpression(QStringLiteral("^i[3-6]86$")).match(m).hasMatch() || m == "x86")
    return PROCESSOR_ARCHITECTURE_INTEL;
  if (m.startsWith("mips")) return PROCESSOR_ARCHITECTURE_MIPS;
  if (m.startsWith("ppc") || m.startsWith("powerpc")) return PROCESSOR_ARCHITECTURE_PPC;
  return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

int WindowsVersionFromUname(const UnameInfo& info) {
  // Cygwin and MSYS name the NT version in sysname ("CYGWIN_NT-10.0-19045").
  static const QRegularExpression nt(QStringLiteral("_NT-(\\d+)\\.(\\d+)"));
  const QRegularExpressionMatch m = nt.match(info.sysname);
  // "CYGWIN_NT-10.0-19045" yields 10 and 0, and so 0x00c0.
  if (m.hasMatch()) return versionFromNt(m.captured(1).toInt(), m.captured(2).toInt());
  if (info.sysname.startsWith(QLatin1String("Windows"), Qt::CaseInsensitive)) {
    static const QRegularExpression rel(QStringLiteral("^(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch r = rel.match(info.release);
    // Release "6.1.7601" yields 6 and 1, and so 0x0090. A release without such a start still
    // counts as Windows, with the value for an unknown version.
    return r.hasMatch() ? versionFromNt(r.captured(1).toInt(), r.captured(2).toInt()) : 0x00f0;
  }
  // The Windows Subsystem for Linux runs on Windows 10 or later.
  if (info.release.contains(QLatin1String("microsoft"), Qt::CaseInsensitive)) return 0x00c0;
  // Zero means not Windows at all, unlike 0x00f0 above.
  return 0x0000;
}

int GetWindowsVersion() { return WindowsVersionFromUname(CurrentUname()); }

void GetNativeSystemInfo(SYSTEM_INFO* info) {
  if (!info) return;
  info->wProcessorArchitecture = ArchitectureFromMachine(CurrentUname().machine);
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 when it cannot tell, so at least one processor is reported.
  info->dwNumberOfProcessors = cpus > 0 ? static_cast<unsigned>(cpus) : 1;
  const long page = sysconf(_SC_PAGESIZE);
  info->dwPageSize = page > 0 ? static_cast<unsigned>(page) : 4096;
}

GetNativeSystemInfoFn LookupGetNativeSystemInfo() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Only the address is taken under the lock. Calling the function here would lock g_mutex a
  // second time through CurrentUname, and that mutex is not recursive.
  return g_nativeMissing ? nullptr : &GetNativeSystemInfo;
}

namespace Testing {
void setUname(std::optional<UnameInfo> info) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_uname = std::move(info);
}
void setNativeSystemInfoMissing(bool missing) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_nativeMissing = missing;
}
}  // namespace Testing

}  // namespace Win
