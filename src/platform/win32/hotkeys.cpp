// Global shortcuts on Windows: not there yet. Every registration is refused with a reason
// the settings view shows, and start-up says once that the program goes on without them.
#include <cstdio>

#include "platform/platform.h"
#include "platform/win32/backend.h"

namespace zubi::win32 {

void note_missing_hotkeys() { std::fputs("[zubi] sem atalhos globais: ainda não funcionam no Windows\n", stderr); }

}  // namespace zubi::win32

namespace zubi::platform {

std::optional<std::string> register_hotkey(const Hotkey&) { return "atalhos globais ainda não funcionam no Windows"; }

void unregister_hotkey(const Hotkey&) {}

void unregister_all_hotkeys() {}

}  // namespace zubi::platform
