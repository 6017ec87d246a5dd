// AppState: the single shared record that the simulation, the Ctrl+drag watcher, the tray,
// the shortcuts and the actions publish into; it sits below all of them. One lock per
// field, never two held at once by one thread (checked at run time: taking a second
// AppState lock aborts with a diagnostic).
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include <array>
#include <utility>
#include <vector>

#include "config/config.h"
#include "platform/platform.h"
#include "sim/channel.h"
#include "sim/duck.h"

namespace zubi::state {

namespace detail {
inline thread_local int held_locks = 0;

// Aborts when the calling thread holds an AppState lock: what comes next takes one.
inline void expect_no_held_lock() {
  if (held_locks != 0) {
    std::fputs("[zubi] bug: two AppState locks held at once\n", stderr);
    std::abort();
  }
}
}  // namespace detail

// A value behind its own mutex. `with` runs a function on the value under the lock.
template <typename T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T v) : value_(std::move(v)) {}

  template <typename Fn>
  auto with(Fn&& fn) {
    detail::expect_no_held_lock();
    std::lock_guard lk(mu_);
    ++detail::held_locks;
    struct Release {
      ~Release() { --detail::held_locks; }
    } release;
    return fn(value_);
  }

  T get() {
    return with([](T& v) { return v; });
  }
  void set(T v) {
    with([&](T& cur) { cur = std::move(v); });
  }

 private:
  std::mutex mu_;
  T value_{};
};

struct DuckAnchor {
  float x = 0;
  float y = 0;
  float scale = 0;
  bool known = false;
};

// Per action, why its global shortcut is not active; nothing when it is.
struct ShortcutStatus {
  std::optional<std::string> toggle_chase;
  std::optional<std::string> cycle_mood;
  bool operator==(const ShortcutStatus&) const = default;
};

// What the program holds registered with the system, per action; nothing when it holds
// nothing for that action.
struct RegisteredShortcuts {
  std::optional<platform::Hotkey> toggle_chase;
  std::optional<platform::Hotkey> cycle_mood;
};

// The tray menu items whose marks and texts change, by item id.
struct TrayHandles {
  std::array<std::pair<config::Mood, std::string>, 5> moods;  // in menu order
  std::string chase;
  std::string roam;
  std::string drag;
};

// The settings view last sent on "settings:changed". Its lock is taken before the field
// locks that building a view takes, one after another, and never inside one of them: it
// makes building, comparing and sending one step, so views go out in the order they were
// built and a view is sent only when it differs from the last.
struct SentSettings {
  std::mutex mu;
  std::optional<std::string> view;
};

using SimSender = sim::Channel<sim::SimMessage>::Sender;
using SimReceiver = sim::Channel<sim::SimMessage>::Receiver;

struct AppState {
  SimSender sim_tx;
  Locked<sim::DuckView> view;
  Locked<config::Config> config;
  Locked<ShortcutStatus> shortcut_status;
  Locked<std::optional<TrayHandles>> tray;
  Locked<RegisteredShortcuts> registered;
  Locked<DuckAnchor> duck_anchor;
  // Where the desktop binds the shortcuts (Wayland): its latest word on each action.
  Locked<std::vector<platform::DesktopBinding>> desktop_bindings;
  std::atomic<bool> shortcuts_paused{false};
  // Whether the session starts the program at login, as the system last said (read at
  // start, after set_autostart, when a settings window opens and when the system reports a
  // change), so that building a settings view never waits for the disk.
  std::atomic<bool> autostart{false};
  // GNOME's word on Zubi's Shell extension as last read (at start, after set_gnome_extension
  // and when the desktop reports a change), for the same reason: reading it waits on D-Bus.
  Locked<platform::GnomeExtensionInfo> gnome_extension;
  SentSettings sent_settings;
  // Where "config.json" lives, resolved once at start-up (nothing when unknown).
  std::optional<std::string> config_path;
};

// Set once by setup. The record is never destroyed: worker threads are never joined and
// may use it until the process ends.
AppState& app_state();
bool has_app_state();
// Installs a fresh record (the previous one, if any, is deliberately leaked).
AppState& install_app_state(config::Config cfg, SimSender tx, std::optional<std::string> config_path);

// The duck window reported ready (or the 3-second fallback fired).
extern std::atomic<bool> duck_ready;

}  // namespace zubi::state
