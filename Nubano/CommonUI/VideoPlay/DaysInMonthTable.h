#pragma once
// Month lengths of the Gregorian calendar for the record calendar's day strip: one process-wide
// table, made on first use and kept until exit. The strip asks it how many cells a month has.
#include <QDate>
#include <array>

class DaysInMonthTable {
 public:
  static const DaysInMonthTable& instance();

  // Days of the date's month; 0 for an invalid date.
  int daysInMonth(const QDate& date) const;
  // Days of the month (1..12) of the year; 0 for a month outside 1..12.
  int daysInMonth(int year, int month) const;
  static bool isLeapYear(int year);

 private:
  DaysInMonthTable();

  enum Length { kDays31, kDays30, kDays29, kDays28, kLengthCount };
  std::array<int, kLengthCount> m_lengths;
  std::array<Length, 12> m_monthLength;  // index of each month's length, January first
};
