// Rules about accelerator texts: validation with its error kinds and messages, and the
// label shown in the tray and in failure messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace zubi::keys {

// The two actions; their names are also error fields and ShortcutStatus keys.
inline constexpr std::string_view kToggleChase = "toggleChase";
inline constexpr std::string_view kCycleMood = "cycleMood";

// What validate_shortcut, update_shortcuts and reset_shortcuts fail with.
struct ShortcutError {
  std::optional<std::string> field;
  std::string kind;  // "invalid", "noModifier", "reserved", "duplicate", "inUse"
  std::string message;
  bool operator==(const ShortcutError&) const = default;
};

// {"field":…,"kind":…,"message":…} with the keys in that order.
std::string error_json(const ShortcutError& e);

inline constexpr std::string_view kInvalidMessage = "Combinação inválida.";
inline constexpr std::string_view kKeyMessage =
    "Essa tecla não pode ser usada. Use letras, números, F1–F12, espaço ou setas.";
inline constexpr std::string_view kNoModifierMessage = "Use pelo menos Ctrl, Alt ou ⌘ junto com a tecla.";
inline constexpr std::string_view kReservedMessage = "Essa combinação é usada pelo sistema. Escolha outra.";
inline constexpr std::string_view kDuplicateMessage = "As duas ações não podem usar a mesma combinação.";

struct Validated {
  std::optional<platform::Hotkey> key;  // set when valid
  std::optional<ShortcutError> error;   // set otherwise
};

// Parses and checks one accelerator for the action `field`; the first failing check decides.
Validated validate_accelerator(std::string_view field, std::string_view text);

// The "inUse" error of a refused registration, quoting the system's description.
ShortcutError in_use_error(std::string_view field, std::string_view description);

// Display text of an accelerator in its standard spelling whatever the text's letter case
// or synonyms: CommandOrControl+Shift+D and ctrl+shift+d → Ctrl+Shift+D; Super is "Win" on
// Windows and "Super" elsewhere.
std::string shortcut_label(std::string_view text);

}  // namespace zubi::keys
