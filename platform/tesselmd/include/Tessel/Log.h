#pragma once
// The core-services log filter: every line passes here with its level, module, source place and
// tag; the filter drops lines above the configured level and hands the rest to the sink.
#include <functional>

namespace Velmora {
namespace Tessel {

enum LogLevel { logFatal = 1, logError = 2, logWarn = 3, logInfo = 4, logTrace = 5, logDebug = 6 };

void logFilter(int level, const char* module, const char* file, const char* func, int line,
               const char* tag, const char* fmt, ...) __attribute__((format(printf, 7, 8)));

// Lines whose level is above maxLevel are dropped. Default 3 (warnings and worse).
void setLogLevel(int maxLevel);
int logLevel();

// Receives each line that passes the filter (text without trailing newline handling). An empty
// sink restores the default one, which writes to standard error.
using LogSink = std::function<void(int level, const char* module, const char* file, const char* func,
                                   int line, const char* tag, const char* text)>;
void setLogSink(LogSink sink);

}  // namespace Tessel
}  // namespace Velmora
