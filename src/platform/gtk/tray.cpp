// The tray icon (being written).
#include "platform/platform.h"

namespace zubi::platform {

std::optional<std::string> create_tray(const TrayIcon&) { return std::nullopt; }
void tray_set_checked(std::string_view, bool) {}
void tray_set_text(std::string_view, const std::string&) {}

}  // namespace zubi::platform
