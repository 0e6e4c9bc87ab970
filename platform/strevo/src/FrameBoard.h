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
