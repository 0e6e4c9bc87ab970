#pragma once
// Names of the package file, the unpack folder and the installer, all inside the program folder
// (the widget kit's current path).
#include <QString>

namespace Update {

// The package's base name from its URL: the last path segment up to its first "." (a leading "."
// does not count). Empty when the URL has none, or when the name is not a plain file name
// (separators, "..", a leading ".", characters a file name cannot hold).
QString GetUrlBaseName(const QString& url);

// True when the URL's file name (its last path segment, query and fragment left out) ends in
// ".exe": the package is the installer itself.
bool IsInstallerUrl(const QString& url);

// True when `baseName` would name one of the program's own files or folders in the program
// folder `programDir`: its executables, skin, language, plug-in, temporary and settings files.
bool IsProgramOwnName(const QString& baseName, const QString& programDir);

QString MakeDownloadFilePath(const QString& baseName, const QString& extension);
QString MakeUnzipDir(const QString& baseName);
QString MakeInstallTarget(const QString& first, const QString& second, bool installer);

// The file name of the first "*.exe" file in `folder`; empty when there is none.
QString FindFirstExe(const QString& folder);

}  // namespace Update
