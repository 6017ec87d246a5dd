// Facts of the running process and session that several rooms need, read in one place.
#pragma once

#include <optional>
#include <string>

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

}  // namespace zubi::lnx
