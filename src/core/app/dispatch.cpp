// What the tray's clicks and the global shortcuts' presses do. Each runs on a short-lived
// thread of its own, so the event loop never waits for an action, a save or the pause
// before quitting.
#include <chrono>
#include <cstdio>
#include <string_view>

#include "app/app.h"
#include "app/seams.h"
#include "keys/accelerator.h"
#include "platform/platform.h"
#include "state/state.h"
#include "tray/tray.h"

namespace zubi::app {

namespace {

// A thread that cannot start (the system out of threads for a moment) costs this one click
// or press, never the program.
void run_detached(std::function<void()> body) {
  if (auto err = seams::start_oneshot(std::move(body))) {
    std::fprintf(stderr, "[zubi] não consegui iniciar uma thread: %s; o clique ou atalho foi ignorado\n",
                 err->c_str());
  }
}

}  // namespace

void on_menu_click(const std::string& id) {
  run_detached([id] { handle_menu_event(id); });
}

void handle_menu_event(const std::string& id) {
  using namespace std::chrono_literals;
  state::AppState& st = state::app_state();
  if (id == tray::kChaseItem) {
    toggle_chase();
  } else if (id == tray::kRoamItem) {
    toggle_free_roam();
  } else if (id.starts_with(tray::kMoodPrefix)) {
    if (auto m = config::mood_from_id(id.substr(tray::kMoodPrefix.size()))) apply_mood(*m);
  } else if (id == tray::kDragItem) {
    const bool drag = st.view.with([](sim::DuckView& v) { return v.drag_enabled; });
    st.sim_tx.send(sim::SetDragEnabled{!drag});
  } else if (id == tray::kReleaseItem) {
    st.sim_tx.send(sim::ReleaseMouse{});
  } else if (id == tray::kSettingsItem) {
    open_settings();
  } else if (id == tray::kQuitItem) {
    st.sim_tx.send(sim::Shutdown{});
    seams::sleep_for(100ms);
    platform::exit_app(0);
  }
  tray::refresh_tray();
}

void on_remote_action(platform::RemoteAction action) {
  if (!state::has_app_state()) return;
  switch (action) {
    case platform::RemoteAction::toggle_chase:
      toggle_chase();
      break;
    case platform::RemoteAction::next_mood:
      cycle_mood();
      break;
    case platform::RemoteAction::open_settings:
      open_settings();
      break;
  }
}

void on_desktop_shortcut(const std::string& id) {
  // While the page records a key the desktop keeps its bindings: a press is ignored.
  if (!state::has_app_state() || state::app_state().shortcuts_paused.load()) return;
  if (id == keys::kToggleChase) {
    run_detached(toggle_chase);
  } else if (id == keys::kCycleMood) {
    run_detached(cycle_mood);
  }
}

void on_shortcut(const platform::Hotkey& key, bool pressed) {
  if (!pressed || !state::has_app_state()) return;
  const state::RegisteredShortcuts now = state::app_state().registered.get();
  if (now.toggle_chase == key) {
    run_detached(toggle_chase);
  } else if (now.cycle_mood == key) {
    run_detached(cycle_mood);
  }
}

}  // namespace zubi::app
