// What the duck window shares with the desktop queries of the Win32 backend: the DPI
// that both turn into a scale.
#pragma once

#include <windows.h>

namespace zubi::win32 {

inline constexpr unsigned kDefaultDpi = 96;  // 100 %

// The monitor's effective DPI (its scale times 96), or 96 where the system cannot say.
unsigned monitor_dpi(HMONITOR monitor);

}  // namespace zubi::win32
