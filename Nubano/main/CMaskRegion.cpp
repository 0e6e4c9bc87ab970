#include "CMaskRegion.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

using Wide = __int128;

// Integer part of the square root of a value that is not negative.
long long isqrt(Wide value) {
  if (value <= 0) return 0;
  long long r = static_cast<long long>(std::sqrt(static_cast<long double>(value)));
  while (r > 0 && Wide(r) * r > value) --r;
  while (Wide(r + 1) * (r + 1) <= value) ++r;
  return r;
}

// Half axes of the ellipse through the rounded corners, for 0 < r <= min(w, h): both
// denominators are then positive and both radicands at least zero.
void ellipseAxes(long long w, long long h, long long r, long long* a, long long* b) {
  const Wide d = 2 * Wide(r);
  const Wide s = Wide(r) * r;
  *a = isqrt(Wide(w) * w - d * w + s + ((d * w - s) * h * h) / (d * h - s));
  *b = isqrt(Wide(h) * h - d * h + s + ((d * h - s) * w * w) / (d * w - s));
}

int clampInt(long long v) { return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, v))); }

}  // namespace

QRegion CMaskRegion::roundedRegion(const QRect& rect, int radius) {
  if (radius <= 0) return QRegion(rect);
  const long long w = rect.width() / 2;
  const long long h = rect.height() / 2;
  if (w <= 0 || h <= 0) return QRegion(rect);
  // Corners cannot be rounded by more than the smaller half side; larger radii would divide by
  // zero, take roots of negative numbers or give ellipses far outside the rectangle.
  const long long r = std::min<long long>(radius, std::min(w, h));
  long long a = 0;
  long long b = 0;
  ellipseAxes(w, h, r, &a, &b);
  const QRect ellipse(clampInt(rect.left() + w - a), clampInt(rect.top() + h - b), clampInt(2 * a), clampInt(2 * b));
  return QRegion(ellipse, QRegion::Ellipse).intersected(QRegion(rect));
}

CMaskRegion::Result CMaskRegion::setRect(const QRect& rect, const QString& name, bool show, bool shade, int radius) {
  if (show) {
    m_mapEntries.insert(name, Entry{rect, shade});
  } else {
    m_mapEntries.remove(name);
  }
  Result result;
  for (auto it = m_mapEntries.cbegin(); it != m_mapEntries.cend(); ++it) {
    result.region += roundedRegion(it->rect, radius);
    result.anyShaded = result.anyShaded || it->shade;
  }
  return result;
}
