#pragma once
// The arithmetic of the video grid, kept apart from its widgets so that it can be checked on its
// own: which layout serves a window count, which larger layout an open needs, which layout cell
// each window takes and where a cell lies in the grid's area.
#include <QRectF>
#include <vector>

#include "CommonUI/VideoWnd/CWndSplitConfig.h"

namespace GridLayout {

const int kNoChange = -1;

// 1 -> 0, 4 -> 1, 6 -> 2, 8 -> 3, 9 -> 4, 16 -> 6; any other count -> 1.
int layoutIndexForCount(int count);

// The smallest of the 4, 6, 8, 9 and 16 window layouts in which the windows from the selected one
// on number at least n, for a layout of `count` windows of which `free` follow the selection;
// kNoChange when the current layout serves or the count is none of the known ones.
int largerLayoutFor(int count, int free, int n);

// Per window, the layout cell it takes: window 0 cell 0, each next window the next enabled cell.
std::vector<int> windowCells(const SplitInfo_t& layout);

// The rectangle of one layout cell's window in `area`; the pixels that do not divide evenly go
// one each to the first columns and rows.
QRectF cellRect(const SplitInfo_t& layout, int cell, const QRectF& area);

// The video of w x h fitted into a pane of pw x ph, centred, keeping its aspect ratio; the whole
// pane for a video or pane without size.
QRect fitVideoRect(int w, int h, int pw, int ph);

}  // namespace GridLayout
