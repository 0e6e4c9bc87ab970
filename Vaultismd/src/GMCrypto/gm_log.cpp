/*
 * Formats each log call into one bounded buffer and appends it with a single write to a file
 * chosen by kind, thread and day. The sync entry point locks its own mutex, while the
 * key-management one relies on its caller holding the mutex handed out at the end. The directory
 * has a separate mutex, held only while it is copied or replaced, and the on/off flag is atomic.
 */
#include "GMCrypto/gm_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

namespace {
std::atomic<bool> g_enabled{true};
std::mutex g_dirMutex;
std::string g_dir = ".";
std::mutex g_syncLogMutex;

void writeLine(int kind, const char* file, int line, const char* fmt, va_list ap) {
  char buf[1024];
  const time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  int n = snprintf(buf, sizeof buf, "Time:%4d%02d%02d%02d%02d%02d | FILE:%s | LINE:%d\n", lt.tm_year + 1900,
                   lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, file, line);
  if (n < 0) return;
  // snprintf returns the length it wanted, not what it stored, so a long path is clamped to 1022
  // to keep room for the line feed.
  if (n > (int)sizeof buf - 2) n = (int)sizeof buf - 2;
  int m = vsnprintf(buf + n, sizeof buf - (size_t)n - 1, fmt, ap);
  if (m < 0) m = 0;
  n += m;
  // A longer message is cut so that the line feed still fits.
  if (n > (int)sizeof buf - 2) n = (int)sizeof buf - 2;
  buf[n++] = '\n';
  if (!g_enabled.load()) return;
  std::string dir;
  {
    // Copied under the lock so that the file is opened and written without holding it.
    std::lock_guard<std::mutex> lock(g_dirMutex);
    dir = g_dir;
  }
  char name[512];
  snprintf(name, sizeof name, "%s/%s_%lu_%04d%02d%02d", dir.c_str(), kind == 1 ? "KMS" : "SYNC",
           (unsigned long)std::hash<std::thread::id>()(std::this_thread::get_id()) % 100000000UL, lt.tm_year + 1900,
           lt.tm_mon + 1, lt.tm_mday);
  // Appended, readable by the user only; no link is followed.
  const int fd = open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  const ssize_t w = write(fd, buf, (size_t)n);
  (void)w;
  close(fd);
}
}  // namespace

void gm_debug_log(int kind, const char* file, int line, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  writeLine(kind, file, line, fmt, ap);
  va_end(ap);
}

void gm_sync_log(const char* fmt, ...) {
  std::lock_guard<std::mutex> lock(g_syncLogMutex);
  va_list ap;
  va_start(ap, fmt);
  writeLine(0, "src/GMCrypto/GMCrypto.cpp", 116, fmt, ap);
  va_end(ap);
}

void gm_log_set_dir(const char* dir) {
  struct stat st;
  if (dir == nullptr || dir[0] == '\0' || stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
    printf("log path [%s] is not exist\n", dir ? dir : "");
    // Nothing here sets the flag again, so a later call with a good directory changes g_dir but
    // writes nothing.
    g_enabled.store(false);
    std::lock_guard<std::mutex> lock(g_dirMutex);
    g_dir = ".";
    return;
  }
  std::lock_guard<std::mutex> lock(g_dirMutex);
  g_dir = dir;
}

bool gm_log_enabled() { return g_enabled.load(); }

std::mutex& gm_kms_log_mutex() {
  static std::mutex m;
  return m;
}
