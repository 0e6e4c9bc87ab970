/*
 * Keeps three process-wide strings behind one mutex and joins several files into one byte array.
 * Setters and getters name their field by a member pointer, so the locking sits in the two helpers
 * alone.
 */
#include "kxgui/KxGui.h"

#include <QFile>
#include <mutex>

#include "kxgui/KxFile.h"

namespace KXGUI {
namespace {
struct KitSettings {
  std::mutex mutex;
  QString programType;
  QString language;
  QString skin;
};
KitSettings& settings() {
  static KitSettings s;
  return s;
}
void set(QString KitSettings::*field, const QString& value) {
  std::lock_guard<std::mutex> lock(settings().mutex);
  settings().*field = value;
}
QString get(QString KitSettings::*field) {
  std::lock_guard<std::mutex> lock(settings().mutex);
  // The returned copy is made before the lock is released.
  return settings().*field;
}
}  // namespace

void SetProgramType(const QString& type) { set(&KitSettings::programType, type); }
QString GetProgramType() { return get(&KitSettings::programType); }
void SetLanguage(const QString& language) { set(&KitSettings::language, language); }
QString GetLanguage() { return get(&KitSettings::language); }
void SetSkinVersion(const QString& skin) { set(&KitSettings::skin, skin); }
QString GetSkinVersion() { return get(&KitSettings::skin); }

QByteArray KxFile::ReadAll(const QStringList& names, const QString& folder) {
  QByteArray all;
  const QString base = folder.isEmpty() || folder.endsWith('/') ? folder : folder + '/';
  for (const QString& name : names) {
    QFile file(base + name);
    // A file that cannot be opened is skipped without a report.
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = file.readAll();
    all += text;
    // Keeps the last line of one file from running into the next: "a" and "b" become "a\nb\n".
    if (!text.isEmpty() && !text.endsWith('\n')) all += '\n';
  }
  return all;
}

}  // namespace KXGUI
