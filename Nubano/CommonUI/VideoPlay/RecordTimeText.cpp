/*
 * Parses a fixed-width time text by position: length and separators first, then the six numbers,
 * then the calendar check. The last day's midnight is kept in the object, so further texts of the
 * same ordinary day need only an addition.
 */
#include "CommonUI/VideoPlay/RecordTimeText.h"

#include <QDateTime>
#include <array>

namespace {

constexpr int kTextLength = 19;  // "yyyy-MM-dd HH:mm:ss"
constexpr qint64 kDaySeconds = 24 * 3600;

struct Field {
  int at;
  int digits;
};
// year, month, day, hour, minute, second, in the text's order
constexpr std::array<Field, 6> kFields = {{{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}}};
struct Separator {
  int at;
  char c;
};
constexpr std::array<Separator, 5> kSeparators = {{{4, '-'}, {7, '-'}, {10, ' '}, {13, ':'}, {16, ':'}}};

// Accepts the digits 0 to 9 only, so a sign or a blank fails. The caller has checked the length,
// which keeps the index in range.
bool readNumber(const QString& text, const Field& f, int* value) {
  int v = 0;
  for (int i = f.at; i < f.at + f.digits; ++i) {
    const QChar c = text[i];
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    v = v * 10 + (c.unicode() - '0');
  }
  *value = v;
  return true;
}

}  // namespace

std::optional<qint64> RecordTimeText::seconds(const QString& text) {
  if (text.size() != kTextLength) return std::nullopt;
  for (const Separator& s : kSeparators)
    if (text[s.at] != QLatin1Char(s.c)) return std::nullopt;
  std::array<int, kFields.size()> v{};
  for (size_t i = 0; i < kFields.size(); ++i)
    if (!readNumber(text, kFields[i], &v[i])) return std::nullopt;
  const QDate day(v[0], v[1], v[2]);
  const QTime time(v[3], v[4], v[5]);
  if (!day.isValid() || !time.isValid()) return std::nullopt;
  if (day != m_day) {
    const QDateTime midnight(day, QTime(0, 0));
    m_day = day;
    m_midnight = midnight.toSecsSinceEpoch();
    // A day of 23 or 25 hours fails this test, since adding to midnight would be an hour off after
    // the change.
    m_regular = midnight.time() == QTime(0, 0) &&
                QDateTime(day.addDays(1), QTime(0, 0)).toSecsSinceEpoch() - m_midnight == kDaySeconds;
  }
  // For 14:30:15 this adds 52215 seconds to the midnight.
  if (m_regular) return m_midnight + time.msecsSinceStartOfDay() / 1000;
  const QDateTime exact(day, time);
  if (!exact.isValid()) return std::nullopt;
  return exact.toSecsSinceEpoch();
}
