// The records the pages receive, built from AppState as JSON texts with the keys in the
// order the pages expect, and the broadcasts that carry them to every window.
#pragma once

#include <string>

#include "config/config.h"
#include "state/state.h"

namespace zubi::state {

// {"required":false,"trusted":true}: nothing on X11 asks permission to move the pointer.
std::string accessibility_status_json();
// {"toggleChase":text|null,"cycleMood":text|null}
std::string shortcut_status_json(const ShortcutStatus& s);
// {"color":...,"accessories":[...]} from the live config, read under its lock.
std::string look_json();
// How the desktop takes the global shortcuts and what the page can offer there: {"door",
// "canConfigure", "gnomeAdded", "commands": {"toggleChase", "cycleMood"}}.
std::string desktop_shortcuts_json();
// Zubi's GNOME Shell extension as last read: {"offered", "state" ("not-installed", "off",
// "on", "needs-login", "user-extensions-off", "error"), "turnedOn", "problem": text|null}.
std::string gnome_extension_json(const platform::GnomeExtensionInfo& info);
// The SettingsView record: config, drag permission, shortcut status and pause, platform,
// accessibility, default shortcuts, whether the session starts the program at login (as
// last read from the system), the desktop's shortcuts and GNOME's Shell extension. Reads
// memory only.
std::string build_settings_view_json();

// Reads GNOME's word on Zubi's Shell extension into AppState (it waits on D-Bus: a
// worker's job). True when it differs from what was there.
bool read_gnome_extension();
// The same, then broadcasts the settings view when the answer changed it.
void refresh_gnome_extension();

// "settings:changed" with a fresh SettingsView, when it differs from the last one sent.
void broadcast_settings();
// "duck:look", then the settings broadcast.
void broadcast_look();

}  // namespace zubi::state
