// Desktop queries and pointer control straight from the X server. These run on worker
// threads (simulation, Ctrl+drag watcher, one-shot action threads), which must never touch
// GTK, so each thread opens its own Xlib connection and keeps it for the life of the thread.
// The one thing only GDK knows, its scale factor, is published here by the event loop.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/common/backend.h"
#include "platform/linux/x11/x11.h"
#include "platform/platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
// For XESetError, the per-connection error hook; it also defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace zubi::lnx {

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

void on_scale_may_have_changed(GObject* duck, gpointer, gpointer) { publish_scales(GTK_WIDGET(duck)); }
// The duck window of the moment: another may have taken the place of the one watched first.
void on_monitors_changed(GdkScreen*, gpointer) {
  if (GtkWidget* duck = duck_window()) publish_scales(duck);
}

}  // namespace

void watch_desktop_scale(GtkWidget* duck) {
  publish_scales(duck);
  // XSETTINGS' Gdk/WindowScalingFactor changes the factor of every window and monitor at
  // once; RandR changes bring new monitors.
  g_signal_connect(duck, "notify::scale-factor", G_CALLBACK(on_scale_may_have_changed), nullptr);
  static GdkScreen* watched = nullptr;
  if (GdkScreen* screen = gtk_widget_get_screen(duck); screen != watched) {
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(on_monitors_changed), nullptr);
    watched = screen;
  }
}

void change_x_events(GdkWindow* win, long add, long remove) {
  ignoring_x_errors([&] {
    Display* dpy = GDK_WINDOW_XDISPLAY(win);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, GDK_WINDOW_XID(win), &attrs)) return;
    XSelectInput(dpy, GDK_WINDOW_XID(win), (attrs.your_event_mask | add) & ~remove);
  });
}

void ignoring_x_errors(const std::function<void()>& fn) {
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  fn();
  gdk_x11_display_error_trap_pop_ignored(display);
}

std::optional<std::vector<long>> read_property32(Display* dpy, Window w, Atom property, Atom type, long max_items) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int rc = XGetWindowProperty(dpy, w, property, 0, max_items, False, type, &actual, &format, &count, &after, &data);
  std::optional<std::vector<long>> items;
  if (rc == Success && data && actual == type && format == 32) {
    const auto* longs = reinterpret_cast<const long*>(data);
    items.emplace(longs, longs + count);
  }
  if (data) XFree(data);
  return items;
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

}  // namespace zubi::lnx

namespace zubi::platform {

namespace {

struct Rect {
  long x, y, w, h;
};

// What monitors() last read on this connection. Layouts and work areas change rarely, so
// the server is asked again only after it reported a change (RandR, a root property that
// feeds the work areas, the root's size) or when the copy is half a minute old.
struct MonitorCache {
  bool watching = false;  // root events selected on this connection
  int randr_event = -1;   // RandR's first event code; -1 without RandR 1.5
  bool stale = true;
  std::chrono::steady_clock::time_point read_at;
  Atom current_desktop = None, workarea = None, gtk_workareas = None;
  std::vector<std::pair<Rect, bool>> rects;  // the layout and each monitor's primary flag
  std::vector<Rect> areas;
};

// The raw input events selected on the root window for this connection (XI 2.1+), so
// that each new selection keeps the earlier ones.
struct RawSelection {
  int state = -1;  // -1 not tried, 0 unavailable, 1 available
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
};

// The last pointer position read for pointer_position_watched().
struct PointerWatch {
  bool moved = true;  // a raw motion event arrived since the last read
  std::optional<PointerPos> last;
  std::chrono::steady_clock::time_point read_at;
};

struct Connection {
  Display* dpy = nullptr;
  bool tried = false;
  MonitorCache monitors;
  RawSelection raw;
  PointerWatch pointer;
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
  auto& p = lnx::published_scales();
  std::lock_guard lk(p.mu);
  for (const auto& m : p.monitors) {
    if (m.x == x && m.y == y && m.w == w && m.h == h) return m.scale;
  }
  // GDK's monitor list lags a layout change by a moment; the screen's factor is the same.
  return p.screen;
}

bool read_cardinals(Display* dpy, Window root, const std::string& name, std::vector<long>& out) {
  Atom prop = XInternAtom(dpy, name.c_str(), True);
  if (prop == None) return false;
  std::optional<std::vector<long>> items = lnx::read_property32(dpy, root, prop, XA_CARDINAL, 4096);
  if (!items) return false;
  out = std::move(*items);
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
// `per_desktop` names the per-monitor property of the current desktop, read or not, so
// that its later creation can be noticed.
std::vector<Rect> work_areas(Display* dpy, Window root, Atom& per_desktop) {
  std::size_t desktop = 0;
  std::vector<long> current;
  if (read_cardinals(dpy, root, "_NET_CURRENT_DESKTOP", current) && !current.empty() && current[0] >= 0) {
    desktop = static_cast<std::size_t>(current[0]);
  }
  std::vector<long> v;
  std::vector<Rect> out;
  const std::string per_desktop_name = "_GTK_WORKAREAS_D" + std::to_string(desktop);
  per_desktop = XInternAtom(dpy, per_desktop_name.c_str(), False);
  if (read_cardinals(dpy, root, per_desktop_name, v)) {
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

// Marks the copy of the layout stale when an event says the layout or a work area may
// have changed; every other event is dropped.
void note_event(const XEvent& e) {
  MonitorCache& c = t_conn.monitors;
  if (e.type == GenericEvent) {
    // Only XInput 2's raw events are selected; any of them may mean a moved pointer.
    t_conn.pointer.moved = true;
  } else if (e.type == PropertyNotify) {
    const Atom a = e.xproperty.atom;
    if (a == c.current_desktop || a == c.workarea || a == c.gtk_workareas) c.stale = true;
  } else if (e.type == ConfigureNotify) {
    c.stale = true;  // the root's own size, all a server without RandR monitors has
  } else if (c.randr_event >= 0 &&
             (e.type == c.randr_event + RRScreenChangeNotify || e.type == c.randr_event + RRNotify)) {
    c.stale = true;
  }
}

// Adds raw XInput 2 events to what this connection hears from the root window. Raw events
// reach a client whatever window has the focus or a grab. False without XInput 2.1.
bool select_raw(Display* dpy, std::initializer_list<int> events) {
  RawSelection& r = t_conn.raw;
  if (r.state < 0) {
    r.state = 0;
    int opcode = 0, ev = 0, err = 0, major = 2, minor = 2;
    if (XQueryExtension(dpy, "XInputExtension", &opcode, &ev, &err) &&
        XIQueryVersion(dpy, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 1))) {
      r.state = 1;
    }
  }
  if (r.state == 0) return false;
  for (int e : events) XISetMask(r.bits, e);
  XIEventMask mask{XIAllMasterDevices, sizeof r.bits, r.bits};
  XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
  XFlush(dpy);
  return true;
}

// Reads what already arrived without waiting for more.
bool drain_events(Display* dpy) {
  // One poll answers the usual "nothing new"; XPending would try two reads.
  if (XQLength(dpy) == 0) {
    pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
    if (::poll(&pfd, 1, 0) <= 0) return false;
  }
  bool any = false;
  while (XPending(dpy) > 0) {
    XEvent e;
    XNextEvent(dpy, &e);
    note_event(e);
    any = true;
  }
  return any;
}

std::vector<std::pair<Rect, bool>> read_layout(Display* dpy, Window root, bool randr) {
  std::vector<std::pair<Rect, bool>> rects;
  int n = 0;
  if (randr) {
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
    // The root's size as of now; the Screen record only follows it after a RandR update.
    Window r = None;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(dpy, root, &r, &x, &y, &w, &h, &border, &depth)) {
      Screen* scr = DefaultScreenOfDisplay(dpy);
      w = WidthOfScreen(scr);
      h = HeightOfScreen(scr);
    }
    rects.push_back({Rect{0, 0, long(w), long(h)}, false});
  }
  return rects;
}

}  // namespace

std::optional<std::vector<Monitor>> monitors() {
  Display* dpy = display();
  if (!dpy) return std::nullopt;
  Window root = DefaultRootWindow(dpy);
  MonitorCache& c = t_conn.monitors;
  if (!c.watching) {
    // Selected before the first read, so that every change after it is reported.
    c.watching = true;
    int ev = 0, err = 0, major = 0, minor = 0;
    if (XRRQueryExtension(dpy, &ev, &err) && XRRQueryVersion(dpy, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
      c.randr_event = ev;
      XRRSelectInput(dpy, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    XSelectInput(dpy, root, PropertyChangeMask | StructureNotifyMask);
    c.current_desktop = XInternAtom(dpy, "_NET_CURRENT_DESKTOP", False);
    c.workarea = XInternAtom(dpy, "_NET_WORKAREA", False);
  }
  drain_events(dpy);
  const auto now = std::chrono::steady_clock::now();
  if (c.stale || now - c.read_at > std::chrono::seconds(30)) {
    c.stale = false;
    c.read_at = now;
    c.areas = work_areas(dpy, root, c.gtk_workareas);
    c.rects = read_layout(dpy, root, c.randr_event >= 0);
  }
  // The scale is GDK's, published by the event loop, so it is looked up on every call.
  std::vector<Monitor> out;
  out.reserve(c.rects.size());
  for (const auto& [r, primary] : c.rects) {
    out.push_back(make_monitor(r, c.areas, gdk_scale_for(r.x, r.y, r.w, r.h), primary));
  }
  return out;
}

}  // namespace zubi::platform

// The X server's own answers; platform::pointer_position and its watched twin ask these
// unless another source tells the pointer (desktop_source.cpp).
namespace zubi::lnx {

std::optional<platform::PointerPos> x11_pointer_position() {
  using namespace platform;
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

std::optional<platform::PointerPos> x11_pointer_position_watched(int max_age_ms) {
  using namespace platform;
  Display* dpy = display();
  if (!dpy) return std::nullopt;
  PointerWatch& w = t_conn.pointer;
  thread_local int watching = -1;  // -1 not tried, 0 unavailable, 1 selected
  if (watching < 0) watching = select_raw(dpy, {XI_RawMotion}) ? 1 : 0;
  if (watching == 0) return x11_pointer_position();
  drain_events(dpy);
  const auto now = std::chrono::steady_clock::now();
  if (!w.moved && w.last && now - w.read_at < std::chrono::milliseconds(max_age_ms)) return w.last;
  // A move after this read sends its own raw event, so nothing is missed in between.
  w.moved = false;
  w.read_at = now;
  w.last = x11_pointer_position();
  return w.last;
}

}  // namespace zubi::lnx

// The X server's answers; the platform functions of the same names ask these unless
// another source tells (desktop_source.cpp).
namespace zubi::lnx {

platform::InputState x11_input_state() {
  using namespace platform;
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

bool x11_wait_for_input(int timeout_ms) {
  using namespace platform;
  Display* dpy = display();
  if (!dpy) return false;
  // Raw key and button events reach a client whatever window has the focus or a grab, and
  // cost nothing while nobody types or clicks; pointer motion is not asked for.
  thread_local int watching = -1;  // -1 not tried, 0 unavailable, 1 selected
  if (watching < 0) {
    watching = select_raw(dpy, {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease}) ? 1 : 0;
  }
  if (watching == 0) return false;
  if (drain_events(dpy)) return true;
  // A plain X server reports every press and release, so only under XWayland, which may
  // hold them back while a Wayland window has the focus, is the timeout's poll worth its cost.
  pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
  if (::poll(&pfd, 1, lnx::wayland_session() ? timeout_ms : -1) > 0) drain_events(dpy);
  return true;
}

std::optional<std::string> x11_pointer_control_refusal() {
  if (!lnx::wayland_session()) return std::nullopt;
  return std::string(
      "Numa sessão Wayland o sistema não deixa o Zubi mover o ponteiro, então o pato não pode "
      "arrastar o mouse.");
}

std::optional<std::string> x11_move_pointer(int x, int y) {
  using namespace platform;
  // Under XWayland the compositor owns the real pointer and ignores warps: the X server
  // would report the move done while the user's pointer stays where it is.
  if (lnx::wayland_session()) {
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
  const auto before = lnx::x11_pointer_position();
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
  t_conn.pointer.moved = true;  // whatever the raw events say, the next watched read asks
  const auto after = lnx::x11_pointer_position();
  if (!after) return std::string("o ponteiro foi para outra tela do servidor X");
  return lnx::check_pointer_move(*before, PointerPos{x, y}, *after);
}

}  // namespace zubi::lnx

namespace zubi::lnx {

bool move_x_window(unsigned long xid, int x, int y) {
  Display* dpy = platform::display();
  if (!dpy) return false;
  // Whole GDK units, as GTK itself places the window (the window's factor is the screen's).
  int scale = 1;
  {
    auto& p = published_scales();
    std::lock_guard lk(p.mu);
    scale = std::max(1, p.screen);
  }
  auto floor_to_unit = [scale](int v) { return floor_div(v, scale) * scale; };
  // Sent through XCB, whose flush is one write: Xlib's would also try two reads for
  // events, 60 times a second while the duck runs. An error (the window just went away)
  // still reaches this connection's own hook through Xlib.
  xcb_connection_t* c = XGetXCBConnection(dpy);
  const std::uint32_t xy[] = {static_cast<std::uint32_t>(floor_to_unit(x)), static_cast<std::uint32_t>(floor_to_unit(y))};
  xcb_configure_window(c, static_cast<xcb_window_t>(xid), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
  xcb_flush(c);
  return true;
}

}  // namespace zubi::lnx
