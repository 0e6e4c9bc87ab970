#pragma once
// The current user's registry ("HKEY_CURRENT_USER\..."), kept in an INI file in the user's
// configuration folder. Keys use "\" between their parts, as on Windows.
#include <QString>
#include <QVariant>

namespace Win {

class RegistryKey {
 public:
  // path: "HKEY_CURRENT_USER\Software\<name>" (other hives are not kept here).
  explicit RegistryKey(const QString& path);

  bool IsValid() const { return m_valid; }
  QVariant Value(const QString& name, const QVariant& fallback = QVariant()) const;
  bool Contains(const QString& name) const;
  void SetValue(const QString& name, const QVariant& value);
  void Remove(const QString& name);

  // The file that holds HKEY_CURRENT_USER.
  static QString StoreFile();

 private:
  QString group() const;
  bool m_valid = false;
  QString m_subKey;  // below the hive, parts joined by "/"
};

}  // namespace Win
