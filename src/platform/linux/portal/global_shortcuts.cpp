// The GlobalShortcuts portal: one session, what it already holds for the program listed,
// then the two actions bound in it with the configuration's combinations as preferred
// triggers; presses reported by `Activated`.
// Every portal request answers with a `Response` signal on a request object whose path the
// caller can predict, so each call subscribes to that path before it is made: a portal that
// answers at once is not missed. Nothing here waits: a request that the desktop leaves
// unanswered (it may show a dialog first) is given up after a generous while, and only
// the portal's own connection is heard. Event loop only, except where noted.
#include <gio/gio.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/common/backend.h"
#include "platform/linux/common/dbus.h"
#include "platform/linux/common/desktop_shortcuts.h"
#include "platform/linux/common/gtk_accelerator.h"
#include "platform/linux/portal/global_shortcuts.h"

namespace zubi::lnx::portal {

namespace {

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRegistry = "org.freedesktop.host.portal.Registry";
// Plain calls (the probe; a portal started on demand may take a while to answer).
constexpr int kCallMs = 25000;

struct Portal {
  GDBusConnection* bus = nullptr;
  bool registered = false;  // the portal knows the program's id
  dbus::Owner owner;
  std::vector<guint> subs;
  unsigned generation = 0;  // answers of an older session or portal are dropped
  std::string session;      // our session's handle, empty while there is none
  guint closed_sub = 0;
  std::vector<platform::DesktopShortcut> wishes;        // the last asked for
  std::vector<platform::DesktopShortcut> bound_wishes;  // what the session was bound with
  std::vector<platform::DesktopBinding> last;           // the last word reported
  std::vector<platform::DesktopBinding> listed;         // what the session had before binding
  bool busy = false;   // creating or binding a session
  bool again = false;  // wishes changed meanwhile
  unsigned tokens = 0;
};

Portal g;
std::atomic<unsigned> g_version{0};
// The session's handle for ConfigureShortcuts, read from worker threads.
std::atomic<bool> g_has_session{false};

void bind_now();

// The predicted request path: the bus's unique name without ':' and with '.' as '_'.
std::string request_path(const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(g.bus);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

std::string next_token() { return "zubi" + std::to_string(++g.tokens); }

using Answer = std::function<void(guint32 response, GVariant* results)>;
using Failure = std::function<void(const std::string& why)>;

// One request until its Response, its call's error or its timeout, whichever comes first;
// shared by the signal subscription, the call and the timer.
struct Waiting {
  guint sub = 0;
  guint timer = 0;
  bool finished = false;
  unsigned generation = 0;
  Answer done;
  Failure failed;
};
using WaitRef = std::shared_ptr<Waiting>;

void free_ref(gpointer data) { delete static_cast<WaitRef*>(data); }

// Ends the wait; false when it had ended already.
bool finish(Waiting& w) {
  if (w.finished) return false;
  w.finished = true;
  if (w.timer) g_source_remove(w.timer);
  w.timer = 0;
  if (w.sub && g.bus) g_dbus_connection_signal_unsubscribe(g.bus, w.sub);
  w.sub = 0;
  return true;
}

void on_response(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* params,
                 gpointer data) {
  const WaitRef w = *static_cast<WaitRef*>(data);
  if (!dbus::from_owner(g.owner, sender) || !finish(*w)) return;
  guint32 response = 2;
  GVariant* results = nullptr;
  g_variant_get(params, "(u@a{sv})", &response, &results);
  if (w->generation == g.generation) w->done(response, results);
  g_variant_unref(results);
}

gboolean on_request_timeout(gpointer data) {
  const WaitRef w = *static_cast<WaitRef*>(data);
  w->timer = 0;  // this source ends with this call
  if (finish(*w) && w->generation == g.generation) w->failed("o portal de atalhos não respondeu a tempo");
  return G_SOURCE_REMOVE;
}

// Calls `method` with the members in `leading` (a tuple builder, or none) followed by
// `options`, to which the handle token is added; `done` gets the Response, `failed` the
// call's error or the timeout.
void request(const char* method, GVariantBuilder* leading, GVariantBuilder* options, Answer done, Failure failed) {
  const std::string token = next_token();
  g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  auto w = std::make_shared<Waiting>();
  w->generation = g.generation;
  w->done = std::move(done);
  w->failed = std::move(failed);
  w->sub = g_dbus_connection_signal_subscribe(g.bus, kService, "org.freedesktop.portal.Request", "Response",
                                              request_path(token).c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                              on_response, new WaitRef(w), free_ref);
  w->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, dbus::portal_timeout_ms(), on_request_timeout, new WaitRef(w),
                                free_ref);
  GVariant* args = nullptr;
  if (leading) {
    // (leading..., options): the caller built the leading members into a tuple builder.
    g_variant_builder_add_value(leading, g_variant_builder_end(options));
    args = g_variant_builder_end(leading);
  } else {
    args = g_variant_new("(@a{sv})", g_variant_builder_end(options));
  }
  dbus::call(g.bus, {kService, kPath, kShortcuts, method, args, "", dbus::portal_timeout_ms()},
             [w](GVariant* reply, const std::string& why) {
               // No Response will come after an error.
               if (!reply && finish(*w) && w->generation == g.generation) w->failed(why);
             });
}

std::string session_of(GVariant* results) {
  const gchar* handle = nullptr;
  if (g_variant_lookup(results, "session_handle", "&s", &handle) ||
      g_variant_lookup(results, "session_handle", "&o", &handle)) {
    return handle;
  }
  return "";
}

// A trigger as the status shows it. GNOME's portal describes one in words around GTK's
// syntax ("Press <Shift><Control>d"), which would never read as the combination asked for.
std::string trigger_words(const std::string& description) {
  const std::size_t open = description.find('<');
  if (open == std::string::npos) return description;
  const std::string accel = description.substr(open);
  return parse_gtk_accelerator(accel.c_str()) ? accelerator_words(accel) : description;
}

// The desktop's word on each wish from an a(sa{sv}) list of what it bound.
std::vector<platform::DesktopBinding> word_of(GVariant* shortcuts, const char* unbound_problem) {
  std::vector<platform::DesktopBinding> out;
  for (const platform::DesktopShortcut& w : g.bound_wishes.empty() ? g.wishes : g.bound_wishes) {
    platform::DesktopBinding b{w.id, false, "", std::nullopt};
    GVariantIter iter;
    const gchar* id = nullptr;
    GVariant* props = nullptr;
    if (shortcuts) {
      g_variant_iter_init(&iter, shortcuts);
      while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
        if (w.id == id) {
          b.bound = true;
          const gchar* trigger = nullptr;
          if (g_variant_lookup(props, "trigger_description", "&s", &trigger)) b.trigger = trigger_words(trigger);
        }
        g_variant_unref(props);
      }
    }
    if (!b.bound && unbound_problem) b.problem = unbound_problem;
    out.push_back(std::move(b));
  }
  return out;
}

void report(std::vector<platform::DesktopBinding> word) {
  g.last = word;
  report_bindings(word);
}

void finish_binding() {
  g.busy = false;
  if (g.again) {
    g.again = false;
    bind_now();
  }
}

// A request failed or went unanswered: nothing of it stands, and the next bind starts anew.
void fail_request(const std::string& why) {
  report(unbound(g.wishes, "o portal de atalhos recusou o pedido (" + why + ")"));
  g.bound_wishes.clear();
  ++g.generation;
  finish_binding();
}

// The xkb name of a key, as the shortcuts spec writes triggers.
std::string xkb_key(const std::string& code) {
  if (code.size() == 4 && code.starts_with("Key")) return std::string(1, static_cast<char>(code[3] - 'A' + 'a'));
  if (code.size() == 6 && code.starts_with("Digit")) return code.substr(5);
  if (code == "Space") return "space";
  if (code.starts_with("Arrow")) return code.substr(5);  // Up, Down, Left, Right
  return code;  // F1 … F12
}

std::string trigger_text(const platform::Hotkey& k) {
  std::string out;
  if (k.mods & platform::kModControl) out += "CTRL+";
  if (k.mods & platform::kModAlt) out += "ALT+";
  if (k.mods & platform::kModShift) out += "SHIFT+";
  if (k.mods & platform::kModSuper) out += "LOGO+";
  return out + xkb_key(k.code);
}

GVariantBuilder* options_builder() { return g_variant_builder_new(G_VARIANT_TYPE_VARDICT); }

void bind_session() {
  const unsigned gen = g.generation;
  GVariantBuilder* list = g_variant_builder_new(G_VARIANT_TYPE("a(sa{sv})"));
  for (const platform::DesktopShortcut& w : g.wishes) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(w.description.c_str()));
    g_variant_builder_add(&props, "{sv}", "preferred_trigger", g_variant_new_string(trigger_text(w.preferred).c_str()));
    g_variant_builder_add(list, "(s@a{sv})", w.id.c_str(), g_variant_builder_end(&props));
  }
  GVariantBuilder* lead = g_variant_builder_new(G_VARIANT_TYPE_TUPLE);
  g_variant_builder_add_value(lead, g_variant_new_object_path(g.session.c_str()));
  g_variant_builder_add_value(lead, g_variant_builder_end(list));
  g_variant_builder_add_value(lead, g_variant_new_string(""));
  GVariantBuilder* options = options_builder();
  const std::vector<platform::DesktopShortcut> asked = g.wishes;
  request("BindShortcuts", lead, options, [gen, asked](guint32 response, GVariant* results) {
    if (gen != g.generation) return;
    g.bound_wishes = asked;
    GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    // GNOME's portal (48) answers a bind the user accepted with "other" (2) and the list it
    // bound: the list is the desktop's word.
    const bool listed = shortcuts && g_variant_n_children(shortcuts) > 0;
    if (response != 0 && !listed) {
      // Refused or cancelled: what the desktop already held for us stands.
      const char* why = response == 1 ? "o pedido foi cancelado" : "o portal de atalhos recusou o pedido";
      std::vector<platform::DesktopBinding> word = unbound(asked, why);
      for (platform::DesktopBinding& b : word) {
        for (const platform::DesktopBinding& had : g.listed) {
          if (had.id == b.id && had.bound) b = had;
        }
      }
      report(std::move(word));
    } else {
      // A portal that cannot name the program binds nothing and does not say why.
      const char* problem = g.registered ? nullptr : "o portal deste sistema não sabe qual programa é o Zubi";
      report(word_of(shortcuts, problem));
    }
    if (shortcuts) g_variant_unref(shortcuts);
    finish_binding();
  }, fail_request);
  g_variant_builder_unref(list);
  g_variant_builder_unref(lead);
  g_variant_builder_unref(options);
}

// What the desktop already holds for the program (bound in an earlier run), then the bind.
void list_then_bind() {
  const unsigned gen = g.generation;
  GVariantBuilder* lead = g_variant_builder_new(G_VARIANT_TYPE_TUPLE);
  g_variant_builder_add_value(lead, g_variant_new_object_path(g.session.c_str()));
  GVariantBuilder* options = options_builder();
  request("ListShortcuts", lead, options, [gen](guint32 response, GVariant* results) {
    if (gen != g.generation) return;
    g.listed.clear();
    if (response == 0) {
      if (GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))) {
        g.listed = word_of(shortcuts, nullptr);
        g_variant_unref(shortcuts);
      }
    }
    bind_session();
  }, fail_request);
  g_variant_builder_unref(lead);
  g_variant_builder_unref(options);
}

void on_session_closed(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant*,
                       gpointer) {
  if (!dbus::from_owner(g.owner, sender)) return;
  if (g.closed_sub) g_dbus_connection_signal_unsubscribe(g.bus, g.closed_sub);
  g.closed_sub = 0;
  g.session.clear();
  g_has_session = false;
  g.bound_wishes.clear();
  ++g.generation;
  report(unbound(g.wishes, "o sistema encerrou a sessão de atalhos do Zubi"));
  g.busy = false;
}

void create_session() {
  g.busy = true;
  const unsigned gen = g.generation;
  GVariantBuilder* options = options_builder();
  const std::string session_token = next_token();
  g_variant_builder_add(options, "{sv}", "session_handle_token", g_variant_new_string(session_token.c_str()));
  request("CreateSession", nullptr, options, [gen](guint32 response, GVariant* results) {
    if (gen != g.generation) return;
    g.session = response == 0 ? session_of(results) : "";
    if (g.session.empty()) {
      report(unbound(g.wishes, "o portal de atalhos não abriu uma sessão"));
      finish_binding();
      return;
    }
    g_has_session = true;
    g.closed_sub = g_dbus_connection_signal_subscribe(g.bus, kService, "org.freedesktop.portal.Session", "Closed",
                                                      g.session.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                      on_session_closed, nullptr, nullptr);
    list_then_bind();
  }, fail_request);
  g_variant_builder_unref(options);
}

void close_session() {
  if (g.session.empty()) return;
  if (g.closed_sub) g_dbus_connection_signal_unsubscribe(g.bus, g.closed_sub);
  g.closed_sub = 0;
  g_dbus_connection_call(g.bus, kService, g.session.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
                         nullptr, G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, nullptr, nullptr);
  g.session.clear();
  g_has_session = false;
  g.bound_wishes.clear();
}

// A session is bound once: new wishes take a new session.
void bind_now() {
  if (g.busy) {
    g.again = true;
    return;
  }
  if (!g.session.empty() && g.wishes == g.bound_wishes) {
    report(g.last);
    return;
  }
  close_session();
  ++g.generation;
  if (g.wishes.empty()) {
    report({});
    return;
  }
  create_session();
}

dbus::Call register_call() {
  return {kService, kPath, kRegistry, "Register", g_variant_new("(s@a{sv})", kAppId, g_variant_new("a{sv}", nullptr)),
          "", kCallMs};
}

// "Connection already associated with an application ID" is fine: it has one.
bool register_answer_ok(GVariant* reply, const std::string& why) {
  return reply || why.find("already") != std::string::npos;
}

void on_activated(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* params,
                  gpointer) {
  if (!dbus::from_owner(g.owner, sender)) return;
  const gchar* session = nullptr;
  const gchar* id = nullptr;
  g_variant_get_child(params, 0, "&o", &session);
  g_variant_get_child(params, 1, "&s", &id);
  if (!g.session.empty() && g.session == session) report_press(id);
}

void on_changed(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* params,
                gpointer) {
  if (!dbus::from_owner(g.owner, sender)) return;
  const gchar* session = nullptr;
  g_variant_get_child(params, 0, "&o", &session);
  if (g.session.empty() || g.session != session) return;
  GVariant* shortcuts = g_variant_get_child_value(params, 1);
  report(word_of(shortcuts, nullptr));
  g_variant_unref(shortcuts);
}

// Whatever the portal held for us is gone with its owner.
void forget_session() {
  if (g.closed_sub) g_dbus_connection_signal_unsubscribe(g.bus, g.closed_sub);
  g.closed_sub = 0;
  g.session.clear();
  g_has_session = false;
  g.bound_wishes.clear();
  g.busy = false;
  g.again = false;
  ++g.generation;
}

// The portal's owner changed. The first owner seen takes the wishes kept meanwhile; a new
// one (a restarted portal, or one that answers again after a request went unanswered)
// knows nothing of us: name the program again, then bind anew. None: nothing is bound.
void on_owner_changed(const std::string& old_owner) {
  if (old_owner.empty() && g.owner.unique.empty()) return;  // absent from the start: nothing to undo
  forget_session();
  if (g.owner.unique.empty()) {
    if (!g.wishes.empty()) report(unbound(g.wishes, "o portal de atalhos do sistema parou"));
    return;
  }
  if (old_owner.empty() && g.last.empty()) {
    if (!g.wishes.empty()) bind_now();
    return;
  }
  const unsigned gen = g.generation;
  g.busy = true;  // binds wait for the name
  dbus::call(g.bus, register_call(), [gen](GVariant* reply, const std::string& why) {
    if (gen != g.generation) return;
    g.registered = register_answer_ok(reply, why);
    g.busy = false;
    g.again = false;
    if (!g.wishes.empty()) bind_now();
  });
}

struct ProbeRun {
  GDBusConnection* bus = nullptr;
  Probe result;
  std::function<void(const Probe&)> done;
};

void probe_register(const std::shared_ptr<ProbeRun>& run) {
  // The connection must carry the program's id before any other portal call.
  dbus::call(run->bus, register_call(), [run](GVariant* reply, const std::string& why) {
    run->result.registered = register_answer_ok(reply, why);
    if (!run->result.registered) run->result.why = why;
    run->done(run->result);
  });
}

}  // namespace

void probe(GDBusConnection* bus, std::function<void(const Probe&)> done) {
  auto run = std::make_shared<ProbeRun>();
  run->bus = bus;
  run->done = std::move(done);
  dbus::call(bus, {kService, kPath, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, "(s)", kCallMs},
             [run](GVariant* xml, const std::string&) {
               if (!xml) {
                 run->done(run->result);
                 return;
               }
               const gchar* text = nullptr;
               g_variant_get(xml, "(&s)", &text);
               const std::string s = text ? text : "";
               run->result.registry = s.find(std::string("\"") + kRegistry + "\"") != std::string::npos;
               if (s.find(std::string("\"") + kShortcuts + "\"") == std::string::npos) {
                 run->done(run->result);
                 return;
               }
               dbus::call(run->bus,
                          {kService, kPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kShortcuts, "version"), "(v)", kCallMs},
                          [run](GVariant* v, const std::string&) {
                            run->result.version = 1;
                            if (v) {
                              GVariant* inner = nullptr;
                              g_variant_get(v, "(v)", &inner);
                              if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
                                run->result.version = g_variant_get_uint32(inner);
                              }
                              g_variant_unref(inner);
                            }
                            if (run->result.registry) {
                              probe_register(run);
                            } else {
                              run->done(run->result);
                            }
                          });
             });
}

void open(GDBusConnection* bus, const Probe& probe) {
  g.bus = bus;
  g.registered = probe.registered;
  g_version = probe.version;
  g.subs.push_back(g_dbus_connection_signal_subscribe(bus, kService, kShortcuts, "Activated", kPath, nullptr,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, on_activated, nullptr, nullptr));
  g.subs.push_back(g_dbus_connection_signal_subscribe(bus, kService, kShortcuts, "ShortcutsChanged", kPath, nullptr,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, on_changed, nullptr, nullptr));
  g.owner.name = kService;
  g.owner.changed = on_owner_changed;
  dbus::watch_owner(bus, g.owner, false);
}

void bind(std::vector<platform::DesktopShortcut> wishes) {
  g.wishes = std::move(wishes);
  if (!g.bus) {
    report(unbound(g.wishes, "sem conexão com o barramento da sessão"));
    return;
  }
  // Until the watch has found the portal, the wishes wait for it (on_owner_changed).
  if (g.owner.unique.empty()) return;
  bind_now();
}

void close() {
  if (!g.bus) return;
  for (guint sub : g.subs) g_dbus_connection_signal_unsubscribe(g.bus, sub);
  g.subs.clear();
  dbus::unwatch_owner(g.owner);
  close_session();
  forget_session();
  g_dbus_connection_flush_sync(g.bus, nullptr, nullptr);
  g.bus = nullptr;
  g_version = 0;
}

bool can_configure() { return g_version.load() >= 2 && g_has_session.load(); }

std::optional<std::string> configure() {
  if (g_version.load() < 2) return std::string("o portal deste sistema não abre a tela de atalhos");
  std::string session;
  GDBusConnection* bus = nullptr;
  platform::run_on_main_wait([&] {
    session = g.session;
    bus = g.bus;
  });
  if (session.empty() || !bus) return std::string("o Zubi ainda não tem uma sessão de atalhos com o sistema");
  // A worker's call: waiting here keeps the event loop free.
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kService, kPath, kShortcuts, "ConfigureShortcuts",
      g_variant_new("(os@a{sv})", session.c_str(), "", g_variant_new("a{sv}", nullptr)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, &error);
  if (!reply) {
    g_dbus_error_strip_remote_error(error);
    std::string why = std::string("o sistema não abriu a tela de atalhos: ") + error->message;
    g_clear_error(&error);
    return why;
  }
  g_variant_unref(reply);
  return std::nullopt;
}

}  // namespace zubi::lnx::portal
