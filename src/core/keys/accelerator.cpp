/*
 * Checks shortcut texts the user picks and turns them into labels for display. Both paths start
 * from platform::parse_accelerator and share usable_key, so a combination refused for its key is
 * also not labelled as a parsed shortcut. Validation yields either a Hotkey or a ShortcutError,
 * which error_json turns into JSON; labelling falls back to splitting the raw text.
 */
#include "keys/accelerator.h"

#include <array>
#include <nlohmann/json.hpp>
#include <vector>

namespace zubi::keys {

namespace {

using platform::Hotkey;

// Letters, main-row digits, F1–F12, the space bar and the arrows.
bool usable_key(const std::string& code) {
  // The length check leaves room for one character after the prefix, as in "KeyD" or "Digit5", so
  // a longer code that merely begins the same way is refused.
  if (code.size() == 4 && code.starts_with("Key")) return true;
  if (code.size() == 6 && code.starts_with("Digit")) return true;
  for (int n = 1; n <= 12; ++n) {
    if (code == "F" + std::to_string(n)) return true;
  }
  return code == "Space" || code == "ArrowUp" || code == "ArrowDown" || code == "ArrowLeft" ||
         code == "ArrowRight";
}

// The combinations the system keeps for itself, compared by identity.
const std::vector<Hotkey>& reserved() {
  // Built once, on the first call, and shared afterwards. Each text must parse, since the result
  // is dereferenced unchecked; keep that in mind when adding an entry.
  static const std::vector<Hotkey> list = [] {
    std::vector<std::string> texts;
    for (char c : std::string_view("CVXZASFNTPW")) texts.push_back(std::string("CommandOrControl+") + c);
    for (const char* t : {"Alt+F4", "Super+L", "Super+D", "Super+E", "Super+R"}) texts.emplace_back(t);
    std::vector<Hotkey> out;
    for (const auto& t : texts) out.push_back(*platform::parse_accelerator(t));
    return out;
  }();
  return list;
}

// Copies the views into strings, so the error does not depend on the caller's buffers.
Validated fail(std::string_view field, const char* kind, std::string_view message) {
  return {std::nullopt, ShortcutError{std::string(field), kind, std::string(message)}};
}

}  // namespace

std::string error_json(const ShortcutError& e) {
  nlohmann::ordered_json j;
  j["field"] = e.field ? nlohmann::ordered_json(*e.field) : nlohmann::ordered_json(nullptr);
  j["kind"] = e.kind;
  j["message"] = e.message;
  // A description from the system may hold bytes that are not UTF-8.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The checks run from general to specific and the first failure decides the message: parsing, key,
// modifier, then the reserved list.
Validated validate_accelerator(std::string_view field, std::string_view text) {
  auto key = platform::parse_accelerator(text);
  if (!key) return fail(field, "invalid", kInvalidMessage);
  if (!usable_key(key->code)) return fail(field, "invalid", kKeyMessage);
  // Shift is left out of the mask on purpose: Shift+D alone is refused with "noModifier", while
  // Ctrl+Shift+D passes this test.
  if ((key->mods & (platform::kModControl | platform::kModAlt | platform::kModSuper)) == 0) {
    return fail(field, "noModifier", kNoModifierMessage);
  }
  for (const Hotkey& r : reserved()) {
    if (r == *key) return fail(field, "reserved", kReservedMessage);
  }
  return {key, std::nullopt};
}

ShortcutError in_use_error(std::string_view field, std::string_view description) {
  return {std::string(field), "inUse",
          "Essa combinação não está disponível (" + std::string(description) + "). Outro app pode estar usando."};
}

namespace {

// The Super key by its name on this system.
#ifdef _WIN32
constexpr std::string_view kSuperLabel = "Win";
#else
constexpr std::string_view kSuperLabel = "Super";
#endif

// An empty result means the code is no arrow; both callers test for that and use the key's own
// text instead.
std::string_view arrow_of(std::string_view code) {
  if (code == "ArrowRight") return "→";
  if (code == "ArrowLeft") return "←";
  if (code == "ArrowDown") return "↓";
  if (code == "ArrowUp") return "↑";
  return {};
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '+';
    out += parts[i];
  }
  return out;
}

// The standard spelling of a parsed shortcut, whatever the text it came from.
std::string label_of(const Hotkey& key) {
  // Modifiers are added in a fixed order, so the label does not depend on how the text ordered
  // them.
  std::vector<std::string> parts;
  if (key.mods & platform::kModControl) parts.emplace_back("Ctrl");
  if (key.mods & platform::kModAlt) parts.emplace_back("Alt");
  if (key.mods & platform::kModShift) parts.emplace_back("Shift");
  if (key.mods & platform::kModSuper) parts.emplace_back(kSuperLabel);
  if (const std::string_view arrow = arrow_of(key.code); !arrow.empty()) {
    parts.emplace_back(arrow);
  } else if (key.code.starts_with("Key")) {
    parts.push_back(key.code.substr(3));
  } else if (key.code.starts_with("Digit")) {
    parts.push_back(key.code.substr(5));
  } else {
    // With usable_key already passed, what remains is F1 to F12 and "Space", shown as they are.
    parts.push_back(key.code);
  }
  return join(parts);
}

}  // namespace

std::string shortcut_label(std::string_view text) {
  if (auto key = platform::parse_accelerator(text); key && usable_key(key->code)) return label_of(*key);
  // Texts that name no usable shortcut keep their own key piece.
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (;;) {
    const size_t plus = text.find('+', start);
    // The loop stores a piece before it can stop, so even an empty text gives one piece and the
    // back() below is valid. "Ctrl+" gives "Ctrl" and an empty key.
    pieces.push_back(text.substr(start, plus == text.npos ? text.npos : plus - start));
    if (plus == text.npos) break;
    start = plus + 1;
  }
  std::string_view key = pieces.back();
  pieces.pop_back();

  // Compares whole pieces, case included. A substring search would find "Command" inside
  // "CommandOrControl" and add the Super label next to Ctrl.
  auto any = [&](std::initializer_list<std::string_view> names) {
    for (std::string_view p : pieces) {
      for (std::string_view n : names) {
        if (p == n) return true;
      }
    }
    return false;
  };

  // Same modifier order as label_of, with aliases and repeats merged: if "Shift+Control+Ctrl+Foo"
  // names no usable shortcut, it becomes "Ctrl+Shift+Foo". Pieces before the key that match no
  // known modifier are dropped.
  std::vector<std::string> parts;
  if (any({"CommandOrControl", "CmdOrCtrl", "Control", "Ctrl"})) parts.emplace_back("Ctrl");
  if (any({"Alt", "Option"})) parts.emplace_back("Alt");
  if (any({"Shift"})) parts.emplace_back("Shift");
  if (any({"Super", "Command", "Cmd"})) parts.emplace_back(kSuperLabel);
  const std::string_view arrow = arrow_of(key);
  parts.emplace_back(arrow.empty() ? key : arrow);
  return join(parts);
}

}  // namespace zubi::keys
