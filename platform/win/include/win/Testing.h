#pragma once
// Test controls of the Windows stand-in; product code never includes this header.
#include <optional>

#include "win/SysInfo.h"

namespace Win {
namespace Testing {

// Replaces what uname() reports; nullopt restores the real one.
void setUname(std::optional<UnameInfo> info);
// Makes the run-time look-up of GetNativeSystemInfo fail (as on systems without it).
void setNativeSystemInfoMissing(bool missing);

}  // namespace Testing
}  // namespace Win
