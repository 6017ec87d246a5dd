// Every change of the configuration goes through state::change_and_save (change it and
// queue its snapshot under the config lock, so snapshots queue in change order and the last
// file written is the latest change), then tells the simulation and the windows. The disk
// write itself runs on the saver thread, outside the lock.
#include <mutex>

#include "app/app.h"
#include "platform/platform.h"
#include "sim/duck.h"
#include "state/saver.h"
#include "state/state.h"
#include "state/views.h"
#include "tray/tray.h"

namespace zubi::app {

using state::app_state;
using state::broadcast_look;
using state::broadcast_settings;
using state::change_and_save;

namespace {

// The mood is changed and told to the simulation under the config lock, so concurrent
// changes reach the simulation in the order the config took them.
template <typename Next>
void set_mood_under_lock(Next&& next) {
  change_and_save([&](config::Config& c) {
    c.mood = next(c.mood);
    app_state().sim_tx.send(sim::SetMood{c.mood});
  });
}

template <typename Next>
void set_free_roam_under_lock(Next&& next) {
  change_and_save([&](config::Config& c) {
    c.free_roam = next(c.free_roam);
    app_state().sim_tx.send(sim::SetFreeRoam{c.free_roam});
  });
}

}  // namespace

void apply_mood(config::Mood m) {
  set_mood_under_lock([m](config::Mood) { return m; });
  broadcast_settings();
  tray::refresh_tray();
}

void apply_free_roam(bool on) {
  set_free_roam_under_lock([on](bool) { return on; });
  broadcast_settings();
  tray::refresh_tray();
}

void toggle_free_roam() {
  set_free_roam_under_lock([](bool was) { return !was; });
  broadcast_settings();
  tray::refresh_tray();
}

void apply_color(const std::string& id) {
  change_and_save([&](config::Config& c) { c.color = config::normalize_color(id); });
  broadcast_look();
}

void apply_accessories(const std::vector<std::string>& ids) {
  change_and_save([&](config::Config& c) { c.accessories = config::normalize_accessories(ids); });
  broadcast_look();
}

void clear_home() {
  change_and_save([](config::Config& c) { c.home.reset(); });
  app_state().sim_tx.send(sim::SetHome{std::nullopt});
  broadcast_settings();
}

void mark_first_run_done() {
  change_and_save([](config::Config& c) { c.first_run_done = true; });
}

void mark_duck_ready() {
  // Flag first: the simulation, once woken by the message, must find it set.
  state::duck_ready.store(true);
  app_state().sim_tx.send(sim::DuckReady{});
}

void toggle_chase() {
  app_state().sim_tx.send(sim::ToggleChasing{});
}

void cycle_mood() {
  set_mood_under_lock([](config::Mood was) { return config::next_mood(was); });
  broadcast_settings();
  tray::refresh_tray();
}

void persist_home(sim::Vec2 home) {
  change_and_save([&](config::Config& c) { c.home = config::Home{home.x, home.y}; });
  broadcast_settings();
}

void publish_view(const sim::DuckView& v) {
  // The settings page and the tray show only whether the duck chases and may drag; a
  // walking duck changes its pace and facing many times a second, which neither shows.
  const bool shown_elsewhere = app_state().view.with([&](sim::DuckView& was) {
    const bool changed = was.chasing != v.chasing || was.drag_enabled != v.drag_enabled;
    was = v;
    return changed;
  });
  platform::emit("duck:view", sim::view_to_json(v));
  if (!shown_elsewhere) return;
  broadcast_settings();
  tray::refresh_tray();
}

void read_autostart() {
  // Two reads racing must not leave the older answer stored last.
  static std::mutex order;
  std::lock_guard lk(order);
  app_state().autostart.store(platform::autostart_enabled());
}

void refresh_autostart() {
  read_autostart();
  broadcast_settings();
}

sim::SimOutputs sim_outputs() {
  sim::SimOutputs out;
  out.duck_ready = [] { return state::duck_ready.load(); };
  out.control_taken = [] {
    platform::emit("accessibility:changed", state::accessibility_status_json());
    broadcast_settings();
  };
  out.placed = [](sim::Vec2 anchor, float scale) {
    app_state().duck_anchor.set(state::DuckAnchor{anchor.x, anchor.y, scale, true});
  };
  out.home_moved = persist_home;
  out.view_changed = publish_view;
  return out;
}

}  // namespace zubi::app
