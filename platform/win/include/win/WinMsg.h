#pragma once
// The Windows message record a native event filter receives on Windows ("windows_generic_MSG").
#include <cstdint>

namespace Win {

using HWND = void*;
using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

struct POINT {
  long x = 0;
  long y = 0;
};

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  unsigned long time = 0;
  POINT pt;
};

inline constexpr UINT WM_GETOBJECT = 0x003D;
inline constexpr const char kWindowsGenericMsg[] = "windows_generic_MSG";
inline constexpr const char kWindowsDispatcherMsg[] = "windows_dispatcher_MSG";

}  // namespace Win
