// The record calendar: month lengths, the day strip's visible stretch and its steps, what it
// reports and what it keeps quiet about, the loading marks, and the month calendar's record marks
// as the calendar widget passes them on. Offscreen, from the program folder with the shipped skin.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <vector>

#include "CommonUI/VideoPlay/CDateItem.h"
#include "CommonUI/VideoPlay/CalendarWidget.h"
#include "CommonUI/VideoPlay/DaysInMonthTable.h"
#include "CommonUI/VideoPlay/QRecordCalenderBar.h"
#include "KxMonthView.h"
#include "kxgui/KxDateTimeCalendar.h"
#include "videoplay_support.h"

namespace {

// The initializer is there for its effect: it registers the environment before main runs.
// GoogleTest takes ownership of the object, sets it up inside RUN_ALL_TESTS, when the QApplication
// already exists, and deletes it itself.
const auto* const g_folder = ::testing::AddGlobalTestEnvironment(new VideoPlayTest::ProgramFolder);

// The cells of the strip that lie inside it, by day of the month.
std::vector<int> visibleDays(const QRecordCalenderBar& strip) {
  std::vector<int> days;
  for (const CDateItem* item : strip.items()) {
    const QRect r = item->geometry();
    // QRect::right() is left plus width minus one, so a 40-wide cell at x 160 ends at 199 and
    // still counts in a strip 200 wide. A cell cut by either edge is left out.
    if (r.left() >= 0 && r.right() < strip.width()) days.push_back(item->date().day());
  }
  return days;
}

std::vector<int> range(int from, int to) {
  std::vector<int> out;
  // Both ends are included, so range(16, 20) gives five days; a start after the end gives an empty
  // list.
  for (int d = from; d <= to; ++d) out.push_back(d);
  return out;
}

const CDateItem* cellOf(const QRecordCalenderBar& strip, const QDate& d) {
  for (const CDateItem* item : strip.items())
    if (item->date() == d) return item;
  // A day outside the strip's month gives null. The tests use the result unchecked, so they must
  // ask only for days of the month the strip holds.
  return nullptr;
}

// The day statuses of the strip's cells, except the given ones, are "normal" or "future" by date.
void expectPlainStatuses(const QRecordCalenderBar& strip, const QDate& selected) {
  const QDate today = QDate::currentDate();
  for (const CDateItem* item : strip.items()) {
    // The selection is tested first, so a selected day that lies after today is expected to read
    // "selected", not "future".
    const QString expected = item->date() == selected ? "selected" : item->date() > today ? "future" : "normal";
    EXPECT_EQ(item->status(), expected) << item->date().toString(Qt::ISODate).toStdString();
  }
}

// GoogleTest builds a new fixture for each test, so no selection or mark carries over. At 200
// pixels the strip has room for exactly five cells of 40.
class Strip : public ::testing::Test {
 protected:
  Strip() {
    strip.resize(200, 40);
    strip.show();  // a hidden strip gets its resize events only when shown
  }
  QRecordCalenderBar strip;
};

}  // namespace

TEST(DaysInMonth, GregorianLengthsAgainstQtsCalendar) {
  const DaysInMonthTable& table = DaysInMonthTable::instance();
  // The century years exercise both halves of the leap rule: 1900 and 2100 divide by 100 but not
  // by 400 and keep 28 days in February, while 2000 and 2400 get 29.
  for (int year : {1900, 1999, 2000, 2023, 2024, 2025, 2100, 2400}) {
    for (int month = 1; month <= 12; ++month) {
      EXPECT_EQ(table.daysInMonth(year, month), QDate(year, month, 1).daysInMonth()) << year << "-" << month;
    }
  }
  EXPECT_EQ(table.daysInMonth(QDate(2000, 2, 10)), 29);
  EXPECT_EQ(table.daysInMonth(QDate(2100, 2, 10)), 28);
  // Month 13 and a null date have no length; the table answers 0 for them, so a caller can take 0
  // as "no such month".
  EXPECT_EQ(table.daysInMonth(2024, 13), 0);
  EXPECT_EQ(table.daysInMonth(QDate()), 0);
  EXPECT_EQ(&DaysInMonthTable::instance(), &table);
}

TEST_F(Strip, HoldsOneCellPerDayOfTheMonth) {
  struct Case {
    QDate date;
    int cells;
  };
  const Case cases[] = {{QDate(2024, 2, 10), 29}, {QDate(2023, 2, 10), 28}, {QDate(2100, 2, 10), 28},
                        {QDate(2000, 2, 10), 29}, {QDate(2024, 4, 30), 30}, {QDate(2023, 12, 31), 31}};
  for (const Case& c : cases) {
    strip.rebuild(c.date);
    // This one is an ASSERT because front() and back() below need a list that is not empty.
    ASSERT_EQ(strip.items().size(), c.cells) << c.date.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(strip.items().front()->date(), QDate(c.date.year(), c.date.month(), 1));
    EXPECT_EQ(strip.items().back()->date().day(), c.cells);
    EXPECT_EQ(strip.items().front()->text(), "01");
    EXPECT_EQ(strip.currentDate(), c.date);
  }
}

TEST_F(Strip, ShowsAsManyDaysAsFitEndingAtTheCurrentOne) {
  struct Case {
    int width;
    QDate date;
    std::vector<int> shown;
  };
  // At 200 pixels five cells fit. Up to the 5th the stretch stays at 1 to 5, since nothing comes
  // before the 1st; the 6th is the first day that moves it, to 2 to 6. A width of 230 still holds
  // only five whole cells, and 1600 has room for 40, more than the month has.
  const Case cases[] = {
      {200, QDate(2024, 3, 3), range(1, 5)},    {200, QDate(2024, 3, 20), range(16, 20)},
      {200, QDate(2024, 3, 5), range(1, 5)},    {200, QDate(2024, 3, 6), range(2, 6)},
      {230, QDate(2024, 3, 31), range(27, 31)}, {1600, QDate(2024, 2, 10), range(1, 29)},
  };
  for (const Case& c : cases) {
    // The width is set first, so that the rebuild lays out the stretch for the new size.
    strip.resize(c.width, 40);
    strip.rebuild(c.date);
    EXPECT_EQ(visibleDays(strip), c.shown) << c.width << " " << c.date.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(strip.firstVisibleDate().day(), c.shown.front());
    EXPECT_EQ(strip.lastVisibleDate().day(), c.shown.back());
    // Cells sit side by side, one cell width each.
    for (int i = 1; i < strip.items().size(); ++i)
      EXPECT_EQ(strip.items()[i]->x() - strip.items()[i - 1]->x(), 40);
  }
}

TEST_F(Strip, SteppingPastTheLastVisibleDayShiftsTheCellsOneWidthLeft) {
  strip.rebuild(QDate(2024, 3, 20));
  std::vector<QDate> reported;
  // Connecting after the rebuild keeps the list to the reports of the three steps below.
  QObject::connect(&strip, &QRecordCalenderBar::currentDateChanged, [&](QDate d) { reported.push_back(d); });
  std::vector<int> xBefore;
  for (const CDateItem* item : strip.items()) xBefore.push_back(item->x());
  const CDateItem* first = strip.items().front();

  // The strip shows 16 to 20 and the step selects the 21st, one day past the right edge, so all
  // cells move by one width, hidden ones included.
  strip.scrollDays(1);
  EXPECT_EQ(strip.items().front(), first) << "a step within the month keeps the cells";
  for (int i = 0; i < strip.items().size(); ++i) EXPECT_EQ(strip.items()[i]->x(), xBefore[size_t(i)] - 40);
  EXPECT_EQ(visibleDays(strip), range(17, 21));
  strip.scrollDays(-1);  // 20 is still visible: nothing moves
  EXPECT_EQ(visibleDays(strip), range(17, 21));
  strip.scrollDays(-5);  // 15 is before 17: the stretch starts there
  EXPECT_EQ(visibleDays(strip), range(15, 19));
  // Each step is reported once with the day it reached, including the step back to the 20th that
  // moved no cell.
  EXPECT_EQ(reported, (std::vector<QDate>{QDate(2024, 3, 21), QDate(2024, 3, 20), QDate(2024, 3, 15)}));
  expectPlainStatuses(strip, QDate(2024, 3, 15));
}

TEST_F(Strip, SteppingIntoAnotherMonthRebuildsForIt) {
  struct Case {
    QDate from;
    int step;
    QDate to;
    int cells;
    std::vector<int> shown;
  };
  // A step forward lands on the 1st, where the stretch cannot start earlier, so 1 to 5 show. A
  // step back lands on the month's last day, which becomes the right end: 25 to 29 in a leap
  // February, 24 to 28 otherwise.
  const Case cases[] = {
      {QDate(2024, 1, 31), 1, QDate(2024, 2, 1), 29, range(1, 5)},
      {QDate(2024, 3, 1), -1, QDate(2024, 2, 29), 29, range(25, 29)},
      {QDate(2023, 3, 1), -1, QDate(2023, 2, 28), 28, range(24, 28)},
      {QDate(2023, 12, 31), 1, QDate(2024, 1, 1), 31, range(1, 5)},
  };
  for (const Case& c : cases) {
    strip.rebuild(c.from);
    strip.scrollDays(c.step);
    EXPECT_EQ(strip.currentDate(), c.to);
    EXPECT_EQ(strip.items().size(), c.cells);
    EXPECT_EQ(visibleDays(strip), c.shown);
    expectPlainStatuses(strip, c.to);
  }
  // The same day a year later lies in another month too.
  strip.rebuild(QDate(2023, 3, 10));
  // Comparing month numbers alone would find 3 equal to 3 and keep the cells of 2023. Both months
  // have 31 cells, so it is the first cell's date that tells them apart.
  strip.setCurrentDate(QDate(2024, 3, 10));
  EXPECT_EQ(strip.items().front()->date(), QDate(2024, 3, 1));
  EXPECT_EQ(strip.items().size(), 31);
}

TEST_F(Strip, PressingADayMakesItCurrentAndPressingTheCurrentDayReportsNothing) {
  strip.rebuild(QDate(2024, 3, 20));
  std::vector<QDate> reported;
  QObject::connect(&strip, &QRecordCalenderBar::currentDateChanged, [&](QDate d) { reported.push_back(d); });
  // The cast only takes off the const that cellOf adds to its result; the cells themselves are not
  // const objects.
  auto* current = const_cast<CDateItem*>(cellOf(strip, QDate(2024, 3, 20)));
  // The 18th lies in the visible stretch of 16 to 20. Both cells are looked up before the presses,
  // which works because a change within the month keeps the cells.
  auto* other = const_cast<CDateItem*>(cellOf(strip, QDate(2024, 3, 18)));
  VideoPlayTest::click(current, QPoint(5, 5));
  EXPECT_TRUE(reported.empty());
  VideoPlayTest::click(other, QPoint(5, 5));
  EXPECT_EQ(reported, std::vector<QDate>{QDate(2024, 3, 18)});
  EXPECT_EQ(strip.currentDate(), QDate(2024, 3, 18));
  expectPlainStatuses(strip, QDate(2024, 3, 18));
}

// Marking the current day again (a resize rebuilds for it; the play position sets it every
// second) keeps it marked as current.
TEST_F(Strip, TheCurrentDayStaysMarkedWhenMarkedAgain) {
  strip.rebuild(QDate(2024, 3, 20));
  strip.setCurrentDate(QDate(2024, 3, 20));
  expectPlainStatuses(strip, QDate(2024, 3, 20));
  // At 240 pixels a sixth cell fits. The stretch still ends at the current day, so it grows on the
  // left, from 16 back to 15.
  strip.resize(240, 40);
  expectPlainStatuses(strip, QDate(2024, 3, 20));
  EXPECT_EQ(visibleDays(strip), range(15, 20));
  // A step of zero selects the same day again, this time by way of the step function.
  strip.scrollDays(0);
  expectPlainStatuses(strip, QDate(2024, 3, 20));
}

TEST_F(Strip, DaysAfterTodayLookLikeTheFuture) {
  const QDate today = QDate::currentDate();
  strip.rebuild(today);
  expectPlainStatuses(strip, today);
  // On the last day of a month tomorrow belongs to another month. Once the strip had stepped back
  // to today, cellOf would return null for tomorrow and the status check would dereference it.
  if (today.addDays(1).month() == today.month()) {
    strip.scrollDays(1);  // tomorrow selected, today plain again
    expectPlainStatuses(strip, today.addDays(1));
    strip.scrollDays(-1);  // tomorrow goes back to looking like the future
    EXPECT_EQ(cellOf(strip, today.addDays(1))->status(), "future");
  }
}

TEST_F(Strip, LoadingMarksAnimateOverTheirDaysUntilCleared) {
  strip.rebuild(QDate(2024, 3, 20));
  strip.setDayStatus(QDate(2024, 3, 19), true);
  strip.setDayStatus(QDate(2024, 3, 19), true);  // a second query of the day: still one overlay
  strip.setDayStatus(QDate(2024, 3, 20), true);
  strip.setDayStatus(QDate(2024, 4, 1), true);   // not in the strip
  // The pointer is used again after the step below; that step goes from the 20th to the 21st,
  // stays in March and so keeps the cell.
  const CDateItem* day19 = cellOf(strip, QDate(2024, 3, 19));
  EXPECT_TRUE(day19->isLoading());
  EXPECT_FALSE(cellOf(strip, QDate(2024, 3, 18))->isLoading());
  const QList<QLabel*> overlays = strip.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
  int animated = 0;
  for (const QLabel* l : overlays) {
    // Only labels with a movie are loading overlays; other labels directly under the strip are
    // passed over.
    if (!l->movie()) continue;
    ++animated;
    EXPECT_TRUE(l->movie()->isValid()) << "the shipped loading animation";
    EXPECT_EQ(l->movie()->state(), QMovie::Running);
    // The overlay covers its cell, so it has to let mouse events through or a loading day could
    // not be pressed.
    EXPECT_TRUE(l->testAttribute(Qt::WA_TransparentForMouseEvents));
  }
  // Four calls leave two overlays: one for the 19th, marked twice, one for the 20th, and none for
  // 1 April.
  EXPECT_EQ(animated, 2);
  // The overlay travels with its cell.
  strip.scrollDays(1);
  for (const QLabel* l : strip.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!l->movie()) continue;
    // An overlay does not say which day it belongs to, so either marked cell's position is
    // accepted. The step moved the cells 40 pixels left, so an overlay left behind would match its
    // old place and not its own cell's new one.
    EXPECT_TRUE(l->pos() == cellOf(strip, QDate(2024, 3, 19))->pos() ||
                l->pos() == cellOf(strip, QDate(2024, 3, 20))->pos());
  }
  strip.setDayStatus(QDate(2024, 3, 19), false);
  EXPECT_FALSE(day19->isLoading());
  // The 19th was ended by name; this ends the mark that remains, on the 20th, without naming a
  // day.
  strip.clearDayStatus();
  for (const CDateItem* item : strip.items()) EXPECT_FALSE(item->isLoading());
}

// The two lists keep reports of the day strip apart from those of the popup, so a test can check
// both that one part reported and that the other kept quiet.
class Calendar : public ::testing::Test {
 protected:
  Calendar() {
    widget.resize(600, 40);
    widget.show();
    QObject::connect(&widget, &CalendarWidget::sgncalendarBarTimeChanged, [this](QDateTime d) { bar.push_back(d); });
    QObject::connect(&widget, &CalendarWidget::sgncalendarPopDialogTimeChanged,
                     [this](QDateTime d) { popup.push_back(d); });
  }
  KXGUI::KxMonthView* monthView() const {
    return widget.popupCalendar()->findChild<KXGUI::KxMonthView*>("KxCalendarStartView");
  }
  QPushButton* button(const char* name) const { return widget.findChild<QPushButton*>(name); }
  QDate selectedInPopup() const {
    // The popup opens on its selection; its button names the selection's month.
    widget.popupCalendar()->click();
    // The view gives only a year and a month, so the result is the first of the month: a selection
    // of 30 March comes back as 1 March. It is read before the window is hidden.
    const QDate shown(monthView()->year(), monthView()->month(), 1);
    monthView()->window()->hide();
    return shown;
  }

  CalendarWidget widget;
  std::vector<QDateTime> bar;
  std::vector<QDateTime> popup;
};

TEST_F(Calendar, StartsOnTodayWithItsPartsInOrder) {
  const QDate today = QDate::currentDate();
  EXPECT_EQ(widget.currentDate(), today);
  EXPECT_EQ(widget.popupCalendar()->text(), today.toString("yyyy/MM"));
  EXPECT_EQ(widget.height(), 40);
  const QWidget* parts[] = {widget.popupCalendar(), button("previousBtn"), widget.dayStrip(), button("nextBtn"),
                            button("backBtn")};
  for (size_t i = 1; i < std::size(parts); ++i) EXPECT_LT(parts[i - 1]->x(), parts[i]->x());
  EXPECT_EQ(button("backBtn")->text(), "open real play");
  EXPECT_EQ(button("nextBtn")->toolTip(), "open next day record");
  EXPECT_EQ(button("previousBtn")->toolTip(), "open previous day record");
  EXPECT_EQ(widget.popupCalendar()->toolTip(), "calendar search");
  EXPECT_EQ(widget.popupCalendar()->size(), QSize(110, 40));
  EXPECT_FALSE(widget.styleSheet().isEmpty()) << "the shipped skin";
}

TEST_F(Calendar, StepsAndPressesAreReportedAtMidnightAndSelectedInThePopup) {
  widget.setDate(QDate(2024, 3, 31));
  button("nextBtn")->click();
  // Pressed is emitted alone, with no release or click, which shows that the previous button steps
  // on the press itself.
  emit button("previousBtn")->pressed();
  emit button("previousBtn")->pressed();
  const std::vector<QDateTime> expected = {QDateTime(QDate(2024, 4, 1), QTime(0, 0)),
                                           QDateTime(QDate(2024, 3, 31), QTime(0, 0)),
                                           QDateTime(QDate(2024, 3, 30), QTime(0, 0))};
  EXPECT_EQ(bar, expected);
  EXPECT_EQ(widget.popupCalendar()->text(), "2024/03");
  EXPECT_EQ(selectedInPopup(), QDate(2024, 3, 1));
  EXPECT_TRUE(popup.empty());
}

TEST_F(Calendar, SetDateIsNotReportedAndLeavesAnOpenPopupAlone) {
  widget.setDate(QDate(2024, 5, 10));
  EXPECT_EQ(widget.currentDate(), QDate(2024, 5, 10));
  EXPECT_EQ(widget.popupCalendar()->text(), "2024/05");
  widget.popupCalendar()->click();
  // The rest of the test is about an open popup, so it stops here if the popup did not open.
  ASSERT_TRUE(widget.popupCalendar()->isKxCalendarExVisible());
  widget.setDate(QDate(2024, 7, 2));
  EXPECT_EQ(widget.currentDate(), QDate(2024, 7, 2));
  EXPECT_EQ(widget.popupCalendar()->text(), "2024/05");
  EXPECT_EQ(monthView()->month(), 5);
  monthView()->window()->hide();
  EXPECT_TRUE(bar.empty());
}

TEST_F(Calendar, APickedDateMovesTheStripAndIsReportedWithItsTime) {
  widget.setDate(QDate(2024, 5, 10));
  widget.popupCalendar()->click();
  KXGUI::KxMonthView* v = monthView();
  VideoPlayTest::doubleClick(v, v->cellRect(QDate(2024, 5, 3)).center());
  // The exact count is asserted because popup[0] below would be out of range on an empty list.
  ASSERT_EQ(popup.size(), 1u);
  EXPECT_EQ(popup[0].date(), QDate(2024, 5, 3));
  EXPECT_EQ(widget.currentDate(), QDate(2024, 5, 3));
  EXPECT_TRUE(bar.empty()) << "the strip moved without a report of its own";
}

TEST_F(Calendar, RecordMarksReachOnlyTheShownMonth) {
  std::vector<std::pair<int, int>> months;
  int shows = 0;
  QObject::connect(&widget, &CalendarWidget::sgnStartYearMonthChanged,
                   [&](int y, int m) { months.push_back({y, m}); });
  QObject::connect(&widget, &CalendarWidget::SgnCalendarShow, [&] { ++shows; });
  widget.setDate(QDate(2024, 2, 10));
  widget.setRecordDate(2024, 2, 29, true);
  widget.setRecordDate(2024, 3, 5, true);  // not shown: left alone
  // February is the shown month but of another year, so the year has to be compared as well as the
  // month.
  widget.setRecordDate(2023, 2, 5, true);  // nor this
  widget.popupCalendar()->click();
  EXPECT_EQ(shows, 1);
  KXGUI::KxMonthView* v = monthView();
  EXPECT_TRUE(VideoPlayTest::markedInMonthView(v, QDate(2024, 2, 29)));
  VideoPlayTest::click(v, v->nextMonthRect().center());
  // The single entry comes from the arrow to March; opening the popup on February reported no
  // month change.
  EXPECT_EQ(months, (std::vector<std::pair<int, int>>{{2024, 3}}));
  // The mark sent while February was shown was dropped, not kept for later. Whoever supplies marks
  // must send them again when a month comes into view, as the next call does.
  EXPECT_FALSE(VideoPlayTest::markedInMonthView(v, QDate(2024, 3, 5)));
  widget.setRecordDate(2024, 3, 5, true);  // March is shown now
  EXPECT_TRUE(VideoPlayTest::markedInMonthView(v, QDate(2024, 3, 5)));
  widget.clearRecordDates();
  EXPECT_FALSE(VideoPlayTest::markedInMonthView(v, QDate(2024, 3, 5)));
  v->window()->hide();
}

TEST_F(Calendar, TheBackButtonAsksForLiveVideo) {
  int live = 0;
  QObject::connect(&widget, &CalendarWidget::sgnStartRealPlay, [&] { ++live; });
  button("backBtn")->click();
  EXPECT_EQ(live, 1);
}

int main(int argc, char** argv) {
  // Widgets need a QApplication, and the fixtures create theirs inside RUN_ALL_TESTS, so the
  // application is made first and outlives them.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
