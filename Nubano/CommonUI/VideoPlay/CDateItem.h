#pragma once
// One day cell of the record calendar's day strip: the day of the month, centred, in the look of
// its status ("normal", "selected", "future"), with a loading animation over it while a record
// query for that day runs. The strip places and moves its cells; a press reports the cell's day.
#include <QDate>
#include <QLabel>
#include <QRectF>

class CDateItem : public QLabel {
  Q_OBJECT
 public:
  CDateItem(QWidget* parent, const QDate& date);
  ~CDateItem() override;

  void setItemRect(const QRectF& rect);
  QRectF itemRect() const { return m_rect; }
  int itemWidth() const { return m_itemWidth; }
  QDate date() const { return m_date; }
  void setDate(const QDate& date);
  // Moves the cell n cell widths to the left (to the right for negative n).
  void shiftByDays(int n);
  void setSelected(bool selected);
  void setFuture(bool future);
  // The loading animation over the cell, as a child of the given widget (the strip).
  void showLoading(QWidget* parent, bool on);
  bool isLoading() const { return m_pLoading != nullptr; }
  QString status() const;

 signals:
  void sgnDateItemSelected(QDate date);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void setStatus(const char* status);
  void placeAt(const QPointF& topLeft);

  QDate m_date;
  QRectF m_rect;
  int m_itemWidth = 0;
  QLabel* m_pLoading = nullptr;
};
