#pragma once
// Named rectangles that the page reports over a native widget, united into one region.
#include <QMap>
#include <QRect>
#include <QRegion>
#include <QString>

class CMaskRegion {
 public:
  struct Result {
    QRegion region;          // union of all named rectangles
    bool anyShaded = false;  // some rectangle asks for the dark shade around it
  };

  CMaskRegion() = default;

  // Stores (show) or removes (!show) the named rectangle, then unites all of them, each rounded by
  // the radius when it is above 0.
  Result setRect(const QRect& rect, const QString& name, bool show, bool shade, int radius);

  // The rounded region of one rectangle; any radius is safe: one above the smaller half
  // side is reduced to it.
  static QRegion roundedRegion(const QRect& rect, int radius);

 private:
  struct Entry {
    QRect rect;
    bool shade = false;
  };
  QMap<QString, Entry> m_mapEntries;
};
