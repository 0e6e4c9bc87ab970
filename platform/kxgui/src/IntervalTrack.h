#pragma once
// The intervals of one kind and type on a KxTimeAxis. Kept sorted by start with overlapping or
// touching intervals merged, so that a repaint finds the visible ones by binary search. Callers
// insert a day's records one by one, mostly in time order: those append; the rest sort once, at the
// next look-up.
#include <utility>
#include <vector>

#include "kxgui/KxTimeAxis.h"

namespace KXGUI {

class IntervalTrack {
 public:
  // An interval whose end is not after its start shows nothing and is not kept.
  void insert(const Interval& interval);
  void clear();
  bool empty() const { return m_items.empty(); }

  // Sorted, disjoint, none touching the next.
  const std::vector<Interval>& intervals() const;
  // Index range [first, last) of the intervals that meet [from, to).
  std::pair<size_t, size_t> visible(qint64 from, qint64 to) const;

 private:
  void normalise() const;

  mutable std::vector<Interval> m_items;
  mutable bool m_normal = true;
};

}  // namespace KXGUI
