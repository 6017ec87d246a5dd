// The X server's side of the Linux backend, as the other rooms use it: GDK's scale, the
// pointer as X sees it, X requests under error traps. Only X11 and GTK here.
#pragma once

#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zubi::lnx {

// Publishes GDK's scale factors (GDK_SCALE or XSETTINGS) for the desktop queries of the
// worker threads, and keeps them current. Event-loop thread, before workers start, and
// again for a duck window that takes the place of a destroyed one.
void watch_desktop_scale(GtkWidget* duck);
// The pointer as the X server sees it: the same as platform::pointer_position and
// pointer_position_watched where no other source tells the pointer.
std::optional<platform::PointerPos> x11_pointer_position();
std::optional<platform::PointerPos> x11_pointer_position_watched(int max_age_ms);
// The X server's side of platform::input_state, wait_for_input, pointer_control_refusal and
// move_pointer, which ask these unless another source tells (desktop_source.cpp).
platform::InputState x11_input_state();
bool x11_wait_for_input(int timeout_ms);
std::optional<std::string> x11_pointer_control_refusal();
std::optional<std::string> x11_move_pointer(int x, int y);
// Whether a pointer move took effect, from where the pointer was, where it was sent and
// where it is now: an error text when it stayed where it was.
std::optional<std::string> check_pointer_move(platform::PointerPos before, platform::PointerPos asked,
                                              platform::PointerPos after);
// Division rounding toward minus infinity: physical pixels to whole GDK units, so that
// coordinates left of or above the origin round the same way as the others.
inline int floor_div(int v, int d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }
// Changes what GDK's connection selected on the window: adds the X events of one event
// mask and takes out those of another, keeping the rest. Event-loop thread. Errors (the
// window destroyed by another client) are ignored.
void change_x_events(GdkWindow* win, long add, long remove);
// Runs `fn`, whose X requests on GDK's connection may fail (another client can destroy the
// duck window at any moment), under an error trap whose errors are ignored: outside one,
// GDK ends the process on the first. Event-loop thread.
void ignoring_x_errors(const std::function<void()>& fn);
// Moves a top-level X window to physical coordinates on the calling worker thread's own
// X connection. False when that thread has no connection.
bool move_x_window(unsigned long xid, int x, int y);

// The 32-bit items of a window property of type `type` (at most `max_items`), as longs,
// which is how Xlib hands them over whatever the size of long; nothing when the property is
// absent, of another type or format, or the request failed. The caller traps X errors
// where the window may be gone.
std::optional<std::vector<long>> read_property32(Display* dpy, Window w, Atom property, Atom type, long max_items);

}  // namespace zubi::lnx
