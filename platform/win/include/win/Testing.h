#pragma once
// Test controls of the Windows stand-in; product code never includes this header.
#include <sys/types.h>

#include <QString>
#include <optional>

#include "win/SysInfo.h"

namespace Win {
namespace Testing {

// Replaces what uname() reports; nullopt restores the real one.
void setUname(std::optional<UnameInfo> info);
// Makes the run-time look-up of GetNativeSystemInfo fail (as on systems without it).
void setNativeSystemInfoMissing(bool missing);

// Starts a copy of /bin/sleep named name in folder (made readable for everyone), optionally as
// another user (needs root), and waits until it runs under that name. Returns its pid (-1 on
// failure); the caller reaps it.
pid_t startNamedSleeper(const QString& folder, const QString& name, std::optional<uid_t> asUser = std::nullopt);

}  // namespace Testing
}  // namespace Win
