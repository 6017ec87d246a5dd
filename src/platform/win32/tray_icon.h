// The picture of the notification-area icon: the core's silhouette (a PNG with only
// opaque and clear pixels), scaled to the size Windows asks for and drawn in the colour
// that stands out on the taskbar, white on a dark one and black on a light one.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zubi::win32 {

// Coverage only: the silhouette's colour is chosen when the icon is made.
struct AlphaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> alpha;  // row by row from the top
};

// The alpha channel of a PNG, decoded with the system's imaging component. An error text
// when the bytes are no picture it can read.
std::optional<std::string> decode_png_alpha(std::string_view png, AlphaImage& out);

// `src` resized to size x size, each new pixel the source's coverage averaged over the
// area it spans (fractions of source pixels counted by their share), so a shrunken
// outline keeps soft, even edges.
AlphaImage scale_alpha(const AlphaImage& src, int size);

// Whether the taskbar is light (the user's SystemUsesLightTheme); dark when the value is
// absent, as on a fresh Windows 10 or 11.
bool taskbar_is_light();

// The small-icon size at a DPI: 16 at 96, 32 at 192.
int small_icon_size(unsigned dpi);

// A 32-bit icon of `image`: straight white (dark taskbar) or black (light taskbar) with
// the image's alpha, and a mask that leaves the clear pixels out. Null on failure.
HICON make_silhouette_icon(const AlphaImage& image, bool light_taskbar);

// What the shell sends the tray's window about the icon (clicks, keys).
inline constexpr UINT kTrayCallbackMessage = WM_APP + 20;
// The notification-area icon's id among the tray window's icons.
inline constexpr UINT kTrayIconId = 1;

// The tray's own hidden window and the icon it shows now; null before create_tray.
// For tests.
HWND tray_window();
HICON tray_current_icon();

// The call that hands the icon to the shell: Shell_NotifyIconW, replaced only by tests
// (a shell that is not ready yet cannot be had under Wine). Event-loop thread.
using ShellNotifyFn = BOOL(WINAPI*)(DWORD message, PNOTIFYICONDATAW data);
extern ShellNotifyFn g_shell_notify;

// While the shell has not taken the icon it is offered again: every `fast_ms` for
// `fast_window_ms` after create_tray and after each "TaskbarCreated" (Explorer started
// anew), and every `slow_ms` otherwise, for as long as the icon is missing. Replaced only
// by tests (which cannot wait minutes). Event-loop thread.
struct TrayRetryPace {
  UINT fast_ms = 2000;
  ULONGLONG fast_window_ms = 60000;
  UINT slow_ms = 30000;
};
extern TrayRetryPace g_tray_pace;

}  // namespace zubi::win32
