// Session-bus calls that never wait on the event loop.
#include "platform/linux/common/dbus.h"

#include <cstdlib>
#include <string>
#include <utility>

namespace zubi::lnx::dbus {

namespace {

struct Pending {
  Reply done;
};

void on_call_done(GObject* source, GAsyncResult* res, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
  std::string why;
  if (!reply) {
    if (error) {
      g_dbus_error_strip_remote_error(error);
      why = error->message;
    } else {
      why = "erro desconhecido";
    }
  }
  g_clear_error(&error);
  if (p->done) p->done(reply, why);
  if (reply) g_variant_unref(reply);
  delete p;
}

void chain_next(Chain& chain);

void chain_step_done(Chain* chain, const Reply& done, GVariant* reply, const std::string& why) {
  if (done) done(reply, why);
  chain->running = false;
  chain_next(*chain);
}

void chain_next(Chain& chain) {
  while (!chain.running && !chain.steps.empty()) {
    Chain::Step step = std::move(chain.steps.front());
    chain.steps.pop_front();
    if (step.call.method.empty()) {
      if (step.done) step.done(nullptr, "");
      continue;
    }
    chain.running = true;
    Chain* self = &chain;
    call(chain.bus, std::move(step.call), [self, done = std::move(step.done)](GVariant* reply, const std::string& why) {
      chain_step_done(self, done, reply, why);
    });
  }
}

void on_appeared(GDBusConnection*, const gchar*, const gchar* unique, gpointer data) {
  auto* o = static_cast<Owner*>(data);
  const std::string old = o->unique;
  o->unique = unique ? unique : "";
  const bool first = !o->known;
  o->known = true;
  if ((first || old != o->unique) && o->changed) o->changed(old);
}

void on_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* o = static_cast<Owner*>(data);
  const std::string old = o->unique;
  o->unique.clear();
  const bool first = !o->known;
  o->known = true;
  if ((first || !old.empty()) && o->changed) o->changed(old);
}

}  // namespace

void call(GDBusConnection* bus, Call c, Reply done) {
  GVariant* args = c.args ? g_variant_ref_sink(c.args) : nullptr;
  g_dbus_connection_call(bus, c.dest.c_str(), c.path.c_str(), c.iface.c_str(), c.method.c_str(), args,
                         c.reply_type.empty() ? nullptr : G_VARIANT_TYPE(c.reply_type.c_str()),
                         G_DBUS_CALL_FLAGS_NONE, c.timeout_ms, nullptr, on_call_done, new Pending{std::move(done)});
  if (args) g_variant_unref(args);
}

void chain_push(Chain& chain, Call c, Reply done) {
  // The arguments stay floating until the call sends them.
  chain.steps.push_back({std::move(c), std::move(done)});
  chain_next(chain);
}

void chain_push(Chain& chain, std::function<void()> done) {
  chain.steps.push_back({Call{}, [done = std::move(done)](GVariant*, const std::string&) { done(); }});
  chain_next(chain);
}

void chain_clear(Chain& chain) {
  for (Chain::Step& s : chain.steps) {
    if (s.call.args) g_variant_unref(g_variant_ref_sink(s.call.args));
  }
  chain.steps.clear();
}

void watch_owner(GDBusConnection* bus, Owner& owner, bool auto_start) {
  owner.watch = g_bus_watch_name_on_connection(
      bus, owner.name.c_str(), auto_start ? G_BUS_NAME_WATCHER_FLAGS_AUTO_START : G_BUS_NAME_WATCHER_FLAGS_NONE,
      on_appeared, on_vanished, &owner, nullptr);
}

void unwatch_owner(Owner& owner) {
  if (owner.watch) g_bus_unwatch_name(owner.watch);
  owner.watch = 0;
  owner.known = false;
  owner.unique.clear();
}

bool from_owner(const Owner& owner, const char* sender) {
  return sender && !owner.unique.empty() && owner.unique == sender;
}

int portal_timeout_ms() {
  static const int ms = [] {
    const char* v = g_getenv("ZUBI_PORTAL_TIMEOUT_MS");
    const long n = v ? std::strtol(v, nullptr, 10) : 0;
    return n > 0 ? static_cast<int>(n) : 120000;
  }();
  return ms;
}

std::string take_error_text(GError*& err) {
  if (err) g_dbus_error_strip_remote_error(err);
  std::string text = err && err->message ? err->message : "erro desconhecido";
  g_clear_error(&err);
  return text;
}

std::optional<std::string> name_owner_now(GDBusConnection* bus, const char* name, int timeout_ms) {
  GError* err = nullptr;
  GVariant* owner = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &err);
  g_clear_error(&err);
  if (!owner) return std::nullopt;
  const gchar* unique = nullptr;
  g_variant_get(owner, "(&s)", &unique);
  std::string out = unique;
  g_variant_unref(owner);
  return out;
}

}  // namespace zubi::lnx::dbus
