#pragma once
// What the players drew into each window, for the test controls: the last frame (with the overlay)
// and the number of frames drawn there.
#include <QImage>
#include <cstdint>
#include <map>
#include <mutex>

#include "win/WinTypes.h"

namespace Strevo {
namespace sim {

class FrameBoard {
 public:
  static FrameBoard& instance();
  void drawn(HWND hwnd, const QImage& frame);
  // Keeps a copy of a frame whose buffer the caller reuses, in the buffer of the window's last copy
  // when nobody holds that one: no picture-sized allocation per frame.
  void drawnCopy(HWND hwnd, const QImage& frame);
  QImage last(HWND hwnd) const;
  std::int64_t count(HWND hwnd) const;
  void clear();

 private:
  struct Entry {
    QImage frame;
    std::int64_t count = 0;
  };
  mutable std::mutex m_mutex;
  std::map<HWND, Entry> m_entries;
};

}  // namespace sim
}  // namespace Strevo
