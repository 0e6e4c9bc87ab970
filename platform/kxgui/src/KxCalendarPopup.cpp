/*
 * Lets the user pick a day in two month views and a time in a field, and emits both as one picked
 * time. setSelection stores the range that the views mark, and open moves the views to it and
 * forgets any earlier choice. A click on a day only chooses it; a double click, OK or Enter goes
 * on to confirm, which hides the window and emits. The set of record days belongs to the caller,
 * who calls refreshMarks after changing it.
 */
#include "KxCalendarPopup.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "KxMonthView.h"

namespace KXGUI {
namespace {

constexpr int kSpacing = 6;
// Qt style sheets write the :: of a namespace as two hyphens.
constexpr char kPopupStyle[] =
    "KXGUI--KxCalendarPopup{background:#222a35;border:1px solid #3b4757;}"
    "QLabel{color:#c3ccd8;}"
    "QTimeEdit{background:#1d242e;color:#e6ebf2;border:1px solid #3b4757;padding:2px;}"
    "QPushButton{background:#18acee;color:white;border:none;padding:4px 14px;}"
    "QPushButton:pressed{background:#0e78be;}";

QDate firstOfMonth(const QDate& d) { return QDate(d.year(), d.month(), 1); }

}  // namespace

KxCalendarPopup::KxCalendarPopup(const std::set<QDate>* recordDays, QWidget* owner)
    : QFrame(owner, Qt::Popup),
      m_startView(new KxMonthView(recordDays, this)),
      m_endView(new KxMonthView(recordDays, this)),
      m_time(new QTimeEdit(this)),
      m_ok(new QPushButton(tr("OK"), this)) {
  setObjectName("KxCalendarPopup");
  // The click that closes the popup on the calendar's own button must not open it again.
  setAttribute(Qt::WA_NoMouseReplay);
  setStyleSheet(kPopupStyle);
  m_startView->setObjectName("KxCalendarStartView");
  m_endView->setObjectName("KxCalendarEndView");
  m_time->setObjectName("KxCalendarTime");
  m_time->setDisplayFormat("HH:mm:ss");
  m_ok->setObjectName("KxCalendarOk");

  auto* views = new QHBoxLayout;
  views->setSpacing(kSpacing);
  views->addWidget(m_startView);
  views->addWidget(m_endView);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel(tr("Time"), this));
  bottom->addWidget(m_time);
  bottom->addStretch(1);
  bottom->addWidget(m_ok);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kSpacing, kSpacing, kSpacing, kSpacing);
  layout->setSpacing(kSpacing);
  layout->addLayout(views);
  layout->addLayout(bottom);

  for (KxMonthView* view : {m_startView, m_endView}) {
    connect(view, &KxMonthView::monthChanged, this, &KxCalendarPopup::monthShown);
    connect(view, &KxMonthView::dayClicked, this, &KxCalendarPopup::choose);
    connect(view, &KxMonthView::dayDoubleClicked, this, [this](const QDate& day) {
      choose(day);
      confirm();
    });
  }
  connect(m_ok, &QPushButton::clicked, this, &KxCalendarPopup::confirm);
}

void KxCalendarPopup::setSelection(const QDateTime& start, const QDateTime& end) {
  m_selectionStart = start;
  // An end that is invalid or before the start collapses the range to the start.
  m_selectionEnd = end.isValid() && end >= start ? end : start;
  for (KxMonthView* view : {m_startView, m_endView}) view->setSelection(m_selectionStart.date(), m_selectionEnd.date());
  // While the popup is open, the months stay where the user has paged them; open moves them the
  // next time.
  if (!isVisible()) moveViewsToSelection();
}

// The end view is only hidden. It still gets selections and months, but shownTo no longer reads
// it.
void KxCalendarPopup::setStartOnly() {
  m_startOnly = true;
  m_endView->hide();
  adjustSize();
}

void KxCalendarPopup::moveViewsToSelection() {
  const QDate start = m_selectionStart.isValid() ? m_selectionStart.date() : QDate::currentDate();
  const QDate end = m_selectionEnd.isValid() ? m_selectionEnd.date() : start;
  m_startView->setMonth(start.year(), start.month());
  // The end view shows the end's month, or the month after the start's when both fall in one.
  const QDate endMonth = firstOfMonth(end) > firstOfMonth(start) ? end : firstOfMonth(start).addMonths(1);
  m_endView->setMonth(endMonth.year(), endMonth.month());
  m_time->setTime(m_selectionStart.isValid() ? m_selectionStart.time() : QTime(0, 0));
}

QDate KxCalendarPopup::shownFrom() const { return QDate(m_startView->year(), m_startView->month(), 1); }

QDate KxCalendarPopup::shownTo() const {
  // With the end view hidden, the range ends with the start view's month.
  const KxMonthView* last = m_startOnly ? m_startView : m_endView;
  const QDate first(last->year(), last->month(), 1);
  return first.addDays(first.daysInMonth() - 1);
}

void KxCalendarPopup::refreshMarks() {
  m_startView->update();
  m_endView->update();
}

void KxCalendarPopup::open(QWidget* owner) {
  moveViewsToSelection();
  // Clears the day left from the last opening, so OK without a click falls back to the selection.
  choose(QDate());
  // The size must be settled before the position is worked out from height() and width().
  adjustSize();
  // Below the owner when it fits on its screen, else above (the record bar sits at the bottom).
  const QRect screen = owner->screen()->availableGeometry();
  QPoint at = owner->mapToGlobal(QPoint(0, owner->height()));
  if (at.y() + height() > screen.bottom()) at.setY(owner->mapToGlobal(QPoint(0, 0)).y() - height());
  // Moves the window left when it would pass the right edge. On a screen too low for it, the next
  // line keeps its top visible.
  at.setX(qBound(screen.left(), at.x(), screen.right() - width()));
  at.setY(qMax(at.y(), screen.top()));
  setGeometry(QRect(at, size()));  // the window's own area, whatever frame the platform adds
  show();
}

void KxCalendarPopup::choose(const QDate& day) {
  m_chosen = day;
  // Both views get the same day, so neither keeps an earlier choice of its own.
  m_startView->setChosen(day);
  m_endView->setChosen(day);
}

void KxCalendarPopup::confirm() {
  // "OK" without a chosen day keeps the selected day and takes the time field.
  const QDate day = m_chosen.isValid() ? m_chosen : m_selectionStart.date();
  // With neither a chosen nor a selected day there is nothing to report, and the popup stays open.
  if (!day.isValid()) return;
  const QDateTime time(day, m_time->time());
  // Hidden before the signal, so that a receiver calling setSelection finds the popup closed and
  // the views and time field follow the new selection.
  hide();
  emit picked(time);
}

void KxCalendarPopup::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return hide();
  // Enter confirms from the keyboard, with the same fallback as the OK button.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return confirm();
  QFrame::keyPressEvent(event);
}

}  // namespace KXGUI
