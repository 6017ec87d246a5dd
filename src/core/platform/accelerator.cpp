// The accelerator text parser shared by every backend. Pieces are matched without regard to
// letter case ("ctrl+shift+d" is a hand-edited config's way of saying Ctrl+Shift+D).
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "platform/platform.h"

namespace zubi::platform {

namespace {

// `text` has to be written in lower case, since key_code lower-cases the piece and then compares
// for exact equality; `code` is returned as it stands.
struct Name {
  std::string_view text;
  std::string_view code;
};

struct ModName {
  std::string_view text;
  unsigned mod;
};

// Several spellings share one bit, so "cmd" and "meta" give equal hotkeys. "commandorcontrol" and
// "cmdorctrl" mean Control here, while "command" alone means Super.
constexpr std::array<ModName, 11> kModifiers{{
    {"commandorcontrol", kModControl},
    {"cmdorctrl", kModControl},
    {"control", kModControl},
    {"ctrl", kModControl},
    {"alt", kModAlt},
    {"option", kModAlt},
    {"shift", kModShift},
    {"super", kModSuper},
    {"command", kModSuper},
    {"cmd", kModSuper},
    {"meta", kModSuper},
}};

// Keys named by a word. Besides the keys a shortcut may use, the parser knows the ones it
// exists to refuse, so that those are reported as unusable keys rather than as nonsense.
constexpr std::array<Name, 57> kNamedKeys{{
    {"space", "Space"},
    {"arrowup", "ArrowUp"},
    {"arrowdown", "ArrowDown"},
    {"arrowleft", "ArrowLeft"},
    {"arrowright", "ArrowRight"},
    {"up", "ArrowUp"},
    {"down", "ArrowDown"},
    {"left", "ArrowLeft"},
    {"right", "ArrowRight"},
    {"enter", "Enter"},
    {"return", "Enter"},
    {"tab", "Tab"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "Backspace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
    {"capslock", "CapsLock"},
    {"numlock", "NumLock"},
    {"scrolllock", "ScrollLock"},
    {"printscreen", "PrintScreen"},
    {"pause", "Pause"},
    {"contextmenu", "ContextMenu"},
    {"minus", "Minus"},
    {"equal", "Equal"},
    {"plus", "Equal"},
    {"comma", "Comma"},
    {"period", "Period"},
    {"slash", "Slash"},
    {"backslash", "Backslash"},
    {"semicolon", "Semicolon"},
    {"quote", "Quote"},
    {"bracketleft", "BracketLeft"},
    {"bracketright", "BracketRight"},
    {"backquote", "Backquote"},
    {"-", "Minus"},
    {"=", "Equal"},
    {",", "Comma"},
    {".", "Period"},
    {"/", "Slash"},
    {"\\", "Backslash"},
    {";", "Semicolon"},
    {"'", "Quote"},
    {"[", "BracketLeft"},
    {"]", "BracketRight"},
    {"`", "Backquote"},
    {"numpadadd", "NumpadAdd"},
    {"numpadsubtract", "NumpadSubtract"},
    {"numpadmultiply", "NumpadMultiply"},
    {"numpaddivide", "NumpadDivide"},
    {"numpaddecimal", "NumpadDecimal"},
    {"numpadenter", "NumpadEnter"},
}};

std::string lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes of non-ASCII text can be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The empty check is needed because std::all_of is true for an empty range.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Tries the patterned names first (letters, digits, function keys, numpad digits), then the word
// table. A piece that fits a pattern's shape but not its range falls through to the table and ends
// as nothing.
std::optional<std::string> key_code(std::string_view piece) {
  const std::string p = lower(piece);
  if (p.size() == 1 && p[0] >= 'a' && p[0] <= 'z') return "Key" + std::string(1, static_cast<char>(p[0] - 'a' + 'A'));
  if (p.size() == 1 && p[0] >= '0' && p[0] <= '9') return "Digit" + p;
  // "KeyD" is cut to "d" and goes through the single-letter case above, giving "KeyD" again; the
  // recursion is one level deep.
  if (p.size() == 4 && p.starts_with("key") && p[3] >= 'a' && p[3] <= 'z') return key_code(p.substr(3));
  if (p.size() == 6 && p.starts_with("digit") && std::isdigit(static_cast<unsigned char>(p[5]))) {
    return "Digit" + p.substr(5);
  }
  // F1 to F24; "F0" and leading zeros are not keys.
  if (p.size() >= 2 && p.size() <= 3 && p[0] == 'f' && all_digits(p.substr(1)) && p[1] != '0') {
    // The length check leaves one or two digits, so stoi can neither throw nor overflow. "f24"
    // gives "F24"; "f25" passes the pattern but fails the range.
    const int n = std::stoi(p.substr(1));
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  // Numpad0..Numpad9, also written Num0..Num9.
  for (std::string_view prefix : {std::string_view("numpad"), std::string_view("num")}) {
    // The exact length keeps the prefixes apart: "numpad5" has 7 characters and matches only
    // "numpad", "num5" has 4 and matches only "num". Both give "Numpad5".
    if (p.size() == prefix.size() + 1 && p.starts_with(prefix) && std::isdigit(static_cast<unsigned char>(p.back()))) {
      return "Numpad" + p.substr(prefix.size());
    }
  }
  for (const Name& n : kNamedKeys) {
    if (n.text == p) return std::string(n.code);
  }
  return std::nullopt;
}

std::optional<unsigned> modifier(std::string_view piece) {
  const std::string p = lower(piece);
  for (const ModName& m : kModifiers) {
    if (m.text == p) return m.mod;
  }
  return std::nullopt;
}

}  // namespace

// Walks the text from left to right, one piece per "+". "ctrl+shift+d" sets two modifier bits,
// then the code "KeyD".
std::optional<Hotkey> parse_accelerator(std::string_view text) {
  Hotkey out;
  bool have_key = false;
  size_t start = 0;
  for (;;) {
    const size_t plus = text.find('+', start);
    const std::string_view piece = text.substr(start, plus == std::string_view::npos ? text.npos : plus - start);
    const bool last = plus == std::string_view::npos;
    // Empty text, "Ctrl+" and "Ctrl++D" all fail on an empty piece, so the plus key must be
    // spelled "plus". "D+Shift" fails because the key has to come last.
    if (piece.empty() || have_key) return std::nullopt;  // empty piece, or something after the key
    if (auto m = modifier(piece)) {
      // Bits are OR-ed, so the order of modifiers and repeats such as "Ctrl+Control+D" make no
      // difference to the result.
      out.mods |= *m;
    } else if (auto code = key_code(piece)) {
      out.code = *code;
      have_key = true;
    } else {
      return std::nullopt;
    }
    if (last) break;
    // After a trailing "+" this equals text.size(), which substr still accepts; it yields the
    // empty piece refused above.
    start = plus + 1;
  }
  // Reached without a key when the text holds modifiers only, such as "Ctrl+Shift".
  if (!have_key) return std::nullopt;
  return out;
}

}  // namespace zubi::platform
