/*
 * Keeps the record answers by day and answers time questions on them. addDayRecords holds the map
 * and the sorted day list in step and makes room before a new day goes in. The RecordCache
 * functions work on any such map without changing it, and they compare segments as local seconds
 * since 1970 parsed from their texts on each call.
 */
#include "CommonUI/VideoWnd/CRecordDayCache.h"

#include <QDateTime>

namespace {

const char kSegmentTimeFormat[] = "yyyy-MM-dd HH:mm:ss";
const char kDayFormat[] = "yyyy-MM-dd";

// True when the segment lies inside the range, or when the range begins or ends within the
// segment. Merely touching is not enough: segment 100 to 200 overlaps 150 to 300 but not 200 to
// 300.
bool overlaps(unsigned s, unsigned e, unsigned begin, unsigned end) {
  return (begin <= s && e <= end) || (s <= begin && begin < e) || (s < end && end <= e);
}

// 0 hit, -2 the day is cached without a hit, -1 not cached.
int lookUpDay(const RecordCache_t& cache, const QString& day, unsigned t) {
  const auto found = cache.constFind(day);
  if (found == cache.constEnd()) return -1;
  for (const RecordInfo_t& r : found->records) {
    // Both ends count as inside, so the very last second of a segment is a hit.
    if (RecordCache::segmentSeconds(r.beginTime) <= t && t <= RecordCache::segmentSeconds(r.endTime)) return 0;
  }
  return -2;
}

}  // namespace

void CRecordDayCache::addDayRecords(const QString& day, const RecordQueryResult_t& result) {
  // Later answers are appended to the first. If the day is no longer cached, the answer falls
  // through and is stored as a new entry.
  if (result.answerNo > 1 && m_records.contains(day)) {
    RecordQueryResult_t& cached = m_records[day];
    cached.answerNo = result.answerNo;
    cached.lastAnswer = result.lastAnswer;
    cached.records.insert(cached.records.end(), result.records.begin(), result.records.end());
    return;
  }
  if (!m_records.contains(day) && m_days.size() >= kMaxDays) {
    // The cached day farthest from the new one goes: the last when the new day lies before the
    // second cached day, else the first.
    int later = -1;
    for (int i = 0; i < m_days.size() && later < 0; ++i)
      if (m_days[i] > day) later = i;
    // With the 1st, 5th and 9th cached, the 3rd drops the 9th, and the 7th or the 12th drops the
    // 1st. The choice goes by position in the list, not by counting days.
    const QString victim = (later == 0 || later == 1) ? m_days.last() : m_days.first();
    m_records.remove(victim);
    m_days.removeOne(victim);
  }
  m_records.insert(day, result);
  // A replaced day is already listed; adding it again would break the match between m_days and the
  // map's keys.
  if (m_days.contains(day)) return;
  int at = 0;
  while (at < m_days.size() && m_days[at] < day) ++at;
  m_days.insert(at, day);
}

RecordQueryResult_t CRecordDayCache::dayRecords(const QString& day) const {
  return m_records.value(day, RecordQueryResult_t());
}

void CRecordDayCache::clear() {
  m_records.clear();
  m_days.clear();
}

namespace RecordCache {

unsigned segmentSeconds(const QString& text) {
  const QDateTime t = QDateTime::fromString(text, QLatin1String(kSegmentTimeFormat));
  return t.isValid() ? t.toTime_t() : 0;
}

QString dayKey(qint64 seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds).date().toString(QLatin1String(kDayFormat));
}

std::vector<RecordInfo_t> segmentsOverlapping(const RecordCache_t& cache, unsigned begin, unsigned end) {
  std::vector<RecordInfo_t> taken;
  // QMap walks its keys in ascending order, which for "yyyy-MM-dd" is date order.
  for (const RecordQueryResult_t& day : cache) {
    for (const RecordInfo_t& r : day.records) {
      if (!overlaps(segmentSeconds(r.beginTime), segmentSeconds(r.endTime), begin, end)) continue;
      // A segment across midnight can end one day's list and begin the next, so comparing with the
      // last one taken is enough. Segments with index -1 are kept even when the begin repeats.
      if (!taken.empty() && taken.back().beginTime == r.beginTime && r.index != -1) continue;
      taken.push_back(r);
    }
  }
  return taken;
}

int timeInRecord(const RecordCache_t& cache, unsigned t) {
  if (cache.isEmpty()) return -1;
  const QDate day = QDateTime::fromTime_t(t).date();
  const int today = lookUpDay(cache, day.toString(QLatin1String(kDayFormat)), t);
  if (today == 0) return 0;
  // A segment that runs past midnight may be listed only under the day it began. For 00:05, a
  // segment from 23:50 to 00:10 is found in the day before.
  const int before = lookUpDay(cache, day.addDays(-1).toString(QLatin1String(kDayFormat)), t);
  if (before == 0) return 0;
  // One cached day is enough for -2, even if the other has not been fetched.
  return (today == -2 || before == -2) ? -2 : -1;
}

int rangeInRecord(const RecordCache_t& cache, unsigned begin, unsigned end) {
  const auto found = cache.constFind(dayKey(begin));
  if (found == cache.constEnd()) return -1;
  for (const RecordInfo_t& r : found->records) {
    const unsigned s = segmentSeconds(r.beginTime);
    const unsigned e = segmentSeconds(r.endTime);
    // The same three cases as in overlaps. Only the list of begin's own day is searched, unlike
    // timeInRecord.
    if ((s >= begin && end >= e) || (begin >= s && begin < e) || (s < end && e >= end)) return 0;
  }
  return -2;
}

}  // namespace RecordCache
