#include "platform/linux/common/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zubi::lnx {

ProgramPath program_path() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return {std::nullopt, errno};
  if (static_cast<std::size_t>(n) == buf.size()) return {std::nullopt, ENAMETOOLONG};
  buf.resize(static_cast<std::size_t>(n));
  return {buf, 0};
}

bool wayland_session() {
  const char* wd = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (wd && *wd) || (type && std::strcmp(type, "wayland") == 0);
}

}  // namespace zubi::lnx
