#pragma once
// What the record playback tests share: a program folder with the shipped skin as the current
// folder, mouse input as the window system delivers it, and a look at the kit's month calendar
// for its record marks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include "KxMonthView.h"
#include "playpanel_support.h"
#include "kxgui/KxGui.h"

namespace VideoPlayTest {

// The skin the program ships and start-up sets by default (the play panel tests set it too).
constexpr char kSkin[] = "Tradeva/DustyBlue";

// The grid tests' program folder (the shipped skin, settings, a cloud token) with the skin's
// pictures that widgets name by their fixed "./skin/..." path.
class ProgramFolder : public VideoTest::ProgramFolder {
 public:
  void SetUp() override {
    VideoTest::ProgramFolder::SetUp();
    KXGUI::SetSkinVersion(QLatin1String(kSkin));
    copyTree(qEnvironmentVariable("NB_SOURCE_DIR") + "/Nubano/resources/skin", folder() + "/skin");
  }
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
