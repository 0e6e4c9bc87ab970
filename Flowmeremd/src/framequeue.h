#pragma once
// One stream's frames between push and pop, inside a byte budget: audio apart from video, counts
// per level, and the dropping primitives (above a level, oldest group, tail drop). No lock: it
// runs under its policy's mutex.
#include <cstdint>
#include <deque>

#include "Flowmere/MediaFrame.h"
#include "Memory/SharedPtr.h"

namespace Velmora {
namespace Flowmere {

class CSharedOptions;

class CFrameQueue {
 public:
  using FramePtr = Memory::TSharedPtr<IMediaFrame>;
  static constexpr uint64_t kDefaultCapacity = 8388608;

  CFrameQueue(const CSharedOptions* owner, uint64_t capacity);

  int pushFrame(FramePtr& frame);
  int popFrame(FramePtr& frame);
  int getFrame(FramePtr& frame) const;
  // Level 0 all frames, 1..10 one level, -11 audio; -1 for any other level.
  int frameSize(int level) const;
  int dataLength(int level) const;
  // Age of the oldest video frame at now; 0 without video or for a frame stamped after now.
  unsigned long long frameDelay(unsigned long long now) const;
  // Capacity minus the bytes held; 0 while over the budget.
  uint64_t idleSize() const { return m_total > m_capacity ? 0 : m_capacity - m_total; }
  uint64_t capacity() const { return m_capacity; }
  uint64_t usedSize() const { return m_total; }
  int tailDropLevel() const { return m_tailDrop; }

  int reserveBufferSize(uint64_t size, int level);
  uint64_t adjustBufferSize(uint64_t capacity);
  int clearGTLevel(int level);
  int clearGOP(int level);
  int setShieldLevel(int level);
  void reset();
  void dump() const;

 private:
  // Level and length as read at the push: the counters never depend on a frame changing later.
  struct Entry {
    FramePtr frame;
    int level;
    uint32_t length;
  };
  bool admitted(int level) const;
  bool isRefLevel(int level) const;
  void removeCounts(const Entry& e);

  const CSharedOptions* m_owner;
  std::deque<Entry> m_normal;
  std::deque<Entry> m_priority;
  uint64_t m_capacity;
  uint64_t m_total = 0;
  uint64_t m_levelBytes[11] = {};
  uint32_t m_frames = 0;
  uint32_t m_levelFrames[11] = {};
  uint64_t m_audioBytes = 0;
  uint32_t m_audioFrames = 0;
  uint16_t m_shield = 0;
  int m_tailDrop = 0;
};

}  // namespace Flowmere
}  // namespace Velmora
