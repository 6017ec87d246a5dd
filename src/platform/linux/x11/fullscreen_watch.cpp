#include "platform/linux/x11/fullscreen_watch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/linux/common/backend.h"
#include "platform/linux/x11/x11.h"
#include "platform/platform.h"

namespace zubi::lnx {

namespace {

// Event-loop thread only: the filter runs there, as do start and stop.
struct Watch {
  bool running = false;
  GdkDisplay* gdk_display = nullptr;
  Display* dpy = nullptr;
  Window root = 0;
  Atom active_atom = 0, state_atom = 0, fullscreen_atom = 0, hidden_atom = 0;
  Window active = 0;       // the focused window, 0 for none
  bool selected = false;   // our event selection is on `active`
  bool fullscreen = false; // its _NET_WM_STATE, as last read
  std::optional<platform::ScreenRect> reported;
};
Watch g_watch;

// The 32-bit items of a property of type `type`; empty when it is absent or the window is
// gone (a focused window may vanish at any moment: BadWindow is expected, not a fault).
std::vector<unsigned long> read_items(Window w, Atom property, Atom type, long max_items) {
  gdk_x11_display_error_trap_push(g_watch.gdk_display);
  const std::optional<std::vector<long>> items = read_property32(g_watch.dpy, w, property, type, max_items);
  gdk_x11_display_error_trap_pop_ignored(g_watch.gdk_display);
  if (!items) return {};
  return std::vector<unsigned long>(items->begin(), items->end());
}

// The window's rectangle in root coordinates, nothing when it is gone.
std::optional<platform::ScreenRect> read_rect(Window w) {
  Window root_return = 0, child = 0;
  int x = 0, y = 0, root_x = 0, root_y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  gdk_x11_display_error_trap_push(g_watch.gdk_display);
  const bool ok = XGetGeometry(g_watch.dpy, w, &root_return, &x, &y, &width, &height, &border, &depth) &&
                  XTranslateCoordinates(g_watch.dpy, w, g_watch.root, 0, 0, &root_x, &root_y, &child);
  gdk_x11_display_error_trap_pop_ignored(g_watch.gdk_display);
  if (!ok) return std::nullopt;
  return platform::ScreenRect{root_x, root_y, static_cast<int>(width), static_cast<int>(height)};
}

void read_state() {
  const auto atoms = read_items(g_watch.active, g_watch.state_atom, XA_ATOM, 64);
  auto has = [&](Atom a) { return std::find(atoms.begin(), atoms.end(), a) != atoms.end(); };
  // A minimised full-screen window that keeps the focus shows nothing.
  g_watch.fullscreen = has(g_watch.fullscreen_atom) && !has(g_watch.hidden_atom);
}

// Tells the core when what it knows changes, and only then.
void report() {
  std::optional<platform::ScreenRect> now;
  if (g_watch.active != 0 && g_watch.fullscreen) now = read_rect(g_watch.active);
  if (now == g_watch.reported) return;
  g_watch.reported = now;
  if (hooks().fullscreen_changed) hooks().fullscreen_changed(now);
}

void select_on_active(long mask) {
  gdk_x11_display_error_trap_push(g_watch.gdk_display);
  XSelectInput(g_watch.dpy, g_watch.active, mask);
  gdk_x11_display_error_trap_pop_ignored(g_watch.gdk_display);
}

void follow(Window w) {
  if (w == g_watch.active) return;
  if (g_watch.selected) select_on_active(NoEventMask);
  g_watch.active = w;
  g_watch.selected = false;
  g_watch.fullscreen = false;
  if (w != 0) {
    // Selected before reading, so a change in between still arrives as an event. A window
    // of this process is GDK's, whose selection is not ours to replace; none of ours takes
    // the focus to begin with (the duck refuses it), so reading it once is enough.
    if (!gdk_x11_window_lookup_for_display(g_watch.gdk_display, w)) {
      select_on_active(PropertyChangeMask | StructureNotifyMask);
      g_watch.selected = true;
    }
    read_state();
  }
  XFlush(g_watch.dpy);
  report();
}

void follow_active() {
  const auto items = read_items(g_watch.root, g_watch.active_atom, XA_WINDOW, 1);
  follow(items.empty() ? 0 : static_cast<Window>(items.front()));
}

GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer) {
  const auto* e = static_cast<const XEvent*>(xevent);
  switch (e->type) {
    case PropertyNotify:
      if (e->xproperty.window == g_watch.root && e->xproperty.atom == g_watch.active_atom) {
        follow_active();
      } else if (g_watch.active != 0 && e->xproperty.window == g_watch.active &&
                 e->xproperty.atom == g_watch.state_atom) {
        read_state();
        report();
      }
      break;
    case ConfigureNotify:
      // Only a full-screen window's rectangle matters; moves of any other cost nothing.
      if (g_watch.active != 0 && e->xconfigure.window == g_watch.active && g_watch.fullscreen) report();
      break;
    case UnmapNotify:
      if (g_watch.active != 0 && e->xunmap.window == g_watch.active) {
        g_watch.fullscreen = false;
        report();
      }
      break;
    case MapNotify:
      if (g_watch.active != 0 && e->xmap.window == g_watch.active) {
        read_state();
        report();
      }
      break;
    case DestroyNotify:
      if (g_watch.active != 0 && e->xdestroywindow.window == g_watch.active) {
        // Gone with its selection; the window manager names the next focused window.
        g_watch.active = 0;
        g_watch.selected = false;
        g_watch.fullscreen = false;
        report();
      }
      break;
    default: break;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

void start_fullscreen_watch() {
  if (g_watch.running) return;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  g_watch.gdk_display = display;
  g_watch.dpy = GDK_DISPLAY_XDISPLAY(display);
  GdkWindow* root = gdk_get_default_root_window();
  g_watch.root = GDK_WINDOW_XID(root);
  g_watch.active_atom = XInternAtom(g_watch.dpy, "_NET_ACTIVE_WINDOW", False);
  g_watch.state_atom = XInternAtom(g_watch.dpy, "_NET_WM_STATE", False);
  g_watch.fullscreen_atom = XInternAtom(g_watch.dpy, "_NET_WM_STATE_FULLSCREEN", False);
  g_watch.hidden_atom = XInternAtom(g_watch.dpy, "_NET_WM_STATE_HIDDEN", False);
  // Added to what GDK selects on the root, which it keeps; left on at stop for that reason.
  change_x_events(root, PropertyChangeMask, 0);
  gdk_window_add_filter(nullptr, on_x_event, nullptr);
  g_watch.running = true;
  follow_active();
}

void stop_fullscreen_watch() {
  if (!g_watch.running) return;
  gdk_window_remove_filter(nullptr, on_x_event, nullptr);
  if (g_watch.selected) select_on_active(NoEventMask);
  XFlush(g_watch.dpy);
  g_watch = Watch{};
}

}  // namespace zubi::lnx
