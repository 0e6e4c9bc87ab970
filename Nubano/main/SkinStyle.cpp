#include "SkinStyle.h"

#include <QDir>
#include <QFile>
#include <QWidget>

#include "kxgui/KxGui.h"

void applySkinStyleSheet(QWidget* widget) {
  QFile file(QDir::currentPath() + "/Skin/" + KXGUI::GetSkinVersion() + "/" + widget->objectName() + ".qss");
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray sheet = file.readAll();
  const int end = sheet.indexOf('\0');  // a style sheet is text: nothing after a NUL counts
  widget->setStyleSheet(QString::fromLatin1(end < 0 ? sheet : sheet.left(end)));
}
