#pragma once
// The stretch of records one playback walks through: the pieces of the requested span that have
// records, in time order. Positions are record times in seconds since 1970; gaps are skipped.
#include <cstdint>
#include <vector>

#include "strevo/IStrevo.h"

namespace Strevo {
namespace sim {

class Timeline {
 public:
  struct Piece {
    std::int64_t begin = 0;  // the record's piece inside the requested span
    std::int64_t end = 0;
    std::int64_t recordBegin = 0;  // the whole record
    RecordInfo info;
  };

  Timeline() = default;
  // Pieces are clipped to [begin, end) and sorted; empty pieces are dropped.
  Timeline(std::vector<Piece> pieces, std::int64_t begin, std::int64_t end);

  bool empty() const { return m_pieces.empty(); }
  std::int64_t spanBegin() const { return m_begin; }
  std::int64_t start() const { return m_pieces.empty() ? m_begin : m_pieces.front().begin; }

  // Moves t forward out of a gap; false when t lies at or past the last piece's end.
  bool settle(double* t) const;
  // The piece t lies in (after settle), or null.
  const Piece* pieceAt(double t) const;

 private:
  std::vector<Piece> m_pieces;
  std::int64_t m_begin = 0;
};

}  // namespace sim
}  // namespace Strevo
