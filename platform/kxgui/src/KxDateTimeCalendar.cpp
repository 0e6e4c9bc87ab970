/*
 * Joins a push button to its calendar popup and passes calls and signals between them. The record
 * days are kept here, and the popup reads them through a pointer, so each change is followed by
 * refreshMarks. A click opens the popup, and a picked time first becomes the new selection and is
 * then sent out as a query.
 */
#include "kxgui/KxDateTimeCalendar.h"

#include "KxCalendarPopup.h"

namespace KXGUI {
namespace {
constexpr int kLastMsOfSecond = 999;
}

KxDateTimeCalendar::KxDateTimeCalendar(QWidget* parent)
    : QPushButton(parent), m_popup(new KxCalendarPopup(&m_recordDays, this)) {
  connect(this, &QPushButton::clicked, this, &KxDateTimeCalendar::openCalendar);
  connect(m_popup, &KxCalendarPopup::monthShown, this, &KxDateTimeCalendar::SgnEndYearMonthChanged);
  connect(m_popup, &KxCalendarPopup::picked, this, [this](const QDateTime& picked) {
    // The selection becomes the whole picked day, while the query carries the exact time. The time
    // field therefore shows 00:00:00 at the next opening.
    SetSelDate(QDateTime(picked.date(), QTime(0, 0)), QDateTime(picked.date(), QTime(23, 59, 59)));
    QDateTime time = picked;
    emit SgnQueryRecord(time);
  });
  const QDate today = QDate::currentDate();
  SetSelDate(QDateTime(today, QTime(0, 0)), QDateTime(today, QTime(23, 59, 59)));
}

KxDateTimeCalendar::~KxDateTimeCalendar() = default;

void KxDateTimeCalendar::SetSelDate(const QDateTime& start, const QDateTime& end) { m_popup->setSelection(start, end); }

void KxDateTimeCalendar::OnlyShowStartCalendar() { m_popup->setStartOnly(); }

bool KxDateTimeCalendar::isKxCalendarExVisible() const { return m_popup->isVisible(); }

void KxDateTimeCalendar::DateTimeRange(QDateTime& start, QDateTime& end) const {
  start = QDateTime(m_popup->shownFrom(), QTime(0, 0));
  // With January and February 2024 shown, the range runs from 1 January 00:00:00.000 to 29
  // February 23:59:59.999.
  end = QDateTime(m_popup->shownTo(), QTime(23, 59, 59, kLastMsOfSecond));
}

void KxDateTimeCalendar::setRecordDate(int year, int month, int day, bool hasRecord) {
  const QDate date(year, month, day);
  // A date that does not exist, such as 30 February, is ignored.
  if (!date.isValid()) return;
  if (hasRecord) {
    m_recordDays.insert(date);
  } else {
    m_recordDays.erase(date);
  }
  m_popup->refreshMarks();
}

void KxDateTimeCalendar::SetStartRecordDate(int year, int month, int day, bool hasRecord) {
  // Start and end days go into the same set, which both month views use.
  setRecordDate(year, month, day, hasRecord);
}

void KxDateTimeCalendar::SetEndRecordDate(int year, int month, int day, bool hasRecord) {
  setRecordDate(year, month, day, hasRecord);
}

void KxDateTimeCalendar::ClearRecord() {
  m_recordDays.clear();
  m_popup->refreshMarks();
}

void KxDateTimeCalendar::openCalendar() {
  // Opened first, so that a receiver of the signal gets the months now shown from DateTimeRange.
  m_popup->open(this);
  emit SgnCalendarShow();
}

}  // namespace KXGUI
