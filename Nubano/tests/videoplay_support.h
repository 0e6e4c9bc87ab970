#pragma once
// What the record playback tests share: the installed program folder as the current folder (the
// build copies the skins there), mouse input as the window system delivers it, and a look at the
// kit's month calendar for its record marks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include "KxMonthView.h"
#include "kxgui/KxGui.h"

namespace VideoPlayTest {

// The skin the program ships and start-up sets by default.
constexpr char kSkin[] = "Tradeva/DustyBlue";

// Nubano's program folder (build/bin), holding the shipped skin, as the current folder.
class InstalledProgramFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    const QString bin = qEnvironmentVariable("NB_BIN_DIR");
    ASSERT_TRUE(QDir(bin + "/Skin/" + kSkin).exists()) << bin.toStdString();
    QDir::setCurrent(bin);
    KXGUI::SetSkinVersion(QLatin1String(kSkin));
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
