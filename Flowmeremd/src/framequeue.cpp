/*
 * Keeps one stream's frames in two lists, audio in m_priority and video in m_normal, and updates
 * the byte and frame counters with each push, pop and drop. pushFrame does not check the budget,
 * so a caller that wants it kept calls reserveBufferSize first, which may drop queued frames or
 * start a tail drop. While m_tailDrop is above 0, pushFrame refuses video until a frame arrives
 * that admitted lets through.
 */
#include "framequeue.h"

#include <vector>

#include "log.h"
#include "sharedoptions.h"
#include "utils.h"

namespace Velmora {
namespace Flowmere {
namespace {
inline unsigned kb(uint64_t bytes) { return static_cast<unsigned>(bytes >> 10); }
// Also the bounds check before a level indexes the 11-slot counter arrays. Level 0 fails it, so
// pushFrame refuses a frame that carries it.
inline bool isVideoLevel(int level) { return level >= 1 && level <= 10; }
}  // namespace

#define FQ_PREFIX "obj:%p" UI_FMT
#define FQ_ARGS (const void*)this, UI_ARGS(m_owner->userInfo())

CFrameQueue::CFrameQueue(const CSharedOptions* owner, uint64_t capacity) : m_owner(owner), m_capacity(capacity) {}

bool CFrameQueue::isRefLevel(int level) const {
  return level == 1 || (m_owner->test(ALG_LGOP_REFI) && level == static_cast<int>(m_owner->smartRefLevel()));
}

// Decides which frame may end a running tail drop. With ALG_SVC_FIRST a level below the dropped
// one may: at m_tailDrop 3, level 2 passes and level 3 does not. The smart reference level passes
// unless m_tailDrop is 1, as a level 1 frame was then lost too.
bool CFrameQueue::admitted(int level) const {
  if (level == 1) return true;
  if (m_owner->test(ALG_SVC_FIRST) && level < m_tailDrop) return true;
  return m_owner->test(ALG_LGOP_REFI) && level == static_cast<int>(m_owner->smartRefLevel()) && m_tailDrop != 1;
}

int CFrameQueue::pushFrame(FramePtr& frame) {
  if (!frame) return -1;
  const int level = frame->getLevel();
  const int length = frame->length();
  if (length < 0) {
    FLM_LOG(3, FQ_PREFIX "Invalid frame length:%d, level:%d\n", FQ_ARGS, length, level);
    return -1;
  }
  if (isVideoLevel(level)) {
    if (m_tailDrop > 0) {
      if (!admitted(level)) {
        FLM_TRACE(TraceDrop, FQ_PREFIX "TailDropLevel:%d, level:%d, length:%d\n", FQ_ARGS, m_tailDrop, level, length);
        return -1;
      }
      // The first admitted frame ends the tail drop, so higher levels that follow it are accepted
      // again.
      m_tailDrop = 0;
    }
    m_levelBytes[level] += length;
    m_levelFrames[level] += 1;
    m_normal.push_back({frame, level, static_cast<uint32_t>(length)});
  } else if (level == LevelAudio) {
    m_audioBytes += length;
    m_audioFrames += 1;
    m_priority.push_back({frame, level, static_cast<uint32_t>(length)});
  } else {
    FLM_LOG(3, FQ_PREFIX "Unknown frame level:%d\n", FQ_ARGS, level);
    return -1;
  }
  m_total += length;
  m_frames += 1;
  return 0;
}

// Subtracts the level and length stored at the push, the same numbers that were added. It must run
// before the entry leaves its list, because e refers into that list.
void CFrameQueue::removeCounts(const Entry& e) {
  if (e.level == LevelAudio) {
    m_audioBytes -= e.length;
    m_audioFrames -= 1;
  } else {
    m_levelBytes[e.level] -= e.length;
    m_levelFrames[e.level] -= 1;
  }
  m_total -= e.length;
  m_frames -= 1;
}

int CFrameQueue::popFrame(FramePtr& frame) {
  // Queued audio goes out before any video; within each list the order is first in, first out.
  std::deque<Entry>& list = !m_priority.empty() ? m_priority : m_normal;
  if (list.empty()) return -1;
  removeCounts(list.front());
  frame = std::move(list.front().frame);
  list.pop_front();
  return 0;
}

int CFrameQueue::getFrame(FramePtr& frame) const {
  const std::deque<Entry>& list = !m_priority.empty() ? m_priority : m_normal;
  if (list.empty()) return -1;
  frame = list.front().frame;
  return 0;
}

int CFrameQueue::frameSize(int level) const {
  if (level == 0) return static_cast<int>(m_frames);
  if (isVideoLevel(level)) return static_cast<int>(m_levelFrames[level]);
  if (level == LevelAudio) return static_cast<int>(m_audioFrames);
  return -1;
}

int CFrameQueue::dataLength(int level) const {
  uint64_t v;
  if (level == 0) {
    v = m_total;
  } else if (isVideoLevel(level)) {
    v = m_levelBytes[level];
  } else if (level == LevelAudio) {
    v = m_audioBytes;
  } else {
    return -1;
  }
  // The counters are 64-bit, so a larger sum is capped at INT32_MAX instead of turning negative.
  return v > INT32_MAX ? INT32_MAX : static_cast<int>(v);
}

unsigned long long CFrameQueue::frameDelay(unsigned long long now) const {
  // Audio does not count towards the delay: a queue holding only audio reports 0.
  if (m_normal.empty()) return 0;
  return elapsedMs(now, m_normal.front().frame->getUtc());
}

// Makes room for size bytes without adding anything. Returns 0 if they already fit, the number of
// frames dropped if that made room, or -1. Only a reference level may push out higher levels, and
// those stay dropped even when the result is -1.
int CFrameQueue::reserveBufferSize(uint64_t size, int level) {
  if (size + m_total <= m_capacity) return 0;
  if (isRefLevel(level)) {
    const int n = clearGTLevel(level);
    if (size + m_total <= m_capacity) return n;
    FLM_TRACE(TraceDrop, FQ_PREFIX "Reserve failed.size:%u ,level:%d, used:%u(%u) KB, cap:%u KB\n", FQ_ARGS,
              (unsigned)size, level, kb(m_total), kb(isVideoLevel(level) ? m_levelBytes[level] : 0), kb(m_capacity));
    return -1;
  }
  FLM_TRACE(TraceDrop, FQ_PREFIX "Reserve failed.size:%u ,level:%d, used:%u KB, cap:%u KB\n", FQ_ARGS, (unsigned)size,
            level, kb(m_total), kb(m_capacity));
  // A refused video frame starts a tail drop at its level, so frames that may build on it are
  // refused as well.
  if (isVideoLevel(level)) m_tailDrop = level;
  return -1;
}

int CFrameQueue::clearGTLevel(int level) {
  if (m_frames == 0) return 0;
  if (level == 0) {
    const uint32_t n = m_frames - m_audioFrames;
    if (n == 0) return 0;
    FLM_TRACE(TraceDrop, FQ_PREFIX "Drop All Normal Frame:%u, KeyCount:%u, PriCount:%u, bufferSize:%d(KB)\n", FQ_ARGS, n,
              m_levelFrames[1], m_audioFrames, (int)kb(m_capacity));
    for (int l = 1; l <= 10; ++l) {
      m_levelBytes[l] = 0;
      m_levelFrames[l] = 0;
    }
    m_total = m_audioBytes;
    m_frames = m_audioFrames;
    m_normal.clear();
    m_tailDrop = 0;
    return static_cast<int>(n);
  }
  if (isVideoLevel(level)) {
    uint32_t need = 0;
    for (int l = level + 1; l <= 10; ++l) need += m_levelFrames[l];
    // Past this check at least one video frame is queued, which makes the back() below valid.
    if (need == 0) return 0;
    // Starts at the newest frame's level; the walk then lowers it to the lowest level removed.
    // With levels 1 2 3 2 3 queued and level 1 given, it starts at 3, ends at 2, and only the
    // level 1 frame stays. If the newest frame survives, no new tail drop starts.
    if (m_normal.back().level > level) m_tailDrop = m_normal.back().level;
    // Walk from the newest frame; then compact the survivors in their order.
    std::vector<bool> drop(m_normal.size(), false);
    uint32_t removed = 0;
    for (size_t i = m_normal.size(); i-- > 0 && removed < need;) {
      const Entry& e = m_normal[i];
      if (e.level <= level) continue;
      drop[i] = true;
      ++removed;
      removeCounts(e);
      if (e.level < m_tailDrop) m_tailDrop = e.level;
    }
    size_t out = 0;
    for (size_t i = 0; i < m_normal.size(); ++i) {
      if (drop[i]) continue;
      // Survivors move forward over the gaps, and resize then cuts off the leftover slots at the
      // end.
      if (out != i) m_normal[out] = std::move(m_normal[i]);
      ++out;
    }
    m_normal.resize(out);
    FLM_TRACE(TraceDrop,
              FQ_PREFIX "Drop frame, KeyCount:%u, needDrop:%u, drop:%u, level:%d, tailDropLevel:%d, bufferSize:%d(KB)\n",
              FQ_ARGS, m_levelFrames[1], need, removed, level, m_tailDrop, (int)kb(m_capacity));
    return static_cast<int>(removed);
  }
  if (level == LevelAudio) {
    const uint32_t n = m_audioFrames;
    if (n == 0) return 0;
    m_total -= m_audioBytes;
    m_frames -= m_audioFrames;
    m_audioBytes = 0;
    m_audioFrames = 0;
    m_priority.clear();
    FLM_TRACE(TraceDrop, FQ_PREFIX "Drop all Priority:%u\n", FQ_ARGS, n);
    return static_cast<int>(n);
  }
  return 0;
}

// Removes the oldest frame whatever its level, then the following ones until the front is at or
// below level. With levels 1 2 3 1 2 queued and level 1 given, three frames go and the second
// level 1 frame becomes the front.
int CFrameQueue::clearGOP(int level) {
  if (!isVideoLevel(level)) return 0;
  int lowest = 10;
  uint32_t removed = 0;
  if (!m_normal.empty()) {
    do {
      const Entry& e = m_normal.front();
      if (e.level < lowest) lowest = e.level;
      removeCounts(e);
      // This invalidates e, so its level and counts are read first.
      m_normal.pop_front();
      ++removed;
    } while (!m_normal.empty() && m_normal.front().level > level);
  }
  if (m_normal.empty()) m_tailDrop = lowest;
  FLM_TRACE(TraceDrop, FQ_PREFIX "Drop GOP %u\n", FQ_ARGS, removed);
  return static_cast<int>(removed);
}

uint64_t CFrameQueue::adjustBufferSize(uint64_t capacity) {
  FLM_TRACE(TraceConfig, FQ_PREFIX "used:%u, ori:%u KB, new:%u KB\n", FQ_ARGS, (unsigned)m_total, kb(m_capacity),
            kb(capacity));
  if (m_total > capacity) {
    int groupLevel = m_owner->test(ALG_LGOP_REFI) ? static_cast<int>(m_owner->smartRefLevel()) : 1;
    // Drops the oldest groups first, split at the smart reference level when that option is on.
    // clearGOP returns 0 once no video is left or for a level outside 1 to 10, which ends the
    // inner loop; the second round then splits at level 1.
    for (;;) {
      while (m_total > capacity && clearGOP(groupLevel) > 0) {
      }
      if (m_total <= capacity || groupLevel <= 1) break;
      groupLevel = 1;
    }
    // Audio goes last, and all at once, only if dropping video was not enough.
    if (m_total > capacity) clearGTLevel(LevelAudio);
    if (m_total > capacity) FLM_LOG(1, "obj:%pAll:%u \n", (const void*)this, (unsigned)m_total);
  }
  m_capacity = capacity;
  return m_capacity;
}

int CFrameQueue::setShieldLevel(int level) {
  if (!isVideoLevel(level)) return -1;
  // Levels add up here until reset clears them.
  m_shield |= uint16_t(1u << level);
  return 0;
}

void CFrameQueue::reset() {
  m_normal.clear();
  m_priority.clear();
  m_total = 0;
  m_frames = 0;
  for (int l = 0; l <= 10; ++l) {
    m_levelBytes[l] = 0;
    m_levelFrames[l] = 0;
  }
  m_audioBytes = 0;
  m_audioFrames = 0;
  m_shield = 0;
  m_tailDrop = 0;
}

void CFrameQueue::dump() const {
  const void* self = this;
  char shield[12];
  // One character per bit with level 0 leftmost; the twelfth holds the terminator.
  for (int i = 0; i <= 10; ++i) shield[i] = ((m_shield >> i) & 1) ? '1' : '0';
  shield[11] = '\0';
  FLM_LOG(4, "obj:%p     |- flmstat policy frame queue info   \n", self);
  FLM_LOG(4, "obj:%p         |- shieldSet   :%s           \n", self, shield);
  FLM_LOG(4, "obj:%p         |- buffSize    :%u(Kbyte)    \n", self, kb(m_capacity));
  FLM_LOG(4, "obj:%p         |- usedSize    :%u(Kbyte)    \n", self, kb(m_total));
  FLM_LOG(4, "obj:%p         |- idleSize    :%u(Kbyte)    \n", self, kb(idleSize()));
  FLM_LOG(4, "obj:%p         |- frameCount  :%u           \n", self, m_frames);
  int top = 0;
  for (int l = 10; l >= 1 && top == 0; --l)
    if (m_levelFrames[l]) top = l;
  for (int l = top; l >= 2; --l)
    FLM_LOG(4, "obj:%p         |- Level:%d, Size:%u, Count:%u\n", self, l, (unsigned)m_levelBytes[l], m_levelFrames[l]);
  FLM_LOG(4, "obj:%p         |- Level:%d, Size:%u, Count:%u\n", self, LevelAudio, (unsigned)m_audioBytes, m_audioFrames);
}

}  // namespace Flowmere
}  // namespace Velmora
