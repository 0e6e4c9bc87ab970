/*
 * Keeps the day strip and the month calendar on one date and forwards what the user chooses. The
 * strip holds the current date. A day chosen there passes through calendarBarTimeChanged, which
 * updates the month calendar and then emits; a date picked in the month calendar passes through
 * calendarPopDialogTimeChanged, which moves the strip and then emits. setDate moves the strip
 * without emitting, so a caller does not get its own change back as a user's choice.
 */
#include "CommonUI/VideoPlay/CalendarWidget.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QTimer>

#include "CommonUI/VideoPlay/QRecordCalenderBar.h"
#include "SkinStyle.h"
#include "kxgui/KxDateTimeCalendar.h"

namespace {

constexpr int kBarHeight = 40;
constexpr int kBackWidth = 90;
constexpr int kStepWidth = 30;
constexpr int kCalendarWidth = 110;
constexpr int kMoveToIndexDelayMs = 100;
const char kMonthFormat[] = "yyyy/MM";

// A day spans 00:00:00 to 23:59:59, so both ends carry the same date.
QDateTime dayStart(const QDate& d) { return QDateTime(d, QTime(0, 0)); }
QDateTime dayEnd(const QDate& d) { return QDateTime(d, QTime(23, 59, 59)); }

}  // namespace

CalendarWidget::CalendarWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CalendarWidget"));
  const QDate today = QDate::currentDate();
  m_pDayStrip = new QRecordCalenderBar(this);
  // Gives the strip a valid current date before a button can step from it; the strip lays its
  // cells out again when its width changes.
  m_pDayStrip->rebuild(today);
  connect(m_pDayStrip, &QRecordCalenderBar::currentDateChanged, this, &CalendarWidget::calendarBarTimeChanged,
          Qt::UniqueConnection);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  m_pBackBtn = new QPushButton(tr("open real play"), this);
  m_pBackBtn->setObjectName(QStringLiteral("backBtn"));
  m_pBackBtn->setMaximumSize(kBackWidth, kBarHeight);
  m_pBackBtn->setToolTip(tr("open real play"));
  connect(m_pBackBtn, &QPushButton::clicked, this, &CalendarWidget::startRealPlay);

  m_pNextBtn = new QPushButton(this);
  m_pNextBtn->setObjectName(QStringLiteral("nextBtn"));
  m_pNextBtn->setMaximumSize(kStepWidth, kBarHeight);
  m_pNextBtn->setToolTip(tr("open next day record"));
  connect(m_pNextBtn, &QPushButton::clicked, this, &CalendarWidget::showNextDay);

  m_pPreviousBtn = new QPushButton(this);
  m_pPreviousBtn->setObjectName(QStringLiteral("previousBtn"));
  m_pPreviousBtn->setMinimumSize(kStepWidth, kBarHeight);
  m_pPreviousBtn->setMaximumSize(kStepWidth, kBarHeight);
  m_pPreviousBtn->setToolTip(tr("open previous day record"));
  connect(m_pPreviousBtn, &QPushButton::pressed, this, &CalendarWidget::showPreDay);

  m_pCalendar = new KXGUI::KxDateTimeCalendar(this);
  m_pCalendar->setObjectName(QStringLiteral("KxDateTimeCalendar"));
  m_pCalendar->setFixedSize(kCalendarWidth, kBarHeight);
  m_pCalendar->setToolTip(tr("calendar search"));
  selectInCalendar(today);
  m_pCalendar->OnlyShowStartCalendar();
  connect(m_pCalendar, &KXGUI::KxDateTimeCalendar::SgnQueryRecord, this, &CalendarWidget::calendarPopDialogTimeChanged,
          Qt::UniqueConnection);
  connect(m_pCalendar, &KXGUI::KxDateTimeCalendar::SgnEndYearMonthChanged, this,
          &CalendarWidget::onStartYearMonthChanged, Qt::UniqueConnection);
  connect(m_pCalendar, &KXGUI::KxDateTimeCalendar::SgnCalendarShow, this, &CalendarWidget::onCalendarShow,
          Qt::UniqueConnection);

  layout->addWidget(m_pCalendar);
  layout->addWidget(m_pPreviousBtn);
  layout->addWidget(m_pDayStrip);
  layout->addWidget(m_pNextBtn);
  layout->addWidget(m_pBackBtn);

  // Equal minimum and maximum fix the height while the width stays free.
  setMinimumHeight(kBarHeight);
  setMaximumHeight(kBarHeight);
  setDate(today);
  applySkinStyleSheet(this);
}

CalendarWidget::~CalendarWidget() = default;

// Selects the single day as a full range but labels the button with the month only: 3 May 2024
// gives the text 2024/05.
void CalendarWidget::selectInCalendar(const QDate& d) {
  m_pCalendar->SetSelDate(dayStart(d), dayEnd(d));
  m_pCalendar->setText(d.toString(QLatin1String(kMonthFormat)));
}

void CalendarWidget::setDate(const QDate& d) {
  m_pDayStrip->setCurrentDate(d);
  // An open month calendar keeps its selection, so a date set from code does not change it while
  // the user is choosing.
  if (!m_pCalendar->isKxCalendarExVisible()) selectInCalendar(d);
}

QDate CalendarWidget::currentDate() const { return m_pDayStrip->currentDate(); }

void CalendarWidget::setRecordDate(int year, int month, int day, bool hasRecord) {
  QDateTime start, end;
  m_pCalendar->DateTimeRange(start, end);
  // The range has a start and an end month, each with its own marks, so the two checks are
  // independent: with 2024/05 to 2024/06 a June day goes to the end side only, and when both are
  // the same month both sides are marked.
  if (year == start.date().year() && month == start.date().month())
    m_pCalendar->SetStartRecordDate(year, month, day, hasRecord);
  if (year == end.date().year() && month == end.date().month())
    m_pCalendar->SetEndRecordDate(year, month, day, hasRecord);
}

void CalendarWidget::clearRecordDates() { m_pCalendar->ClearRecord(); }

void CalendarWidget::setDayStatus(const QDate& d, bool loading) { m_pDayStrip->setDayStatus(d, loading); }

void CalendarWidget::clearDayStatus() { m_pDayStrip->clearDayStatus(); }

// Reached for a clicked cell and for a step with the arrow buttons alike. Midnight is reported,
// since the strip knows days and no times.
void CalendarWidget::calendarBarTimeChanged(QDate date) {
  selectInCalendar(date);
  emit sgncalendarBarTimeChanged(dayStart(date));
}

void CalendarWidget::calendarPopDialogTimeChanged(QDateTime& time) {
  // Set here because setDate leaves the month calendar alone while it is open.
  m_pCalendar->setText(time.toString(QLatin1String(kMonthFormat)));
  setDate(time.date());
  emit sgncalendarPopDialogTimeChanged(time);
}

void CalendarWidget::moveToIndex(int) { QTimer::singleShot(kMoveToIndexDelayMs, this, &CalendarWidget::setCalendarIndex); }

void CalendarWidget::setCalendarIndex() {}

// scrollDays emits currentDateChanged, so a step ends in calendarBarTimeChanged just like a click
// on a cell.
void CalendarWidget::showNextDay() { m_pDayStrip->scrollDays(1); }

void CalendarWidget::showPreDay() { m_pDayStrip->scrollDays(-1); }

void CalendarWidget::startRealPlay() { emit sgnStartRealPlay(); }

void CalendarWidget::onStartYearMonthChanged(int year, int month) { emit sgnStartYearMonthChanged(year, month); }

void CalendarWidget::onCalendarShow() { emit SgnCalendarShow(); }

// Painted through the style, so that the style sheet's background shows.
void CalendarWidget::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
