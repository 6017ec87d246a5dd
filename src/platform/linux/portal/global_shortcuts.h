// The GlobalShortcuts portal (xdg-desktop-portal): the door of GNOME 48+, Hyprland and a
// Plasma whose portal can name the program. Event loop unless it says otherwise.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zubi::lnx {

namespace portal {
inline constexpr const char* kService = "org.freedesktop.portal.Desktop";

// What the portal offers, learnt without waiting: the GlobalShortcuts version (0 when
// there is no portal or it lacks the interface), whether it can learn a host program's id,
// and whether it took Zubi's (`why` says what it answered otherwise).
struct Probe {
  unsigned version = 0;
  bool registry = false;
  bool registered = false;
  std::string why;
};
// Asks the portal (starting it if the bus can); `done` runs on the event loop.
void probe(GDBusConnection* bus, std::function<void(const Probe&)> done);
void open(GDBusConnection* bus, const Probe& probe);
void bind(std::vector<platform::DesktopShortcut> wishes);
// Ends the session and stops listening; the close has left when it returns.
void close();
bool can_configure();
// Any thread.
std::optional<std::string> configure();
}  // namespace portal

}  // namespace zubi::lnx
