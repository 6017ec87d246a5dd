// Start-up, exit and quitting.
#include <cstdio>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "app/seams.h"
#include "config/store.h"
#include "hold/watcher.h"
#include "platform/platform.h"
#include "shortcuts/registry.h"
#include "sim/duck.h"
#include "sim/loop.h"
#include "state/saver.h"
#include "state/seams.h"
#include "state/state.h"
#include "state/views.h"
#include "tray/tray.h"

namespace zubi::app {

namespace seams {

std::function<void(std::chrono::milliseconds)> sleep_for;
std::function<std::optional<std::string>(std::function<void()>)> start_oneshot;
std::function<std::optional<std::string>(sim::SimReceiver, config::Mood)> start_sim;
std::function<std::optional<std::string>()> start_hold;

namespace {

std::optional<std::string> start_detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

void install_own() {
  sleep_for = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  start_oneshot = start_detached;
  start_sim = [](sim::SimReceiver rx, config::Mood mood) {
    return sim::start_sim_thread(std::move(rx), mood, sim_outputs());
  };
  start_hold = hold::start_hold_thread;
}

// Installs the defaults of this file before main runs; the shared floor's install
// themselves.
const bool kDefaultsInstalled = (install_own(), true);

}  // namespace

void restore_defaults() {
  state::seams::restore_defaults();
  install_own();
}

}  // namespace seams

namespace {

using namespace std::chrono_literals;

void first_run_step() {
  seams::sleep_for(1500ms);
  open_settings();
  // Marked done whether or not the window could be opened.
  mark_first_run_done();
}

void ready_fallback() {
  seams::sleep_for(3000ms);
  mark_duck_ready();
}

// Any other start-up failure ends with the shell's general message.
std::string startup_failure(const std::string& what) { return "erro ao iniciar o Zubi: " + what; }

}  // namespace

std::optional<std::string> setup() {
  std::optional<std::string> path = config::config_path(config::current_path_env());
  config::Config cfg = config::load_config(path);
  config::remove_stale_temporaries(path);
  auto [tx, rx] = sim::Channel<sim::SimMessage>::make();
  const config::Mood mood = cfg.mood;
  state::AppState& st = state::install_app_state(std::move(cfg), std::move(tx), std::move(path));
  read_autostart();

  // The tray's chase item shows from its first appearance whether its shortcut is taken.
  shortcuts::register_from_config();
  if (!platform::tray_available()) {
    std::fputs("[zubi] sem ícone na bandeja: este sistema ainda não tem um no Zubi\n", stderr);
  } else if (auto err = tray::build_tray(on_menu_click)) {
    return startup_failure(*err);
  }
  if (auto err = seams::start_sim(std::move(rx), mood)) {
    return "não consegui iniciar a thread da simulação: " + *err;
  }
  if (auto err = seams::start_hold()) return "não consegui iniciar o vigia do Ctrl + arrastar: " + *err;
  // GNOME's word on the Shell extension waits on D-Bus: a worker reads it, once the threads
  // start-up cannot do without are running.
  platform::spawn_task(state::refresh_gnome_extension);

  const config::Config now = st.config.get();
  st.sim_tx.send(sim::SetFreeRoam{now.free_roam});
  if (now.home) st.sim_tx.send(sim::SetHome{sim::Vec2{now.home->x, now.home->y}});

  if (!now.first_run_done) {
    if (auto err = seams::start_oneshot(first_run_step)) {
      return startup_failure("não consegui iniciar uma thread: " + *err);
    }
  }
  if (auto err = seams::start_oneshot(ready_fallback)) {
    return startup_failure("não consegui iniciar uma thread: " + *err);
  }
  return std::nullopt;
}

void on_exit() {
  if (state::has_app_state()) state::app_state().sim_tx.send(sim::Shutdown{});
  // Every way out passes here before the process ends: the last change must be on disk.
  state::flush_saves();
}

namespace {

// The desktop's report, from any thread: whether it covers the duck is the simulation's call.
void on_fullscreen_changed(std::optional<platform::ScreenRect> r) {
  if (!state::has_app_state()) return;
  std::optional<sim::Rect> rect;
  if (r) {
    rect = sim::Rect{static_cast<float>(r->x), static_cast<float>(r->y), static_cast<float>(r->width),
                     static_cast<float>(r->height)};
  }
  state::app_state().sim_tx.send(sim::SetFullscreen{rect});
}

// The system's notice may come on the event loop; the reading waits for the disk elsewhere.
void on_autostart_changed() {
  if (state::has_app_state()) platform::spawn_task(refresh_autostart);
}

// The same for GNOME's Shell extension.
void on_gnome_extension_changed() {
  if (state::has_app_state()) platform::spawn_task(state::refresh_gnome_extension);
}

}  // namespace

void request_quit() {
  if (!state::has_app_state()) {
    platform::exit_app(0);
    return;
  }
  state::app_state().sim_tx.send(sim::Shutdown{});
  // The wait happens off the event loop so it keeps running while the simulation lets go
  // of a held pointer.
  auto quit_later = [] {
    seams::sleep_for(100ms);
    platform::exit_app(0);
  };
  if (seams::start_oneshot(quit_later)) platform::exit_app(0);
}

int run() {
  platform::AppHooks hooks;
  hooks.setup = setup;
  hooks.on_exit = on_exit;
  hooks.command = run_command;
  hooks.on_hotkey = on_shortcut;
  hooks.request_quit = request_quit;
  hooks.open_settings = open_settings;
  hooks.duck_painter_ready = duck_painter_ready;
  hooks.fullscreen_changed = on_fullscreen_changed;
  hooks.remote_action = on_remote_action;
  hooks.desktop_shortcut_pressed = on_desktop_shortcut;
  hooks.desktop_shortcuts_changed = shortcuts::desktop_shortcuts_changed;
  hooks.autostart_changed = on_autostart_changed;
  hooks.gnome_extension_changed = on_gnome_extension_changed;
  return platform::run(hooks);
}

}  // namespace zubi::app
