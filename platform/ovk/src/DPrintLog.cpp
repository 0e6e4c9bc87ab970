/*
 * Formats each message once and passes it to the sinks that are on. Log does the formatting before
 * it takes the mutex, which then covers the sink settings and the output, so lines from different
 * threads do not mix. The setters take the same mutex and can be called while other threads log.
 */
#include "ovk/DPrintLog.h"

#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

namespace ovk {
namespace {
// Creates every missing folder on the way to the file.
void makeParents(const std::string& path) {
  // Starts at 1 to skip the root slash: "a/b/c.log" makes "a", then "a/b". Errors such as an
  // existing folder are ignored; the fopen in SetFile decides.
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
  }
}

std::string timestamp() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[96];
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
           tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}
}  // namespace

DPrintLog* DPrintLog::instance() {
  static DPrintLog log;
  return &log;
}

DPrintLog::DPrintLog() = default;

DPrintLog::~DPrintLog() {
  if (m_file) fclose(m_file);
}

int DPrintLog::Log(const char* file, int line, const char* func, const char* module, int level, const char* fmt, ...) {
  char small[1024];
  va_list ap;
  va_start(ap, fmt);
  small[0] = '\0';
  int n = fmt ? vsnprintf(small, sizeof small, fmt, ap) : 0;
  va_end(ap);
  std::string text;
  // vsnprintf returns the full length without the zero, so 1023 characters still fit and 1024 need
  // the second pass. The first pass used up ap, hence the new va_start.
  if (n >= static_cast<int>(sizeof small)) {
    std::vector<char> big(static_cast<size_t>(n) + 1);
    va_start(ap, fmt);
    vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    text.assign(big.data(), static_cast<size_t>(n));
  } else if (n > 0) {
    text.assign(small, static_cast<size_t>(n));
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();

  std::lock_guard<std::mutex> lock(m_mutex);
  // Runs with the mutex held, so a sink must not call back into the logger.
  if (m_sink) m_sink(file ? file : "", line, func ? func : "", module ? module : "", level, text);
  if (!m_file && !m_stderr && !m_syslog) return 0;
  const std::string head = timestamp() + " [" + std::to_string(level) + "] " + (file ? file : "") + ":" +
                           std::to_string(line) + " " + (func ? func : "") + ": ";
  if (m_file) {
    fprintf(m_file, "%s%s\n", head.c_str(), text.c_str());
    // Flushed per line, so that lines already logged survive a crash.
    fflush(m_file);
  }
  if (m_stderr) fprintf(stderr, "%s%s\n", head.c_str(), text.c_str());
  // The text goes in as an argument, so percent signs in it are not read as a format.
  if (m_syslog) syslog(level >= 6 ? LOG_ERR : LOG_INFO, "%s", text.c_str());
  return 0;
}

bool DPrintLog::SetFile(const char* path) {
  if (!path || !*path) return false;
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  makeParents(p);
  FILE* f = fopen(p.c_str(), "a");
  std::lock_guard<std::mutex> lock(m_mutex);
  // When the open fails, the former file stays in use.
  if (!f) return false;
  if (m_file) fclose(m_file);
  m_file = f;
  m_path = p;
  return true;
}

void DPrintLog::SetStderr(bool on) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stderr = on;
}

void DPrintLog::SetSyslog(bool on) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (on && !m_syslog) openlog("Nubano", LOG_PID, LOG_USER);
  m_syslog = on;
}

void DPrintLog::SetSink(Sink sink) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sink = std::move(sink);
}

std::string DPrintLog::FilePath() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_path;
}

}  // namespace ovk
