#pragma once
// One month of the kit's date-time calendar: a title with previous and next month arrows, the
// weekday names and the days of the month in a week grid (Monday first). Paints the selected
// range, the chosen day, today and the record marks it is given; reports clicks on days and month
// steps. Owned by KxCalendarPopup.
#include <QDate>
#include <set>
#include <QWidget>

namespace KXGUI {

class KxMonthView : public QWidget {
  Q_OBJECT
 public:
  KxMonthView(const std::set<QDate>* recordDays, QWidget* parent);

  // Shows a month without reporting it.
  void setMonth(int year, int month);
  int year() const { return m_first.year(); }
  int month() const { return m_first.month(); }
  // Moves by n months and reports the new one.
  void stepMonth(int n);

  void setSelection(const QDate& from, const QDate& to);
  void setChosen(const QDate& day);

  // Hit areas, in the view's coordinates; cellRect is empty for a day outside the shown month.
  QRect cellRect(const QDate& day) const;
  QDate dateAt(const QPoint& pos) const;
  QRect previousMonthRect() const;
  QRect nextMonthRect() const;

  QSize sizeHint() const override;

 signals:
  void monthChanged(int year, int month);
  void dayClicked(const QDate& day);
  void dayDoubleClicked(const QDate& day);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void paintHeader(QPainter& painter);
  void paintDay(QPainter& painter, const QDate& day);
  int firstColumn() const;

  const std::set<QDate>* m_recordDays;
  QDate m_first;  // the 1st of the shown month
  QDate m_selectionFrom;
  QDate m_selectionTo;
  QDate m_chosen;
};

}  // namespace KXGUI
