#pragma once
// Ending one process by its identifier, as the updater ends the client it replaces.
#include <QString>

namespace Win {

enum class EndResult {
  Ended,     // the process is gone
  Refused,   // identifier <= 1 or this process; no process of this user running that executable
  Failed     // it could not be signalled or did not end
};

// Ends the process `pid` only when it belongs to this user and runs the executable of the image
// name `imageName` ("Nubano.exe"). Asks it to end first and ends it hard when it is still there
// after `graceMs`.
EndResult EndProcessById(qint64 pid, const QString& imageName, int graceMs = 3000);

// Ends the first of this user's processes running the executable of `imageName` the same way;
// true when one was found.
bool EndProcessByName(const QString& imageName, int graceMs = 3000);

}  // namespace Win
