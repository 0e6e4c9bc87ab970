/*
 * Google Test cases for the kxgui widgets and the folder helper. The two widget cases each build
 * their own QApplication before any widget, since Qt needs one alive first and allows one at a
 * time. The folder case needs none.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <vector>

#include "kxgui/KxDir.h"
#include "kxgui/KxProgressBar.h"
#include "kxgui/KxTextBrowser.h"
#include "kxgui/KxVerScrollBar.h"

namespace {
// QApplication keeps references to argc and argv, so they are static and outlast it.
int argc = 1;
char arg0[] = "kxgui_widgets";
char* argv[] = {arg0, nullptr};
}  // namespace

TEST(KxTextBrowser, ShowsMarkupLiterally) {
  QApplication app(argc, argv);
  KXGUI::KxTextBrowser browser;
  browser.SetText("<a href=\"file:///etc/passwd\">x</a><img src=\"http://1.2.3.4/t.png\">");
  EXPECT_EQ(browser.toPlainText(), "<a href=\"file:///etc/passwd\">x</a><img src=\"http://1.2.3.4/t.png\">");
  EXPECT_FALSE(browser.openLinks());
  EXPECT_TRUE(browser.isReadOnly());
}

TEST(KxDir, CurrentPathFollowsTheWorkingFolder) {
  const QString before = QDir::currentPath();
  QTemporaryDir dir;
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  // canonicalPath resolves symbolic links, which the system's temporary folder may contain.
  EXPECT_EQ(KXGUI::KxDir::GetCurrentPath(), QDir(dir.path()).canonicalPath());
  // Leave the folder before QTemporaryDir deletes it, and give later tests their old working
  // folder.
  QDir::setCurrent(before);
}

TEST(KxVerScrollBar, IsVerticalAndReportsRangeAndValue) {
  QApplication app(argc, argv);
  QWidget parent;
  auto* bar = new KXGUI::KxVerScrollBar(&parent);
  EXPECT_EQ(bar->orientation(), Qt::Vertical);
  EXPECT_EQ(bar->parent(), &parent);
  std::vector<int> values;
  std::vector<std::pair<int, int>> ranges;
  QObject::connect(bar, &QScrollBar::valueChanged, [&](int v) { values.push_back(v); });
  QObject::connect(bar, &QScrollBar::rangeChanged, [&](int a, int b) { ranges.push_back({a, b}); });
  bar->setFixedWidth(15);
  bar->setPageStep(1);
  bar->setMaximum(12);  // sixteen rows, four shown
  bar->setSliderPosition(7);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  bar->setMaximum(4);  // fewer rows: the value follows the new end
  bar->setMaximum(0);
  EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{0, 12}, {0, 4}, {0, 0}}));
  // 7 comes from the slider position, 8 from one step down the list, then each smaller maximum
  // pulls the value to 4 and 0.
  EXPECT_EQ(values, (std::vector<int>{7, 8, 4, 0}));
  EXPECT_EQ(bar->width(), 15);
}
