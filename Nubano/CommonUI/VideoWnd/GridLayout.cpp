/*
 * Does the index and pixel arithmetic of the grid with pure functions that keep no state. The
 * first two choose a layout index, by window count or by how many windows an open needs. For the
 * chosen layout, windowCells() gives each window its cell, and cellRect() turns such a cell into a
 * rectangle.
 */
#include "CommonUI/VideoWnd/GridLayout.h"

#include <QRect>
#include <algorithm>

namespace GridLayout {

namespace {

struct CountLayout {
  int count;
  int index;
};
const CountLayout kCountLayouts[] = {{1, 0}, {4, 1}, {6, 2}, {8, 3}, {9, 4}, {16, 6}};
const int kDefaultLayout = 1;
const int kLayout16 = 6;
const int kMaxWindows = 16;
const int kMostForSmallerLayouts = 9;

// By the current window count: the margins over the free windows (n > free + margin), tried in
// order, and the layout each one picks; `otherwise` when none holds.
struct LargerStep {
  // The windows that the next smaller candidate would add. From 4 windows, the 6-window layout
  // adds 2, so needing more than free + 2 takes the 8-window layout.
  int margin;
  int index;
};
struct LargerRow {
  int count;
  std::vector<LargerStep> steps;
  int otherwise;
};
// Margins must fall within a row, because the first one that holds wins. For count 4, free 2 and n
// 5, the margins 5 and 4 fail, 5 > 2 + 2 holds, and index 3 is returned.
const LargerRow kLargerRows[] = {
    {1, {{8, 6}, {7, 4}, {5, 3}, {3, 2}}, 1},
    {4, {{5, 6}, {4, 4}, {2, 3}}, 2},
    {6, {{3, 6}, {2, 4}}, 3},
    {8, {{1, 6}}, 4},
    {9, {}, 6},
};

}  // namespace

int layoutIndexForCount(int count) {
  for (const CountLayout& c : kCountLayouts)
    if (c.count == count) return c.index;
  return kDefaultLayout;
}

int largerLayoutFor(int count, int free, int n) {
  if (count >= kMaxWindows || free >= n) return kNoChange;
  if (n > kMostForSmallerLayouts) return kLayout16;
  for (const LargerRow& row : kLargerRows) {
    if (row.count != count) continue;
    for (const LargerStep& step : row.steps)
      if (n > free + step.margin) return step.index;
    return row.otherwise;
  }
  return kNoChange;
}

std::vector<int> windowCells(const SplitInfo_t& layout) {
  // Cell 0 belongs to window 0, so 0 can also mean "none found" for the others. The 6-window
  // layout gives 0, 2, 5, 6, 7, 8.
  std::vector<int> cells(SplitInfo_t::kMaxCells, 0);
  const int gridCells = std::min(std::max(layout.row, 0) * std::max(layout.col, 0), int(SplitInfo_t::kMaxCells));
  const int windows = std::min(layout.count, int(SplitInfo_t::kMaxCells));
  int previous = 0;
  for (int i = 1; i < windows; ++i) {
    for (int k = previous + 1; k < gridCells; ++k) {
      if (layout.cells[k].enable) {
        cells[i] = k;
        break;
      }
    }
    if (cells[i] == 0) break;  // no enabled cell left: the rest stay on cell 0
    previous = cells[i];
  }
  return cells;
}

QRectF cellRect(const SplitInfo_t& layout, int cell, const QRectF& area) {
  if (layout.row < 1 || layout.col < 1 || cell < 0 || cell >= SplitInfo_t::kMaxCells) return area;
  const QRect whole = area.toRect();
  const int w = std::max(whole.width() - 1, 0);
  const int h = std::max(whole.height() - 1, 0);
  const int cw = w / layout.col;
  const int rw = w % layout.col;
  const int ch = h / layout.row;
  const int rh = h % layout.row;
  // A width of 102 with 4 columns gives w 101, cw 25 and rw 1, hence edges at 0, 26, 51, 76 and
  // 101. Neighbours share an edge, so no gaps appear.
  auto column = [&](int k) { return area.left() + k * cw + std::min(k, rw); };
  auto row = [&](int k) { return area.top() + k * ch + std::min(k, rh); };
  const SplitWndInfo_t& c = layout.cells[cell];
  return QRectF(QPointF(column(c.x1), row(c.y1)), QPointF(column(c.x2), row(c.y2)));
}

QRect fitVideoRect(int w, int h, int pw, int ph) {
  if (w <= 0 || h <= 0 || pw <= 0 || ph <= 0) return QRect(0, 0, std::max(pw, 0), std::max(ph, 0));
  // The larger ratio makes both sides fit: 1920x1080 in 960x600 gives f = 2, a 960x540 picture and
  // 30 pixels above it.
  const double f = std::max(double(w) / pw, double(h) / ph);
  const int fw = int(w / f);
  const int fh = int(h / f);
  return QRect((pw - fw) / 2, (ph - fh) / 2, fw, fh);
}

}  // namespace GridLayout
