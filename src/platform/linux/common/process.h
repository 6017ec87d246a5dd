// Facts of the running process and session that several rooms need, read in one place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zubi::lnx {

// The application id: the desktop entry's name, the bus names' and folders' stem.
inline constexpr const char* kAppId = "app.zubi.desktop";

// The absolute path of the running executable as the kernel knows it, or the errno of the
// failed read. Any thread.
struct ProgramPath {
  std::optional<std::string> path;
  int error = 0;
};
ProgramPath program_path();

// A Wayland session: the program runs on XWayland, which cannot move the real pointer.
bool wayland_session();

// Whether `name` is one of the colon-separated names of `list` (XDG_CURRENT_DESKTOP, such as
// "ubuntu:GNOME"), case ignored; and the same of this session's XDG_CURRENT_DESKTOP.
bool desktop_is(std::string_view list, std::string_view name);
bool session_desktop_is(std::string_view name);

// A display's name as a name part: ":0" and ":0.0" are one display, "host:10.0" another.
// Letters, digits and "_" only, so it fits a bus name element and a file name alike; every
// per-display name of Zubi's (instance, KWin script, GNOME's extension) is keyed by it.
std::string display_key(std::string name);

}  // namespace zubi::lnx
