// GNOME 43-47's custom keyboard shortcuts, written to GSettings only once the user asks.
// Event loop unless it says otherwise.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zubi::lnx {

namespace gnome {
bool schema_installed();
// Whether the user added our entries, as last read or written on the event loop. Any thread.
bool added();
void bind(std::vector<platform::DesktopShortcut> wishes);
std::optional<std::string> set(bool add, const std::vector<platform::DesktopShortcut>& wishes);
}  // namespace gnome

}  // namespace zubi::lnx
