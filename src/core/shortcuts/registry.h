// Keeps the system-wide shortcuts in line with the configuration: registration at start-up,
// the pause while the settings page records a key, replacement with rollback. What a press
// does is the program's (app::on_shortcut), from what this keeps in AppState.
#pragma once

#include <optional>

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
std::optional<keys::ShortcutError> replace_shortcuts(const config::ShortcutsConfig& next);

}  // namespace zubi::shortcuts
