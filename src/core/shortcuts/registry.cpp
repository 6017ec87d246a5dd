#include "shortcuts/registry.h"

#include <mutex>
#include <vector>

#include "state/saver.h"
#include "state/state.h"
#include "state/views.h"
#include "tray/tray.h"

namespace zubi::shortcuts {

namespace {

using platform::Hotkey;

struct Attempt {
  std::optional<Hotkey> key;
  std::optional<std::string> problem;
};

Attempt register_one(std::string_view field, const std::string& text) {
  keys::Validated v = keys::validate_accelerator(field, text);
  if (v.error) return {std::nullopt, v.error->message};
  if (auto refused = platform::register_hotkey(*v.key)) {
    return {std::nullopt, "Não consegui registrar " + keys::shortcut_label(text) + ": " + *refused +
                              ". Outro app pode estar usando."};
  }
  return {v.key, std::nullopt};
}

void announce() {
  state::broadcast_settings();
  tray::refresh_tray();
}

// One owner for what is registered: start-up, the pause, a replacement and the resume of a
// closing window take turns, so the grabs always match the last one's outcome. Never taken
// on the event loop, where the backend's registration waits for its turn.
std::mutex& owner() {
  static auto* mu = new std::mutex;
  return *mu;
}

void register_from_config_owned() {
  state::AppState& st = state::app_state();
  const config::ShortcutsConfig texts = st.config.with([](config::Config& c) { return c.shortcuts; });
  platform::unregister_all_hotkeys();
  const Attempt chase = register_one(keys::kToggleChase, texts.toggle_chase);
  // A hand-edited config naming one combination for both: toggleChase keeps it, and the
  // other action says why it has none instead of silently never acting.
  const keys::Validated c = keys::validate_accelerator(keys::kToggleChase, texts.toggle_chase);
  const keys::Validated m = keys::validate_accelerator(keys::kCycleMood, texts.cycle_mood);
  const Attempt mood = c.key && m.key && *c.key == *m.key
                           ? Attempt{std::nullopt, std::string(keys::kDuplicateMessage)}
                           : register_one(keys::kCycleMood, texts.cycle_mood);
  st.registered.set({chase.key, mood.key});
  st.shortcut_status.set({chase.problem, mood.problem});
}

}  // namespace

void register_from_config() {
  std::lock_guard lk(owner());
  register_from_config_owned();
}

void set_shortcuts_paused(bool paused) {
  std::lock_guard lk(owner());
  state::AppState& st = state::app_state();
  if (st.shortcuts_paused.exchange(paused) == paused) return;
  if (paused) {
    platform::unregister_all_hotkeys();
    st.registered.set({});
  } else {
    register_from_config_owned();
  }
  announce();
}

std::optional<keys::ShortcutError> replace_shortcuts(const config::ShortcutsConfig& next) {
  keys::Validated chase = keys::validate_accelerator(keys::kToggleChase, next.toggle_chase);
  if (chase.error) return chase.error;
  keys::Validated mood = keys::validate_accelerator(keys::kCycleMood, next.cycle_mood);
  if (mood.error) return mood.error;
  if (*chase.key == *mood.key) {
    return keys::ShortcutError{std::string(keys::kCycleMood), "duplicate", std::string(keys::kDuplicateMessage)};
  }

  std::lock_guard lk(owner());
  state::AppState& st = state::app_state();
  if (!st.shortcuts_paused.load()) {
    const state::RegisteredShortcuts before = st.registered.get();
    for (const auto& k : {before.toggle_chase, before.cycle_mood}) {
      if (k) platform::unregister_hotkey(*k);
    }
    std::vector<Hotkey> taken;
    const std::pair<std::string_view, Hotkey> wanted[] = {{keys::kToggleChase, *chase.key}, {keys::kCycleMood, *mood.key}};
    for (const auto& [field, key] : wanted) {
      if (auto refused = platform::register_hotkey(key)) {
        for (const Hotkey& k : taken) platform::unregister_hotkey(k);
        for (const auto& k : {before.toggle_chase, before.cycle_mood}) {
          if (k) platform::register_hotkey(*k);
        }
        return keys::in_use_error(field, *refused);
      }
      taken.push_back(key);
    }
    st.registered.set({chase.key, mood.key});
    st.shortcut_status.set({});
  }

  state::change_and_save([&](config::Config& c) { c.shortcuts = next; });
  announce();
  return std::nullopt;
}

}  // namespace zubi::shortcuts
