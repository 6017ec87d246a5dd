// Accelerator texts: parsing to an identity, validation in its order, labels.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "keys/accelerator.h"

namespace zubi::keys {
namespace {

// These tests pin down how an accelerator text becomes a shortcut identity, a validation result, a
// readable label and an error in JSON. Each row of the table goes through validate_accelerator,
// and the first failing check decides the kind and message. The remaining tests compare parsed
// identities directly and check the user-facing texts. None of them needs a fixture or registers a
// shortcut, so the cases do not depend on each other's order.
struct Case {
  const char* text;
  const char* kind;     // "" when valid
  const char* message;  // "" when valid
};

class Validation : public ::testing::TestWithParam<Case> {};

TEST_P(Validation, FirstFailingCheckDecides) {
  const Case& c = GetParam();
  const Validated v = validate_accelerator("cycleMood", c.text);
  // An empty kind marks a valid row. A result holds either a key or an error, so both members are
  // checked on each path.
  if (std::string(c.kind).empty()) {
    EXPECT_TRUE(v.key.has_value()) << c.text << ": " << (v.error ? v.error->message : "");
    EXPECT_FALSE(v.error.has_value());
    return;
  }
  ASSERT_TRUE(v.error.has_value()) << c.text;
  EXPECT_FALSE(v.key.has_value());
  EXPECT_EQ(v.error->field, "cycleMood");
  EXPECT_EQ(v.error->kind, c.kind);
  EXPECT_EQ(v.error->message, c.message);
}

// The messages are spelled out here so that a changed wording fails the test. This one and the
// next share the kind "invalid", so only the message tells an unparsable text from a refused key.
constexpr const char* kBad = "Combinação inválida.";
constexpr const char* kKey = "Essa tecla não pode ser usada. Use letras, números, F1–F12, espaço ou setas.";
constexpr const char* kNoMod = "Use pelo menos Ctrl, Alt ou ⌘ junto com a tecla.";
constexpr const char* kReserved = "Essa combinação é usada pelo sistema. Escolha outra.";

// The rows follow the order of the checks. "Shift+F13" breaks two rules, a refused key and no main
// modifier, and must report the key. Reserved combinations match exactly: "Super+L" is reserved,
// but "Super+Shift+L" is valid. Spaces are not trimmed, so "Ctrl+ D" does not parse.
INSTANTIATE_TEST_SUITE_P(
    Texts, Validation,
    ::testing::Values(
        // does not parse
        Case{"", "invalid", kBad}, Case{"CommandOrControl+Shift", "invalid", kBad},
        Case{"Ctrl++D", "invalid", kBad}, Case{"Ctrl+D+", "invalid", kBad}, Case{"+D", "invalid", kBad},
        Case{"D+Ctrl", "invalid", kBad}, Case{"Ctrl+D+E", "invalid", kBad},
        Case{"Hyper+D", "invalid", kBad}, Case{"Ctrl+Shift+DD", "invalid", kBad},
        Case{"Ctrl+F0", "invalid", kBad}, Case{"Ctrl+F25", "invalid", kBad}, Case{"Ctrl+ D", "invalid", kBad},
        // a key it knows but refuses, reported as such, before a missing modifier
        Case{"CommandOrControl+Numpad5", "invalid", kKey}, Case{"CommandOrControl+F13", "invalid", kKey},
        Case{"CommandOrControl+Enter", "invalid", kKey}, Case{"Shift+F13", "invalid", kKey},
        Case{"Alt+Tab", "invalid", kKey}, Case{"Alt+Escape", "invalid", kKey}, Case{"Alt+Backspace", "invalid", kKey},
        Case{"Alt+Delete", "invalid", kKey}, Case{"Alt+Home", "invalid", kKey}, Case{"Alt+End", "invalid", kKey},
        Case{"Alt+PageUp", "invalid", kKey}, Case{"Alt+PageDown", "invalid", kKey}, Case{"Alt+Insert", "invalid", kKey},
        Case{"Alt+Minus", "invalid", kKey}, Case{"Alt+,", "invalid", kKey}, Case{"Ctrl+F24", "invalid", kKey},
        Case{"Ctrl+Num0", "invalid", kKey},
        // no Ctrl, Alt or Super
        Case{"Shift+D", "noModifier", kNoMod}, Case{"D", "noModifier", kNoMod}, Case{"F5", "noModifier", kNoMod},
        // reserved, by identity, exactly
        Case{"CommandOrControl+C", "reserved", kReserved}, Case{"Ctrl+C", "reserved", kReserved},
        Case{"Control+W", "reserved", kReserved}, Case{"CmdOrCtrl+P", "reserved", kReserved},
        Case{"Alt+F4", "reserved", kReserved}, Case{"Option+F4", "reserved", kReserved},
        Case{"Super+L", "reserved", kReserved}, Case{"Cmd+D", "reserved", kReserved}, Case{"Super+R", "reserved", kReserved},
        // valid
        Case{"CommandOrControl+Shift+C", "", ""}, Case{"Super+Shift+L", "", ""}, Case{"Super+Alt+L", "", ""},
        Case{"CommandOrControl+Shift+D", "", ""}, Case{"Alt+F12", "", ""}, Case{"Ctrl+0", "", ""},
        Case{"Alt+Space", "", ""}, Case{"Super+ArrowLeft", "", ""}, Case{"Ctrl+Alt+Shift+Super+F1", "", ""},
        Case{"ctrl+shift+d", "", ""}, Case{"CommandOrControl+B", "", ""}));

TEST(Identity, SpellingsOfOneShortcutAreEqualAndOthersAreNot) {
  const auto id = [](const char* t) { return *platform::parse_accelerator(t); };
  // Order, letter case and a repeated modifier do not change the identity: "Ctrl+Ctrl+Shift+D"
  // still means one Ctrl, one Shift and D.
  for (const char* same : {"Ctrl+Shift+D", "Shift+CommandOrControl+D", "Control+Shift+D", "CmdOrCtrl+Shift+D",
                           "Ctrl+Ctrl+Shift+D", "ctrl+SHIFT+d", "Ctrl+Shift+KeyD"}) {
    EXPECT_EQ(id(same), id("CommandOrControl+Shift+D")) << same;
  }
  EXPECT_EQ(id("Option+Cmd+Space"), id("Alt+Super+Space"));
  EXPECT_EQ(id("Command+Up"), id("Super+ArrowUp"));
  EXPECT_EQ(id("Alt+Digit5"), id("Alt+5"));
  for (const char* other : {"Ctrl+D", "Alt+Shift+D", "Super+Shift+D", "Ctrl+Shift+E", "Ctrl+Shift+F4"}) {
    EXPECT_NE(id(other), id("CommandOrControl+Shift+D")) << other;
  }
  // The digit row and the numeric keypad are different keys, which matters because validation
  // accepts "Ctrl+0" but refuses "Ctrl+Num0".
  EXPECT_NE(id("Ctrl+1"), id("Ctrl+Numpad1"));
  // Guards against matching a function key by its first characters, since "F1" begins "F11".
  EXPECT_NE(id("Ctrl+F1"), id("Ctrl+F11"));
}

TEST(Label, StandardSpelling) {
#ifdef _WIN32
  const std::string super = "Win";
#else
  const std::string super = "Super";
#endif
  // Labels put modifiers in a fixed order and name each once. In the row with five modifiers, the
  // two Shifts merge, Control and CmdOrCtrl both become Ctrl, and Command becomes the Super label,
  // giving Ctrl, Shift, Super and X.
  const std::pair<const char*, std::string> cases[] = {
      {"CommandOrControl+Shift+D", "Ctrl+Shift+D"},
      {"Shift+Ctrl+F5", "Ctrl+Shift+F5"},
      {"Super+Alt+ArrowLeft", "Alt+" + super + "+←"},
      {"Option+Cmd+Space", "Alt+" + super + "+Space"},
      {"Ctrl+ArrowUp", "Ctrl+↑"},
      {"Alt+ArrowDown", "Alt+↓"},
      {"Alt+ArrowRight", "Alt+→"},
      {"Shift+Shift+Control+CmdOrCtrl+Command+X", "Ctrl+Shift+" + super + "+X"},
      // A hand-edited config's spelling reads like any other.
      {"ctrl+shift+d", "Ctrl+Shift+D"},
      {"CONTROL+alt+keyq", "Ctrl+Alt+Q"},
      {"alt+digit7", "Alt+7"},
      {"ctrl+f12", "Ctrl+F12"},
      {"super+space", super + "+Space"},
      // Texts naming no usable shortcut keep their key piece.
      {"Hyper+D", "D"},
      {"Ctrl+-", "Ctrl+-"},
      {"D", "D"},
      {"", ""},
  };
  // A label is produced even for a text that does not parse, so a message can still show
  // something: "Hyper+D" gives "D", and an empty text gives an empty label.
  for (const auto& [text, label] : cases) EXPECT_EQ(shortcut_label(text), label) << text;
}

TEST(ErrorJson, KeysInOrder) {
  EXPECT_EQ(error_json({"toggleChase", "inUse", "x"}), R"({"field":"toggleChase","kind":"inUse","message":"x"})");
  // A missing field is written as null and not left out, so the object has the same three keys in
  // both cases.
  EXPECT_EQ(error_json({std::nullopt, "invalid", "y"}), R"({"field":null,"kind":"invalid","message":"y"})");
  // The system's reason is inserted unchanged, including its own parentheses, which is why two
  // closing ones meet in the expected text.
  EXPECT_EQ(in_use_error("cycleMood", "BadAccess (attempt to access private resource denied)").message,
            "Essa combinação não está disponível (BadAccess (attempt to access private resource denied)). "
            "Outro app pode estar usando.");
}

}  // namespace
}  // namespace zubi::keys
