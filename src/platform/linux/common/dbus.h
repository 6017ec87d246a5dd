// Session-bus calls that never wait on the event loop: each answers through a callback,
// with a timeout of its own; calls that must keep their order go through a chain; and the
// unique owner of a well-known name, which a signal handler compares with the sender
// (a unicast signal reaches us whoever sends it). Event loop only.
#pragma once

#include <gio/gio.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace zubi::lnx::dbus {

// The reply (null on failure) and, on failure, the error's message without D-Bus' prefix.
using Reply = std::function<void(GVariant* reply, const std::string& error)>;

struct Call {
  std::string dest;
  std::string path;
  std::string iface;
  std::string method;
  GVariant* args = nullptr;  // floating or owned; consumed by the call
  std::string reply_type;    // empty: any
  int timeout_ms = -1;
};

// Sends `call` and returns at once; `done` runs on the event loop with the answer.
void call(GDBusConnection* bus, Call call, Reply done);

// Calls made one after another, each once the one before answered, so their order holds
// on the service's side too. A step without a call (empty method) only runs `done`.
struct Chain {
  struct Step {
    Call call;
    Reply done;
  };
  GDBusConnection* bus = nullptr;
  std::deque<Step> steps;
  bool running = false;
};
void chain_push(Chain& chain, Call call, Reply done);
void chain_push(Chain& chain, std::function<void()> done);
// Drops the steps not yet sent (the one under way still answers).
void chain_clear(Chain& chain);

// Follows the owner of `name`: `changed` runs with the previous owner on the first report
// (whether anyone owns it) and on each change after.
struct Owner {
  std::string name;
  std::string unique;  // empty while nobody owns the name
  bool known = false;  // the bus has answered
  guint watch = 0;
  std::function<void(const std::string& old_owner)> changed;
};
void watch_owner(GDBusConnection* bus, Owner& owner, bool auto_start);
void unwatch_owner(Owner& owner);
// Whether a signal came from the name's current owner.
bool from_owner(const Owner& owner, const char* sender);

// A failed call's message without D-Bus' prefix ("erro desconhecido" without one); the
// error is freed.
std::string take_error_text(GError*& err);

// The unique name that owns `name` now, asked and waited for (at start, before anything
// is listened for); nothing when nobody owns it or the bus did not answer in time.
std::optional<std::string> name_owner_now(GDBusConnection* bus, const char* name, int timeout_ms);

// How long a portal request may wait for its answer: a desktop may show a dialog first.
// ZUBI_PORTAL_TIMEOUT_MS shortens it in tests.
int portal_timeout_ms();

}  // namespace zubi::lnx::dbus
