// Desktop queries and pointer control straight from the X server. These run on worker
// threads (simulation, Ctrl+drag watcher, one-shot action threads), which must never touch
// GTK, so each thread opens its own Xlib connection and keeps it for the life of the thread.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zubi::platform {

namespace {

struct Connection {
  Display* dpy = nullptr;
  bool tried = false;
  int xtest = -1;  // -1 unknown, 0 missing, 1 present
  // Short-lived threads (one per key press or tray click) would otherwise leave one open
  // connection each. The program ends with _Exit, so the long-lived threads never get here.
  ~Connection() {
    if (dpy) XCloseDisplay(dpy);
  }
};

thread_local Connection t_conn;

Display* display() {
  if (!t_conn.tried) {
    t_conn.tried = true;
    t_conn.dpy = XOpenDisplay(nullptr);
  }
  return t_conn.dpy;
}

// GDK_SCALE is how GTK is told to scale on X11, so the duck window scales by the same
// integer. X11 itself has no per-monitor scale; every monitor gets this one.
double scale_from_env() {
  const char* s = std::getenv("GDK_SCALE");
  if (!s || !*s) return 1.0;
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (*end != '\0' || v < 1 || v > 16) return 1.0;
  return static_cast<double>(v);
}

struct Rect {
  long x, y, w, h;
};

// The work area of the current desktop from _NET_WORKAREA, when a window manager sets it.
std::optional<Rect> work_area(Display* dpy, Window root) {
  auto read_cardinals = [&](const char* name, std::vector<long>& out) {
    Atom prop = XInternAtom(dpy, name, True);
    if (prop == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, root, prop, 0, 1024, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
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
  };
  std::vector<long> area;
  if (!read_cardinals("_NET_WORKAREA", area) || area.size() < 4) return std::nullopt;
  std::size_t desktop = 0;
  std::vector<long> current;
  if (read_cardinals("_NET_CURRENT_DESKTOP", current) && !current.empty() && current[0] >= 0) {
    desktop = static_cast<std::size_t>(current[0]);
  }
  if ((desktop + 1) * 4 > area.size()) desktop = 0;
  const long* a = &area[desktop * 4];
  if (a[2] <= 0 || a[3] <= 0) return std::nullopt;
  return Rect{a[0], a[1], a[2], a[3]};
}

Monitor make_monitor(const Rect& full, const std::optional<Rect>& area, double scale) {
  Monitor m;
  m.x = static_cast<int>(full.x);
  m.y = static_cast<int>(full.y);
  m.width = static_cast<int>(full.w);
  m.height = static_cast<int>(full.h);
  Rect work = full;
  if (area) {
    long x0 = std::max(full.x, area->x), y0 = std::max(full.y, area->y);
    long x1 = std::min(full.x + full.w, area->x + area->w), y1 = std::min(full.y + full.h, area->y + area->h);
    // A work area that misses the monitor says nothing about it: keep the full rectangle.
    if (x1 > x0 && y1 > y0) work = Rect{x0, y0, x1 - x0, y1 - y0};
  }
  m.work_x = static_cast<int>(work.x);
  m.work_y = static_cast<int>(work.y);
  m.work_width = static_cast<int>(work.w);
  m.work_height = static_cast<int>(work.h);
  m.scale = scale;
  return m;
}

}  // namespace

std::optional<std::vector<Monitor>> monitors() {
  Display* dpy = display();
  if (!dpy) return std::nullopt;
  Window root = DefaultRootWindow(dpy);
  auto area = work_area(dpy, root);
  double scale = scale_from_env();

  std::vector<Rect> rects;
  int ev = 0, err = 0, major = 0, minor = 0;
  if (XRRQueryExtension(dpy, &ev, &err) && XRRQueryVersion(dpy, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int n = 0;
    if (XRRMonitorInfo* info = XRRGetMonitors(dpy, root, True, &n)) {
      for (int i = 0; i < n; ++i) {
        if (info[i].width > 0 && info[i].height > 0) {
          rects.push_back(Rect{info[i].x, info[i].y, info[i].width, info[i].height});
        }
      }
      XRRFreeMonitors(info);
    }
  }
  if (rects.empty()) {
    Screen* scr = DefaultScreenOfDisplay(dpy);
    rects.push_back(Rect{0, 0, WidthOfScreen(scr), HeightOfScreen(scr)});
  }
  std::vector<Monitor> out;
  out.reserve(rects.size());
  for (const auto& r : rects) out.push_back(make_monitor(r, area, scale));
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

std::optional<std::string> move_pointer(int x, int y) {
  Display* dpy = display();
  if (!dpy) return std::string("sem conexão com o servidor X");
  if (t_conn.xtest < 0) {
    int ev = 0, err = 0, major = 0, minor = 0;
    t_conn.xtest = XTestQueryExtension(dpy, &ev, &err, &major, &minor) ? 1 : 0;
  }
  if (t_conn.xtest == 0) return std::string("a extensão XTest não está disponível no servidor X");
  if (!XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime)) {
    return std::string("o servidor X recusou o movimento do ponteiro");
  }
  // A round trip, so that the next read of the pointer (on any connection) sees the move.
  XSync(dpy, False);
  return std::nullopt;
}

}  // namespace zubi::platform
