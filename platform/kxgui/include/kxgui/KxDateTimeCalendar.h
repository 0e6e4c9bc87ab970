#pragma once
// The widget kit's date-time calendar: a button that opens a calendar with a start and an end
// month view (or the start view only) and a time field. The selected day range is highlighted and
// days with records carry a mark. The user steps through months, picks a day (double-click, or a
// day and "OK") and the calendar reports that day at the chosen time. Nubano's record calendar
// uses it to choose a day to play, and marks the days its record queries found.
#include <QDate>
#include <QDateTime>
#include <QPushButton>
#include <set>

namespace KXGUI {

class KxCalendarPopup;

class KxDateTimeCalendar : public QPushButton {
  Q_OBJECT
 public:
  explicit KxDateTimeCalendar(QWidget* parent = nullptr);
  ~KxDateTimeCalendar() override;

  // The selected days, start to end; while the calendar is closed its views move to their months.
  void SetSelDate(const QDateTime& start, const QDateTime& end);
  // One month view (the start one) instead of two.
  void OnlyShowStartCalendar();
  bool isKxCalendarExVisible() const;
  // From the first day of the start view's month 00:00:00.000 to the last day of the last shown
  // view's month 23:59:59.999.
  void DateTimeRange(QDateTime& start, QDateTime& end) const;
  // Marks (or unmarks) a day as having records. Marks are kept per date, so they show in whichever
  // view shows that month; a date that does not exist (30 February) is ignored.
  void SetStartRecordDate(int year, int month, int day, bool hasRecord);
  void SetEndRecordDate(int year, int month, int day, bool hasRecord);
  void ClearRecord();

 signals:
  // The user picked a day: that day at the time in the time field.
  void SgnQueryRecord(QDateTime& time);
  // A view now shows another month.
  void SgnEndYearMonthChanged(int year, int month);
  // The calendar opened.
  void SgnCalendarShow();

 private:
  void openCalendar();
  void setRecordDate(int year, int month, int day, bool hasRecord);

  std::set<QDate> m_recordDays;
  KxCalendarPopup* m_popup;
};

}  // namespace KXGUI
