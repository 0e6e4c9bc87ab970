/*
 * Looks up month lengths in two steps, from month to length index to days, with February in leap
 * years as the one exception.
 */
#include "CommonUI/VideoPlay/DaysInMonthTable.h"

const DaysInMonthTable& DaysInMonthTable::instance() {
  static const DaysInMonthTable table;
  return table;
}

// m_lengths must follow the order of enum Length, whose values index it.
DaysInMonthTable::DaysInMonthTable()
    : m_lengths{31, 30, 29, 28},
      m_monthLength{kDays31, kDays28, kDays31, kDays30, kDays31, kDays30,
                    kDays31, kDays31, kDays30, kDays31, kDays30, kDays31} {}

// 2024 and 2000 are leap years, 1900 is not.
bool DaysInMonthTable::isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonthTable::daysInMonth(int year, int month) const {
  if (month < 1 || month > int(m_monthLength.size())) return 0;
  constexpr int kFebruary = 2;
  if (month == kFebruary && isLeapYear(year)) return m_lengths[kDays29];
  return m_lengths[m_monthLength[size_t(month - 1)]];
}

int DaysInMonthTable::daysInMonth(const QDate& date) const {
  return date.isValid() ? daysInMonth(date.year(), date.month()) : 0;
}
