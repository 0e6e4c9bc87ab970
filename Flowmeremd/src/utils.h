#pragma once
// Small tools of the library: rate meter, relative-difference test, socket wait, name tables.
#include <cstdint>
#include <string>

namespace Velmora {
namespace Flowmere {

// Bytes and frames per window; close() turns a window into kbps (1024-bit kilobits) and fps.
class CRateMeter {
 public:
  void clear() { *this = CRateMeter(); }
  void add(uint64_t bytes) { count(bytes, 1); }
  void count(uint64_t bytes, uint32_t frames);
  void close();
  uint32_t kbps() const { return m_kbps; }
  uint32_t fps() const { return m_fps; }

 private:
  uint64_t m_bytes = 0;
  uint64_t m_start = 0;
  uint32_t m_frames = 0;
  uint32_t m_kbps = 0;
  uint32_t m_fps = 0;
};

// True when a and b differ by less than percent of their sum.
bool isClose(unsigned a, unsigned b, unsigned percent);

// a - b, or 0 when b is larger: unsigned steps never wrap.
inline unsigned diffOrZero(unsigned a, unsigned b) { return a > b ? a - b : 0; }

// ms from since to now; 0 when since lies in the future (a frame time from another clock).
inline uint64_t elapsedMs(uint64_t now, uint64_t since) { return now > since ? now - since : 0; }

enum PollEvent { PollIn = 1, PollOut = 4, PollErr = 8 };
struct PollEntry {
  int32_t sock;
  int16_t events;
  int16_t revents;
};
// Waits for readability (at most timeoutMs) and checks writability without waiting; fills
// revents; the count of ready sockets of the last wait or check, -1 on a wait error.
int pollSockets(PollEntry* entries, unsigned count, int timeoutMs);

const char* bufferStrategyName(int strategy);
const char* threadPriorityName(int priority);
const char* srcModeName(int mode);
// Append the flag names to text and return it.
std::string& handlePolicyText(std::string& text, int flags);
std::string& sendModeText(std::string& text, int flags);
const char* yesNo(bool b);

}  // namespace Flowmere
}  // namespace Velmora
