// Desktop queries and pointer control straight from the X server. These run on worker
// threads (simulation, Ctrl+drag watcher, one-shot action threads), which must never touch
// GTK, so each thread opens its own Xlib connection and keeps it for the life of the thread.
// The one thing only GDK knows, its scale factor, is published here by the event loop.
#include <gtk/gtk.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/backend.h"
#include "platform/platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
// For XESetError, the per-connection error hook; it also defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace zubi::gtk {

namespace {

// GDK's scale factors in physical pixels: per monitor as GDK sees it, and the screen's
// (on X11 the one factor of every window). Written on the event loop, read by workers.
struct ScaleEntry {
  long x, y, w, h;
  int scale;
};
struct PublishedScales {
  std::mutex mu;
  std::vector<ScaleEntry> monitors;
  int screen = 1;
};

PublishedScales& published_scales() {
  static auto* p = new PublishedScales;  // read by worker threads until the process ends
  return *p;
}

void publish_scales(GtkWidget* duck) {
  GdkDisplay* display = gtk_widget_get_display(duck);
  std::vector<ScaleEntry> list;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    const int f = gdk_monitor_get_scale_factor(m);
    list.push_back(ScaleEntry{long(g.x) * f, long(g.y) * f, long(g.width) * f, long(g.height) * f, f});
  }
  const int screen = std::max(1, gtk_widget_get_scale_factor(duck));
  auto& p = published_scales();
  std::lock_guard lk(p.mu);
  p.monitors = std::move(list);
  p.screen = screen;
}

void on_scale_may_have_changed(GObject*, gpointer, gpointer duck) { publish_scales(GTK_WIDGET(duck)); }
void on_monitors_changed(GdkScreen*, gpointer duck) { publish_scales(GTK_WIDGET(duck)); }

}  // namespace

void watch_desktop_scale(GtkWidget* duck) {
  publish_scales(duck);
  // XSETTINGS' Gdk/WindowScalingFactor changes the factor of every window and monitor at
  // once; RandR changes bring new monitors.
  g_signal_connect(duck, "notify::scale-factor", G_CALLBACK(on_scale_may_have_changed), duck);
  g_signal_connect(gtk_widget_get_screen(duck), "monitors-changed", G_CALLBACK(on_monitors_changed), duck);
}

bool wayland_session() {
  const char* wd = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (wd && *wd) || (type && std::strcmp(type, "wayland") == 0);
}

void note_session_limits() {
  if (!wayland_session()) return;
  std::fputs(
      "[zubi] sessão Wayland: o Zubi só vê o ponteiro quando ele passa sobre janelas X11 e o "
      "compositor não deixa outros programas moverem o ponteiro, então o pato persegue o mouse só "
      "em parte e não o agarra\n",
      stderr);
}

std::optional<std::string> check_pointer_move(platform::PointerPos before, platform::PointerPos asked,
                                              platform::PointerPos after) {
  // One pixel of slack; the user's own hand may move the pointer in between, so only a
  // pointer still where it was, and not where it was sent, counts as a failed move.
  auto near = [](platform::PointerPos a, platform::PointerPos b) {
    return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1;
  };
  if (near(after, asked) || !near(after, before)) return std::nullopt;
  return "o ponteiro não saiu do lugar (pedido em " + std::to_string(asked.x) + ", " + std::to_string(asked.y) +
         "; continua em " + std::to_string(after.x) + ", " + std::to_string(after.y) + ")";
}

}  // namespace zubi::gtk

namespace zubi::platform {

namespace {

struct Connection {
  Display* dpy = nullptr;
  bool tried = false;
  int xtest = -1;  // -1 unknown, 0 missing, 1 present
  int error_code = 0;  // the first X error seen on this connection since it was cleared
  // Short-lived threads (one per key press or tray click) would otherwise leave one open
  // connection each. The program ends with _Exit, so the long-lived threads never get here.
  ~Connection() {
    if (dpy) XCloseDisplay(dpy);
  }
};

thread_local Connection t_conn;

// X reports errors asynchronously to one process-wide handler, and GDK's ignores
// connections it did not open. A per-connection hook records them here instead, so a
// refused request is seen by the thread that made it (and never ends the process).
int record_x_error(Display* dpy, xError* err, XExtCodes*, int* ret_code) {
  if (dpy != t_conn.dpy) return False;
  if (t_conn.error_code == 0) t_conn.error_code = err->errorCode;
  *ret_code = 0;
  return True;
}

Display* display() {
  if (!t_conn.tried) {
    t_conn.tried = true;
    t_conn.dpy = XOpenDisplay(nullptr);
    if (t_conn.dpy) {
      if (XExtCodes* codes = XAddExtension(t_conn.dpy)) XESetError(t_conn.dpy, codes->extension, record_x_error);
    }
  }
  return t_conn.dpy;
}

// The factor GDK uses for the monitor with this physical rectangle: GDK_SCALE or XSETTINGS'
// Gdk/WindowScalingFactor, as published by the event loop.
double gdk_scale_for(long x, long y, long w, long h) {
  auto& p = gtk::published_scales();
  std::lock_guard lk(p.mu);
  for (const auto& m : p.monitors) {
    if (m.x == x && m.y == y && m.w == w && m.h == h) return m.scale;
  }
  // GDK's monitor list lags a layout change by a moment; the screen's factor is the same.
  return p.screen;
}

struct Rect {
  long x, y, w, h;
};

bool read_cardinals(Display* dpy, Window root, const std::string& name, std::vector<long>& out) {
  Atom prop = XInternAtom(dpy, name.c_str(), True);
  if (prop == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, root, prop, 0, 4096, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
          Success ||
      type != XA_CARDINAL || format != 32) {
    if (data) XFree(data);
    return false;
  }
  // Format-32 properties arrive as longs whatever the size of long.
  auto* v = reinterpret_cast<long*>(data);
  out.assign(v, v + count);
  XFree(data);
  return true;
}

std::optional<Rect> intersect(const Rect& a, const Rect& b) {
  long x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  long x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

// The work areas of the current desktop. A desktop that knows its panels per monitor
// publishes one rectangle per monitor in _GTK_WORKAREAS_D<n>; _NET_WORKAREA has a single
// rectangle for the whole screen, which misses a panel on one monitor of several.
std::vector<Rect> work_areas(Display* dpy, Window root) {
  std::size_t desktop = 0;
  std::vector<long> current;
  if (read_cardinals(dpy, root, "_NET_CURRENT_DESKTOP", current) && !current.empty() && current[0] >= 0) {
    desktop = static_cast<std::size_t>(current[0]);
  }
  std::vector<long> v;
  std::vector<Rect> out;
  if (read_cardinals(dpy, root, "_GTK_WORKAREAS_D" + std::to_string(desktop), v)) {
    for (std::size_t i = 0; i + 4 <= v.size(); i += 4) {
      if (v[i + 2] > 0 && v[i + 3] > 0) out.push_back(Rect{v[i], v[i + 1], v[i + 2], v[i + 3]});
    }
    if (!out.empty()) return out;
  }
  if (!read_cardinals(dpy, root, "_NET_WORKAREA", v) || v.size() < 4) return out;
  if ((desktop + 1) * 4 > v.size()) desktop = 0;
  const long* a = &v[desktop * 4];
  if (a[2] > 0 && a[3] > 0) out.push_back(Rect{a[0], a[1], a[2], a[3]});
  return out;
}

Monitor make_monitor(const Rect& full, const std::vector<Rect>& areas, double scale, bool primary) {
  Monitor m;
  m.x = static_cast<int>(full.x);
  m.y = static_cast<int>(full.y);
  m.width = static_cast<int>(full.w);
  m.height = static_cast<int>(full.h);
  // The first work area that overlaps the monitor, clipped to it; one that misses every
  // area says nothing about it: keep the full rectangle.
  Rect work = full;
  for (const auto& a : areas) {
    if (auto hit = intersect(full, a)) {
      work = *hit;
      break;
    }
  }
  m.work_x = static_cast<int>(work.x);
  m.work_y = static_cast<int>(work.y);
  m.work_width = static_cast<int>(work.w);
  m.work_height = static_cast<int>(work.h);
  m.scale = scale;
  m.primary = primary;
  return m;
}

}  // namespace

std::optional<std::vector<Monitor>> monitors() {
  Display* dpy = display();
  if (!dpy) return std::nullopt;
  Window root = DefaultRootWindow(dpy);
  // Read afresh on every call: the simulation's own cache decides how often.
  const std::vector<Rect> areas = work_areas(dpy, root);

  std::vector<std::pair<Rect, bool>> rects;
  int ev = 0, err = 0, major = 0, minor = 0;
  if (XRRQueryExtension(dpy, &ev, &err) && XRRQueryVersion(dpy, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int n = 0;
    if (XRRMonitorInfo* info = XRRGetMonitors(dpy, root, True, &n)) {
      for (int i = 0; i < n; ++i) {
        if (info[i].width > 0 && info[i].height > 0) {
          rects.push_back({Rect{info[i].x, info[i].y, info[i].width, info[i].height}, info[i].primary != 0});
        }
      }
      XRRFreeMonitors(info);
    }
  }
  if (rects.empty()) {
    Screen* scr = DefaultScreenOfDisplay(dpy);
    rects.push_back({Rect{0, 0, WidthOfScreen(scr), HeightOfScreen(scr)}, false});
  }
  std::vector<Monitor> out;
  out.reserve(rects.size());
  for (const auto& [r, primary] : rects) {
    out.push_back(make_monitor(r, areas, gdk_scale_for(r.x, r.y, r.w, r.h), primary));
  }
  return out;
}

std::optional<PointerPos> pointer_position() {
  Display* dpy = display();
  if (!dpy) return std::nullopt;
  Window root_ret, child;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root_ret, &child, &rx, &ry, &wx, &wy, &mask)) {
    return std::nullopt;  // the pointer is on another screen
  }
  return PointerPos{rx, ry};
}

InputState input_state() {
  InputState st;
  Display* dpy = display();
  if (!dpy) return st;
  Window root_ret, child;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  XQueryPointer(dpy, DefaultRootWindow(dpy), &root_ret, &child, &rx, &ry, &wx, &wy, &mask);
  // The core modifier state covers both Ctrl keys.
  st.ctrl = (mask & ControlMask) != 0;
  st.left_button = (mask & Button1Mask) != 0;
  return st;
}

bool wait_for_input(int timeout_ms) {
  Display* dpy = display();
  if (!dpy) return false;
  // Raw key and button events reach a client whatever window has the focus or a grab, and
  // cost nothing while nobody types or clicks; pointer motion is not asked for.
  thread_local int watching = -1;  // -1 not tried, 0 unavailable, 1 selected
  if (watching < 0) {
    watching = 0;
    int opcode = 0, ev = 0, err = 0, major = 2, minor = 2;
    if (XQueryExtension(dpy, "XInputExtension", &opcode, &ev, &err) &&
        XIQueryVersion(dpy, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 1))) {
      unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
      XISetMask(bits, XI_RawKeyPress);
      XISetMask(bits, XI_RawKeyRelease);
      XISetMask(bits, XI_RawButtonPress);
      XISetMask(bits, XI_RawButtonRelease);
      XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
      XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
      XFlush(dpy);
      watching = 1;
    }
  }
  if (watching == 0) return false;
  auto drain = [&] {
    bool any = false;
    while (XPending(dpy) > 0) {
      XEvent e;
      XNextEvent(dpy, &e);
      any = true;
    }
    return any;
  };
  if (drain()) return true;
  pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
  if (::poll(&pfd, 1, timeout_ms) > 0) drain();
  return true;
}

std::optional<std::string> move_pointer(int x, int y) {
  // Under XWayland the compositor owns the real pointer and ignores warps: the X server
  // would report the move done while the user's pointer stays where it is.
  if (gtk::wayland_session()) {
    return std::string("numa sessão Wayland o compositor não deixa o Zubi mover o ponteiro");
  }
  Display* dpy = display();
  if (!dpy) return std::string("sem conexão com o servidor X");
  if (t_conn.xtest < 0) {
    int ev = 0, err = 0, major = 0, minor = 0;
    t_conn.xtest = XTestQueryExtension(dpy, &ev, &err, &major, &minor) ? 1 : 0;
  }
  if (t_conn.xtest == 0) return std::string("a extensão XTest não está disponível no servidor X");
  // A round trip: errors of earlier requests are in before the slate is cleared.
  const auto before = pointer_position();
  if (!before) return std::string("o ponteiro está em outra tela do servidor X");
  t_conn.error_code = 0;
  if (!XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime)) {
    return std::string("o servidor X recusou o movimento do ponteiro");
  }
  // A round trip, so that a refusal has arrived and the next read of the pointer (on any
  // connection) sees the move.
  XSync(dpy, False);
  if (t_conn.error_code != 0) {
    char text[128] = "";
    XGetErrorText(dpy, t_conn.error_code, text, sizeof text);
    t_conn.error_code = 0;
    return "o servidor X recusou o movimento do ponteiro (" + std::string(text) + ")";
  }
  const auto after = pointer_position();
  if (!after) return std::string("o ponteiro foi para outra tela do servidor X");
  return gtk::check_pointer_move(*before, PointerPos{x, y}, *after);
}

}  // namespace zubi::platform
