// Follows the focused window (the root's _NET_ACTIVE_WINDOW) and whether it is full-screen,
// on GDK's own X connection, from the property and structure events the server sends; the
// core hears each change through the hooks' fullscreen_changed.
#pragma once

namespace zubi::lnx {

// Event-loop thread, after setup: reports the current state at once if it is full-screen.
void start_fullscreen_watch();
// Event-loop thread, at exit: stops listening and lets go of the focused window.
void stop_fullscreen_watch();

}  // namespace zubi::lnx
