/*
 * Collects intervals cheaply and puts them in order only when they are read. insert extends the
 * last interval or appends, and clears m_normal when the order breaks; both readers call normalise
 * first.
 */
#include "IntervalTrack.h"

#include <algorithm>

namespace KXGUI {

void IntervalTrack::insert(const Interval& interval) {
  if (interval.end <= interval.start) return;
  // With [10,20) last, [15,30) extends it to [10,30), and [20,25) extends it to [10,25). A start
  // before 10 is appended and leaves the list to be sorted.
  if (m_normal && !m_items.empty() && interval.start >= m_items.back().start && interval.start <= m_items.back().end) {
    m_items.back().end = std::max(m_items.back().end, interval.end);
    return;
  }
  if (m_normal && !m_items.empty() && interval.start < m_items.back().end) m_normal = false;
  m_items.push_back(interval);
}

void IntervalTrack::clear() {
  m_items.clear();
  m_normal = true;
}

void IntervalTrack::normalise() const {
  if (m_normal) return;
  std::sort(m_items.begin(), m_items.end(), [](const Interval& a, const Interval& b) { return a.start < b.start; });
  size_t out = 0;
  // out is the last merged interval; later ones either extend it or move down behind it.
  for (size_t i = 1; i < m_items.size(); ++i) {
    if (m_items[i].start <= m_items[out].end) {
      m_items[out].end = std::max(m_items[out].end, m_items[i].end);
    } else {
      m_items[++out] = m_items[i];
    }
  }
  m_items.resize(m_items.empty() ? 0 : out + 1);
  m_normal = true;
}

const std::vector<Interval>& IntervalTrack::intervals() const {
  normalise();
  return m_items;
}

std::pair<size_t, size_t> IntervalTrack::visible(qint64 from, qint64 to) const {
  normalise();
  // Disjoint and sorted, so the ends are sorted too.
  const auto first = std::upper_bound(m_items.begin(), m_items.end(), from,
                                      [](qint64 t, const Interval& i) { return t < i.end; });
  const auto last =
      std::lower_bound(first, m_items.end(), to, [](const Interval& i, qint64 t) { return i.start < t; });
  return {size_t(first - m_items.begin()), size_t(last - m_items.begin())};
}

}  // namespace KXGUI
