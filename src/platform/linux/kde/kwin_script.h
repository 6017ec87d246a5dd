// KDE Plasma on Wayland: the pointer and the active window's full-screen state from a KWin
// script of Zubi's own (kwin_pointer.js), which calls back into Zubi's D-Bus object.
// One script for the whole run, under a plugin name and in a file of this display's own
// (one Zubi runs per display): a leftover of a run that crashed is unloaded first, and the
// script is unloaded at exit. Only KWin's own bus name may report; calls from anyone else
// are refused. The script says "alive" every 2 s; 5 s of silence count as KWin lost.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace zubi::lnx::kwin {

// The plugin name the script is loaded under: this prefix and the display as a name part
// (":1" gives "app.zubi.desktop.pointer_1"); the script file is kwin-pointer_1.js.
inline constexpr const char* kPluginPrefix = "app.zubi.desktop.pointer";
std::string plugin_name();

struct Events {
  // The script reported for the first time: its positions count from now on.
  std::function<void()> live;
  // KWin left the bus, or the script never reported or fell silent: back to the X11
  // sources. Says why.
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

// KWin's logical desktop and the X server's, as of the last pointer report: what maps a
// point from one onto the other (kwin_reports.h). Nothing before it and after the script
// was lost. Any thread.
struct CoordinateMap {
  platform::ScreenRect logical;
  platform::ScreenRect desktop;
};
std::optional<CoordinateMap> coordinate_map();
// When the last pointer report arrived, in g_get_monotonic_time's microseconds; 0 before
// the first. Any thread.
long long pointer_reported_at();

}  // namespace zubi::lnx::kwin
