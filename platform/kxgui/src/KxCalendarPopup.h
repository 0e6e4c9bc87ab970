#pragma once
// The window that KxDateTimeCalendar opens: a start and an end month view side by side (or the
// start view only), a time field and "OK". It keeps the selected range and the day the user chose;
// it closes like a menu (a click elsewhere or Escape) and when a day is picked.
#include <QDate>
#include <QDateTime>
#include <QFrame>
#include <set>

class QPushButton;
class QTimeEdit;

namespace KXGUI {

class KxMonthView;

class KxCalendarPopup : public QFrame {
  Q_OBJECT
 public:
  KxCalendarPopup(const std::set<QDate>* recordDays, QWidget* owner);

  void setSelection(const QDateTime& start, const QDateTime& end);
  void setStartOnly();
  // Shows the popup next to the owner, with the views on the selection's months.
  void open(QWidget* owner);
  // The first day of the start view's month and the last day of the last shown view's month.
  QDate shownFrom() const;
  QDate shownTo() const;
  void refreshMarks();

 signals:
  void picked(const QDateTime& time);
  void monthShown(int year, int month);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void moveViewsToSelection();
  void choose(const QDate& day);
  void confirm();

  KxMonthView* m_startView;
  KxMonthView* m_endView;
  QTimeEdit* m_time;
  QPushButton* m_ok;
  QDateTime m_selectionStart;
  QDateTime m_selectionEnd;
  QDate m_chosen;
  bool m_startOnly = false;
};

}  // namespace KXGUI
