// KDE Plasma on Wayland: moving the real pointer through KWin's fake-input protocol, on a
// Wayland connection of Zubi's own. KWin offers the protocol only to a program whose
// installed desktop entry names its executable in Exec and lists org_kde_kwin_fake_input
// in X-KDE-Wayland-Interfaces (packaging/), so a build run from its folder goes without.
// Positions come and are checked through the KWin script's reports (kwin_script.h).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace zubi::lnx::fake_input {

// Event loop, once, on a Plasma Wayland session: connects to the compositor, binds the
// protocol when KWin offers it and authenticates. Nothing (bound) or why not, in words
// for the user.
std::optional<std::string> start();
// Event loop, at exit.
void stop();

// Whether moves can go out: bound and the connection still open. Any thread.
bool bound();

// Whether a move took effect, from where the pointer was, where it was sent and where
// it is now: an error text when it stayed where it was (the X11 path's own check).
using MoveCheck = std::function<std::optional<std::string>(platform::PointerPos before, platform::PointerPos asked,
                                                           platform::PointerPos after)>;
// Moves KWin's pointer to a point in the X server's coordinates, mapped back to KWin's
// logical ones through the script's last report. Each move is checked against the
// script's first report after it, as the X11 path reads the pointer back, without
// waiting for it: a move that left the pointer where it was fails the next call. An
// error text on failure. Any thread (the simulation's).
std::optional<std::string> move_pointer(int x, int y, const MoveCheck& check);

}  // namespace zubi::lnx::fake_input
