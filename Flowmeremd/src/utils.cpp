/*
 * Shared helpers: a rate meter, a socket poll, texts for log output, default bodies for two
 * interfaces and the mapping from frame info to level. The meter only adds up in count; close
 * turns the totals into rates and opens the next window. The other functions keep no state between
 * calls.
 */
#include "utils.h"

#include <poll.h>

#include <vector>

#include "Flowmere/MediaFrame.h"
#include "Tessel/Time.h"
#include "log.h"

namespace Velmora {
namespace Flowmere {

void CRateMeter::count(uint64_t bytes, uint32_t frames) {
  // The first window begins with the first count, so idle time before it does not lower the rate.
  if (m_bytes == 0 && m_start == 0) m_start = Tessel::CTime::getCurrentMilliSecond();
  m_bytes += bytes;
  m_frames += frames;
}

void CRateMeter::close() {
  const uint64_t now = Tessel::CTime::getCurrentMilliSecond();
  const uint64_t elapsed = elapsedMs(now, m_start);
  // Nothing can be divided by yet; the totals stay and go into the next close.
  if (elapsed == 0) return;
  // 64-bit all through: bytes x 8000 stays exact far beyond any window.
  const uint64_t kbps = m_bytes * 8 * 1000 / elapsed / 1024;
  m_kbps = kbps > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(kbps);
  m_fps = static_cast<uint32_t>(uint64_t(m_frames) * 1000 / elapsed);
  m_bytes = 0;
  m_frames = 0;
  m_start = now;
}

bool isClose(unsigned a, unsigned b, unsigned percent) {
  if (a == b) return true;
  const uint64_t diff = a > b ? a - b : b - a;
  // The difference is measured against the sum, not against one value: 110 and 100 give 1000 / 210
  // = 4, which is close at 5 percent. Two zeros were caught above, so the sum is not 0.
  return diff * 100 / (uint64_t(a) + b) < percent;
}

int pollSockets(PollEntry* entries, unsigned count, int timeoutMs) {
  // poll() has no descriptor limit; a read wait and a zero-time write check keep the two-step
  // behaviour: a call that asks only for writability never waits.
  std::vector<pollfd> rd, wr;
  for (unsigned i = 0; i < count; ++i) {
    entries[i].revents = 0;
    if (entries[i].events & (PollIn | PollErr)) rd.push_back({entries[i].sock, POLLIN, 0});
    if (entries[i].events & PollOut) wr.push_back({entries[i].sock, POLLOUT, 0});
  }
  int result = 0;
  if (!rd.empty()) {
    // poll would wait without end on a negative timeout, so that is turned into 0.
    result = ::poll(rd.data(), rd.size(), timeoutMs < 0 ? 0 : timeoutMs);
    if (result < 0) return -1;
  }
  if (!wr.empty() || rd.empty()) {
    result = wr.empty() ? 0 : ::poll(wr.data(), wr.size(), 0);
    if (result < 0) return -1;
  }
  // ri and wi walk the two lists in the order they were filled. The conditions below must match
  // those of the first loop, or results land on the wrong socket.
  size_t ri = 0, wi = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (entries[i].events & (PollIn | PollErr)) {
      // A hang-up counts as readable, so the caller reads and notices the end of the connection.
      if ((entries[i].events & PollIn) && (rd[ri].revents & (POLLIN | POLLHUP))) entries[i].revents |= PollIn;
      ++ri;
    }
    if (entries[i].events & PollOut) {
      if (wr[wi].revents & POLLOUT) entries[i].revents |= PollOut;
      ++wi;
    }
  }
  return result;
}

// Unlisted values get a text too, as in the two functions below, so the result can go straight
// into a %s format.
const char* bufferStrategyName(int s) {
  switch (s) {
    case 0: return "Default";
    case 1: return "Fluency";
    case 2: return "Realtime";
    default: return "Unknown";
  }
}

const char* threadPriorityName(int p) {
  switch (p) {
    case 1: return "priorBottom";
    case 64: return "priorDefault";
    case 127: return "priorTop";
    default: return "Unknown";
  }
}

const char* srcModeName(int m) {
  switch (m) {
    case 0: return "SrcModeRT";
    case 1: return "SrcModeFL";
    case 2: return "SrcModeNT";
    default: return "SrcInvalid";
  }
}

namespace {
// Appends without clearing text first. Both bits give both names, while bits above 2 add nothing.
std::string& flagText(std::string& text, int flags, const char* none, const char* bit1, const char* bit2) {
  if (flags == 0) text += none;
  if (flags & 1) text += bit1;
  if (flags & 2) text += bit2;
  return text;
}
}  // namespace

std::string& handlePolicyText(std::string& text, int flags) {
  return flagText(text, flags, "HdlNone ", "HdlUniform ", "HdlConstrain");
}
std::string& sendModeText(std::string& text, int flags) {
  return flagText(text, flags, "SendModeNormal ", "SendModeFast ", "SendModeSync");
}
const char* yesNo(bool b) { return b ? "YES" : "NO"; }

// ---- frames ----

IMediaFrame::~IMediaFrame() {}
unsigned char* IMediaFrame::buffer() { return nullptr; }
// A frame class that does not override this is refused by CUniformStrategy::push and counts as
// having nothing left in nextFrame.
int IMediaFrame::length() { return -1; }
void IMediaFrame::setLevel(int) {}
void IMediaFrame::setSequence(int) {}
void IMediaFrame::setChannel(int) {}
void IMediaFrame::setStreamType(int) {}
void IMediaFrame::setPts(unsigned long long) {}
void IMediaFrame::setUtc(unsigned long long) {}
int IMediaFrame::getLevel() { return -1; }
int IMediaFrame::getSequence() { return -1; }
int IMediaFrame::getChannel() { return -1; }
int IMediaFrame::getStreamType() { return -1; }
// All bits set stands for no time, since the type has no negative value.
unsigned long long IMediaFrame::getPts() { return ~0ull; }
unsigned long long IMediaFrame::getUtc() { return ~0ull; }
int IMediaFrame::seek(int) { return -1; }
bool IMediaFrame::valid() { return false; }
FLM_REV16(IMediaFrame)

IEncodeConfig::~IEncodeConfig() {}
// These defaults report failure and leave the output arguments untouched.
int IEncodeConfig::getConfig(int, int, EncodeConfig&) { return -1; }
int IEncodeConfig::setTmpConfig(int, int, EncodeConfig) { return -1; }
int IEncodeConfig::getTmpConfig(int, int, EncodeConfig&) { return -1; }
int IEncodeConfig::getBitrateRange(int, int, int&, int&) { return -1; }

int mediaInfoToLevel(const Stream::MediaFrameInfo& info) {
  int level = LevelOther;
  if (info.type == 'V') {
    const uint8_t vt = info.videoType;
    if (vt == 1 || vt == 'I' || vt == 'J') {
      level = LevelKey;
    } else if (vt == 2) {
      level = LevelVideo2;
    } else if (vt == 'P') {
      // Each SVC layer gets its own level above LevelPBase; the check below caps high layers at
      // LevelMax. Types that match no branch stay LevelOther.
      level = LevelPBase + info.svcLayer;
    }
  } else if (info.type == 'A') {
    level = LevelAudio;
  }
  if (level > LevelMax) {
    FLM_LOG(3, "Over-flowing level, type:%c, vtype:%c, svc:%d\n", info.type, info.videoType, info.svcLayer);
    level = LevelMax;
  }
  return level;
}

}  // namespace Flowmere
}  // namespace Velmora
