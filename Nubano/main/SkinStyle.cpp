#include "SkinStyle.h"

#include <QDir>
#include <QFile>
#include <QWidget>

#include "kxgui/KxGui.h"

void applySkinStyleSheet(QWidget* widget) {
  QFile file(QDir::currentPath() + "/Skin/" + KXGUI::GetSkinVersion() + "/" + widget->objectName() + ".qss");
  if (!file.open(QIODevice::ReadOnly)) return;
  widget->setStyleSheet(QString::fromLatin1(file.readAll()));
}
