#pragma once
// What the record playback tests share: a program folder with the shipped skin as the current
// folder, mouse input as the window system delivers it, and a look at the
// kit's month calendar for its record marks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>

#include "KxMonthView.h"
#include "kxgui/KxGui.h"

namespace VideoPlayTest {

// The skin the program ships and start-up sets by default.
constexpr char kSkin[] = "Tradeva/DustyBlue";

// A program folder of the test's own as the current folder, holding what the build put into
// Nubano's (build/bin): the skins and the grid layouts. Start-up sets the skin; tests set it here.
class ProgramFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    const QDir installed(qEnvironmentVariable("NB_BIN_DIR"));
    ASSERT_TRUE(installed.exists(QStringLiteral("Skin/") + kSkin)) << installed.path().toStdString();
    for (const char* item : {"Skin", "skin", "WndSplit.xml", "BackupCfgFiles"}) {
      copyTree(installed.filePath(item), m_dir.filePath(item));
    }
    QDir::setCurrent(m_dir.path());
    KXGUI::SetSkinVersion(QLatin1String(kSkin));
  }
  static QString folder() { return QDir::currentPath(); }

 private:
  static void copyTree(const QString& from, const QString& to) {
    const QFileInfo source(from);
    if (!source.isDir()) {
      QFile::copy(from, to);
      return;
    }
    QDir().mkpath(to);
    for (const QFileInfo& f : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
      copyTree(f.filePath(), to + "/" + f.fileName());
  }

  QTemporaryDir m_dir;
};

inline void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
inline void click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
  mouse(w, QEvent::MouseButtonPress, at, button, button);
  mouse(w, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}
inline void doubleClick(QWidget* w, QPoint at) {
  click(w, at);
  mouse(w, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
  mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

inline QImage grab(QWidget* w) {
  QImage image(w->size(), QImage::Format_ARGB32);
  image.fill(Qt::black);
  w->render(&image);
  return image;
}

// The kit's record mark: a dot in its own colour under the day's number.
inline bool markedInMonthView(KXGUI::KxMonthView* view, const QDate& day) {
  static const QColor kMarkColor(0xf4, 0x96, 0x80);
  const QRect cell = view->cellRect(day);
  if (cell.isEmpty()) return false;
  return grab(view).pixelColor(cell.center().x(), cell.bottom() - 5) == kMarkColor;
}

}  // namespace VideoPlayTest
