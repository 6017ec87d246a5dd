// The doors through which a Wayland desktop binds Zubi's global shortcuts, beside the X11
// key grabs of hotkeys.cpp. The door is chosen once, when the backend starts; each desktop
// service lives in a file of its own (portal_shortcuts.cpp, kglobalaccel_shortcuts.cpp,
// gnome_shortcuts.cpp). Everything here runs on the event loop unless it says otherwise.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zubi::gtk {

// What decides the door, read from the session when the backend starts.
struct DoorFacts {
  bool wayland = false;
  std::string desktop;           // XDG_CURRENT_DESKTOP ("KDE", "ubuntu:GNOME")
  unsigned portal_version = 0;   // of the GlobalShortcuts portal; 0 when there is none
  bool portal_registry = false;  // the portal can learn a host program's id
  bool kglobalaccel = false;     // Plasma's global-shortcut service answers
  bool gnome_schema = false;     // GNOME's custom keybinding schemas are installed
};
platform::ShortcutDoor choose_shortcut_door(const DoorFacts& facts);

// Reads the facts and opens the chosen door (portal session, service watch). Once, on the
// event loop, before the core's setup.
void open_shortcut_door();

// Where the desktop's outcomes go: the core's hooks, on the event loop.
void report_bindings(const std::vector<platform::DesktopBinding>& bindings);
void report_press(const std::string& id);
// Every wish bound the same way (nothing bound, for `problem`), for a door that lost its
// service or was never opened.
std::vector<platform::DesktopBinding> unbound(const std::vector<platform::DesktopShortcut>& wishes,
                                              const std::string& problem);

// The command a desktop runs for an action: this executable, quoted for a shell-like
// command line, with its option ("'/usr/bin/zubi' --toggle-chase"). Any thread.
std::string action_command(const char* option);

namespace portal {
// The GlobalShortcuts version the portal offers (0 when there is no portal or it lacks the
// interface), and in `registry` whether it can learn a host program's id.
unsigned probe(GDBusConnection* bus, bool& registry);
void open(GDBusConnection* bus, unsigned version, bool registry);
void bind(std::vector<platform::DesktopShortcut> wishes);
bool can_configure();
// Any thread.
std::optional<std::string> configure();
}  // namespace portal

namespace kglobalaccel {
bool present(GDBusConnection* bus);
void open(GDBusConnection* bus);
void bind(std::vector<platform::DesktopShortcut> wishes);
}  // namespace kglobalaccel

namespace gnome {
bool schema_installed();
// Whether the user added our entries, as last read or written on the event loop. Any thread.
bool added();
void bind(std::vector<platform::DesktopShortcut> wishes);
std::optional<std::string> set(bool add, const std::vector<platform::DesktopShortcut>& wishes);
}  // namespace gnome

}  // namespace zubi::gtk
