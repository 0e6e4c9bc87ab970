/*
 * Formats log lines and passes them to the installed sink or to standard error. The level limit
 * applies only while no sink is installed. Formatting and output happen under g_sinkMutex, so
 * lines do not mix, but a sink must not log or change the sink itself.
 */
#include "Tessel/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace Velmora {
namespace Tessel {
namespace {
std::atomic<int> g_maxLevel{3};
std::mutex g_sinkMutex;
LogSink& sink() {
  static LogSink s;
  return s;
}
}  // namespace

void setLogLevel(int maxLevel) { g_maxLevel.store(maxLevel); }
int logLevel() { return g_maxLevel.load(); }

void setLogSink(LogSink s) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  sink() = std::move(s);
}

void logFilter(int level, const char* module, const char* file, const char* func, int line,
               const char* tag, const char* fmt, ...) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  const bool haveSink = static_cast<bool>(sink());
  if (!haveSink && level > g_maxLevel.load()) return;
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  small[0] = '\0';
  int n = fmt ? vsnprintf(small, sizeof small, fmt, ap) : 0;
  va_end(ap);
  std::vector<char> big;
  const char* text = small;
  // vsnprintf returns the full length without the terminator: 511 characters still fit, while 600
  // need a second pass into 601 bytes. The argument list is used up by the first pass and has to
  // be started again.
  if (n >= static_cast<int>(sizeof small)) {
    big.resize(static_cast<size_t>(n) + 1);
    va_start(ap, fmt);
    vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    text = big.data();
  } else if (n < 0) {
    text = "";
  }
  if (haveSink) {
    // A custom sink sees every line; it filters for itself.
    sink()(level, module ? module : "", file ? file : "", func ? func : "", line, tag ? tag : "", text);
    return;
  }
  fprintf(stderr, "[%d] %s:%d %s: %s%s", level, file ? file : "", line, func ? func : "", text,
          (n > 0 && text[n - 1] == '\n') ? "" : "\n");
}

}  // namespace Tessel
}  // namespace Velmora
