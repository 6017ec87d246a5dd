#include "shortcuts/registry.h"

#include <mutex>
#include <tuple>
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

bool desktop_binds() { return platform::shortcut_door() != platform::ShortcutDoor::own_keys; }

// The status where the desktop binds: a text that does not validate says why as it does
// on X11; a valid one carries the desktop's word, nothing until it has spoken.
state::ShortcutStatus desktop_statuses(const config::ShortcutsConfig& texts) {
  const std::vector<platform::DesktopBinding> word = state::app_state().desktop_bindings.get();
  const keys::Validated chase = keys::validate_accelerator(keys::kToggleChase, texts.toggle_chase);
  const keys::Validated mood = keys::validate_accelerator(keys::kCycleMood, texts.cycle_mood);
  auto one = [&](std::string_view field, const keys::Validated& v) -> std::optional<std::string> {
    if (v.error) return v.error->message;
    for (const platform::DesktopBinding& b : word) {
      if (b.id == field) return desktop_status(b, *v.key);
    }
    return std::nullopt;
  };
  // As on X11, a hand-edited config naming one combination twice leaves cycleMood without.
  if (chase.key && mood.key && *chase.key == *mood.key) {
    return {one(keys::kToggleChase, chase), std::string(keys::kDuplicateMessage)};
  }
  return {one(keys::kToggleChase, chase), one(keys::kCycleMood, mood)};
}

// Asks the desktop for the configured combinations; nothing is held by the program itself.
void bind_on_desktop() {
  state::AppState& st = state::app_state();
  const config::ShortcutsConfig texts = st.config.with([](config::Config& c) { return c.shortcuts; });
  st.registered.set({});
  st.shortcut_status.set(desktop_statuses(texts));
  platform::bind_desktop_shortcuts(desktop_wishes(texts));
}

void register_from_config_owned() {
  if (desktop_binds()) {
    bind_on_desktop();
    return;
  }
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
  if (desktop_binds()) {
    // The desktop keeps its bindings while the page records (presses are ignored then);
    // the end of a pause asks for what the configuration names now.
    if (!paused) bind_on_desktop();
  } else if (paused) {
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
  const bool paused = st.shortcuts_paused.load();
  if (!paused && !desktop_binds()) {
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
  // The desktop decides in its own time; its answer comes back as the status.
  if (!paused && desktop_binds()) bind_on_desktop();
  announce();
  return std::nullopt;
}

std::vector<platform::DesktopShortcut> desktop_wishes(const config::ShortcutsConfig& texts) {
  std::vector<platform::DesktopShortcut> out;
  const std::tuple<std::string_view, std::string_view, const std::string&> actions[] = {
      {keys::kToggleChase, kToggleChaseDescription, texts.toggle_chase},
      {keys::kCycleMood, kCycleMoodDescription, texts.cycle_mood},
  };
  std::optional<platform::Hotkey> first;
  for (const auto& [field, description, text] : actions) {
    keys::Validated v = keys::validate_accelerator(field, text);
    if (!v.key) continue;
    // One combination for both (a hand-edited config): the first action keeps it.
    if (first && *first == *v.key) continue;
    if (!first) first = v.key;
    out.push_back({std::string(field), std::string(description), *v.key});
  }
  return out;
}

std::optional<std::string> desktop_status(const platform::DesktopBinding& binding, const platform::Hotkey& wished) {
  if (!binding.bound) {
    std::string text = "O sistema não ligou este atalho";
    if (binding.problem && !binding.problem->empty()) text += ": " + *binding.problem;
    return text + ".";
  }
  if (binding.trigger.empty()) return std::nullopt;  // bound, to what the desktop does not say
  // The desktop's words for the combination may differ from ours ("Shift+Ctrl+D").
  if (auto said = platform::parse_accelerator(binding.trigger); said && *said == wished) return std::nullopt;
  return "O sistema ligou este atalho a " + binding.trigger + ".";
}

void desktop_shortcuts_changed(const std::vector<platform::DesktopBinding>& bindings) {
  if (!state::has_app_state()) return;
  state::AppState& st = state::app_state();
  st.desktop_bindings.set(bindings);
  const config::ShortcutsConfig texts = st.config.with([](config::Config& c) { return c.shortcuts; });
  st.shortcut_status.set(desktop_statuses(texts));
  announce();
}

}  // namespace zubi::shortcuts
