// What every desktop door shares: where the desktop's outcomes go, and the command a
// desktop runs for an action. Event loop unless it says otherwise.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace zubi::lnx {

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

}  // namespace zubi::lnx
