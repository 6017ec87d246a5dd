// The GlobalShortcuts portal (xdg-desktop-portal): the door of GNOME 48+, Hyprland and a
// Plasma whose portal can name the program. Event loop unless it says otherwise.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zubi::lnx {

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

}  // namespace zubi::lnx
