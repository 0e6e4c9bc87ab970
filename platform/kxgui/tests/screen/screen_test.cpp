// The time axis, the calendar and the scroll bar laid out as a record time bar lays them out, in
// a real window under Xvfb. Pictures of the screen (ImageMagick's import, which reads what the X
// server shows) are kept as test artefacts, and the pictures are checked where records and marks
// must show.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QWindow>
#include <memory>
#include <vector>

#include "AxisTestSupport.h"
#include "KxMonthView.h"
#include "kxgui/KxDateTimeCalendar.h"
#include "kxgui/KxTimeAxis.h"
#include "kxgui/KxVerScrollBar.h"
#include "nbtesttls/EventLoop.h"

using KXGUI::Interval;
using kxtest::localMs;

namespace {

constexpr qint64 kMinute = 60'000;
constexpr int kRows = 4;
constexpr int kWidth = 1200;
constexpr int kRowTop = 40;
constexpr int kRowPitch = 30;
constexpr int kAxisLeft = 140;
const QColor kMarkColor(0xf4, 0x96, 0x80);

// Segments of 5 to 40 minutes with gaps of 1 to 20, the same every run.
std::vector<Interval> daySegments(qint64 day, unsigned seed) {
  std::vector<Interval> out;
  unsigned state = seed;
  auto next = [&state](int lo, int hi) {
    state = state * 1103515245u + 12345u;
    return lo + int((state >> 16) % unsigned(hi - lo + 1));
  };
  for (qint64 t = day + next(0, 60) * kMinute; t < day + 24 * 60 * kMinute;) {
    const qint64 end = t + next(5, 40) * kMinute;
    out.emplace_back(t, end);
    t = end + next(1, 20) * kMinute;
  }
  return out;
}

// The layout of a record time bar: calendar on top, numbered rows with channel names and axes,
// the scroll bar at the right.
struct BarWindow {
  QWidget window;
  KXGUI::KxDateTimeCalendar* calendar = new KXGUI::KxDateTimeCalendar(&window);
  KXGUI::KxVerScrollBar* scroll = new KXGUI::KxVerScrollBar(&window);
  std::vector<KXGUI::KxTimeAxis*> axes;

  explicit BarWindow(qint64 day) {
    window.setStyleSheet("QWidget{background:#151b23;color:#c3ccd8;}"
                         "QLabel[isSelected=true]{background:#29384a;color:white;}"
                         "QPushButton{background:#1d242e;border:1px solid #3b4757;}");
    window.resize(kWidth, kRowTop + kRows * kRowPitch);
    calendar->setGeometry(0, 0, 110, 40);
    calendar->setText(QDateTime::fromMSecsSinceEpoch(day).toString("yyyy/MM"));
    calendar->OnlyShowStartCalendar();
    calendar->SetSelDate(QDateTime::fromMSecsSinceEpoch(day), QDateTime::fromMSecsSinceEpoch(day + 86'399'000));
    const char* names[kRows] = {"Front gate", "Car park", "Lobby", "Loading bay"};
    for (int i = 0; i < kRows; ++i) {
      const int y = kRowTop + i * kRowPitch;
      auto* number = new QLabel(QString::number(i + 1), &window);
      number->setAlignment(Qt::AlignCenter);
      number->setGeometry(0, y, 30, 29);
      auto* name = new QLabel(names[i], &window);
      name->setGeometry(30, y, 110, 29);
      auto* axis = new KXGUI::KxTimeAxis(&window);
      axis->setGeometry(kAxisLeft, y, kWidth - 155, 29);
      axis->Init(day, day + 86'400'000, true);
      // The playback skin's level colours, alpha 102, as the record bar hands them.
      axis->InsertLevelColor(0, {QColor(108, 200, 243, 102), QColor(24, 172, 238, 102)});
      axis->InsertLevelColor(1, {QColor(244, 150, 128, 102), QColor(244, 150, 128, 102)});
      axis->InsertLevelColor(2, {QColor(187, 243, 189, 102), QColor(105, 240, 174, 102)});
      const bool selected = i == 0;
      for (QWidget* w : {static_cast<QWidget*>(number), static_cast<QWidget*>(name), static_cast<QWidget*>(axis)}) {
        w->setProperty("isSelected", selected);
      }
      axes.push_back(axis);
    }
    scroll->setGeometry(kWidth - 15, kRowTop, 15, kRows * kRowPitch);
    scroll->setPageStep(1);
    scroll->setMaximum(12);
    scroll->setSliderPosition(0);
  }
};

QString shoot(const QString& name) {
  const QString import = QStandardPaths::findExecutable("import");
  const QString dir = qEnvironmentVariable("NB_ARTEFACT_DIR", QDir::tempPath());
  QDir().mkpath(dir);
  const QString png = QDir(dir).filePath(name);
  QProcess shot;
  shot.start(import, {"-window", "root", png});
  if (!shot.waitForFinished(15000) || shot.exitCode() != 0) return QString();
  printf("screenshot: %s\n", qPrintable(png));
  return png;
}

class KitOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY"))
      GTEST_SKIP() << "needs an X display";
    if (QStandardPaths::findExecutable("import").isEmpty()) GTEST_SKIP() << "no ImageMagick import";
    app = std::make_unique<kxtest::App>();
    QApplication::setStyle("Fusion");
    bar = std::make_unique<BarWindow>(day);
    bar->window.move(40, 40);
    bar->window.show();
    ASSERT_TRUE(nbtest::waitUntil([&] { return bar->window.windowHandle()->isExposed(); }));
  }
  void TearDown() override {
    bar.reset();
    app.reset();
  }
  // Where a point of a widget lies in a picture of the whole screen.
  QColor screenPixel(const QImage& shot, QWidget* w, QPoint p) { return shot.pixelColor(w->mapToGlobal(p)); }

  const qint64 day = localMs(2024, 5, 10);
  std::unique_ptr<kxtest::App> app;
  std::unique_ptr<BarWindow> bar;
};

}  // namespace

TEST_F(KitOnScreen, TimeBarRowsShowTheirRecordsAndIndicators) {
  std::vector<std::vector<Interval>> segments;
  for (int i = 0; i < kRows; ++i) {
    segments.push_back(daySegments(day, 7u + unsigned(i)));
    for (size_t s = 0; s < segments[i].size(); ++s) {
      // Every fifth segment of the second row is an alarm record (type 1).
      bar->axes[i]->InsertTimeInterval(i == 1 && s % 5 == 0 ? 1 : 0, segments[i][s]);
    }
    bar->axes[i]->UpdatePlayIndicator(day + 10 * 60 * kMinute + 30 * kMinute);
  }
  bar->axes[2]->SetTimeAxisScale(5);  // one hour across: five-minute labels
  bar->axes[3]->InsertIntelligentInterval(2, Interval(day + 9 * 60 * kMinute, day + 11 * 60 * kMinute));
  bar->axes[3]->EnterOperMode(KXGUI::MODE_CUT);
  KXGUI::KxTimeAxis* cut = bar->axes[3];
  const int from = cut->width() / 2 + 60;
  kxtest::drag(cut, QPoint(from, 10), QPoint(from + 90, 10));
  nbtest::spin(200);

  const QString png = shoot("kxgui-timebar.png");
  ASSERT_FALSE(png.isEmpty());
  const QImage shot(png);
  ASSERT_FALSE(shot.isNull());
  // Row 2 (not selected, a day across): inside its first segment a record colour, in the gap
  // after it the row's background.
  KXGUI::KxTimeAxis* row = bar->axes[1];
  const double perPx = 86'400'000.0 / row->width();
  const Interval first = segments[1][1];
  const Interval second = segments[1][2];
  auto xOf = [&](qint64 t) { return int(row->width() / 2 + (t - row->GetPlayIndicatorTime()) / perPx); };
  const int inside = xOf((first.start + first.end) / 2);
  const int gap = xOf((first.end + second.start) / 2);
  const int y = 27;
  ASSERT_GT(second.start - first.end, 2 * qint64(perPx));
  const QColor background = screenPixel(shot, row, QPoint(gap, y));
  const QColor record = screenPixel(shot, row, QPoint(inside, y));
  EXPECT_NE(record, background);
  EXPECT_GT(record.blue(), background.blue() + 30) << "record " << qPrintable(record.name()) << " on "
                                                   << qPrintable(background.name());
  // The indicator stands in the middle of every row.
  for (KXGUI::KxTimeAxis* axis : bar->axes) {
    const QColor indicator = screenPixel(shot, axis, QPoint(axis->width() / 2, y));
    EXPECT_GT(indicator.red(), 200);
    EXPECT_GT(indicator.green(), 150);
  }
}

TEST_F(KitOnScreen, CalendarOpensWithTheMonthsRecordDaysMarked) {
  for (int d : {2, 3, 6, 7, 8, 9, 10, 14, 21}) bar->calendar->SetStartRecordDate(2024, 5, d, true);
  for (int i = 0; i < kRows; ++i) {
    for (const Interval& s : daySegments(day, 7u + unsigned(i))) bar->axes[i]->InsertTimeInterval(0, s);
  }
  bar->calendar->click();
  ASSERT_TRUE(bar->calendar->isKxCalendarExVisible());
  auto* view = bar->calendar->findChild<KXGUI::KxMonthView*>("KxCalendarStartView");
  ASSERT_NE(view, nullptr);
  kxtest::press(view, view->cellRect(QDate(2024, 5, 14)).center());  // chosen, not yet picked
  nbtest::spin(200);

  const QString png = shoot("kxgui-calendar.png");
  ASSERT_FALSE(png.isEmpty());
  const QImage shot(png);
  ASSERT_FALSE(shot.isNull());
  for (int d = 1; d <= 31; ++d) {
    const QRect cell = view->cellRect(QDate(2024, 5, d));
    const QColor c = screenPixel(shot, view, QPoint(cell.center().x(), cell.bottom() - 5));
    const bool marked = QList<int>({2, 3, 6, 7, 8, 9, 10, 14, 21}).contains(d);
    EXPECT_EQ(c == kMarkColor, marked) << "May " << d << ": " << qPrintable(c.name());
  }
}
