#pragma once
// Names of the package file, the unpack folder and the installer, all inside the program folder
// (the widget kit's current path).
#include <QString>

namespace Update {

// The package's base name from its URL: the last path segment up to its first "." (a leading "."
// does not count). Empty when the URL has none, or when the name is not a plain file name
// (separators, "..", a leading ".", characters or device names a file name cannot hold).
QString GetUrlBaseName(const QString& url);

// True when the URL's file name (its last path segment, query and fragment left out) ends in
// ".exe": the package is the installer itself.
bool IsInstallerUrl(const QString& url);

// Update marks each folder it makes for a package; only such a folder is ever emptied or unpacked
// into, whatever its name, so that no other folder or file of the program folder is touched.
// True when `folder` is a real folder (no link) that Update made for the package `baseName`.
bool IsPackageFolder(const QString& folder, const QString& baseName);
// Makes `folder` (its parent exists) with the mark of the package `baseName`. False when anything
// of that name is already there.
bool MakePackageFolder(const QString& folder, const QString& baseName);
// True when `fileName` is the mark's own name (an archive may not bring one).
bool IsPackageMarkName(const QString& fileName);

// Takes the program folder's names of the package `baseName` for a download: its folder and
// package file (and, for an installer, the signature beside it). They are Update's when the
// folder is its package folder; otherwise none of them may exist yet, and the package folder is
// made now. `why` gets the reason of a refusal.
enum class PackageClaim { Claimed, Taken, CannotCreate };
PackageClaim ClaimPackageNames(const QString& baseName, bool installer, QString* why);

QString MakeDownloadFilePath(const QString& baseName, const QString& extension);
QString MakeUnzipDir(const QString& baseName);
QString MakeInstallTarget(const QString& first, const QString& second, bool installer);

// The file name of the first "*.exe" file in `folder`; empty when there is none.
QString FindFirstExe(const QString& folder);

}  // namespace Update
