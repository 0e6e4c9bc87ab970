// KxDateTimeCalendar as the record calendar uses it: month lengths, record marks per month,
// opening, stepping months and picking a day.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QScreen>
#include <QTimeEdit>
#include <set>
#include <vector>

#include "AxisTestSupport.h"
#include "KxMonthView.h"
#include "kxgui/KxDateTimeCalendar.h"

using KXGUI::KxDateTimeCalendar;
using KXGUI::KxMonthView;

namespace {

// marked() compares pixels with this colour exactly, so a mark drawn in any other shade counts as
// missing.
const QColor kMarkColor(0xf4, 0x96, 0x80);

// Shows a small calendar button and records what its signals report, so that tests can compare the
// picks, month changes and openings in order.
class Calendar : public ::testing::Test {
 protected:
  void SetUp() override {
    calendar.resize(110, 40);
    calendar.show();
    // The signal hands over a reference; push_back stores a copy, which stays valid after the
    // emission.
    QObject::connect(&calendar, &KxDateTimeCalendar::SgnQueryRecord, [this](QDateTime& t) { picked.push_back(t); });
    QObject::connect(&calendar, &KxDateTimeCalendar::SgnEndYearMonthChanged,
                     [this](int y, int m) { months.push_back({y, m}); });
    QObject::connect(&calendar, &KxDateTimeCalendar::SgnCalendarShow, [this] { ++shows; });
  }
  // Looks the view up by object name, the start view by default. The result is null if no such
  // child exists.
  KxMonthView* view(const char* name = "KxCalendarStartView") { return calendar.findChild<KxMonthView*>(name); }
  void select(const QDate& day) { calendar.SetSelDate(QDateTime(day, QTime(0, 0)), QDateTime(day, QTime(23, 59, 59))); }
  // Every date the view's grid answers for, found by probing each pixel as a click would.
  std::set<QDate> datesOnGrid(KxMonthView* v) {
    // Many pixels answer with the same day; the set keeps each once and in order, so its size is
    // the number of days and its ends are the first and last day.
    std::set<QDate> dates;
    for (int y = 0; y < v->height(); ++y) {
      for (int x = 0; x < v->width(); ++x) {
        const QDate d = v->dateAt(QPoint(x, y));
        if (d.isValid()) dates.insert(d);
      }
    }
    return dates;
  }
  // Renders the view afresh and samples one pixel, centred and 5 px above the cell's bottom edge.
  // The day must belong to the month on show, because other days have an empty cell.
  bool marked(KxMonthView* v, const QDate& day) {
    const QRect cell = v->cellRect(day);
    const QColor c = kxtest::grab(v).pixelColor(cell.center().x(), cell.bottom() - 5);
    return c == kMarkColor;
  }
  void clickAt(QWidget* w, QPoint p) {
    kxtest::press(w, p);
    kxtest::release(w, p);
  }

  // Declared before the calendar because a widget needs a living QApplication: members are built
  // in this order and destroyed in reverse.
  kxtest::App app;
  KxDateTimeCalendar calendar;
  std::vector<QDateTime> picked;
  std::vector<std::pair<int, int>> months;
  int shows = 0;
};

}  // namespace

TEST_F(Calendar, MonthsHaveTheirGregorianLengths) {
  calendar.OnlyShowStartCalendar();
  struct Case {
    int year, month, days;
  };
  // Covers the century rule: 2000 is divisible by 400 and has a 29 February, while 1900 and 2100
  // are not and have none.
  const Case cases[] = {{2000, 2, 29}, {2023, 2, 28}, {2024, 2, 29}, {2100, 2, 28}, {2024, 1, 31},
                        {2024, 4, 30}, {2023, 12, 31}, {2024, 9, 30}, {1900, 2, 28}};
  for (const Case& c : cases) {
    select(QDate(c.year, c.month, 1));
    const std::set<QDate> dates = datesOnGrid(view());
    // Must stop the test on a mismatch, since the next lines dereference the ends of the set and
    // it could be empty.
    ASSERT_EQ(int(dates.size()), c.days) << c.year << "-" << c.month;
    EXPECT_EQ(*dates.begin(), QDate(c.year, c.month, 1));
    EXPECT_EQ(*dates.rbegin(), QDate(c.year, c.month, c.days));
    QDateTime start, end;
    calendar.DateTimeRange(start, end);
    EXPECT_EQ(start, QDateTime(QDate(c.year, c.month, 1), QTime(0, 0)));
    // The range runs to the last millisecond of the month, although the selection made above
    // covers only its first day.
    EXPECT_EQ(end, QDateTime(QDate(c.year, c.month, c.days), QTime(23, 59, 59, 999)));
  }
}

TEST_F(Calendar, DaysSitInTheirWeekdayColumns) {
  select(QDate(2024, 9, 1));  // a Sunday: the last column of the first week, the 30th in the sixth week
  KxMonthView* v = view();
  const QRect first = v->cellRect(QDate(2024, 9, 1));
  const QRect second = v->cellRect(QDate(2024, 9, 2));
  const QRect last = v->cellRect(QDate(2024, 9, 30));
  // The 2nd and the 9th are both Mondays and share a column. The 7th is a Saturday, so the 1st, a
  // Sunday, must lie to its right, which fixes Monday as the first day of the week.
  EXPECT_EQ(second.left(), v->cellRect(QDate(2024, 9, 9)).left());
  EXPECT_GT(first.left(), v->cellRect(QDate(2024, 9, 7)).left());
  EXPECT_EQ(second.top() - first.top(), first.height());
  EXPECT_EQ(last.top() - first.top(), 5 * first.height());
  EXPECT_TRUE(v->cellRect(QDate(2024, 10, 1)).isEmpty());
  EXPECT_EQ(v->dateAt(first.center()), QDate(2024, 9, 1));
}

TEST_F(Calendar, MarksAreKeptPerDayAndShownInTheirMonth) {
  calendar.OnlyShowStartCalendar();
  select(QDate(2024, 2, 10));
  // A date that rolled over would turn 30 and 31 February into 1 and 2 March; the March loop below
  // expects a mark on the 3rd alone and would catch that.
  for (int day : {1, 15, 29, 30, 31}) calendar.SetStartRecordDate(2024, 2, day, true);  // 30 and 31 do not exist
  calendar.SetStartRecordDate(2023, 2, 29, true);                                      // nor does this
  // Set through the end setter yet expected in the start view below, so both setters must feed the
  // marks this view shows.
  calendar.SetEndRecordDate(2024, 3, 3, true);
  KxMonthView* v = view();
  for (int day = 1; day <= 29; ++day) {
    EXPECT_EQ(marked(v, QDate(2024, 2, day)), day == 1 || day == 15 || day == 29) << "February " << day;
  }
  // Removing one mark must leave the others of the month in place, hence the second check on the
  // 29th.
  calendar.SetStartRecordDate(2024, 2, 15, false);
  EXPECT_FALSE(marked(v, QDate(2024, 2, 15)));
  EXPECT_TRUE(marked(v, QDate(2024, 2, 29)));

  calendar.click();
  clickAt(v, v->nextMonthRect().center());
  ASSERT_EQ(v->month(), 3);
  for (int day = 1; day <= 31; ++day) EXPECT_EQ(marked(v, QDate(2024, 3, day)), day == 3) << "March " << day;
  select(QDate(2023, 2, 1));  // open: the view stays where the user is
  EXPECT_EQ(v->month(), 3);
  calendar.ClearRecord();
  EXPECT_FALSE(marked(v, QDate(2024, 3, 3)));
  clickAt(v, v->previousMonthRect().center());
  EXPECT_FALSE(marked(v, QDate(2024, 2, 1)));
}

TEST_F(Calendar, OpeningShowsTheSelectedMonthAndReportsIt) {
  calendar.OnlyShowStartCalendar();
  select(QDate(2023, 12, 20));
  EXPECT_FALSE(calendar.isKxCalendarExVisible());
  calendar.click();
  EXPECT_TRUE(calendar.isKxCalendarExVisible());
  EXPECT_EQ(shows, 1);
  KxMonthView* v = view();
  EXPECT_EQ(v->year(), 2023);
  EXPECT_EQ(v->month(), 12);
  clickAt(v, v->nextMonthRect().center());
  clickAt(v, v->nextMonthRect().center());
  clickAt(v, v->previousMonthRect().center());
  // One entry per step, with the year carried from December 2023 into January 2024. Opening the
  // popup adds no entry of its own.
  const std::vector<std::pair<int, int>> expected = {{2024, 1}, {2024, 2}, {2024, 1}};
  EXPECT_EQ(months, expected);
  QDateTime start, end;
  // The range follows the month now on show, not the selected 20 December.
  calendar.DateTimeRange(start, end);
  EXPECT_EQ(start.date(), QDate(2024, 1, 1));
  EXPECT_EQ(end.date(), QDate(2024, 1, 31));
}

TEST_F(Calendar, ADoubleClickedDayIsReportedAtTheChosenTime) {
  calendar.OnlyShowStartCalendar();
  select(QDate(2024, 1, 10));
  calendar.click();
  calendar.findChild<QTimeEdit*>("KxCalendarTime")->setTime(QTime(8, 30, 15));
  KxMonthView* v = view();
  // The helper sends a full click before the double-click event, so a single entry in picked also
  // proves that the first click reports nothing.
  kxtest::doubleClick(v, v->cellRect(QDate(2024, 1, 15)).center());
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0], QDateTime(QDate(2024, 1, 15), QTime(8, 30, 15)));
  EXPECT_FALSE(calendar.isKxCalendarExVisible());
  // The pick becomes the selection: the next opening starts there, at midnight.
  select(QDate(2024, 3, 1));
  calendar.click();
  EXPECT_EQ(v->month(), 3);
  EXPECT_EQ(calendar.findChild<QTimeEdit*>("KxCalendarTime")->time(), QTime(0, 0));
}

TEST_F(Calendar, OkPicksTheChosenDayOrElseTheSelectedOne) {
  calendar.OnlyShowStartCalendar();
  select(QDate(2024, 1, 10));
  calendar.click();
  KxMonthView* v = view();
  auto* ok = calendar.findChild<QPushButton*>("KxCalendarOk");
  ASSERT_NE(ok, nullptr);
  clickAt(v, v->cellRect(QDate(2024, 1, 20)).center());
  EXPECT_TRUE(picked.empty());  // one click only chooses
  ok->click();
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0], QDateTime(QDate(2024, 1, 20), QTime(0, 0)));
  // Selecting again after the pick of the 20th checks that the earlier choice does not linger: OK
  // without a new click must report the 10th.
  select(QDate(2024, 1, 10));
  calendar.click();
  ok->click();
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(picked[1], QDateTime(QDate(2024, 1, 10), QTime(0, 0)));
}

TEST_F(Calendar, TwoViewsShowTheStartAndTheEndMonth) {
  select(QDate(2024, 1, 10));
  // When the selection starts and ends in one month, the end view shows the month after it, so the
  // range below runs to 29 February.
  EXPECT_EQ(view("KxCalendarEndView")->month(), 2);
  QDateTime start, end;
  calendar.DateTimeRange(start, end);
  EXPECT_EQ(start.date(), QDate(2024, 1, 1));
  EXPECT_EQ(end.date(), QDate(2024, 2, 29));
  // Here the selection ends in a later month, so the end view takes that month and the range
  // stretches over January to March, both whole.
  calendar.SetSelDate(QDateTime(QDate(2024, 1, 30), QTime(0, 0)), QDateTime(QDate(2024, 3, 2), QTime(23, 59, 59)));
  calendar.DateTimeRange(start, end);
  EXPECT_EQ(start.date(), QDate(2024, 1, 1));
  EXPECT_EQ(end.date(), QDate(2024, 3, 31));
  calendar.click();
  KxMonthView* endView = view("KxCalendarEndView");
  EXPECT_TRUE(endView->isVisible());
  clickAt(endView, endView->nextMonthRect().center());
  // Stepping the end view from March reports April only; the start view's month is not reported
  // along with it.
  EXPECT_EQ(months, (std::vector<std::pair<int, int>>{{2024, 4}}));
}

TEST_F(Calendar, OpensAboveTheButtonWhenBelowDoesNotFitOnTheScreen) {
  calendar.OnlyShowStartCalendar();
  const QRect screen = calendar.screen()->availableGeometry();
  // The second position leaves roughly ten pixels below the 40 px high button, too few for the
  // popup, so it has to open upwards.
  for (const int top : {screen.top() + 10, screen.bottom() - 50}) {
    calendar.move(screen.left() + 10, top);
    calendar.click();
    const QWidget* popup = view()->window();
    ASSERT_TRUE(calendar.isKxCalendarExVisible());
    const QRect button(calendar.mapToGlobal(QPoint(0, 0)), calendar.size());
    if (top < screen.center().y()) {
      // QRect::bottom() is the last row inside the rectangle, so a popup touching the button
      // starts one pixel further down, or ends one pixel above its top.
      EXPECT_EQ(popup->geometry().top(), button.bottom() + 1);
    } else {
      EXPECT_EQ(popup->geometry().bottom(), button.top() - 1);
    }
    EXPECT_TRUE(screen.contains(popup->geometry())) << top;
    // Closing with Escape is checked here and also resets the state, so that the click in the next
    // round opens the popup again.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(view()->window(), &escape);
    EXPECT_FALSE(calendar.isKxCalendarExVisible());
  }
}
