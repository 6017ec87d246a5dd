// The tray icon on Windows: not there yet. Start-up asks tray_available() and goes on
// without one.
#include "platform/platform.h"

namespace zubi::platform {

bool tray_available() { return false; }

std::optional<std::string> create_tray(const TrayIcon&) { return "a bandeja ainda não existe no Windows"; }

void tray_set_checked(std::string_view, bool) {}

void tray_set_text(std::string_view, const std::string&) {}

}  // namespace zubi::platform
