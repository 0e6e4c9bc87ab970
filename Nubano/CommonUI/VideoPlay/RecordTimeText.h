#pragma once
// Reads the media library's record time texts, "yyyy-MM-dd HH:mm:ss" in local time, as seconds
// since 1970, as QDateTime::fromString with that format and toSecsSinceEpoch would, at a small
// part of the cost: the record playback panel reads two for every segment of a window's cache on
// each query answer (thousands a day). A day without a clock change is worked out once and its
// times added to its midnight; other days go through QDateTime. Not thread-safe: one per caller.
#include <QDate>
#include <QString>
#include <optional>

class RecordTimeText {
 public:
  // Nothing when the text is not a valid time of that form.
  std::optional<qint64> seconds(const QString& text);

 private:
  QDate m_day;            // the day last worked out
  qint64 m_midnight = 0;  // its 00:00:00 in seconds since 1970
  bool m_regular = false; // it has 24 hours and 00:00:00 exists
};
