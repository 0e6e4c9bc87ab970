/*
 * Shows the days of one month as a row of cells behind a window of as many whole cells as fit.
 * m_firstVisible and m_lastVisible describe that window, m_currentDate the marked day. Moving
 * within the month only shifts the cells; another month or a resize builds them anew. scrollDays
 * and a click on another day emit currentDateChanged, while setCurrentDate moves silently.
 */
#include "CommonUI/VideoPlay/QRecordCalenderBar.h"

#include <algorithm>

#include "CommonUI/VideoPlay/CDateItem.h"
#include "CommonUI/VideoPlay/DaysInMonthTable.h"
#include "SkinStyle.h"

QRecordCalenderBar::QRecordCalenderBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("QRecordCalenderBar"));
  applySkinStyleSheet(this);
}

QRecordCalenderBar::~QRecordCalenderBar() { deleteItems(); }

// With room for 10 cells, the 15th gives the range 6th to 15th, with the day at the right end, and
// the 5th gives the 1st to the 10th.
void QRecordCalenderBar::computeVisibleRange(const QDate& d) {
  const int fit = m_iItemWidth > 0 ? width() / m_iItemWidth : 0;
  const QDate first(d.year(), d.month(), 1);
  if (d.day() > fit) {
    m_firstVisible = d.addDays(1 - fit);
    m_lastVisible = d;
  } else {
    m_firstVisible = first;
    m_lastVisible = first.addDays(std::min(fit, DaysInMonthTable::instance().daysInMonth(d)) - 1);
  }
}

// Loading animations go too, as each cell deletes its own; a rebuild therefore drops them.
void QRecordCalenderBar::deleteItems() {
  for (CDateItem* item : m_items) {
    disconnect(item, nullptr, this, nullptr);
    disconnect(this, nullptr, item, nullptr);
    delete item;
  }
  m_items.clear();
}

void QRecordCalenderBar::rebuild(const QDate& d) {
  if (!d.isValid()) return;
  computeVisibleRange(d);
  const QDate first(d.year(), d.month(), 1);
  // If the 6th is the first visible day, the shift is 5 cell widths and the 6th lands at x = 0.
  const qreal shift = qreal(first.daysTo(m_firstVisible)) * m_iItemWidth;
  deleteItems();
  const QDate today = QDate::currentDate();
  const int days = DaysInMonthTable::instance().daysInMonth(d);
  for (int i = 0; i < days; ++i) {
    const QDate day = first.addDays(i);
    auto* item = new CDateItem(this, day);
    item->setItemRect(QRectF(QPointF(qreal(m_iItemWidth) * i - shift, 0),
                             QPointF(qreal(m_iItemWidth) * (i + 1) - shift, m_iItemHeight)));
    connect(item, &CDateItem::sgnDateItemSelected, this, &QRecordCalenderBar::onDateItemClicked);
    if (day > today) {
      item->setFuture(true);
    } else {
      item->setSelected(false);
    }
    item->show();
    m_items.append(item);
  }
  markCurrent(d);
}

void QRecordCalenderBar::scrollDays(int n) {
  moveBy(n);
  emit currentDateChanged(m_currentDate);
}

void QRecordCalenderBar::setCurrentDate(const QDate& d) {
  if (!d.isValid()) return;
  if (!m_currentDate.isValid()) return rebuild(d);  // not built yet
  moveBy(int(m_currentDate.daysTo(d)));
}

void QRecordCalenderBar::moveBy(int n) {
  const QDate target = m_currentDate.addDays(n);
  // Before the first build the current date is invalid, and so is the sum.
  if (!target.isValid()) return;
  if (target < m_firstVisible || target > m_lastVisible) {
    // Cells exist for one month only, so a target in another month cannot be reached by shifting.
    if (target.month() != m_currentDate.month() || target.year() != m_currentDate.year()) {
      rebuild(target);
      return;
    }
    // From a range of 6 to 15, the target 17 gives 2 and the range 8 to 17; the target 4 gives -2
    // and the range 4 to 13.
    const int delta = int(target < m_firstVisible ? m_firstVisible.daysTo(target) : m_lastVisible.daysTo(target));
    m_firstVisible = m_firstVisible.addDays(delta);
    m_lastVisible = m_lastVisible.addDays(delta);
    for (CDateItem* item : m_items) item->shiftByDays(delta);
  }
  markCurrent(target);
}

// The old current day loses its mark before the new one gets it, so that marking the current day
// again (a resize, the position tick's setDate) keeps it marked.
void QRecordCalenderBar::markCurrent(const QDate& d) {
  const QDate today = QDate::currentDate();
  for (CDateItem* item : m_items) {
    if (item->date() != m_currentDate || item->date() == d) continue;
    item->setSelected(false);
    // setSelected(false) leaves the normal look, so a future day has to be given its own look
    // back.
    if (item->date() > today) item->setFuture(true);
  }
  for (CDateItem* item : m_items) {
    if (item->date() == d) item->setSelected(true);
  }
  m_currentDate = d;
}

// A day outside the shown month has no cell and is ignored.
void QRecordCalenderBar::setDayStatus(const QDate& d, bool loading) {
  for (CDateItem* item : m_items) {
    if (item->date() == d) item->showLoading(this, loading);
  }
}

void QRecordCalenderBar::clearDayStatus() {
  for (CDateItem* item : m_items) item->showLoading(this, false);
}

void QRecordCalenderBar::onDateItemClicked(QDate date) {
  if (date == m_currentDate) return;
  // Marks without a rebuild, so the cell still handling its press is not deleted here.
  markCurrent(date);
  emit currentDateChanged(date);
}

void QRecordCalenderBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The number of cells that fit depends on the width. Before the first build the date is invalid
  // and rebuild returns at once.
  rebuild(m_currentDate);
}
