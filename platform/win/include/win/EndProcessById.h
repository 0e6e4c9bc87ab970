#pragma once
// Ending one process by its identifier, as the updater ends the client it replaces.
#include <QString>

namespace Win {

enum class EndResult {
  Ended,          // the process is gone
  Refused,        // identifier <= 1, another user's process or another executable
  NotFound,       // no such process
  Failed          // it could not be signalled or did not end
};

// Ends the process `pid` only when it belongs to this user and its executable's file name is
// `imageName` (a Windows image name such as "Nubano.exe" also matches the file "Nubano").
// Asks it to end first and ends it hard when it is still there after `graceMs`.
EndResult EndProcessById(long long pid, const QString& imageName, int graceMs = 3000);

}  // namespace Win
