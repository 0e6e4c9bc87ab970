#pragma once
// The process-wide logger of the base library: one line per call, to the sinks that are on.
#include <functional>
#include <mutex>
#include <string>

namespace ovk {

class DPrintLog {
 public:
  static DPrintLog* instance();

  int Log(const char* file, int line, const char* func, const char* module, int level, const char* fmt, ...)
      __attribute__((format(printf, 7, 8)));

  // Appends to the file (Windows separators are accepted; missing folders are created).
  bool SetFile(const char* path);
  void SetStderr(bool on);
  void SetSyslog(bool on);

  // A capturing sink (tests); an empty function removes it.
  using Sink = std::function<void(const char* file, int line, const char* func, const char* module, int level,
                                  const std::string& text)>;
  void SetSink(Sink sink);

  std::string FilePath() const;

 private:
  DPrintLog();
  ~DPrintLog();
  mutable std::mutex m_mutex;
  FILE* m_file = nullptr;
  std::string m_path;
  bool m_stderr = false;
  bool m_syslog = false;
  Sink m_sink;
};

}  // namespace ovk

// Shorthand used by the callers: source place and function filled in.
#define OVK_LOG(level, ...) ::ovk::DPrintLog::instance()->Log(__FILE__, __LINE__, __PRETTY_FUNCTION__, "", level, __VA_ARGS__)
