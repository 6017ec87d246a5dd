#include "shortcuts/registry.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/app.h"
#include "app/seams.h"
#include "app/state.h"
#include "tray/tray.h"

namespace zubi::shortcuts {

namespace {

using platform::Hotkey;

struct Attempt {
  std::optional<Hotkey> key;
  std::optional<std::string> problem;
};

Attempt register_one(std::string_view field, const std::string& text) {
  Validated v = validate_accelerator(field, text);
  if (v.error) return {std::nullopt, v.error->message};
  if (auto refused = platform::register_hotkey(*v.key)) {
    return {std::nullopt, "Não consegui registrar " + shortcut_label(text) + ": " + *refused +
                              ". Outro app pode estar usando."};
  }
  return {v.key, std::nullopt};
}

void announce() {
  app::broadcast_settings();
  tray::refresh_tray();
}

// Each press gets its own thread so the event loop never waits for an action or a save.
void run_detached(void (*action)()) {
  if (auto err = app::seams::start_oneshot(action)) {
    std::fprintf(stderr, "[zubi] não consegui iniciar uma thread: %s\n", err->c_str());
    std::abort();
  }
}

}  // namespace

void register_from_config() {
  app::AppState& st = app::app_state();
  const config::ShortcutsConfig texts = st.config.with([](config::Config& c) { return c.shortcuts; });
  platform::unregister_all_hotkeys();
  const Attempt chase = register_one(kToggleChase, texts.toggle_chase);
  const Attempt mood = register_one(kCycleMood, texts.cycle_mood);
  st.registered.set({chase.key, mood.key});
  st.shortcut_status.set({chase.problem, mood.problem});
}

void set_shortcuts_paused(bool paused) {
  app::AppState& st = app::app_state();
  if (st.shortcuts_paused.exchange(paused) == paused) return;
  if (paused) {
    platform::unregister_all_hotkeys();
    st.registered.set({});
  } else {
    register_from_config();
  }
  announce();
}

std::optional<ShortcutError> replace_shortcuts(const config::ShortcutsConfig& next) {
  Validated chase = validate_accelerator(kToggleChase, next.toggle_chase);
  if (chase.error) return chase.error;
  Validated mood = validate_accelerator(kCycleMood, next.cycle_mood);
  if (mood.error) return mood.error;
  if (*chase.key == *mood.key) {
    return ShortcutError{std::string(kCycleMood), "duplicate", std::string(kDuplicateMessage)};
  }

  app::AppState& st = app::app_state();
  if (!st.shortcuts_paused.load()) {
    const app::RegisteredShortcuts before = st.registered.get();
    for (const auto& k : {before.toggle_chase, before.cycle_mood}) {
      if (k) platform::unregister_hotkey(*k);
    }
    std::vector<Hotkey> taken;
    const std::pair<std::string_view, Hotkey> wanted[] = {{kToggleChase, *chase.key}, {kCycleMood, *mood.key}};
    for (const auto& [field, key] : wanted) {
      if (auto refused = platform::register_hotkey(key)) {
        for (const Hotkey& k : taken) platform::unregister_hotkey(k);
        for (const auto& k : {before.toggle_chase, before.cycle_mood}) {
          if (k) platform::register_hotkey(*k);
        }
        return in_use_error(field, *refused);
      }
      taken.push_back(key);
    }
    st.registered.set({chase.key, mood.key});
    st.shortcut_status.set({});
  }

  app::save_shortcuts(next);
  announce();
  return std::nullopt;
}

void on_shortcut(const Hotkey& key, bool pressed) {
  if (!pressed || !app::has_app_state()) return;
  const app::RegisteredShortcuts now = app::app_state().registered.get();
  if (now.toggle_chase == key) {
    run_detached(app::toggle_chase);
  } else if (now.cycle_mood == key) {
    run_detached(app::cycle_mood);
  }
}

}  // namespace zubi::shortcuts
