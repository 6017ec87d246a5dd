// Global shortcuts on X11 (being written).
#include "platform/platform.h"

namespace zubi::platform {

std::optional<std::string> register_hotkey(const Hotkey&) { return std::string("não implementado"); }
void unregister_hotkey(const Hotkey&) {}
void unregister_all_hotkeys() {}

}  // namespace zubi::platform
