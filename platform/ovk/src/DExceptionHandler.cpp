/*
 * Writes a crash report from inside a signal handler. StartMonitor does the work that is not
 * allowed there: it fixes the folder and name in static buffers, loads the unwinder and sets up a
 * separate stack, and installs the handlers last. onCrash then builds the path from those buffers,
 * writes the report with plain write calls and lets the signal end the process.
 */
#include "ovk/DExceptionHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace ovk {
namespace {
// Everything the handler needs is prepared at start: it may only make async-signal-safe calls.
char g_folder[PATH_MAX];
char g_name[128];
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Static, because the kernel may switch to it at any time after StartMonitor. It must have room
// for onCrash's locals, among them a path buffer larger than PATH_MAX.
char g_altStack[64 * 1024];

// write may take only part of the text, so the loop goes on from where it stopped. An error ends
// it quietly; the handler has no way to report one.
void put(int fd, const char* s) {
  size_t n = strlen(s);
  while (n > 0) {
    const ssize_t w = write(fd, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

// Unsigned number to text without the C library's formatting.
void putNumber(int fd, unsigned long long v, int base = 10, int width = 0) {
  // Digits come out lowest first and are reversed below: 139 is stored as 9, 3, 1 and written as
  // "139".
  char digits[32];
  int i = 0;
  do {
    digits[i++] = "0123456789abcdef"[v % base];
    v /= base;
  } while (v && i < 31);
  while (i < width && i < 31) digits[i++] = '0';
  char out[33];
  int j = 0;
  while (i > 0) out[j++] = digits[--i];
  out[j] = 0;
  put(fd, out);
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// UTC calendar time by arithmetic: gmtime_r may allocate (time-zone set-up) and is not safe here.
struct tm utcTime(time_t t) {
  struct tm tm {};
  long long days = static_cast<long long>(t) / 86400;
  long long rest = static_cast<long long>(t) % 86400;
  // Division truncates toward zero, so times before 1970 need a borrow: t = -1 gives days 0 and
  // rest -1, corrected to day -1 and 86399, which is 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  tm.tm_hour = static_cast<int>(rest / 3600);
  tm.tm_min = static_cast<int>(rest % 3600 / 60);
  tm.tm_sec = static_cast<int>(rest % 60);
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  days += 719468;
  // Years are counted from 1 March, which puts the leap day last, in eras of 400 years (146097
  // days). For t = 0, days is 719468: era 4, doe 135080, yoe 369, doy 306, mp 10. That gives day
  // 1, month 1 and year 369 + 1600 + 1 = 1970.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  tm.tm_year = static_cast<int>(year - 1900);
  tm.tm_mon = static_cast<int>(month - 1);
  tm.tm_mday = static_cast<int>(day);
  return tm;
}

void onCrash(int sig, siginfo_t* info, void*) {
  const int savedErrno = errno;
  const struct tm tm = utcTime(time(nullptr));
  char path[PATH_MAX + 256];
  // Build "<folder>/<name>_<yyyymmdd-hhmmss>_<pid>.dmp" by hand.
  path[0] = 0;
  strncat(path, g_folder, sizeof path - 1);
  strncat(path, "/", sizeof path - strlen(path) - 1);
  strncat(path, g_name, sizeof path - strlen(path) - 1);
  char stamp[64];
  {
    char* p = stamp;
    // The -1 stands for the dash between date and time; its width is not used.
    const int parts[] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, -1, tm.tm_hour, tm.tm_min, tm.tm_sec};
    const int widths[] = {4, 2, 2, 0, 2, 2, 2};
    *p++ = '_';
    for (int k = 0; k < 7; ++k) {
      if (parts[k] < 0) {
        *p++ = '-';
        continue;
      }
      int v = parts[k];
      // Filled from the right, so short numbers get leading zeros: 7 with width 2 becomes "07".
      for (int d = widths[k] - 1; d >= 0; --d) {
        p[d] = static_cast<char>('0' + v % 10);
        v /= 10;
      }
      p += widths[k];
    }
    *p++ = '_';
    int pid = getpid();
    char rev[16];
    int n = 0;
    do {
      rev[n++] = static_cast<char>('0' + pid % 10);
      pid /= 10;
    } while (pid && n < 15);
    while (n) *p++ = rev[--n];
    *p = 0;
  }
  strncat(path, stamp, sizeof path - strlen(path) - 1);
  strncat(path, ".dmp", sizeof path - strlen(path) - 1);

  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    put(fd, "Crash report\nsignal: ");
    put(fd, signalName(sig));
    put(fd, " (");
    putNumber(fd, static_cast<unsigned>(sig));
    put(fd, ")\ncode: ");
    putNumber(fd, static_cast<unsigned>(info ? info->si_code : 0));
    put(fd, "\naddress: 0x");
    putNumber(fd, reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 16);
    put(fd, "\npid: ");
    putNumber(fd, static_cast<unsigned long long>(getpid()));
    put(fd, "\ntime (UTC): ");
    // Skips the underscore that joins the stamp to the name in the path.
    put(fd, stamp + 1);
    put(fd, "\nbacktrace:\n");
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
    close(fd);
  }
  // Die of the same signal, so the exit status tells what happened.
  signal(sig, SIG_DFL);
  errno = savedErrno;
  // The signal is blocked while its own handler runs, so this one stays pending and takes its
  // default action once onCrash returns.
  raise(sig);
}
}  // namespace

bool DExceptionHandler::StartMonitor(const char* name) {
  const char* base = (name && *name) ? name : "Dump";
  // The name serves as both folder and file name, so a slash would point into another folder; it
  // must also fit g_name with its zero.
  if (strchr(base, '/') || strlen(base) >= sizeof g_name) return false;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return false;
  char folder[PATH_MAX];
  // Made absolute here, so a later change of working folder does not move the reports.
  if (snprintf(folder, sizeof folder, "%s/%s", cwd, base) >= static_cast<int>(sizeof folder)) return false;
  if (mkdir(folder, 0755) != 0 && errno != EEXIST) return false;
  snprintf(g_folder, sizeof g_folder, "%s", folder);
  snprintf(g_name, sizeof g_name, "%s", base);
  // backtrace() loads its unwinder on first use; do that now, not in the handler.
  void* warm[2];
  backtrace(warm, 2);
  stack_t ss{};
  ss.ss_sp = g_altStack;
  ss.ss_size = sizeof g_altStack;
  sigaltstack(&ss, nullptr);  // stack overflows still get a report
  struct sigaction sa{};
  sa.sa_sigaction = onCrash;
  // SA_SIGINFO supplies the code and address for the report, SA_ONSTACK selects g_altStack, and
  // SA_RESETHAND restores the default action on entry.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals)
    if (sigaction(sig, &sa, nullptr) != 0) return false;
  return true;
}

const char* DExceptionHandler::ReportFolder() { return g_folder; }

}  // namespace ovk
