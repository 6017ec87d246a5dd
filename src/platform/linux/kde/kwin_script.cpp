#include "platform/linux/kde/kwin_script.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/linux/common/backend.h"
#include "platform/linux/common/dbus.h"
#include "platform/linux/kde/kwin_reports.h"

namespace zubi::lnx::kwin {

namespace {

constexpr const char* kKWin = "org.kde.KWin";
constexpr const char* kScripting = "org.kde.kwin.Scripting";
constexpr const char* kObjectPath = "/app/zubi/desktop/KWin";
constexpr const char* kInterface = "app.zubi.desktop.KWinReports";
constexpr const char* kIntrospection =
    "<node><interface name='app.zubi.desktop.KWinReports'>"
    "<method name='Report'><arg name='line' type='s' direction='in'/></method>"
    "</interface></node>";
// Each call to KWin at start and exit; KWin answers them in milliseconds.
constexpr int kCallMs = 2000;
// How long the script may stay silent, its first report included: it says "alive" every
// 2 s, so a longer silence means it was stopped, unloaded or never ran.
constexpr gint64 kSilenceMs = 5000;

enum class State { off, loading, live };

// Event-loop thread only, except the pointer below.
struct Client {
  State state = State::off;
  Events events;
  GDBusConnection* bus = nullptr;
  std::string kwin_owner;  // KWin's unique name: the only sender whose reports count
  guint object_id = 0, watch_id = 0, silence_id = 0;
  gint64 last_report_us = 0;  // monotonic time of the last report KWin passed on
  std::string plugin;         // the plugin name, one per display (plugin_name())
  std::string script_path;
  bool loaded = false;  // KWin holds our script (unloaded at lost or exit)
  std::optional<platform::ScreenRect> logical;            // KWin's desktop
  std::optional<platform::ScreenRect> fullscreen_told;  // what the core last heard
};
Client g_client;

// Read by the simulation and the Ctrl+drag watcher.
std::mutex g_pointer_mu;
std::optional<platform::PointerPos> g_pointer;
std::optional<CoordinateMap> g_map;
gint64 g_reported_us = 0;

// This display as a name part, as instance.cpp keys its bus name.
std::string display_key() {
  const gchar* shown = gdk_display_get_default() ? gdk_display_get_name(gdk_display_get_default()) : nullptr;
  return lnx::display_key(shown ? shown : "");
}

// A report (with the map it was read through), or nothing when the script was lost.
void set_pointer(std::optional<platform::PointerPos> p, std::optional<CoordinateMap> map = std::nullopt) {
  std::lock_guard lk(g_pointer_mu);
  g_pointer = p;
  g_map = map;
  if (p) g_reported_us = g_get_monotonic_time();
}

std::string error_text(GError*& err) { return dbus::take_error_text(err); }

// A call to KWin's scripting object; the reply, or nothing with `why` filled in.
GVariant* call_kwin(const char* path, const char* interface, const char* method, GVariant* args,
                    const GVariantType* reply, int timeout_ms, std::string& why) {
  GError* err = nullptr;
  GVariant* v = g_dbus_connection_call_sync(g_client.bus, kKWin, path, interface, method, args, reply,
                                            G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, &err);
  if (!v) why = std::string(method) + ": " + error_text(err);
  return v;
}

bool unload_script(int timeout_ms) {
  std::string why;
  GVariant* v = call_kwin("/Scripting", kScripting, "unloadScript", g_variant_new("(s)", g_client.plugin.c_str()),
                          G_VARIANT_TYPE("(b)"), timeout_ms, why);
  if (v) g_variant_unref(v);
  return v != nullptr;
}


void tell_fullscreen(std::optional<platform::ScreenRect> r) {
  if (r == g_client.fullscreen_told) return;
  g_client.fullscreen_told = r;
  if (hooks().fullscreen_changed) hooks().fullscreen_changed(r);
}

void stop_listening() {
  if (g_client.silence_id) g_source_remove(g_client.silence_id);
  if (g_client.watch_id) g_bus_unwatch_name(g_client.watch_id);
  g_client.silence_id = g_client.watch_id = 0;
}

// Back to the X11 sources for the rest of the run. The core hears that no full-screen
// window is known any more; the X11 watch that takes over reports what it sees.
void lose(const std::string& why, bool kwin_still_there) {
  if (g_client.state == State::off) return;
  g_client.state = State::off;
  stop_listening();
  set_pointer(std::nullopt);
  tell_fullscreen(std::nullopt);
  if (kwin_still_there && g_client.loaded) {
    // Not waited for: the loop must not stall on a KWin that stopped answering.
    g_dbus_connection_call(g_client.bus, kKWin, "/Scripting", kScripting, "unloadScript",
                           g_variant_new("(s)", g_client.plugin.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                           nullptr, nullptr, nullptr);
  }
  g_client.loaded = false;
  if (g_client.events.lost) g_client.events.lost(why);
}

void on_report(const char* line) {
  auto report = parse_report(line);
  if (!report || g_client.state == State::off) return;
  g_client.last_report_us = g_get_monotonic_time();
  if (std::holds_alternative<AliveReport>(*report)) return;
  if (auto* s = std::get_if<ScreenReport>(&*report)) {
    g_client.logical = s->rect;
    if (g_client.state == State::loading) {
      g_client.state = State::live;
      if (g_client.events.live) g_client.events.live();
    }
    return;
  }
  // Positions mean nothing before the desktop they are on is known.
  const auto desktop = x_desktop();
  if (!g_client.logical || !desktop) return;
  if (auto* p = std::get_if<PointerReport>(&*report)) {
    set_pointer(to_desktop(p->pos, *g_client.logical, *desktop), CoordinateMap{*g_client.logical, *desktop});
  } else if (auto* f = std::get_if<FullscreenReport>(&*report)) {
    std::optional<platform::ScreenRect> r;
    if (f->rect) r = to_desktop(*f->rect, *g_client.logical, *desktop);
    tell_fullscreen(r);
  }
}

void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer) {
  // Any program on the bus can call us; only KWin, where our script runs, may move the duck.
  if (!sender || g_client.kwin_owner.empty() || g_client.kwin_owner != sender) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                               "only KWin reports to Zubi");
    return;
  }
  const gchar* line = nullptr;
  g_variant_get(params, "(&s)", &line);
  on_report(line);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void on_kwin_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer) {
  // A new KWin would not run our script; the old one went without a word in between.
  if (g_client.kwin_owner != owner) lose("o KWin do barramento de sessão foi trocado por outro", true);
}

void on_kwin_vanished(GDBusConnection*, const gchar*, gpointer) {
  lose("o KWin saiu do barramento de sessão", false);
}

// One timer for the whole run, armed for the end of the allowed silence rather than
// restarted on each of up to 30 reports a second.
gboolean on_silence(gpointer) {
  g_client.silence_id = 0;
  const gint64 quiet_ms = (g_get_monotonic_time() - g_client.last_report_us) / 1000;
  if (quiet_ms < kSilenceMs) {
    g_client.silence_id = g_timeout_add(static_cast<guint>(kSilenceMs - quiet_ms), on_silence, nullptr);
    return G_SOURCE_REMOVE;
  }
  const std::string secs = std::to_string(kSilenceMs / 1000);
  lose(g_client.state == State::loading ? "o script do Zubi não deu notícia no KWin em " + secs + " s"
                                        : "o script do Zubi parou de dar notícia no KWin há " + secs + " s",
       true);
  return G_SOURCE_REMOVE;
}

// Runs the loaded script: Plasma 6 exports it at /Scripting/Script<id>, 5.27 at /<id>.
bool run_script(int id, std::string& why) {
  for (const std::string& path : {"/Scripting/Script" + std::to_string(id), "/" + std::to_string(id)}) {
    if (GVariant* v = call_kwin(path.c_str(), "org.kde.kwin.Script", "run", nullptr, nullptr, kCallMs, why)) {
      g_variant_unref(v);
      return true;
    }
  }
  return false;
}

// Everything after KWin was found; a refusal text, or nothing when the script runs.
std::optional<std::string> load() {
  GError* err = nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, &err);
  if (!info) return error_text(err);
  static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  g_client.object_id =
      g_dbus_connection_register_object(g_client.bus, kObjectPath, info->interfaces[0], &vtable, nullptr, nullptr, &err);
  g_dbus_node_info_unref(info);
  if (!g_client.object_id) return "não consegui publicar o objeto do Zubi no barramento: " + error_text(err);

  const std::string dir = std::string(g_get_user_runtime_dir()) + "/app.zubi.desktop";
  if (auto e = private_runtime_folder(dir)) return *e;
  g_client.script_path = dir + "/kwin-pointer" + display_key() + ".js";
  const std::string text = script_text(Callback{g_dbus_connection_get_unique_name(g_client.bus), kObjectPath, kInterface});
  if (!g_file_set_contents_full(g_client.script_path.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &err)) {
    return "não consegui escrever " + g_client.script_path + ": " + error_text(err);
  }

  // A run that ended without unloading left its script behind, still calling a bus name
  // nobody owns; KWin refuses a second script under the same name anyway.
  std::string why;
  if (!unload_script(kCallMs)) return why;
  GVariant* v = call_kwin("/Scripting", kScripting, "loadScript",
                          g_variant_new("(ss)", g_client.script_path.c_str(), g_client.plugin.c_str()), G_VARIANT_TYPE("(i)"),
                          kCallMs, why);
  if (!v) return why;
  gint32 id = -1;
  g_variant_get(v, "(i)", &id);
  g_variant_unref(v);
  if (id < 0) return std::string("loadScript não aceitou o script");
  g_client.loaded = true;
  if (!run_script(id, why)) return why;
  return std::nullopt;
}

void forget_object() {
  if (g_client.object_id) g_dbus_connection_unregister_object(g_client.bus, g_client.object_id);
  g_client.object_id = 0;
  if (!g_client.script_path.empty()) g_unlink(g_client.script_path.c_str());
  g_client.script_path.clear();
}

}  // namespace

std::string plugin_name() { return std::string(kPluginPrefix) + display_key(); }

Started start(Events events) {
  GError* err = nullptr;
  g_client.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  g_clear_error(&err);
  if (!g_client.bus) return {};
  std::optional<std::string> owner = dbus::name_owner_now(g_client.bus, kKWin, kCallMs);
  if (!owner) return {};
  g_client.kwin_owner = *owner;

  g_client.events = std::move(events);
  g_client.plugin = plugin_name();
  if (auto why = load()) {
    if (g_client.loaded) unload_script(kCallMs);
    g_client.loaded = false;
    forget_object();
    return {StartState::refused, *why};
  }
  g_client.state = State::loading;
  g_client.watch_id = g_bus_watch_name_on_connection(g_client.bus, kKWin, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                     on_kwin_appeared, on_kwin_vanished, nullptr, nullptr);
  g_client.last_report_us = g_get_monotonic_time();
  g_client.silence_id = g_timeout_add(static_cast<guint>(kSilenceMs), on_silence, nullptr);
  return {StartState::loading, {}};
}

void stop() {
  if (!g_client.bus) return;
  stop_listening();
  if (g_client.loaded) unload_script(kCallMs);
  g_client.loaded = false;
  g_client.state = State::off;
  set_pointer(std::nullopt);
  forget_object();
}

std::optional<platform::PointerPos> pointer() {
  std::lock_guard lk(g_pointer_mu);
  return g_pointer;
}

std::optional<CoordinateMap> coordinate_map() {
  std::lock_guard lk(g_pointer_mu);
  return g_map;
}

long long pointer_reported_at() {
  std::lock_guard lk(g_pointer_mu);
  return g_reported_us;
}

}  // namespace zubi::lnx::kwin
