#pragma once
// The record calendar's day strip: one cell per day of the current date's month, of which as many
// as fit are shown, the current day among them. A press on a cell or a step of a day makes that
// day current and reports it; CalendarWidget turns the report into a record query upwards and
// sets the strip's day and loading marks from below.
#include <QDate>
#include <QList>
#include <QWidget>

class CDateItem;

class QRecordCalenderBar : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int dateItemWidth READ dateItemWidth WRITE setDateItemWidth)
  Q_PROPERTY(int dateItemHight READ dateItemHight WRITE setDateItemHight)
 public:
  explicit QRecordCalenderBar(QWidget* parent = nullptr);
  ~QRecordCalenderBar() override;

  int dateItemWidth() const { return m_iItemWidth; }
  void setDateItemWidth(int width) { m_iItemWidth = width; }
  int dateItemHight() const { return m_iItemHeight; }
  void setDateItemHight(int height) { m_iItemHeight = height; }

  // Cells for d's month, the visible stretch around d, d current.
  void rebuild(const QDate& d);
  // Steps the current day by n days and reports it.
  void scrollDays(int n);
  // Makes d current without a report.
  void setCurrentDate(const QDate& d);
  QDate currentDate() const { return m_currentDate; }
  // The loading mark of day d's cells.
  void setDayStatus(const QDate& d, bool loading);
  void clearDayStatus();

  const QList<CDateItem*>& items() const { return m_items; }
  QDate firstVisibleDate() const { return m_firstVisible; }
  QDate lastVisibleDate() const { return m_lastVisible; }

 signals:
  void currentDateChanged(QDate date);

 public slots:
  void onDateItemClicked(QDate date);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void computeVisibleRange(const QDate& d);
  void deleteItems();
  void moveBy(int n);
  void markCurrent(const QDate& d);

  QList<CDateItem*> m_items;
  QDate m_firstVisible;
  QDate m_lastVisible;
  QDate m_currentDate;
  int m_iItemWidth = 40;
  int m_iItemHeight = 40;
};
