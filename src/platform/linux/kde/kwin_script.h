// KDE Plasma on Wayland: the pointer and the active window's full-screen state from a KWin
// script of Zubi's own (kwin_pointer.js), which calls back into Zubi's D-Bus object.
// One script for the whole run, under a fixed plugin name: a leftover of a run that
// crashed is unloaded first, and the script is unloaded at exit. Only KWin's own bus name
// may report; calls from anyone else are refused.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace zubi::lnx::kwin {

// The plugin name the script is loaded under.
inline constexpr const char* kPluginName = "app.zubi.desktop.pointer";

struct Events {
  // The script reported for the first time: its positions count from now on.
  std::function<void()> live;
  // KWin left the bus, or the script never reported: back to the X11 sources. Says why.
  std::function<void(const std::string& why)> lost;
};

enum class StartState {
  absent,   // no KWin on the session bus (or no bus): not a Plasma session
  loading,  // the script runs; `live` or `lost` follows on the event loop
  refused,  // KWin is there but did not take the script (see `why`)
};
struct Started {
  StartState state = StartState::absent;
  std::string why;
};

// Event loop, once, before the loop runs.
Started start(Events events);
// Event loop, at exit: unloads the script and deletes its file. Nothing when not started.
void stop();

// The pointer in the X server's coordinates, as last reported; nothing until the first
// report and after the script was lost. Any thread.
std::optional<platform::PointerPos> pointer();

}  // namespace zubi::lnx::kwin
