#pragma once
// System information for the page's client description, and small file helpers. No state of
// their own; callable from any thread.
#include <QString>
#include <QStringList>

// Name of the running Windows version (QSysInfo::WinVersion enumerator names), else "unKnow" translated.
QString getWindowsVersionName();
QString windowsVersionName(int version);

// Hardware address of the first network interface that has one; "00:00:00:00:00:00" when none has.
QString getMacAddress();
// The rule behind getMacAddress, over the interfaces' address texts in system order.
QString firstHardwareAddress(const QStringList& addresses);

// 64 on a 64-bit machine (also for a 32-bit process on it), else 32.
int getSystemBits();
int systemBitsForArchitecture(unsigned short architecture);

// Deletes everything inside the folder (hidden and system entries excepted); the folder stays.
void clearDirectory(const QString& folderPath);
void removeFileIfExists(const QString& filePath);
// The path itself when free, else the first free "name(n).ext" ("name(n)" without an
// extension); a link, even a dangling one, takes its name.
QString getUniqueFilePath(const QString& filePath);
