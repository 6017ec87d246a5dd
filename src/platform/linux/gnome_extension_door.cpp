// Zubi's GNOME Shell extension on a GNOME Wayland session.
#include <optional>
#include <string>

#include "platform/platform.h"

namespace zubi::platform {

GnomeExtensionInfo gnome_extension_info() { return {}; }

std::optional<std::string> set_gnome_extension(bool) { return std::string("esta sessão não é do GNOME no Wayland"); }

}  // namespace zubi::platform
