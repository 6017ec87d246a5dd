// The program on top of the core: start-up, the command table, the actions, what the tray's
// clicks and the global shortcuts' presses do, the windows. Implemented in
// src/core/app/*.cpp; everything below it (state, simulation, tray, shortcuts) is handed
// what it needs and never calls up here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/platform.h"
#include "sim/duck.h"
#include "sim/loop.h"

namespace zubi::app {

// --- commands -------------------------------------------------------------------------
// Runs one command by name with its JSON argument object (the text of it).
platform::CommandReply run_command(const std::string& name, const std::string& args_json);

// --- actions --------------------------------------------------------------------------
void apply_mood(config::Mood m);
void apply_free_roam(bool on);
void toggle_free_roam();  // one step under the config lock, so quick clicks never lose one
void apply_color(const std::string& id);
void apply_accessories(const std::vector<std::string>& ids);
void clear_home();
// The settings window has opened by itself once; saved so start-up does not open it again.
void mark_first_run_done();
// The duck window reported ready (or the start-up fallback gave up waiting for it).
void mark_duck_ready();
void toggle_chase();
void cycle_mood();
// From the simulation: store a Ctrl+drag home and save it, then broadcast.
void persist_home(sim::Vec2 home);
// From the simulation when its view changed: store, emit "duck:view", broadcast the
// settings view, refresh the tray.
void publish_view(const sim::DuckView& v);
// What the simulation hands upward, wired to the shared state and the actions above.
sim::SimOutputs sim_outputs();

// --- the session ---------------------------------------------------------------------
// Reads the start at login from the system into AppState. Never on the simulation's
// thread: the answer may wait on a slow disk.
void read_autostart();
// The same, then broadcasts the settings view (sent only when that changed it).
void refresh_autostart();

// --- tray clicks and shortcut presses ---------------------------------------------------
// The tray's click handler: handle_menu_event on a short-lived thread of its own, so the
// event loop never waits for an action, a save or the pause before quitting.
void on_menu_click(const std::string& id);
// What a click on the tray item `id` does.
void handle_menu_event(const std::string& id);
// The hotkey handler: a press of a registered shortcut runs its action on a new thread.
void on_shortcut(const platform::Hotkey& key, bool pressed);
// A press the desktop reports for an action it bound (portal, Plasma): the action on a
// new thread, unless the page is recording a key.
void on_desktop_shortcut(const std::string& id);
// `zubi --toggle-chase`, `--next-mood`, `--settings`: what the shortcut or the tray item
// does. Runs the action on the calling (worker) thread.
void on_remote_action(platform::RemoteAction action);

// --- windows ------------------------------------------------------------------------------
void open_settings();
// The duck window's painter starts listening: the current look and view, then the duck
// window counts as ready (as the "duck_ready" command does).
platform::DuckStart duck_painter_ready();

// --- start-up ---------------------------------------------------------------------------------
// The start-up step. An error is the whole line the program ends with: the two worker
// threads have messages of their own, other failures carry "erro ao iniciar o Zubi: ".
std::optional<std::string> setup();
void on_exit();
// SIGINT/SIGTERM end Zubi like quitting from the tray: Shutdown to the simulation first
// (so a held pointer is let go), then exit status 0 about 100 ms later. Call it on the
// event loop; the wait happens on a thread of its own.
void request_quit();
// The program's entry point: builds the hooks and runs the platform.
int run();

}  // namespace zubi::app
