// GNOME Shell on Wayland: the pointer, its Ctrl and left-button state, the focused window's
// full-screen state and pointer moves, through Zubi's own GNOME Shell extension
// (shell-extension/core.js). Zubi owns a bus name of its display on the session bus; while
// it does, the extension exports its object on the shell's connection (destination
// org.gnome.Shell), answers only that name's owner and sends its signals to it alone. Only
// signals from the current owner of org.gnome.Shell count.
//
// The extension can stop at any time (disabled, the lock screen) and come back: `lost`
// hands the session back to the X11 sources, and a report of the extension after that
// brings it back (`live` again).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace zubi::lnx::gnome_shell {

inline constexpr const char* kNamePrefix = "app.zubi.desktop.Pointer.Display";

struct Events {
  // The extension answered: its reports count from now on. The shell's and the
  // extension's versions, as Hello gave them.
  std::function<void(const std::string& shell_version, const std::string& extension_version)> live;
  // The extension did not answer, said goodbye, or the shell left: back to the X11 sources.
  std::function<void(const std::string& why)> lost;
};

enum class StartState {
  absent,   // no session bus, or no GNOME Shell on it (see `why`)
  loading,  // the name is being taken and the extension greeted; `live` or `lost` follows
};
struct Started {
  StartState state = StartState::absent;
  std::string why;
};

// Event loop, once, before the loop runs.
Started start(Events events);
// Event loop, at exit. Nothing when not started.
void stop();

// What the extension last reported, in the X server's coordinates (physical pixels);
// nothing while it does not report. Any thread.
std::optional<platform::PointerPos> pointer();
std::optional<platform::InputState> input_state();
// Waits until the reported Ctrl or left-button state changes, or `timeout_ms` passes.
// False at once while the extension does not report. Any thread but the event loop.
bool wait_for_input(int timeout_ms);
// Moves the pointer through the extension and waits for its next report to tell whether
// it moved. An error text, as platform::move_pointer. Any thread but the event loop.
std::optional<std::string> move_pointer(int x, int y);
// The duck window was placed with its top-left at this point (X coordinates); the
// extension hears the duck's rectangle, at most ten times a second. Any thread.
void duck_moved(int x, int y);

}  // namespace zubi::lnx::gnome_shell
