/*
 * Lays out and paints one month as a fixed grid and maps mouse positions back to days. The
 * geometry hangs on m_first, the 1st of the shown month, and painting and hit testing share the
 * same rectangles, so a day is hit where it is drawn. Clicks on days are only reported by signals;
 * the highlights change when the setters are called.
 */
#include "KxMonthView.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace KXGUI {
namespace {

constexpr int kMargin = 6;
constexpr int kCellWidth = 34;
constexpr int kCellHeight = 26;
constexpr int kHeaderHeight = 30;
constexpr int kWeekdayHeight = 22;
constexpr int kDaysPerWeek = 7;
constexpr int kWeekRows = 6;  // a 31-day month starting on a Sunday spans six weeks
constexpr int kArrowSize = 24;
constexpr int kMarkRadius = 2;

constexpr QRgb kBackground = 0xff222a35;
constexpr QRgb kTitleColor = 0xffe6ebf2;
constexpr QRgb kWeekdayColor = 0xff8d99aa;
constexpr QRgb kDayColor = 0xffd6dde6;
constexpr QRgb kFutureDayColor = 0xff66717f;
constexpr QRgb kChosenFill = 0xff18acee;
constexpr QRgb kChosenText = 0xffffffff;
constexpr QRgb kRangeFill = 0x5018acee;
constexpr QRgb kTodayEdge = 0xffffc23d;
constexpr QRgb kMarkColor = 0xfff49680;

}  // namespace

// The set of record days is kept by pointer, so it must outlive the view, and a change to it shows
// at the next repaint. Null means no marks. The shown month starts as the current one: on the
// 17th, going back 16 days gives the 1st.
KxMonthView::KxMonthView(const std::set<QDate>* recordDays, QWidget* parent)
    : QWidget(parent), m_recordDays(recordDays), m_first(QDate::currentDate().addDays(1 - QDate::currentDate().day())) {
  setFixedSize(sizeHint());
  // Qt no longer clears the background, so paintEvent has to fill the whole rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize KxMonthView::sizeHint() const {
  // Room for six weeks whatever the month, so the size stays the same while stepping: 2 * 6 + 7 *
  // 34 = 250 wide and 30 + 22 + 6 * 26 + 6 = 214 high.
  return QSize(2 * kMargin + kDaysPerWeek * kCellWidth, kHeaderHeight + kWeekdayHeight + kWeekRows * kCellHeight + kMargin);
}

void KxMonthView::setMonth(int year, int month) {
  const QDate first(year, month, 1);
  if (!first.isValid() || first == m_first) return;
  m_first = first;
  update();
}

void KxMonthView::stepMonth(int n) {
  // Crosses year ends by itself: -1 from January gives December of the year before.
  const QDate first = m_first.addMonths(n);
  if (!first.isValid()) return;
  m_first = first;
  update();
  emit monthChanged(m_first.year(), m_first.month());
}

// Both ends belong to the range. An invalid start, or a start after the end, highlights nothing.
void KxMonthView::setSelection(const QDate& from, const QDate& to) {
  m_selectionFrom = from;
  m_selectionTo = to;
  update();
}

void KxMonthView::setChosen(const QDate& day) {
  m_chosen = day;
  update();
}

// Qt counts Monday as 1 and Sunday as 7, which gives columns 0 to 6.
int KxMonthView::firstColumn() const { return m_first.dayOfWeek() - 1; }

QRect KxMonthView::cellRect(const QDate& day) const {
  if (!day.isValid() || day.year() != m_first.year() || day.month() != m_first.month()) return QRect();
  // In a month that starts on a Wednesday (column 2) the 10th has slot 2 + 10 - 1 = 11, which is
  // row 1, column 4, so its cell begins at x = 6 + 4 * 34 = 142 and y = 52 + 26 = 78.
  const int slot = firstColumn() + day.day() - 1;
  return QRect(kMargin + (slot % kDaysPerWeek) * kCellWidth, kHeaderHeight + kWeekdayHeight + (slot / kDaysPerWeek) * kCellHeight,
               kCellWidth, kCellHeight);
}

QDate KxMonthView::dateAt(const QPoint& pos) const {
  const int top = kHeaderHeight + kWeekdayHeight;
  // Tested before dividing, since integer division rounds towards zero and would count a point
  // just outside as column or row 0.
  if (pos.x() < kMargin || pos.y() < top) return QDate();
  const int column = (pos.x() - kMargin) / kCellWidth;
  const int row = (pos.y() - top) / kCellHeight;
  if (column >= kDaysPerWeek || row >= kWeekRows) return QDate();
  // The reverse of cellRect: row 1, column 4 with first column 2 gives 7 + 4 - 2 + 1 = 10. Blank
  // cells before and after the month fall outside 1 to daysInMonth.
  const int day = row * kDaysPerWeek + column - firstColumn() + 1;
  if (day < 1 || day > m_first.daysInMonth()) return QDate();
  return m_first.addDays(day - 1);
}

QRect KxMonthView::previousMonthRect() const {
  return QRect(kMargin, (kHeaderHeight - kArrowSize) / 2, kArrowSize, kArrowSize);
}

QRect KxMonthView::nextMonthRect() const {
  return QRect(width() - kMargin - kArrowSize, (kHeaderHeight - kArrowSize) / 2, kArrowSize, kArrowSize);
}

void KxMonthView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(kBackground));
  painter.setRenderHint(QPainter::Antialiasing);
  paintHeader(painter);
  for (int day = 1; day <= m_first.daysInMonth(); ++day) paintDay(painter, m_first.addDays(day - 1));
}

void KxMonthView::paintHeader(QPainter& painter) {
  QFont titleFont = font();
  titleFont.setBold(true);
  painter.setFont(titleFont);
  painter.setPen(QColor::fromRgba(kTitleColor));
  painter.drawText(QRect(0, 0, width(), kHeaderHeight), Qt::AlignCenter, m_first.toString("yyyy-MM"));
  // Chevrons pointing left and right.
  QPen arrowPen(QColor::fromRgba(kTitleColor), 2);
  painter.setPen(arrowPen);
  // The second value is the direction: with s = 4 the tip lies 4 pixels that way from the centre
  // and both tails 4 pixels the other way.
  for (const auto& arrow : {std::make_pair(previousMonthRect(), -1), std::make_pair(nextMonthRect(), 1)}) {
    const QPointF c = QRectF(arrow.first).center();
    const qreal s = kArrowSize / 6.0;
    painter.drawPolyline(QPolygonF({c + QPointF(-arrow.second * s, -2 * s), c + QPointF(arrow.second * s, 0),
                                    c + QPointF(-arrow.second * s, 2 * s)}));
  }
  painter.setFont(font());
  painter.setPen(QColor::fromRgba(kWeekdayColor));
  const QLocale locale;
  for (int column = 0; column < kDaysPerWeek; ++column) {
    painter.drawText(QRect(kMargin + column * kCellWidth, kHeaderHeight, kCellWidth, kWeekdayHeight), Qt::AlignCenter,
                     locale.dayName(column + 1, QLocale::ShortFormat));
  }
}

void KxMonthView::paintDay(QPainter& painter, const QDate& day) {
  const QRect cell = cellRect(day);
  const QRectF inner = QRectF(cell).adjusted(2, 2, -2, -2);
  const bool chosen = day == m_chosen;
  // An invalid date sorts before all valid ones, so without the validity test an unset start would
  // tint every day up to the end.
  if (day >= m_selectionFrom && day <= m_selectionTo && m_selectionFrom.isValid()) {
    // Spans the full cell width so that neighbouring days join into one band; the chosen and today
    // shapes are inset and lie on top.
    painter.fillRect(QRectF(cell).adjusted(0, 2, 0, -2), QColor::fromRgba(kRangeFill));
  }
  if (chosen) {
    QPainterPath path;
    path.addRoundedRect(inner, 4, 4);
    painter.fillPath(path, QColor::fromRgba(kChosenFill));
  }
  if (day == QDate::currentDate()) {
    painter.setPen(QPen(QColor::fromRgba(kTodayEdge), 1));
    painter.drawRoundedRect(inner, 4, 4);
  }
  const bool future = day > QDate::currentDate();
  painter.setPen(QColor::fromRgba(chosen ? kChosenText : future ? kFutureDayColor : kDayColor));
  painter.drawText(cell.adjusted(0, 0, 0, -4), Qt::AlignCenter, QString::number(day.day()));
  if (m_recordDays && m_recordDays->count(day) != 0) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kMarkColor));
    painter.drawEllipse(QPointF(cell.center().x() + 0.5, cell.bottom() - 5), kMarkRadius + 0.5, kMarkRadius + 0.5);
    // The outline of today is drawn with the current brush, so a brush left set here would fill it
    // when a later cell is painted.
    painter.setBrush(Qt::NoBrush);
  }
}

void KxMonthView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  if (previousMonthRect().contains(event->pos())) return stepMonth(-1);
  if (nextMonthRect().contains(event->pos())) return stepMonth(1);
  const QDate day = dateAt(event->pos());
  if (day.isValid()) emit dayClicked(day);
}

// Qt sends this event in place of the second press. The first press has already emitted
// dayClicked, so receivers get that signal before dayDoubleClicked.
void KxMonthView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  // A quick second click on an arrow steps again.
  if (previousMonthRect().contains(event->pos()) || nextMonthRect().contains(event->pos())) {
    return mousePressEvent(event);
  }
  const QDate day = dateAt(event->pos());
  if (day.isValid()) emit dayDoubleClicked(day);
}

}  // namespace KXGUI
