// The settings window on Windows, for the shell's window-by-label operations and its
// event emission (shell.cpp). The window is the settings page, served by the program
// (settings_server.h) and shown by a browser (settings_browser.h).
#pragma once

#include <string>
#include <string_view>

namespace zubi::win32 {

// The page's title, which is also the title of Edge's app window.
inline constexpr const wchar_t* kSettingsTitle = L"Zubi — Configurações";

// Whether a settings window exists: from its build until its page is gone.
bool settings_window_exists();
// Brings the page's window to the front. One whose page closed a moment ago (and may be
// reloading) counts as gone: a new window is built in its place.
void settings_window_present();
// Hands an event to the settings page, if one is open, behind those emitted before it.
// The shell calls it for every emission, in emission order.
void settings_window_emit(std::string_view event, const std::string& payload_json);

// The address the browser was asked to open, while a window exists ("" otherwise).
std::string settings_window_address();

}  // namespace zubi::win32
