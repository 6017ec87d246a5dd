// The application shell on GTK 3 / X11: start-up, the event loop, the duck window, the
// windows-by-label operations and event emission.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include "ipc/protocol.h"
#include "platform/common/loop_queue.h"
#include "platform/linux/common/backend.h"
#include "platform/linux/x11/x11.h"
#include "platform/linux/x11/duck_painter.h"
#include "platform/linux/desktop_source.h"
#include "platform/linux/gnome/shell_source.h"
#include "platform/linux/shortcut_door.h"
#include "platform/platform.h"

namespace zubi::lnx {

namespace {

platform::AppHooks g_hooks;
GtkWidget* g_duck = nullptr;
bool g_gl_disabled_here = false;
GMainLoop* g_loop = nullptr;
int g_exit_status = 0;
bool g_click_through = false;  // the duck window's last requested state
std::thread::id g_main_thread;   // the thread that runs the event loop
// The duck window's X id while it is mapped, else 0; read by the simulation's thread.
std::atomic<unsigned long> g_duck_xid{0};

// Work for the event loop, drained by one idle source. Leaked on purpose: worker threads
// may queue work until the process ends.
backend::LoopQueue& main_queue() {
  static auto* q = new backend::LoopQueue;
  return *q;
}

gboolean drain_main_queue(gpointer) {
  backend::drain(main_queue());
  return G_SOURCE_REMOVE;
}

// Serialises emissions so the duck painter and the settings helper see one order.
std::mutex& emit_mutex() {
  static auto* mu = new std::mutex;
  return *mu;
}

gboolean on_quit_signal(gpointer) {
  if (g_hooks.request_quit) g_hooks.request_quit();
  return G_SOURCE_CONTINUE;
}

// Physical pixels to GDK units; GDK scales X11 coordinates by the window's factor.
int to_gdk_units(GtkWidget* w, int physical) {
  int scale = gtk_widget_get_scale_factor(w);
  if (scale <= 1) return physical;
  return floor_div(physical, scale);
}

void on_duck_destroyed(GtkWidget* w, gpointer);

void apply_click_through(GtkWidget* w) {
  if (g_click_through) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(w, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(w, nullptr);
  }
}

// A window manager that wraps the window in a frame (openbox) copies the input shape onto
// the frame only when it changes after the window was taken in; a shape set before that,
// as on first show, would leave the frame catching every click. By the time the window is
// mapped the manager listens for shape changes, so setting the shape again reaches it.
//
// From here on the simulation moves the window, up to 60 times a second, and each move
// would come back as a ConfigureNotify (from the server, or from the window manager that
// moved the frame) that wakes the event loop only to tell GDK a position nothing reads.
// So GDK stops listening for structure changes on this window (its size in GDK units
// never changes, GDK resizes it for a new scale without waiting for a notify, and the
// window stays mapped until it is hidden), and for visibility changes, which every
// new outline brings under a window manager's frame and nothing here reads either.
gboolean on_duck_mapped(GtkWidget* w, GdkEvent*, gpointer) {
  ignoring_x_errors([w] {
    if (g_click_through) apply_click_through(w);
    GdkWindow* win = gtk_widget_get_window(w);
    change_x_events(win, 0, StructureNotifyMask | VisibilityChangeMask);
    g_duck_xid = GDK_WINDOW_XID(win);
  });
  return FALSE;
}

// The last position the simulation's own connection gave the mapped window, so the same
// position is not asked for again; forgotten whenever GTK places the window instead.
struct DirectMove {
  std::mutex mu;
  unsigned long xid = 0;  // 0: none since GTK last placed the window
  int x = 0;
  int y = 0;
};

DirectMove& direct_move() {
  static auto* m = new DirectMove;
  return *m;
}

void forget_direct_moves() {
  DirectMove& m = direct_move();
  std::lock_guard lk(m.mu);
  m.xid = 0;
}

// True when (x, y) is where the last direct move put this window; else records it as the
// move about to be made.
bool same_as_last_direct_move(unsigned long xid, int x, int y) {
  DirectMove& m = direct_move();
  std::lock_guard lk(m.mu);
  if (m.xid == xid && m.x == x && m.y == y) return true;
  m.xid = xid;
  m.x = x;
  m.y = y;
  return false;
}

// Hidden: moves go through GTK again, and GDK must see the next map.
void on_duck_unmap(GtkWidget* w, gpointer) {
  g_duck_xid = 0;
  forget_direct_moves();
  if (GdkWindow* win = gtk_widget_get_window(w)) change_x_events(win, StructureNotifyMask | VisibilityChangeMask, 0);
}

GtkWidget* create_duck_window() {
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w), "Zubi");
  gtk_widget_set_size_request(w, 128, 128);
  gtk_window_set_default_size(GTK_WINDOW(w), 128, 128);
  gtk_window_set_resizable(GTK_WINDOW(w), FALSE);
  gtk_window_set_decorated(GTK_WINDOW(w), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(w), TRUE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w), TRUE);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(w), TRUE);
  gtk_window_stick(GTK_WINDOW(w));
  gtk_window_set_accept_focus(GTK_WINDOW(w), FALSE);
  gtk_window_set_focus_on_map(GTK_WINDOW(w), FALSE);
  gtk_widget_set_app_paintable(w, TRUE);
  // Without a compositing visual the corners would be black; the duck is still drawn.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w))) {
    gtk_widget_set_visual(w, rgba);
  }
  // The duck window lives as long as the process; nothing may close it.
  g_signal_connect(w, "delete-event", G_CALLBACK(gtk_true), nullptr);
  g_signal_connect(w, "map-event", G_CALLBACK(on_duck_mapped), nullptr);
  g_signal_connect(w, "unmap", G_CALLBACK(on_duck_unmap), nullptr);
  g_signal_connect(w, "destroy", G_CALLBACK(on_duck_destroyed), nullptr);
  gtk_widget_realize(w);
  return w;
}

// Another client destroyed the duck window while GDK listened to it (while it was hidden,
// under a full-screen window): GTK destroys the widget too. A new one takes its place,
// hidden as the first was, with the painter on it; the simulation shows it where the duck
// stands when it shows the duck again.
void on_duck_destroyed(GtkWidget* w, gpointer) {
  if (w != g_duck) return;
  g_duck_xid = 0;
  g_duck = create_duck_window();
  watch_desktop_scale(g_duck);
  duck_painter_attach(g_duck, g_hooks.duck_painter_ready);
}

// Window operations are queued to the event loop, where their X requests cannot end the
// program; unknown labels do nothing.
template <typename Fn>
void with_duck(std::string_view label, Fn fn) {
  if (label != "duck") return;
  platform::run_on_main([fn = std::move(fn)]() mutable {
    if (g_duck) ignoring_x_errors([&] { fn(g_duck); });
  });
}

}  // namespace

const platform::AppHooks& hooks() { return g_hooks; }

char** helper_environment() {
  char** env = g_get_environ();
  if (g_gl_disabled_here) env = g_environ_unsetenv(env, "GDK_GL");
  return env;
}
GtkWidget* duck_window() { return g_duck; }

void emit_to_duck(std::string_view event, const std::string& payload_json) {
  platform::run_on_main([event = std::string(event), payload_json] {
    duck_painter_on_event(event, payload_json);
  });
}

}  // namespace zubi::lnx

namespace zubi::platform {

using lnx::g_duck;
using lnx::g_exit_status;
using lnx::g_hooks;
using lnx::g_loop;

int run(const AppHooks& hooks) {
  lnx::g_main_thread = std::this_thread::get_id();
  // Worker threads talk to the X server on their own connections.
  XInitThreads();
  // Window placement and pointer control need X11; on Wayland this means XWayland.
  gdk_set_allowed_backends("x11");
  // The duck is painted with cairo. Left on, GDK probes OpenGL at start-up, which maps the
  // software GL driver (about 25 MB more) into a program that never draws with it. Still
  // threads-free here, so setting the variable is safe; the settings helper gets the
  // environment as it was.
  if (!g_getenv("GDK_GL")) {
    g_setenv("GDK_GL", "disable", TRUE);
    lnx::g_gl_disabled_here = true;
  }
  g_set_prgname("zubi");  // the windows' class (WM_CLASS): "zubi", "Zubi"
  gdk_set_program_class("Zubi");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    std::fprintf(stderr, "erro ao iniciar o Zubi: não consegui abrir a tela X11 (DISPLAY=%s)\n",
                 display ? display : "");
    return 1;
  }
  switch (lnx::claim_instance()) {
    case lnx::InstanceClaim::ours:
      break;
    case lnx::InstanceClaim::handed_over:
      return 0;
    case lnx::InstanceClaim::no_answer:
      std::fputs("erro ao iniciar o Zubi: um Zubi já está aberto nesta tela, mas não respondeu\n", stderr);
      return 1;
  }
  // The installed duck icon (hicolor theme), for window lists and switchers.
  gtk_window_set_default_icon_name(lnx::kAppId);
  g_hooks = hooks;
  g_loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGINT, lnx::on_quit_signal, nullptr);
  g_unix_signal_add(SIGTERM, lnx::on_quit_signal, nullptr);

  g_duck = lnx::create_duck_window();
  lnx::watch_desktop_scale(g_duck);
  // The pointer and full-screen sources of this session; on Wayland, the line saying so.
  lnx::start_desktop_sources();
  // On a Wayland session the desktop binds the shortcuts: find out how before setup asks.
  lnx::open_shortcut_door();

  if (g_hooks.setup) {
    if (auto err = g_hooks.setup()) {
      std::fprintf(stderr, "%s\n", err->c_str());
      lnx::end_settings_helper();
      return 1;
    }
  }
  // The painter takes the look and the view from the core, so it starts after setup.
  lnx::duck_painter_attach(g_duck, g_hooks.duck_painter_ready);
  // Its reports go to the simulation, which exists from setup on.
  lnx::start_fullscreen_reports();
  lnx::watch_autostart();

  g_main_loop_run(g_loop);

  // Shortcut door: the desktop lets go of Zubi's shortcuts on every way out (Quit,
  // zubi --quit, SIGTERM), or Plasma would keep their keys until logout.
  lnx::close_shortcut_door();
  lnx::stop_desktop_sources();
  if (g_hooks.on_exit) g_hooks.on_exit();
  lnx::end_settings_helper();
  return g_exit_status;
}

void exit_app(int status) {
  // Queued rather than quitting directly: a quit before the loop runs would be lost.
  run_on_main([status] {
    g_exit_status = status;
    if (g_loop) g_main_loop_quit(g_loop);
  });
}

void run_on_main(std::function<void()> fn) {
  backend::push(lnx::main_queue(), std::move(fn), [] {
    g_idle_add_full(G_PRIORITY_DEFAULT, lnx::drain_main_queue, nullptr, nullptr);
    return true;
  });
}

void run_on_main_wait(std::function<void()> fn) {
  backend::run_and_wait(std::this_thread::get_id() == lnx::g_main_thread, run_on_main, fn);
}

void emit(std::string_view event, const std::string& payload_json) {
  std::lock_guard lk(lnx::emit_mutex());
  // The painter takes only its two events: the others need not wake the event loop.
  if (event == "duck:view" || event == "duck:look") lnx::emit_to_duck(event, payload_json);
  lnx::send_to_helper(ipc::encode_event(event, payload_json));
}

bool window_exists(std::string_view label) {
  if (label == "duck") return true;  // created before setup, never closed
  if (label == "settings") return lnx::settings_helper_running();
  return false;
}

void window_set_position(std::string_view label, int x, int y, double) {
  // GDK has one scale for the whole X screen, the one every monitor reports, so the window
  // already has the scale the position was computed for.
  // Once the window is on screen, a worker (the simulation, up to 60 moves a second) moves
  // it on its own X connection, so the event loop does not wake for each request. Until
  // then GTK places the window, since it maps it where it last asked for it.
  // GNOME Shell's extension watches Ctrl and the button over the duck's rectangle.
  if (label == "duck") lnx::gnome_shell::duck_moved(x, y);
  const unsigned long xid = lnx::g_duck_xid.load();
  if (label == "duck" && xid != 0 && std::this_thread::get_id() != lnx::g_main_thread) {
    // A slow duck rounds to the same pixel on several ticks: the window is already there.
    if (lnx::same_as_last_direct_move(xid, x, y)) return;
    if (lnx::move_x_window(xid, x, y)) return;
  }
  lnx::forget_direct_moves();
  lnx::with_duck(label, [x, y](GtkWidget* w) {
    gtk_window_move(GTK_WINDOW(w), lnx::to_gdk_units(w, x), lnx::to_gdk_units(w, y));
  });
}

void window_show(std::string_view label) {
  if (label == "settings") {
    lnx::present_settings_helper();
    return;
  }
  lnx::with_duck(label, [](GtkWidget* w) { gtk_widget_show(w); });
}

void window_hide(std::string_view label) {
  lnx::with_duck(label, [](GtkWidget* w) {
    // GDK freezes a window's updates on its UnmapNotify and thaws them on the MapNotify of
    // the next show; the mapped duck selects no structure events, so without this GDK would
    // see only the map and complain of a thaw without a freeze.
    if (GdkWindow* win = gtk_widget_get_window(w)) lnx::change_x_events(win, StructureNotifyMask, 0);
    gtk_widget_hide(w);
  });
}

void window_set_click_through(std::string_view label, bool click_through) {
  lnx::with_duck(label, [click_through](GtkWidget* w) {
    lnx::g_click_through = click_through;
    lnx::apply_click_through(w);
  });
}

void window_set_always_on_top(std::string_view label) {
  lnx::with_duck(label, [](GtkWidget* w) { gtk_window_set_keep_above(GTK_WINDOW(w), TRUE); });
}

void window_present(std::string_view label) {
  if (label == "settings") {
    lnx::present_settings_helper();
    return;
  }
  lnx::with_duck(label, [](GtkWidget* w) {
    gtk_widget_show(w);
    gtk_window_deiconify(GTK_WINDOW(w));
    gtk_window_present(GTK_WINDOW(w));
  });
}

std::optional<std::string> build_settings_window(std::function<void()> on_destroyed) {
  return lnx::start_settings_helper(lnx::default_helper_path(), std::move(on_destroyed));
}

}  // namespace zubi::platform
