/*
 * Keeps the last picture and a running count for each window behind one mutex, so that drawing
 * threads and readers can meet here. The drawing calls create a window's entry on first use; the
 * reading ones never do, so an unknown window gives a null image and a count of 0.
 */
#include "FrameBoard.h"

#include <cstring>

namespace Strevo {
namespace sim {

FrameBoard& FrameBoard::instance() {
  static FrameBoard* board = new FrameBoard;  // drawing threads may still use it at exit
  return *board;
}

void FrameBoard::drawn(HWND hwnd, const QImage& frame) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Entry& e = m_entries[hwnd];
  e.frame = frame;
  ++e.count;
}

void FrameBoard::drawnCopy(HWND hwnd, const QImage& frame) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Entry& e = m_entries[hwnd];
  // The bytes are overwritten only when this entry alone holds the buffer: an image given out by
  // last shares it and must not change under its reader.
  if (e.frame.isDetached() && e.frame.size() == frame.size() && e.frame.format() == frame.format() &&
      e.frame.bytesPerLine() == frame.bytesPerLine()) {
    std::memcpy(e.frame.bits(), frame.constBits(), static_cast<size_t>(frame.sizeInBytes()));
  } else {
    e.frame = frame.copy();
  }
  ++e.count;
}

QImage FrameBoard::last(HWND hwnd) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_entries.find(hwnd);
  return it == m_entries.end() ? QImage() : it->second.frame;
}

std::int64_t FrameBoard::count(HWND hwnd) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_entries.find(hwnd);
  return it == m_entries.end() ? 0 : it->second.count;
}

void FrameBoard::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.clear();
}

}  // namespace sim
}  // namespace Strevo
