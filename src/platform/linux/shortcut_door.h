// The choice of the door through which a Wayland desktop binds Zubi's global shortcuts,
// beside the X11 key grabs of x11/hotkeys.cpp. The door is chosen once, when the backend
// starts; each desktop service lives in its own room (portal/global_shortcuts.cpp,
// kde/kglobalaccel.cpp, gnome/custom_shortcuts.cpp). The choice waits on no desktop
// service: it is made once the services answer, after the event loop starts, and made
// again when one appears later while none answered. Everything here runs on the event
// loop unless it says otherwise.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zubi::lnx {

// What decides the door, read from the session when the backend starts.
struct DoorFacts {
  bool wayland = false;
  std::string desktop;           // XDG_CURRENT_DESKTOP ("KDE", "ubuntu:GNOME")
  unsigned portal_version = 0;   // of the GlobalShortcuts portal; 0 when there is none
  bool portal_registry = false;  // the portal can learn a host program's id
  bool portal_registered = false;  // and took Zubi's (Register answered, or "already associated")
  bool kglobalaccel = false;     // Plasma's global-shortcut service answers
  bool gnome_schema = false;     // GNOME's custom keybinding schemas are installed
};
platform::ShortcutDoor choose_shortcut_door(const DoorFacts& facts);

// Reads what the session says at once and asks the services without waiting for them;
// the door opens when they have answered. Once, on the event loop, before the core's setup.
void open_shortcut_door();
// Lets the desktop go of Zubi's shortcuts (Plasma's service marks them inactive, the
// portal's session closes). On the event loop, as the program ends.
void close_shortcut_door();

}  // namespace zubi::lnx
