// Keeps the system-wide shortcuts in line with the configuration: registration at start-up,
// the pause while the settings page records a key, replacement with rollback. What a press
// does is the program's (app::on_shortcut), from what this keeps in AppState.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "platform/platform.h"
#include "keys/accelerator.h"

namespace zubi::shortcuts {

// These three take turns on one lock and must not be called on the event loop while
// another thread may hold it (registration waits for the loop).
// Registers both shortcuts named by the configuration; problems go to shortcut_status. One
// combination named for both actions is registered for toggleChase only.
void register_from_config();
// Pauses (nothing registered) or resumes; a request for the state in force does nothing.
void set_shortcuts_paused(bool paused);
// Validates, registers (unless paused, with rollback on a refusal), saves and announces.
// Where the desktop binds the shortcuts (a Wayland session), it is asked to bind the new
// combinations and its answer arrives later in the status: nothing is rolled back.
std::optional<keys::ShortcutError> replace_shortcuts(const config::ShortcutsConfig& next);

// Where the desktop binds the shortcuts: its latest word on what it bound becomes the
// status, which is then announced. Any thread.
void desktop_shortcuts_changed(const std::vector<platform::DesktopBinding>& bindings);
// The status of one action from the desktop's word on it: nothing when it is bound to the
// configured combination (or the desktop does not say to what), else what it bound
// instead, or that it bound nothing and why.
std::optional<std::string> desktop_status(const platform::DesktopBinding& binding, const platform::Hotkey& wished);
// What the desktop is told about each action.
inline constexpr std::string_view kToggleChaseDescription = "Perseguir o cursor";
inline constexpr std::string_view kCycleMoodDescription = "Trocar de humor";
// What the desktop is asked to bind for the configuration's texts: the valid ones.
std::vector<platform::DesktopShortcut> desktop_wishes(const config::ShortcutsConfig& texts);

}  // namespace zubi::shortcuts
