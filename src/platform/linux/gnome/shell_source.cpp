#include "platform/linux/gnome/shell_source.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/linux/common/backend.h"
#include "platform/linux/common/dbus.h"

namespace zubi::lnx::gnome_shell {

namespace {

constexpr const char* kShell = "org.gnome.Shell";
constexpr const char* kObjectPath = "/app/zubi/desktop/GnomeShell";
constexpr const char* kInterface = "app.zubi.desktop.GnomeShell";
// The extension's masks: Control and Button1, as X11 numbers them.
constexpr std::uint32_t kCtrlBit = 1u << 2;
constexpr std::uint32_t kButton1Bit = 1u << 8;
// The extension exports its object only once it saw Zubi take its name, which takes a
// moment after the name is ours: Hello is asked again until it answers or this passes.
constexpr gint64 kGreetingUs = 5 * G_USEC_PER_SEC;
constexpr guint kGreetingRetryMs = 250;
constexpr int kCallMs = 2000;
// How long a pointer move waits for the report that shows it: the extension reports at
// most every 34 ms.
constexpr auto kMoveReportWait = std::chrono::milliseconds(300);
// The duck's rectangle goes to the extension at most this often.
constexpr guint kDuckRectMs = 100;

// Far beyond any desktop: a report outside it is dropped.
constexpr int kLimit = 1 << 20;

// Read by the simulation, the Ctrl+drag watcher and the threads that move the duck.
struct Shared {
  std::mutex mu;
  std::condition_variable changed;
  bool live = false;
  std::optional<platform::ScreenRect> logical;  // the shell's stage, logical coordinates
  std::optional<platform::ScreenRect> desktop;  // the X server's monitors, physical pixels
  std::optional<platform::PointerPos> pointer;  // X coordinates
  std::uint32_t mask = 0;
  std::uint64_t reports = 0;     // Pointer reports so far
  std::uint64_t mask_changes = 0;
  std::optional<platform::PointerPos> duck;  // the duck window's last top-left, X coordinates
};
Shared& shared() {
  static auto* s = new Shared;  // read by worker threads until the process ends
  return *s;
}

enum class Phase { idle, greeting, live };

// Event-loop thread only.
struct Client {
  Events events;
  GDBusConnection* bus = nullptr;
  std::string name;
  std::string shell_owner;  // org.gnome.Shell's unique name: the only sender that counts
  bool name_owned = false;
  guint own_id = 0, watch_id = 0, signal_id = 0, retry_id = 0;
  Phase phase = Phase::idle;
  gint64 greeting_since = 0;
  bool outcome_told = false;  // `live` or `lost` was said at least once
  GCancellable* calls = nullptr;  // cancelled at stop: no answer runs after it
  // The focused window's full-screen rectangle as last reported, logical; what the core
  // last heard, X coordinates.
  std::optional<platform::ScreenRect> focus_fullscreen;
  std::optional<platform::ScreenRect> fullscreen_told;
  std::optional<platform::ScreenRect> duck_sent;  // logical
};
Client g_client;
std::atomic<bool> g_duck_timer{false};

int map_axis(int v, int from, int from_size, int to, int to_size) {
  if (from_size <= 0) return v;
  return to + static_cast<int>(std::lround(double(v - from) * to_size / from_size));
}

// GNOME's logical coordinates and the X server's are one desktop, either the same numbers
// (GNOME Shell 43 gives XWayland the stage as it is) or, where X11 programs are scaled by
// the X server, one factor apart: a linear map between the two rectangles covers both.
platform::PointerPos map_point(platform::PointerPos p, const platform::ScreenRect& from,
                               const platform::ScreenRect& to) {
  return {map_axis(p.x, from.x, from.width, to.x, to.width), map_axis(p.y, from.y, from.height, to.y, to.height)};
}
platform::ScreenRect map_rect(const platform::ScreenRect& r, const platform::ScreenRect& from,
                              const platform::ScreenRect& to) {
  const auto a = map_point({r.x, r.y}, from, to);
  const auto b = map_point({r.x + r.width, r.y + r.height}, from, to);
  return {a.x, a.y, b.x - a.x, b.y - a.y};
}

bool in_range(int v) { return v > -kLimit && v < kLimit; }

std::string error_text(GError*& err) { return dbus::take_error_text(err); }

void tell_fullscreen(std::optional<platform::ScreenRect> r) {
  if (r == g_client.fullscreen_told) return;
  g_client.fullscreen_told = r;
  if (hooks().fullscreen_changed) hooks().fullscreen_changed(r);
}

// The focused window's state as the core should hear it now.
void tell_focus() {
  std::optional<platform::ScreenRect> r;
  {
    Shared& s = shared();
    std::lock_guard lk(s.mu);
    if (g_client.focus_fullscreen && s.logical && s.desktop) r = map_rect(*g_client.focus_fullscreen, *s.logical, *s.desktop);
  }
  tell_fullscreen(r);
}

void call_shell(const char* method, GVariant* args, const GVariantType* reply, GAsyncReadyCallback done) {
  g_dbus_connection_call(g_client.bus, kShell, kObjectPath, kInterface, method, args, reply,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallMs, g_client.calls, done, nullptr);
}

void send_duck_rect();

void set_live(bool live) {
  Shared& s = shared();
  {
    std::lock_guard lk(s.mu);
    s.live = live;
  }
  s.changed.notify_all();
}

// Back to the X11 sources, until the extension reports again. Said once per fall: a
// greeting that fails again after a fall stays quiet.
void lose(const std::string& why) {
  const bool was_live = g_client.phase == Phase::live;
  if (g_client.phase == Phase::idle) return;
  g_client.phase = Phase::idle;
  if (g_client.retry_id) g_source_remove(g_client.retry_id);
  g_client.retry_id = 0;
  set_live(false);
  tell_fullscreen(std::nullopt);
  g_client.duck_sent.reset();
  if (was_live || !g_client.outcome_told) {
    g_client.outcome_told = true;
    if (g_client.events.lost) g_client.events.lost(why);
  }
}

void greet();

gboolean on_retry(gpointer) {
  g_client.retry_id = 0;
  greet();
  return G_SOURCE_REMOVE;
}

void on_hello(GObject* source, GAsyncResult* result, gpointer) {
  GError* err = nullptr;
  GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
  if (!v && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_clear_error(&err);
    return;  // stopped
  }
  if (g_client.phase != Phase::greeting) {
    if (v) g_variant_unref(v);
    g_clear_error(&err);
    return;
  }
  if (!v) {
    const bool missing = g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                         g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
                         g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
                         g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED);
    const std::string text = error_text(err);
    if (g_get_monotonic_time() - g_client.greeting_since < kGreetingUs) {
      g_client.retry_id = g_timeout_add(kGreetingRetryMs, on_retry, nullptr);
      return;
    }
    lose(missing ? "a extensão do Zubi não está ativa no GNOME Shell"
                 : "a extensão do Zubi no GNOME Shell não respondeu: " + text);
    return;
  }
  const gchar* shell_version = "";
  const gchar* extension_version = "";
  g_variant_get(v, "(&s&s)", &shell_version, &extension_version);
  const std::string shell_v = shell_version, extension_v = extension_version;
  g_variant_unref(v);
  g_client.phase = Phase::live;
  g_client.outcome_told = true;
  set_live(true);
  // Everything again, since reports sent before the greeting may have been missed.
  call_shell("Report", nullptr, nullptr, nullptr);
  g_client.duck_sent.reset();
  send_duck_rect();
  // After `live`, which hands the full-screen reports over to this source.
  if (g_client.events.live) g_client.events.live(shell_v, extension_v);
  tell_focus();
}

void greet() {
  if (!g_client.name_owned || g_client.shell_owner.empty()) return;
  call_shell("Hello", nullptr, G_VARIANT_TYPE("(ss)"), on_hello);
}

void start_greeting() {
  if (g_client.phase != Phase::idle) return;
  g_client.phase = Phase::greeting;
  g_client.greeting_since = g_get_monotonic_time();
  greet();
}

void on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* member,
               GVariant* params, gpointer) {
  // The signals are sent to Zubi alone, but any client could send one like them.
  if (!sender || g_client.shell_owner.empty() || g_client.shell_owner != sender) return;
  const std::string signal = member;
  if (signal == "Goodbye") {
    lose("a extensão do Zubi no GNOME Shell foi desligada");
    return;
  }
  Shared& s = shared();
  if (signal == "Desktop" && g_variant_is_of_type(params, G_VARIANT_TYPE("(iiii)"))) {
    gint32 x, y, w, h;
    g_variant_get(params, "(iiii)", &x, &y, &w, &h);
    if (w > 0 && h > 0 && in_range(x) && in_range(y) && in_range(w) && in_range(h)) {
      const auto desktop = x_desktop();
      std::lock_guard lk(s.mu);
      s.logical = platform::ScreenRect{x, y, w, h};
      s.desktop = desktop;
    }
  } else if (signal == "Pointer" && g_variant_is_of_type(params, G_VARIANT_TYPE("(iiu)"))) {
    gint32 x, y;
    guint32 mask;
    g_variant_get(params, "(iiu)", &x, &y, &mask);
    if (in_range(x) && in_range(y)) {
      const auto desktop = x_desktop();
      {
        std::lock_guard lk(s.mu);
        if (desktop) s.desktop = desktop;
        if (s.logical && s.desktop) {
          s.pointer = map_point({x, y}, *s.logical, *s.desktop);
          const std::uint32_t bits = mask & (kCtrlBit | kButton1Bit);
          if (bits != s.mask) ++s.mask_changes;
          s.mask = bits;
          ++s.reports;
        }
      }
      s.changed.notify_all();
    }
  } else if (signal == "Focus" && g_variant_is_of_type(params, G_VARIANT_TYPE("(biiiiiiii)"))) {
    gboolean fullscreen;
    gint32 x, y, w, h, mx, my, mw, mh;
    g_variant_get(params, "(biiiiiiii)", &fullscreen, &x, &y, &w, &h, &mx, &my, &mw, &mh);
    g_client.focus_fullscreen.reset();
    if (fullscreen && w > 0 && h > 0 && in_range(x) && in_range(y) && in_range(w) && in_range(h)) {
      g_client.focus_fullscreen = platform::ScreenRect{x, y, w, h};
    }
    if (g_client.phase == Phase::live) tell_focus();
  } else {
    return;
  }
  // A report after a fall: the extension is back (enabled again, the screen unlocked).
  if (g_client.phase == Phase::idle && g_client.name_owned) start_greeting();
}

void on_shell_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer) {
  if (g_client.shell_owner == owner) return;
  // Another shell: whatever the old one said no longer holds.
  if (!g_client.shell_owner.empty()) lose("o GNOME Shell do barramento de sessão foi trocado por outro");
  g_client.shell_owner = owner;
  start_greeting();
}

void on_shell_vanished(GDBusConnection*, const gchar*, gpointer) {
  g_client.shell_owner.clear();
  lose("o GNOME Shell saiu do barramento de sessão");
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer) {
  g_client.name_owned = true;
  start_greeting();
}

void on_name_lost(GDBusConnection*, const gchar*, gpointer) {
  const bool had = g_client.name_owned;
  g_client.name_owned = false;
  // Without the name the extension neither answers nor reports.
  if (g_client.phase == Phase::idle && !g_client.outcome_told) g_client.phase = Phase::greeting;
  lose(had ? "o Zubi perdeu o seu nome no barramento de sessão"
           : "outro programa já tem o nome " + g_client.name + " no barramento de sessão");
}

void on_duck_rect_done(GObject* source, GAsyncResult* result, gpointer) {
  GError* err = nullptr;
  GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
  if (v) g_variant_unref(v);
  // Sent again with the next move, or at the next greeting.
  if (!v && !g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED)) g_client.duck_sent.reset();
  g_clear_error(&err);
}

// The duck window's rectangle, logical, to the extension: it polls Ctrl and the button
// only while the pointer stands over it.
void send_duck_rect() {
  if (g_client.phase != Phase::live) return;
  GtkWidget* duck = duck_window();
  if (!duck) return;
  std::optional<platform::ScreenRect> r;
  {
    Shared& s = shared();
    std::lock_guard lk(s.mu);
    if (!s.duck || !s.logical || !s.desktop) return;
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(duck), &w, &h);
    const int f = std::max(1, gtk_widget_get_scale_factor(duck));
    r = map_rect({s.duck->x, s.duck->y, w * f, h * f}, *s.desktop, *s.logical);
  }
  if (r == g_client.duck_sent) return;
  g_client.duck_sent = r;
  call_shell("SetDuckRect", g_variant_new("(iiii)", r->x, r->y, r->width, r->height), nullptr, on_duck_rect_done);
}

gboolean on_duck_timer(gpointer) {
  g_duck_timer = false;
  send_duck_rect();
  return G_SOURCE_REMOVE;
}

}  // namespace

Started start(Events events) {
  GError* err = nullptr;
  g_client.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!g_client.bus) return {StartState::absent, "sem barramento de sessão: " + error_text(err)};
  std::optional<std::string> owner = dbus::name_owner_now(g_client.bus, kShell, kCallMs);
  if (!owner) return {StartState::absent, "o GNOME Shell não está no barramento de sessão"};
  g_client.shell_owner = *owner;

  g_client.events = std::move(events);
  g_client.calls = g_cancellable_new();
  const char* display = gdk_display_get_name(gdk_display_get_default());
  g_client.name = std::string(kNamePrefix) + display_key(display ? display : "");
  // Listening first: the extension reports as soon as it sees the name taken.
  g_client.signal_id = g_dbus_connection_signal_subscribe(g_client.bus, nullptr, kInterface, nullptr, kObjectPath,
                                                          nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, nullptr, nullptr);
  g_client.watch_id = g_bus_watch_name_on_connection(g_client.bus, kShell, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                     on_shell_appeared, on_shell_vanished, nullptr, nullptr);
  g_client.own_id = g_bus_own_name_on_connection(g_client.bus, g_client.name.c_str(),
                                                 G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name_acquired, on_name_lost,
                                                 nullptr, nullptr);
  return {StartState::loading, {}};
}

void stop() {
  if (!g_client.bus) return;
  if (g_client.calls) g_cancellable_cancel(g_client.calls);
  if (g_client.retry_id) g_source_remove(g_client.retry_id);
  if (g_client.signal_id) g_dbus_connection_signal_unsubscribe(g_client.bus, g_client.signal_id);
  if (g_client.watch_id) g_bus_unwatch_name(g_client.watch_id);
  // The extension sees the name go and takes its object off the bus.
  if (g_client.own_id) g_bus_unown_name(g_client.own_id);
  g_client.retry_id = g_client.signal_id = g_client.watch_id = g_client.own_id = 0;
  g_client.phase = Phase::idle;
  set_live(false);
}

std::optional<platform::PointerPos> pointer() {
  Shared& s = shared();
  std::lock_guard lk(s.mu);
  if (!s.live) return std::nullopt;
  return s.pointer;
}

std::optional<platform::InputState> input_state() {
  Shared& s = shared();
  std::lock_guard lk(s.mu);
  if (!s.live || !s.pointer) return std::nullopt;
  return platform::InputState{(s.mask & kCtrlBit) != 0, (s.mask & kButton1Bit) != 0};
}

bool wait_for_input(int timeout_ms) {
  Shared& s = shared();
  std::unique_lock lk(s.mu);
  if (!s.live) return false;
  const std::uint64_t seen = s.mask_changes;
  s.changed.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] { return !s.live || s.mask_changes != seen; });
  return true;
}

std::optional<std::string> move_pointer(int x, int y) {
  Shared& s = shared();
  platform::PointerPos before, target;
  std::uint64_t seen = 0;
  {
    std::lock_guard lk(s.mu);
    if (!s.live) return std::string("a extensão do Zubi no GNOME Shell não está respondendo");
    if (!s.pointer || !s.logical || !s.desktop) return std::string("o GNOME Shell ainda não disse onde está o ponteiro");
    before = *s.pointer;
    target = map_point({x, y}, *s.desktop, *s.logical);
    seen = s.reports;
  }
  GError* err = nullptr;
  GVariant* v = g_dbus_connection_call_sync(g_client.bus, kShell, kObjectPath, kInterface, "MovePointer",
                                            g_variant_new("(ii)", target.x, target.y), nullptr,
                                            G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallMs, nullptr, &err);
  if (!v) return "o GNOME Shell recusou o movimento do ponteiro (" + error_text(err) + ")";
  g_variant_unref(v);
  // One pixel of slack, and a logical pixel may be more than one of X's.
  const int slack = 1 + std::max(0, [&] {
    std::lock_guard lk(s.mu);
    return s.logical && s.desktop && s.logical->width > 0 ? s.desktop->width / s.logical->width - 1 : 0;
  }());
  auto near = [slack](platform::PointerPos a, platform::PointerPos b) {
    return std::abs(a.x - b.x) <= slack && std::abs(a.y - b.y) <= slack;
  };
  // Already there: the extension sends no report for a pointer that did not move.
  if (near(before, {x, y})) return std::nullopt;
  std::unique_lock lk(s.mu);
  s.changed.wait_for(lk, kMoveReportWait, [&] { return !s.live || s.reports != seen; });
  if (!s.live) return std::string("a extensão do Zubi no GNOME Shell parou de responder");
  const platform::PointerPos after = s.pointer.value_or(before);
  // The user's own hand may move the pointer in between, so only a pointer still where it
  // was, and not where it was sent, counts as a failed move.
  if (near(after, {x, y}) || !near(after, before)) return std::nullopt;
  return "o ponteiro não saiu do lugar (pedido em " + std::to_string(x) + ", " + std::to_string(y) +
         "; continua em " + std::to_string(after.x) + ", " + std::to_string(after.y) + ")";
}

void duck_moved(int x, int y) {
  Shared& s = shared();
  {
    std::lock_guard lk(s.mu);
    s.duck = platform::PointerPos{x, y};
    if (!s.live) return;
  }
  if (!g_duck_timer.exchange(true)) g_timeout_add(kDuckRectMs, on_duck_timer, nullptr);
}

}  // namespace zubi::lnx::gnome_shell
