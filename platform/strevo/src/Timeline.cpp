/*
 * Clips and orders record pieces once, when built, so that settle can scan from the front and
 * pieceAt then finds the settled position.
 */
#include "Timeline.h"

#include <algorithm>

namespace Strevo {
namespace sim {

Timeline::Timeline(std::vector<Piece> pieces, std::int64_t begin, std::int64_t end) : m_begin(begin) {
  for (auto& p : pieces) {
    p.begin = std::max(p.begin, begin);
    p.end = std::min(p.end, end);
    if (p.end > p.begin) m_pieces.push_back(std::move(p));
  }
  std::stable_sort(m_pieces.begin(), m_pieces.end(), [](const Piece& a, const Piece& b) { return a.begin < b.begin; });
}

bool Timeline::settle(double* t) const {
  for (const auto& p : m_pieces) {
    // Ends are exclusive: with pieces 10-20 and 30-40, 5 becomes 10, 15 stays, 20 becomes 30 and
    // 40 gives false.
    if (*t < static_cast<double>(p.end)) {
      *t = std::max(*t, static_cast<double>(p.begin));
      return true;
    }
  }
  return false;
}

const Timeline::Piece* Timeline::pieceAt(double t) const {
  for (const auto& p : m_pieces) {
    if (t >= static_cast<double>(p.begin) && t < static_cast<double>(p.end)) return &p;
  }
  return nullptr;
}

}  // namespace sim
}  // namespace Strevo
