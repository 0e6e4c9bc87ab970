#pragma once
// What the play panel tests add to the video grid tests' set-up: the installation's skin, a
// notification socket of the test's own, and the widgets' buttons read back by name.
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>

#include "kxgui/KxGui.h"
#include "videownd_support.h"

namespace PlayPanelTest {

using VideoTest::ProgramFolder;

// Before the application: the skin start-up names, and the notification program of this test
// listening where those of other tests on this machine cannot meet it.
inline void prepareProgram() {
  KXGUI::SetSkinVersion(QStringLiteral("Tradeva/DustyBlue"));
  static QTemporaryDir runtime;
  QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
}

// While alive, the current folder is an empty one: no skin file is found.
class NoSkin {
 public:
  NoSkin() : m_old(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }
  ~NoSkin() { QDir::setCurrent(m_old); }

 private:
  QTemporaryDir m_dir;
  QString m_old;
};

// The names of the widget's own buttons (not those of its popups) that it would show, sorted.
inline QStringList shownButtons(const QWidget* owner) {
  QStringList names;
  for (const QPushButton* b : owner->findChildren<QPushButton*>())
    if (b->window() == owner->window() && b->isVisibleTo(owner)) names << b->objectName();
  std::sort(names.begin(), names.end());
  return names;
}

inline QStringList sorted(QStringList names) {
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace PlayPanelTest
