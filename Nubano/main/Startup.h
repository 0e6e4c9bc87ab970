#pragma once
// The life of the Nubano process (nubanoMain) and its start-up helpers. The helpers without
// arguments use the process-wide settings; the overloads take them, for callers with their own.
#include <QString>
#include <string>

namespace ConfigInfo {
class CLocalConfig;
class CUserConfig;
}  // namespace ConfigInfo

// Start-up, event loop and shut-down; always 0.
int nubanoMain(int argc, char* argv[]);

// Before the application object: the threads Qt starts (the network layer's among them) run
// Qt's plain event loop, not GLib's, whose wake-ups make every piece of a download that the
// network thread hands over cost a good deal more (the export benchmark). The GUI thread keeps
// GLib's loop, which the desktop's dialogs may need; a value set in the environment stays.
void useLeanThreadEventLoops();

// "../bin/Config.ini" (against the starting folder) asks for OpenGL ES rendering.
bool readOpenGlesSwitch(const QString& path = QStringLiteral("../bin/Config.ini"));

void installTranslatorFile(const QString& filePath);
// Installs every ".qm" file below the folder: folders first, each group by name.
void loadTranslators(const QString& folderPath);

// Deletes a folder with its content, then each parent left empty. With a floor, parents are
// removed only while they lie below it.
bool removeFolderTree(const QString& folderPath, const QString& floor = QString());

// Removes the web engine's cache folder (registry "cachePath") when the deployment asks for it.
void clearWebCache();
void clearWebCache(ConfigInfo::CLocalConfig& config);
// Whether path may be removed as the web cache: strictly inside the user's cache folder.
bool isRemovableWebCache(const QString& path, QString* cacheRoot = nullptr);

void setupLogFile();
void setupLogFile(const ConfigInfo::CLocalConfig& config);
QString logFileName(int hour, int minute, int second);

void setupLanguageAndSkin();
void setupLanguageAndSkin(const ConfigInfo::CLocalConfig& config);
// The colour part of a skin path ("Tradeva/DustyBlue" → "DustyBlue"), "DustyBlue" when there is none.
QString skinColour(const QString& skinPath);
// Folder of the widget kit's style sheets for a skin path, below the current folder.
QString styleSheetFolder(const QString& skinPath);

void setupWebDebugging();
void setupWebDebugging(const ConfigInfo::CUserConfig& config);

void ensureMediaFolders();
void ensureMediaFolders(ConfigInfo::CUserConfig& config, const QString& programFolder);

// Ends the first running process of this user with that image name ("NubanoMessageNotify.exe").
bool killProcessByName(const std::wstring& imageName);
