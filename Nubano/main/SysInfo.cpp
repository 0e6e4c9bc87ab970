#include "SysInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QNetworkInterface>
#include <QObject>

#include "win/SysInfo.h"

QString windowsVersionName(int version) {
  static const QHash<int, QString> names{
      {0x0000, "WV_None"},      {0x0001, "WV_32s"},       {0x0002, "WV_95"},         {0x0003, "WV_98"},
      {0x0004, "WV_Me"},        {0x000f, "WV_DOS_based"}, {0x0010, "WV_NT"},         {0x0020, "WV_2000"},
      {0x0030, "WV_XP"},        {0x0040, "WV_2003"},      {0x0080, "WV_VISTA"},      {0x0090, "WV_WINDOWS7"},
      {0x00a0, "WV_WINDOWS8"},  {0x00b0, "WV_WINDOWS8_1"}, {0x00c0, "WV_WINDOWS10"}, {0x00f0, "WV_NT_based"},
      {0x0100, "WV_CE"},        {0x0200, "WV_CENET"},     {0x0300, "WV_CE_5"},       {0x0400, "WV_CE_6"},
      {0x0f00, "WV_CE_based"}};
  const auto it = names.constFind(version);
  return it != names.constEnd() ? *it : QObject::tr("unKnow");
}

QString getWindowsVersionName() { return windowsVersionName(Win::GetWindowsVersion()); }

QString firstHardwareAddress(const QStringList& addresses) {
  // Linux gives the loopback device an all-zero address where Windows gives none.
  static const QString none = QStringLiteral("00:00:00:00:00:00");
  for (const QString& address : addresses)
    if (!address.isEmpty() && address != none) return address;
  return none;
}

QString getMacAddress() {
  QStringList addresses;
  for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) addresses << i.hardwareAddress();
  return firstHardwareAddress(addresses);
}

int systemBitsForArchitecture(unsigned short architecture) {
  switch (architecture) {
    case Win::PROCESSOR_ARCHITECTURE_AMD64:
    case Win::PROCESSOR_ARCHITECTURE_IA64:
    case Win::PROCESSOR_ARCHITECTURE_ALPHA64: return 64;
    default: return 32;
  }
}

int getSystemBits() {
  const Win::GetNativeSystemInfoFn native = Win::LookupGetNativeSystemInfo();
  if (!native) return 32;
  Win::SYSTEM_INFO info;
  native(&info);
  return systemBitsForArchitecture(info.wProcessorArchitecture);
}

void clearDirectory(const QString& folderPath) {
  QDir dir(folderPath);
  if (!dir.exists()) return;
  const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Drives | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    // A link is removed itself: what it points to lies outside this folder.
    if (entry.isDir() && !entry.isSymLink()) {
      clearDirectory(entry.absoluteFilePath());
      dir.rmdir(entry.fileName());
    } else {
      dir.remove(entry.fileName());
    }
  }
}

void removeFileIfExists(const QString& filePath) {
  if (QFileInfo(filePath).isFile()) QFile::remove(filePath);
}

namespace {
// A link takes its name even when it leads nowhere: writing there would write where it leads.
bool nameTaken(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}
}  // namespace

QString getUniqueFilePath(const QString& filePath) {
  QString path = filePath;
  int at = -1;        // where the counter "(n)" stands
  int counterLen = 0;  // its length
  for (int n = 1; nameTaken(path); ++n) {
    if (n == 1) {
      // Before the extension of the file name; a name without one takes the counter at its end.
      const int dot = path.lastIndexOf('.');
      const int slash = path.lastIndexOf('/');
      at = dot > slash + 1 ? dot : path.size();
    } else {
      path.remove(at, counterLen);
    }
    const QString counter = QStringLiteral("(%1)").arg(n);
    path.insert(at, counter);
    counterLen = counter.size();
  }
  return path;
}
