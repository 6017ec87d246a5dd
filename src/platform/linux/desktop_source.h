// Where the pointer and the full-screen reports come from, chosen once at start: the X
// server (X11 sessions, and Wayland desktops that tell nothing), or on KDE Plasma's
// Wayland sessions a KWin script (kwin_script.h), falling back to the X server for the
// rest of the run when KWin refuses the script or leaves. The platform door's pointer
// functions ask whichever source is in force.
#pragma once

namespace zubi::lnx {

// On a Wayland session, says once on standard error why chasing and grabbing are limited
// (a desktop that tells Zubi nothing more than XWayland does).
void note_session_limits();

// Event loop, once, after GTK started and before setup: picks the sources and, on a
// Wayland session, says on standard error what this session gets (the KWin script's
// line follows once it reports).
void start_desktop_sources();
// Event loop, once, after setup: the X11 full-screen watch starts unless KWin reports.
void start_fullscreen_reports();
// Event loop, at exit.
void stop_desktop_sources();

}  // namespace zubi::lnx
