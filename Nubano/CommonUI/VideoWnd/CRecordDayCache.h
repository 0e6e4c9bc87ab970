#pragma once
// The record segments of a pane for at most three days, keyed "yyyy-MM-dd": what playback by file
// plays from and what the grid steps through. Filled with every answer of the pane's record
// queries; a fourth day evicts the cached day farthest from it. GUI thread only.
#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

#include "CommonUI/VideoWnd/VideoRecords.h"

typedef QMap<QString, RecordQueryResult_t> RecordCache_t;

class CRecordDayCache {
 public:
  static constexpr int kMaxDays = 3;

  // Answers after the first of one query extend their day; other answers replace it.
  void addDayRecords(const QString& day, const RecordQueryResult_t& result);
  // The day's result; a default record when the day is not cached.
  RecordQueryResult_t dayRecords(const QString& day) const;
  void clear();
  const RecordCache_t& records() const { return m_records; }
  const QStringList& days() const { return m_days; }

 private:
  RecordCache_t m_records;
  QStringList m_days;  // the keys of m_records, ascending
};

namespace RecordCache {

// A segment's "yyyy-MM-dd HH:mm:ss" (local time) as seconds since 1970; 0 when unreadable.
unsigned segmentSeconds(const QString& text);
// The day key of a time in seconds since 1970 (local date).
QString dayKey(qint64 seconds);

// The cached segments, by day and in list order, that overlap [begin, end]; a segment that repeats
// the begin of the one taken before it (the same segment in two days' answers) is taken once.
std::vector<RecordInfo_t> segmentsOverlapping(const RecordCache_t& cache, unsigned begin, unsigned end);

// 0: a cached segment of t's day or the day before holds t; -2: one of those days is cached but
// none holds t; -1: neither day is cached (or the cache is empty).
int timeInRecord(const RecordCache_t& cache, unsigned t);
// 0: a segment of begin's day overlaps [begin, end]; -2: none does; -1: that day is not cached.
int rangeInRecord(const RecordCache_t& cache, unsigned begin, unsigned end);

}  // namespace RecordCache
