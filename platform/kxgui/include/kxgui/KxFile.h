#pragma once
// File reading of the widget kit.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace KXGUI {

class KxFile {
 public:
  // The files' contents one after the other (a line end is added where a file lacks one);
  // names are relative to folder; files that cannot be read are left out.
  static QByteArray ReadAll(const QStringList& names, const QString& folder);
};

}  // namespace KXGUI
