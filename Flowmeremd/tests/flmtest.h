/*
 * Supplies frames with chosen level, length and time, a configuration with short delays, and a
 * recorder for log lines. A test feeds the frames to the code it checks and then searches the
 * recorded lines, which may come from several threads.
 */
#pragma once
// Test frames and a log capture for the library's tests.
#include <mutex>
#include <string>
#include <vector>

#include "Flowmere/MediaFrame.h"
#include "Flowmere/Types.h"
#include "Memory/SharedPtr.h"
#include "Tessel/Log.h"

namespace flmtest {

// A length of zero or less gives no data and a null buffer, but length() still reports the number
// passed in.
class TestFrame : public Velmora::Flowmere::IMediaFrame {
 public:
  TestFrame(int level, int length, unsigned long long utc, int seq = 0)
      : m_level(level), m_length(length), m_utc(utc), m_seq(seq), m_data(length > 0 ? length : 0, 'x') {}
  unsigned char* buffer() override { return m_data.empty() ? nullptr : m_data.data(); }
  int length() override { return m_length; }
  int getLevel() override { return m_level; }
  int getSequence() override { return m_seq; }
  unsigned long long getUtc() override { return m_utc; }
  // Moves forward only, adding up: seek(100) and then seek(50) gives 150. Zero or a negative n
  // just returns the present offset. Nothing limits it to the length, and buffer() does not follow
  // it.
  int seek(int n) override {
    if (n > 0) m_offset += n;
    return m_offset;
  }
  bool valid() override { return true; }

 private:
  int m_level;
  int m_length;
  unsigned long long m_utc;
  int m_seq;
  int m_offset = 0;
  std::vector<unsigned char> m_data;
};

using FramePtr = Velmora::Memory::TSharedPtr<Velmora::Flowmere::IMediaFrame>;
inline FramePtr frame(int level, int length, unsigned long long utc = 0, int seq = 0) {
  return FramePtr(new TestFrame(level, length, utc, seq));
}

// Dropping and bit-rate adjustment that react within seconds: 500 ms to congestion, 2000 ms to
// the top, slots of 1000 ms, a rise 2000 ms after the last change; budget in KiB.
inline Velmora::Flowmere::FLMConfig quickAdaptation(int maxDataLength) {
  // Starts from a copy of the default, so fields not set below keep their default values.
  Velmora::Flowmere::FLMConfig cfg = Velmora::Flowmere::g_configDefault;
  cfg.policy = Velmora::Flowmere::PolicyDropFrame | Velmora::Flowmere::PolicyAdjustBitrate;
  cfg.maxDelay = 2000;
  cfg.threshold = 500;
  cfg.statSlot = 1000;
  cfg.resumeSlot = 2000;
  cfg.maxDataLength = maxDataLength;
  return cfg;
}

// Collects log lines while it lives.
class LogCapture {
 public:
  // The sink holds this object's address and there is one sink for the process, so captures must
  // not overlap: a second one takes over, and its end leaves none installed.
  LogCapture() {
    Velmora::Tessel::setLogSink([this](int level, const char*, const char*, const char*, int, const char*,
                                       const char* text) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lines.push_back({level, text});
    });
  }
  ~LogCapture() { Velmora::Tessel::setLogSink(nullptr); }
  struct Line {
    int level;
    std::string text;
  };
  // Returns a copy, so callers search it without the lock while other threads go on logging.
  std::vector<Line> lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }
  // Counts lines, not occurrences, so a line containing part twice counts once. Level 0 accepts
  // lines of any level.
  int count(const std::string& part, int level = 0) {
    int n = 0;
    for (auto& l : lines())
      if (l.text.find(part) != std::string::npos && (level == 0 || l.level == level)) ++n;
    return n;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
  }

 private:
  std::mutex m_mutex;
  std::vector<Line> m_lines;
};

}  // namespace flmtest
