#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "kxgui/KxDir.h"
#include "kxgui/KxProgressBar.h"
#include "kxgui/KxTextBrowser.h"

namespace {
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
  EXPECT_EQ(KXGUI::KxDir::GetCurrentPath(), QDir(dir.path()).canonicalPath());
  QDir::setCurrent(before);
}
