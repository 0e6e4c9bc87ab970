#pragma once
// The record calendar: the 40 px bar on top of the record time bar with the kit's month calendar
// button, the previous-day button, the day strip, the next-day button and the back-to-live
// button. It keeps one current date and reports a chosen day, a date picked in the month
// calendar, a shown month and the calendar's opening upwards (QTimeProgressBar); the time bar sets
// its date, its record-day marks and its loading marks from the record playback panel.
#include <QDate>
#include <QDateTime>
#include <QWidget>

class QPushButton;
class QRecordCalenderBar;
namespace KXGUI {
class KxDateTimeCalendar;
}

class CalendarWidget : public QWidget {
  Q_OBJECT
 public:
  explicit CalendarWidget(QWidget* parent = nullptr);
  ~CalendarWidget() override;

  // Moves the strip to d without a report; the month calendar follows unless it is open.
  void setDate(const QDate& d);
  QDate currentDate() const;
  // Marks a day of a month the month calendar shows; other months are left alone.
  void setRecordDate(int year, int month, int day, bool hasRecord);
  void clearRecordDates();
  void setDayStatus(const QDate& d, bool loading);
  void clearDayStatus();

  QRecordCalenderBar* dayStrip() const { return m_pDayStrip; }
  KXGUI::KxDateTimeCalendar* popupCalendar() const { return m_pCalendar; }

 signals:
  void sgncalendarBarTimeChanged(QDateTime date);
  void sgncalendarPopDialogTimeChanged(QDateTime date);
  void sgnStartRealPlay();
  void sgnTimerBarPressed();
  void sgnStartYearMonthChanged(int year, int month);
  void SgnCalendarShow();

 public slots:
  void calendarBarTimeChanged(QDate date);
  void calendarPopDialogTimeChanged(QDateTime& time);
  void moveToIndex(int index);
  void setCalendarIndex();
  void showNextDay();
  void showPreDay();
  void startRealPlay();
  void onStartYearMonthChanged(int year, int month);
  void onCalendarShow();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void selectInCalendar(const QDate& d);

  QRecordCalenderBar* m_pDayStrip;
  QPushButton* m_pBackBtn;
  QPushButton* m_pPreviousBtn;
  QPushButton* m_pNextBtn;
  KXGUI::KxDateTimeCalendar* m_pCalendar;
};
