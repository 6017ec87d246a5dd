// Windows has no GNOME Shell: the settings page shows no row for Zubi's extension.
#include <optional>
#include <string>

#include "platform/platform.h"

namespace zubi::platform {

GnomeExtensionInfo gnome_extension_info() { return {}; }

std::optional<std::string> set_gnome_extension(bool) { return std::string("isto não é o GNOME"); }

}  // namespace zubi::platform
