#pragma once
// Where a pane's recordings, snapshots and last-frame pictures go. Shop and channel names come from
// the page: each becomes one safe folder name, so that a file never leaves the configured folder.
// Names are made on the GUI thread.
#include <QDateTime>
#include <QString>

namespace MediaFiles {

// The name with separators, control characters and the characters Windows refuses replaced by
// "_", leading and trailing blanks and dots removed; "_" when nothing is left. Never "." or "..".
QString safeFolderName(const QString& name);

enum class FolderResult { Ok, BaseFailed, ShopFailed, ChannelFailed };
// base, then base/shop and base/shop/channel for the names that are not empty, each level created
// when missing (the base alone, not its parents). `folder` is set on success.
FolderResult makeMediaFolder(const QString& base, const QString& shopName, const QString& channelName,
                             QString& folder);

// folder + "/" + now as "yyyy-MM-dd_hh-mm-ss" + extension; when another pane took that name in
// this second (or the file exists), "_1", "_2", ... are added before the extension.
QString timedFileName(const QString& folder, const QString& extension, const QDateTime& now);

// The program folder's "tmp", created when missing.
QString pictureFolder();
// True for an existing plain file directly inside the program folder's "tmp".
bool isLastFramePicture(const QString& path);

}  // namespace MediaFiles
