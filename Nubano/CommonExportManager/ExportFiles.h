#pragma once
// Where an export may go and where it may come from, for the export request and the task
// manager: a file name the page or the gateway gives is only ever a plain name in the folder the
// user chose, the file is always a new one, and the request never leaves the platform's origin
// (the login token goes with it).
#include <QString>
#include <QUrl>

class QFile;

namespace ExportFiles {

// A plain file name: not empty, not "." or "..", no separator ("/" or "\"), no control character.
bool isSafeFileName(const QString& name);

// Creates a new file for `name` in `folder` (name(1).ext, name(2).ext, ... when the name is
// taken, a link included) and opens it write-only, unbuffered; the path goes into `file`. False
// when the folder is no folder or nothing could be created there.
bool createUniqueFile(const QString& folder, const QString& name, QFile* file);

// The platform's base URL with the gateway path appended; an invalid URL when the result would
// have another scheme, host or port than the base, or user information.
QUrl exportUrl(const QString& platformUrl, const QString& requestUrl);

}  // namespace ExportFiles
