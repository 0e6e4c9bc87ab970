/*
 * Keeps registry values of the current user in an INI file under the user's configuration folder.
 * A key path is checked once, in the constructor, and becomes a settings group; each later call
 * opens the file anew, so key objects share no state in memory. An invalid key reads as fallback
 * or absent and ignores writes.
 */
#include "win/Registry.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace Win {
namespace {
const QString kHive = QStringLiteral("HKEY_CURRENT_USER");
}

QString RegistryKey::StoreFile() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return folder + QStringLiteral("/NubanoRegistry/HKEY_CURRENT_USER.ini");
}

RegistryKey::RegistryKey(const QString& path) {
  QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  // Other hives, and the hive name with nothing after it, leave the key invalid.
  if (parts.isEmpty() || parts.first().compare(kHive, Qt::CaseInsensitive) != 0) return;
  parts.removeFirst();
  if (parts.isEmpty()) return;
  // "HKEY_CURRENT_USER\Software\App" becomes the group "Software/App", as QSettings nests groups
  // with slashes.
  m_subKey = parts.join(QLatin1Char('/'));
  m_valid = true;
}

QString RegistryKey::group() const { return m_subKey; }

QVariant RegistryKey::Value(const QString& name, const QVariant& fallback) const {
  if (!m_valid) return fallback;
  QSettings store(StoreFile(), QSettings::IniFormat);
  store.setIniCodec("UTF-8");
  store.beginGroup(group());
  return store.value(name, fallback);
}

bool RegistryKey::Contains(const QString& name) const {
  if (!m_valid) return false;
  QSettings store(StoreFile(), QSettings::IniFormat);
  store.setIniCodec("UTF-8");
  store.beginGroup(group());
  return store.contains(name);
}

void RegistryKey::SetValue(const QString& name, const QVariant& value) {
  if (!m_valid) return;
  QDir().mkpath(QFileInfo(StoreFile()).absolutePath());
  QSettings store(StoreFile(), QSettings::IniFormat);
  store.setIniCodec("UTF-8");
  store.beginGroup(group());
  // Written to disk at the latest when store is destroyed on return.
  store.setValue(name, value);
}

void RegistryKey::Remove(const QString& name) {
  if (!m_valid) return;
  QSettings store(StoreFile(), QSettings::IniFormat);
  store.setIniCodec("UTF-8");
  store.beginGroup(group());
  store.remove(name);
}

}  // namespace Win
