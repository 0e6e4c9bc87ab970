#pragma once
// The process endings the update window asks of the platform.
#include <QString>

namespace Update {

// Ends the client by its identifier (only this user's Nubano; identifiers <= 1 never).
void EndNubanoProcess(long long pid, int graceMs);
// Ends the first of this user's processes whose executable is `imageName`; true when one was found.
bool EndProcessByImageName(const QString& imageName, int graceMs);

}  // namespace Update
