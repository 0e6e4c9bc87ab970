// The record time bar: its sixteen rows and their layout four at a time, scrolling by split and
// by selection, the axes' signals raised again with their row and whole seconds, the calendar's
// with the selected row, the row operations in seconds, the skins' record colours and the
// single-row form. Offscreen, from the program folder with the shipped skin.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <functional>
#include <vector>

#include "CommonUI/VideoPlay/CalendarWidget.h"
#include "CommonUI/VideoPlay/QRecordCalenderBar.h"
#include "CommonUI/VideoPlay/QTimeProgressBar.h"
#include "kxgui/KxDateTimeCalendar.h"
#include "kxgui/KxGui.h"
#include "kxgui/KxVerScrollBar.h"
#include "videoplay_support.h"

using KXGUI::Interval;
using KXGUI::KxTimeAxis;

namespace {

// GoogleTest takes ownership of the environment and deletes it. Registration happens before main,
// but SetUp runs inside RUN_ALL_TESTS, so the skin is set and copied before the first test builds
// a bar.
const auto* const g_folder = ::testing::AddGlobalTestEnvironment(new VideoPlayTest::ProgramFolder);

// The height is exactly the 40 pixel calendar plus four rows at a pitch of 30. Another height
// would break the row positions and scroll limits expected below.
constexpr int kWidth = 1000;
constexpr int kHeight = 160;

// Both helpers read date and time in the local zone. The axes count milliseconds in qint64, while
// the bar's signals and records count seconds in int, hence the two forms.
qint64 localMs(const QDate& d, const QTime& t) { return QDateTime(d, t).toMSecsSinceEpoch(); }
int localSeconds(const QDate& d, const QTime& t) { return int(QDateTime(d, t).toSecsSinceEpoch()); }

// Each test gets a fresh sixteen-row bar. Tests that need another row count or another skin build
// their own bar beside it.
class TimeBar : public ::testing::Test {
 protected:
  TimeBar() {
    bar.resize(kWidth, kHeight);
    bar.initUI(16);
    bar.show();
  }
  // The skin version outlives a test, so it is put back here for the next one, even when a test
  // stops early at a failed ASSERT.
  ~TimeBar() override { KXGUI::SetSkinVersion(QLatin1String(VideoPlayTest::kSkin)); }

  std::vector<int> shownRows() const {
    std::vector<int> rows;
    // isVisibleTo asks whether the row would show if the bar did, so the answer doesn't depend on
    // the bar's own visibility. Rows come out in ascending order, which makes the front one the
    // top row when they are scrolled.
    for (int i = 0; i < 16; ++i)
      if (bar.axis(i)->isVisibleTo(&bar)) rows.push_back(i);
    return rows;
  }
  void expectRowAt(int row, int y) const {
    EXPECT_EQ(bar.serialLabel(row)->geometry(), QRect(0, y, 30, 29)) << row;
    EXPECT_EQ(bar.channelLabel(row)->geometry(), QRect(30, y, 110, 29)) << row;
    // At a width of 1000 the axis runs from 140 to 985. The 15 pixels left over keep it clear of
    // the scroll bar, which starts at 990.
    EXPECT_EQ(bar.axis(row)->geometry(), QRect(140, y, kWidth - 155, 29)) << row;
  }
  // All three widgets of a row must carry the mark. A row marked on only some of them is neither
  // selected nor unselected, so the two helpers are not opposites and each test asks for the one
  // it means.
  bool selected(int row) const {
    return bar.axis(row)->property("isSelected").toBool() && bar.serialLabel(row)->property("isSelected").toBool() &&
           bar.channelLabel(row)->property("isSelected").toBool();
  }
  bool unselected(int row) const {
    return !bar.axis(row)->property("isSelected").toBool() &&
           !bar.serialLabel(row)->property("isSelected").toBool() &&
           !bar.channelLabel(row)->property("isSelected").toBool();
  }
  // The colour in the middle of the axis, a little right of its play indicator.
  static QColor axisColour(KxTimeAxis* axis) {
    return VideoPlayTest::grab(axis).pixelColor(axis->width() / 2 + 20, axis->height() * 2 / 3);
  }

  QTimeProgressBar bar;
};

}  // namespace

TEST_F(TimeBar, SixteenNumberedRowsTheFirstSelected) {
  EXPECT_EQ(bar.rowCount(), 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(bar.serialLabel(i)->text(), QString::number(i + 1));
    EXPECT_EQ(bar.serialLabel(i)->alignment(), Qt::AlignCenter);
    EXPECT_EQ(bar.serialLabel(i)->objectName(), "serialLabel");
    EXPECT_EQ(bar.channelLabel(i)->objectName(), "channelLabel");
    EXPECT_EQ(bar.channelLabel(i)->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    // The first row must be fully marked and each other row fully unmarked; a half-marked row
    // fails either way.
    EXPECT_EQ(i == 0 ? selected(i) : unselected(i), true) << i;
  }
  EXPECT_EQ(bar.axis(16), nullptr);
  EXPECT_EQ(bar.scrollBar()->orientation(), Qt::Vertical);
  // Four channels are in use until a split says otherwise, and all four fit, so there is nothing
  // to scroll.
  EXPECT_EQ(bar.scrollBar()->maximum(), 0);
  EXPECT_EQ(bar.scrollBar()->pageStep(), 1);
  EXPECT_EQ(bar.selectedChannel(), 0);
  EXPECT_EQ(bar.objectName(), "QTimeProgressBar");
  EXPECT_FALSE(bar.styleSheet().isEmpty()) << "the shipped skin";
  // A fresh axis shows today.
  const qint64 now = bar.getPlayIndicatorTime(5);
  EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(now).date(), QDate::currentDate());

  // The row count is held between 1 and 16: asking for 40 gives 16, asking for 0 gives 1.
  QTimeProgressBar clamped;
  clamped.initUI(40);
  EXPECT_EQ(clamped.rowCount(), 16);
  QTimeProgressBar one;
  one.initUI(0);
  EXPECT_EQ(one.rowCount(), 1);
}

TEST_F(TimeBar, TheCalendarAndFourRowsFillA160PixelBar) {
  EXPECT_EQ(bar.calendar()->geometry(), QRect(0, 0, kWidth, 40));
  EXPECT_EQ(shownRows(), (std::vector<int>{0, 1, 2, 3}));
  const int tops[] = {40, 70, 100, 130};
  for (int row = 0; row < 4; ++row) expectRowAt(row, tops[row]);
  EXPECT_EQ(bar.scrollBar()->geometry(), QRect(kWidth - 10, 40, 15, kHeight - 40));
  // The marker is 9 pixels wide and centred on the axis: 140 + 845 / 2 - 4 = 558, so its middle
  // pixel is 562. At y 38 it overlaps the calendar by two pixels.
  EXPECT_EQ(bar.axisMarker()->geometry(), QRect(140 + (kWidth - 155) / 2 - 4, 38, 9, 9));
  EXPECT_EQ(bar.axisMarker()->styleSheet(),
            "QLabel{ border-image:url(./skin/Tradeva/DustyBlue/record-axis.png);}");
  // The style sheet names the picture relative to the current folder, so it resolves only because
  // the program folder environment copied the skin there.
  EXPECT_TRUE(QFile::exists("./skin/Tradeva/DustyBlue/record-axis.png")) << "the shipped marker";
  // An odd width checks the rounding: the axis is 1178 wide, so the marker moves to 140 + 589 - 4
  // = 725.
  bar.resize(1333, kHeight);
  EXPECT_EQ(bar.axis(0)->geometry(), QRect(140, 40, 1333 - 155, 29));
  EXPECT_EQ(bar.axisMarker()->x(), 140 + (1333 - 155) / 2 - 4);
}

TEST_F(TimeBar, TheSplitSetsTheRowsThatCanBeScrolledTo) {
  struct Case {
    int layout;
    int channels;
  };
  // The scroll value is the index of the top row, so the maximum is the channel count less the
  // four rows that fit. Nine channels give 5, which shows rows 5 to 8.
  const Case cases[] = {{0, 4}, {1, 4}, {2, 6}, {3, 8}, {4, 9}, {5, 16}, {6, 16}};
  for (const Case& c : cases) {
    bar.onSplitWnd(c.layout);
    EXPECT_EQ(bar.channelCount(), c.channels) << c.layout;
    EXPECT_EQ(bar.scrollBar()->maximum(), c.channels - 4) << c.layout;
  }
  // An unknown layout changes nothing, so the sixteen channels of layout 6 stay.
  bar.onSplitWnd(7);  // no such layout
  bar.onSplitWnd(-1);
  EXPECT_EQ(bar.channelCount(), 16);
  bar.scrollBar()->setValue(12);
  EXPECT_EQ(shownRows(), (std::vector<int>{12, 13, 14, 15}));
  for (int row = 12; row < 16; ++row) expectRowAt(row, 40 + (row - 12) * 30);
  // Back to nine windows: the scroll range shrinks and the rows scroll with it.
  bar.onSplitWnd(4);
  // The old value 12 lies beyond the new maximum of 9 - 4 = 5 and is pulled back to it.
  EXPECT_EQ(bar.scrollBar()->value(), 5);
  EXPECT_EQ(shownRows(), (std::vector<int>{5, 6, 7, 8}));
  // Four windows: only the rows of windows in use show.
  bar.onSplitWnd(0);
  EXPECT_EQ(shownRows(), (std::vector<int>{0, 1, 2, 3}));
  // With four channels the scroll range is 0, yet the top row can still be set to 2. Rows 4 and 5
  // would come next but their channels are not in use, so only two rows show.
  bar.setFirstVisibleRow(2);
  EXPECT_EQ(shownRows(), (std::vector<int>{2, 3}));
}

TEST_F(TimeBar, SelectingARowScrollsItIntoView) {
  bar.onSplitWnd(6);
  struct Step {
    int select;
    std::vector<int> shown;
  };
  // Scrolling goes no further than needed. From the top, 10 becomes the last row shown (7 to 10),
  // then 2 becomes the first (2 to 5), and 4 is already in view so nothing moves. 16 and -1 are
  // ignored and leave both selection and scroll position alone.
  const Step steps[] = {
      {10, {7, 8, 9, 10}}, {2, {2, 3, 4, 5}}, {4, {2, 3, 4, 5}}, {15, {12, 13, 14, 15}}, {16, {12, 13, 14, 15}},
      {-1, {12, 13, 14, 15}}, {12, {12, 13, 14, 15}}, {0, {0, 1, 2, 3}},
  };
  int expectedSelected = 0;
  for (const Step& s : steps) {
    bar.selectChannel(s.select);
    if (s.select >= 0 && s.select < 16) expectedSelected = s.select;
    EXPECT_EQ(shownRows(), s.shown) << "select " << s.select;
    EXPECT_EQ(bar.selectedChannel(), expectedSelected);
    EXPECT_EQ(bar.scrollBar()->value(), s.shown.front());
    // Every row is looked at, so a mark left behind on the previously selected row would show up.
    for (int row = 0; row < 16; ++row) EXPECT_TRUE(row == expectedSelected ? selected(row) : unselected(row)) << row;
  }
}

TEST_F(TimeBar, AxisSignalsComeBackWithTheirRowInWholeSeconds) {
  const QDate day(2024, 5, 10);
  // The 999 milliseconds tell cutting from rounding: the second reported must be 30, not 31.
  const qint64 ms = localMs(day, QTime(12, 0, 30, 999));
  const int s = localSeconds(day, QTime(12, 0, 30));
  const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms);
  std::vector<QString> seen;
  // One shared list for all the signals also fixes their order and catches a signal that is raised
  // twice.
  auto record = [&seen](const QString& what) { seen.push_back(what); };
  auto text = [](int row, const QVariant& a, const QVariant& b = QVariant()) {
    return QStringLiteral("%1 %2 %3").arg(row).arg(a.toString(), b.toString());
  };
  QObject::connect(&bar, &QTimeProgressBar::sgnProgressBarDoubleClicked,
                   [&](int r, int t) { record("double " + text(r, t)); });
  QObject::connect(&bar, &QTimeProgressBar::sgnProgressBarSeekVideo, [&](int r, int t) { record("seek " + text(r, t)); });
  QObject::connect(&bar, &QTimeProgressBar::sgnProgressBarQueryRecord,
                   [&](int r, int a, int b) { record("query " + text(r, a, b)); });
  QObject::connect(&bar, &QTimeProgressBar::sgnProgressBarMouseMove, [&](int r, int t) { record("move " + text(r, t)); });
  QObject::connect(&bar, &QTimeProgressBar::sgnProgressBarMouseLeave, [&](int r) { record("leave " + text(r, "")); });
  // The mask, press and release signals hand over QDateTime values by non-const reference, where
  // the others carry whole seconds as int.
  QObject::connect(&bar, &QTimeProgressBar::sgnProgressBarMaskVideo,
                   [&](int r, QDateTime& a, QDateTime& b) { record("mask " + text(r, a, b)); });
  QObject::connect(&bar, &QTimeProgressBar::sgnProgressBarPress,
                   [&](int r, QDateTime& a, QDateTime& b) { record("press " + text(r, a, b)); });
  QObject::connect(&bar, &QTimeProgressBar::sgnProgressBarRelease,
                   [&](int r, QDateTime& a, QDateTime& b) { record("release " + text(r, a, b)); });
  QObject::connect(&bar, &QTimeProgressBar::sgnSelectBorn,
                   [&](int r, int a, int b) { record("cut " + text(r, a, b)); });

  // Row 9 is not among the four rows shown, so this also checks that a hidden row's signals are
  // passed on under its own number.
  KxTimeAxis* axis = bar.axis(9);
  emit axis->sgnTimeDbClicked(ms);
  emit axis->sgnPlayIndicatorValueChanged(ms);
  emit axis->sgnProgressBarBeyondOneDay(ms, ms + 1000);
  emit axis->sgnMouseMove(ms);
  emit axis->sgnMouseLeave();
  emit axis->sgnMaskInterval(ms, ms + 1000);
  emit axis->sgnMousePress(ms, ms + 1000);
  emit axis->sgnMouseRelease(ms, ms + 1000);
  // An interval's two ends are cut to seconds separately: ms + 1000 is 12:00:31.999 and arrives as
  // s + 1.
  emit axis->sgnCutInterval(Interval(ms, ms + 1000));
  const QDateTime later = dt.addSecs(1);
  const std::vector<QString> expected = {
      "double " + text(9, s), "seek " + text(9, s),        "query " + text(9, s, s + 1),
      "move " + text(9, s),   "leave " + text(9, ""),       "mask " + text(9, dt, later),
      "press " + text(9, dt, later), "release " + text(9, dt, later), "cut " + text(9, s, s + 1),
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(bar.channelOfSender(axis), 9);
  // A sender that is not one of the axes gives -1 instead of a row.
  EXPECT_EQ(bar.channelOfSender(&bar), -1);
}

TEST_F(TimeBar, ADragOnARowSeeksThatRow) {
  bar.onSplitWnd(6);
  bar.selectChannel(6);  // rows 3..6 shown
  QSignalSpy seeks(&bar, &QTimeProgressBar::sgnProgressBarSeekVideo);
  KxTimeAxis* axis = bar.axis(5);
  const int before = int(axis->GetPlayIndicatorTime() / 1000);
  const QPoint from(axis->width() / 2, 10);
  VideoPlayTest::mouse(axis, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  // A move names no button of its own and reports the left one as held, as Qt does for a real
  // drag.
  VideoPlayTest::mouse(axis, QEvent::MouseMove, from + QPoint(60, 0), Qt::NoButton, Qt::LeftButton);
  VideoPlayTest::mouse(axis, QEvent::MouseButtonRelease, from + QPoint(60, 0), Qt::LeftButton, Qt::NoButton);
  // The whole drag must raise a single seek, not one for each mouse event.
  ASSERT_EQ(seeks.count(), 1);
  EXPECT_EQ(seeks[0][0].toInt(), 5);
  EXPECT_LT(seeks[0][1].toInt(), before) << "dragged right: earlier";
}

TEST_F(TimeBar, CalendarReportsCarryTheSelectedRow) {
  bar.selectChannel(5);
  QSignalSpy days(&bar, &QTimeProgressBar::sgnProgressBarCalendarBarTimeChanged);
  QSignalSpy live(&bar, &QTimeProgressBar::sgnStartRealPlay);
  QSignalSpy months(&bar, &QTimeProgressBar::sgnStartYearMonthChanged);
  QSignalSpy shows(&bar, &QTimeProgressBar::SgnCalendarShow);
  bar.setCalendarDate(QDateTime(QDate(2024, 5, 10), QTime(15, 0)));
  EXPECT_EQ(bar.currentDate(), QDate(2024, 5, 10));
  // One day on from 10 May at 15:00 is 11 May at 00:00: the step drops the time of day.
  bar.calendar()->findChild<QPushButton*>("nextBtn")->click();
  // Stepping back raises the live play signal instead of a day change, which is why the day count
  // below stays at 1.
  bar.calendar()->findChild<QPushButton*>("backBtn")->click();
  ASSERT_EQ(days.count(), 1);
  EXPECT_EQ(days[0][0].toInt(), 5);
  EXPECT_EQ(days[0][1].toDateTime(), QDateTime(QDate(2024, 5, 11), QTime(0, 0)));
  ASSERT_EQ(live.count(), 1);
  EXPECT_EQ(live[0][0].toInt(), 5);
  emit bar.calendar()->sgnStartYearMonthChanged(2024, 6);
  emit bar.calendar()->SgnCalendarShow();
  ASSERT_EQ(months.count(), 1);
  // The month is the second argument, so this signal carries year and month with no row in front,
  // unlike the day and live signals.
  EXPECT_EQ(months[0][1].toInt(), 6);
  EXPECT_EQ(shows.count(), 1);

  // The start value -2 is no row and also differs from -1, which the bar reports for "no row".
  int popRow = -2;
  QDateTime popTime;
  QObject::connect(&bar,
                   QOverload<int, QDateTime>::of(&QTimeProgressBar::sgnProgressBarCalendarPopDialogTimeChanged),
                   [&](int r, QDateTime t) {
                     popRow = r;
                     popTime = t;
                   });
  QDateTime picked(QDate(2024, 4, 2), QTime(8, 30));
  emit bar.calendar()->popupCalendar()->SgnQueryRecord(picked);
  EXPECT_EQ(popRow, 5);
  EXPECT_EQ(popTime, picked);
  // A time picked in the popup also moves the bar's own current date.
  EXPECT_EQ(bar.currentDate(), QDate(2024, 4, 2));
}

TEST_F(TimeBar, RowOperationsWorkInSecondsOnTheirRowOrTheFirstShown) {
  const QDate day(2024, 5, 10);
  bar.onSplitWnd(6);
  bar.setFirstVisibleRow(3);
  // Row -1 stands for the first row shown, which is 3 here. Row 4 keeps today, as checked below,
  // so the range reached one row only.
  bar.setTimeRange(-1, QDateTime(day, QTime(0, 0)), QDateTime(day, QTime(23, 59, 59)));
  EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(bar.getPlayIndicatorTime(3)).date(), day);
  EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(bar.getPlayIndicatorTime(-1)).date(), day);
  EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(bar.getPlayIndicatorTime(4)).date(), QDate::currentDate());
  bar.updatePlayIndicator(3, QDateTime(day, QTime(9, 15, 1)));
  EXPECT_EQ(bar.getPlayIndicatorTime(3), localMs(day, QTime(9, 15, 1)));

  // A record around the indicator colours the middle of the row; clearing takes it away.
  const QColor empty = axisColour(bar.axis(3));
  // The indicator stands at 09:15:01, inside the record from 08:00 to 11:00, so the sampled pixel
  // next to it takes the record's colour. The result 0 means inserted; -1 below means there is no
  // such row.
  EXPECT_EQ(bar.insertRecord(3, 0, localSeconds(day, QTime(8, 0)), localSeconds(day, QTime(11, 0))), 0);
  EXPECT_NE(axisColour(bar.axis(3)), empty);
  bar.clearRecords(3);
  EXPECT_EQ(axisColour(bar.axis(3)), empty);

  QTimeProgressBar four;
  four.initUI(4);
  // This bar has rows 0 to 3. For row 5 each call reports failure in its own way: -1, a time of 0,
  // or false.
  EXPECT_EQ(four.insertRecord(5, 0, 1, 2), -1);
  EXPECT_EQ(four.getPlayIndicatorTime(5), 0);
  EXPECT_FALSE(four.setQueryStartTime(5, QDateTime::currentDateTime()));
  EXPECT_FALSE(four.setOperMode(5, KXGUI::MODE_CUT));
  EXPECT_TRUE(four.setOperMode(1, KXGUI::MODE_CUT));
  four.setChannelName(5, "nowhere");  // nothing to show it on
  four.selectChannel(9);              // a row it does not have
  // The selection is kept even though row 9 doesn't exist here, so selectedChannel() is not
  // certain to be a valid row index of a smaller bar.
  EXPECT_EQ(four.selectedChannel(), 9);
}

TEST_F(TimeBar, ChannelNamesAreElidedWithTheFullNameAsTip) {
  bar.setChannelName(2, "Gate");
  EXPECT_EQ(bar.channelLabel(2)->text(), "Gate");
  const QString longName = QString("Warehouse loading dock north entrance camera").repeated(2);
  bar.setChannelName(2, longName);
  // U+2026 is the single ellipsis character, not three dots.
  EXPECT_TRUE(bar.channelLabel(2)->text().endsWith(QChar(0x2026)));
  EXPECT_LT(bar.channelLabel(2)->text().size(), longName.size());
  EXPECT_EQ(bar.channelLabel(2)->toolTip(), longName);
}

TEST_F(TimeBar, EachSkinPaintsRecordsInItsColours) {
  const QDate day(2024, 5, 10);
  // A plain kit axis with the given level colours (or none), painting one record at its middle.
  auto reference = [&](const std::vector<std::pair<int, QVector<QColor>>>& levels) {
    // The axis is a child of the bar, and has the geometry and selected mark of its first row, so
    // that the sampled pixel differs only through the level colours.
    auto* axis = new KxTimeAxis(&bar);
    axis->setGeometry(bar.axis(0)->geometry());
    axis->setProperty("isSelected", true);
    for (const auto& l : levels) axis->InsertLevelColor(l.first, l.second);
    axis->Init(localMs(day, QTime(0, 0)), localMs(day.addDays(1), QTime(0, 0)), true);
    axis->InsertTimeInterval(0, Interval(localMs(day, QTime(9, 0)), localMs(day, QTime(15, 0))));
    const QColor c = axisColour(axis);
    // Without this each reference axis would stay a child of the fixture's bar until the test
    // ends.
    delete axis;
    return c;
  };
  auto barColour = [&] {
    // A new bar is built on each call, after the skin has been switched, so it is set up under the
    // skin being checked.
    QTimeProgressBar skinned;
    skinned.resize(kWidth, kHeight);
    skinned.initUI(1);
    skinned.setTimeRange(0, QDateTime(day, QTime(0, 0)), QDateTime(day.addDays(1), QTime(0, 0)));
    skinned.insertRecord(0, 0, localSeconds(day, QTime(9, 0)), localSeconds(day, QTime(15, 0)));
    return axisColour(skinned.axis(0));
  };
  // The alpha of 102 is 40 percent, so the pixel is a blend with the background. That is why a
  // painted reference is compared and not these values themselves.
  const QColor teal = reference({{0, {QColor(53, 213, 211, 102), QColor(14, 190, 188, 102)}}});
  const QColor salmon = reference({{0, {QColor(244, 150, 128, 102), QColor(244, 150, 128, 102)}}});
  const QColor kitOwn = reference({});
  // If the references looked alike, the cases below could pass with the wrong colours.
  ASSERT_NE(teal, salmon);
  ASSERT_NE(teal, kitOwn);
  struct Case {
    const char* skin;
    QColor expected;
  };
  // A skin the bar has no colours for leaves the kit's own in place.
  const Case cases[] = {{"Builda/White", teal}, {"Carrigo/White", teal}, {"Tradeva/DustyBlue", salmon},
                        {"Other/Skin", kitOwn}};
  for (const Case& c : cases) {
    KXGUI::SetSkinVersion(QLatin1String(c.skin));
    EXPECT_EQ(barColour(), c.expected) << c.skin;
  }
}

TEST_F(TimeBar, ResetToTodayEmptiesEveryRow) {
  const QDate day(2024, 5, 10);
  const QDateTime noon(day, QTime(12, 0));
  bar.onSplitWnd(6);
  bar.setFirstVisibleRow(6);  // an axis paints once it is laid out
  bar.setTimeRange(7, QDateTime(day, QTime(0, 0)), QDateTime(day, QTime(23, 59, 59)));
  bar.updatePlayIndicator(7, noon);
  const QColor empty = axisColour(bar.axis(7));
  bar.setChannelName(7, "Yard");
  bar.insertRecord(7, 0, localSeconds(day, QTime(11, 0)), localSeconds(day, QTime(13, 0)));
  ASSERT_NE(axisColour(bar.axis(7)), empty);
  bar.resetToToday();
  EXPECT_EQ(bar.channelLabel(7)->text(), "");
  EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(bar.getPlayIndicatorTime(7)).date(), QDate::currentDate());
  // The reset moved the axis to today, where the record would be out of sight anyway. Going back
  // to the same noon shows that it was really removed.
  bar.updatePlayIndicator(7, noon);
  EXPECT_EQ(axisColour(bar.axis(7)), empty) << "the record went";
}

TEST_F(TimeBar, ARightClickOnTheBarItselfNamesNoRow) {
  QSignalSpy right(&bar, &QTimeProgressBar::sgnProgressBarRightClicked);
  // The point lies right of the axis, which ends at 985. The event is sent straight to the bar, so
  // the scroll bar covering that spot doesn't receive it.
  VideoPlayTest::click(&bar, QPoint(kWidth - 2, 150), Qt::RightButton);
  ASSERT_EQ(right.count(), 1);
  EXPECT_EQ(right[0][0].toInt(), -1);
}

TEST(TimeBarSingleRow, OneAxisAcrossTheWholeWidth) {
  QTimeProgressBar bar;
  // The mode is chosen before initUI, which then builds one row although sixteen are asked for.
  bar.setSingleRowMode();
  bar.initUI(16);
  bar.resize(600, 30);
  bar.show();
  EXPECT_EQ(bar.minimumHeight(), 17);
  EXPECT_EQ(bar.rowCount(), 1);
  ASSERT_NE(bar.axis(0), nullptr);
  EXPECT_EQ(bar.axis(1), nullptr);
  EXPECT_EQ(bar.axis(0)->geometry(), QRect(0, 0, 600, 30));
  EXPECT_FALSE(bar.calendar()->isVisible());
  // This form has no scroll bar at all, so code that serves both forms must check for null. The
  // calendar does exist but stays hidden.
  EXPECT_EQ(bar.scrollBar(), nullptr);
  // With a single row any answer can only be row 0, so even a null sender gives 0 where the
  // sixteen-row form gives -1 for a stranger.
  EXPECT_EQ(bar.channelOfSender(nullptr), 0);
  QSignalSpy seeks(&bar, &QTimeProgressBar::sgnProgressBarSeekVideo);
  emit bar.axis(0)->sgnPlayIndicatorValueChanged(5'000);
  ASSERT_EQ(seeks.count(), 1);
  EXPECT_EQ(seeks[0][0].toInt(), 0);
  EXPECT_EQ(seeks[0][1].toInt(), 5);
}

int main(int argc, char** argv) {
  // The application object must exist before any widget and outlive the tests. It also takes Qt's
  // own arguments out before GoogleTest reads the rest.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
