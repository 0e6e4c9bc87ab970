#pragma once
// Test controls of the Windows stand-in; product code never includes this header.
#include <sys/types.h>

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "win/WinTypes.h"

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

// GDI: while recording, each drawing call on a context of a window is logged under that window,
// e.g. "SelectObject(font 14)", "DrawTextW(\"cam\",16,297,331,331,32)", "DeleteObject(pen 3 255,0,0)"
// (a delete goes under the window the object was last selected in). Stopping clears the log.
void recordGdiCalls(bool on);
std::vector<std::string> gdiCalls(HWND hwnd);
void clearGdiCalls();
// Fonts and pens created and not deleted yet (stock objects do not count).
int liveGdiObjects();

}  // namespace Testing
}  // namespace Win
