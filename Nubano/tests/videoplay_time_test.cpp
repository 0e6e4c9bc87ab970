// The record time texts read as seconds, checked against QDateTime's own reading of the same texts
// (fromString with the texts' format, then toSecsSinceEpoch): every quarter hour of a year, the
// seconds around each clock change, and texts that are not times. Run in a zone with summer time
// (the test registers TZ=Europe/Berlin), where a day may have 23 or 25 hours.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "CommonUI/VideoPlay/RecordTimeText.h"

namespace {

std::optional<qint64> qtReading(const QString& text) {
  const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (!t.isValid()) return std::nullopt;
  return t.toSecsSinceEpoch();
}

void expectSameAsQt(RecordTimeText& reader, const QString& text) {
  EXPECT_EQ(reader.seconds(text), qtReading(text)) << text.toStdString();
}

}  // namespace

TEST(RecordTimeText, TheZoneHasClockChanges) {
  ASSERT_TRUE(QTimeZone::systemTimeZone().hasDaylightTime()) << "run with TZ=Europe/Berlin";
}

TEST(RecordTimeText, EveryQuarterHourOfAYearReadsAsQtReadsIt) {
  RecordTimeText reader;
  for (QDate d(2024, 1, 1); d.year() == 2024; d = d.addDays(1)) {
    for (int minute = 0; minute < 24 * 60; minute += 15) {
      const QString text = QDateTime(d, QTime(minute / 60, minute % 60, minute % 7)).toString("yyyy-MM-dd HH:mm:ss");
      ASSERT_EQ(reader.seconds(text), qtReading(text)) << text.toStdString();
    }
  }
}

TEST(RecordTimeText, EverySecondAroundTheClockChanges) {
  RecordTimeText reader;
  // Spring forward (02:00 to 03:00) and fall back (03:00 to 02:00), with the hours in between
  // written out by hand, the missing and the doubled ones included.
  for (const QDate& d : {QDate(2024, 3, 31), QDate(2024, 10, 27), QDate(2023, 3, 26)}) {
    for (int s = 0; s < 4 * 3600; s += 1) {
      const QString text = d.toString("yyyy-MM-dd") + QStringLiteral(" %1:%2:%3")
                                                           .arg(s / 3600, 2, 10, QLatin1Char('0'))
                                                           .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                                                           .arg(s % 60, 2, 10, QLatin1Char('0'));
      ASSERT_EQ(reader.seconds(text), qtReading(text)) << text.toStdString();
    }
    expectSameAsQt(reader, d.toString("yyyy-MM-dd") + " 23:59:59");
    expectSameAsQt(reader, d.addDays(1).toString("yyyy-MM-dd") + " 00:00:00");
  }
}

TEST(RecordTimeText, TextsThatAreNotTimesReadAsNothing) {
  RecordTimeText reader;
  const char* texts[] = {"",
                         "2024-05-10",
                         "2024-05-10 12:00",
                         "2024-05-10 12:00:00 ",
                         "2024-05-10T12:00:00",
                         "2024/05/10 12:00:00",
                         "2O24-05-10 12:00:00",
                         "2024-13-10 12:00:00",
                         "2024-02-30 12:00:00",
                         "2023-02-29 12:00:00",
                         "2024-05-10 24:00:00",
                         "2024-05-10 12:60:00",
                         "2024-05-10 12:00:60",
                         "2024-05-1 012:00:00"};
  for (const char* t : texts) {
    EXPECT_EQ(reader.seconds(QString::fromLatin1(t)), std::nullopt) << t;
    EXPECT_EQ(qtReading(QString::fromLatin1(t)), std::nullopt) << "Qt agrees: " << t;
  }
  // Stricter than Qt, which takes a signed year: the library writes four digits.
  EXPECT_EQ(reader.seconds("+024-05-10 12:00:00"), std::nullopt);
  EXPECT_EQ(reader.seconds(QString::fromUtf8("2024-05-10 12:00:0\xd9\xa3")), std::nullopt) << "Arabic-Indic digit";
  EXPECT_EQ(reader.seconds("2024-02-29 12:00:00"), qtReading("2024-02-29 12:00:00"));
  EXPECT_TRUE(reader.seconds("2024-02-29 12:00:00").has_value());
}
