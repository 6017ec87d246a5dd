// From a shortcut's key code to the virtual key RegisterHotKey wants: every key a shortcut
// may use has a scan code, and that scan code is the same key on the US layout of this
// desktop (Xvfb's default, through Wine's keyboard); other codes have none; modifiers
// become MOD_* flags, always with MOD_NOREPEAT. And the repeats of a held combination,
// told from new presses on a made-up clock.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/keymap.h"

namespace zubi::win32test {
namespace {

struct KeyCase {
  std::string code;
  UINT vk;  // on a US layout
};

std::vector<KeyCase> every_usable_key() {
  std::vector<KeyCase> out;
  for (char c = 'A'; c <= 'Z'; ++c) out.push_back({std::string("Key") + c, static_cast<UINT>(c)});
  for (char c = '0'; c <= '9'; ++c) out.push_back({std::string("Digit") + c, static_cast<UINT>(c)});
  for (int n = 1; n <= 12; ++n) out.push_back({"F" + std::to_string(n), static_cast<UINT>(VK_F1 + n - 1)});
  out.push_back({"Space", VK_SPACE});
  out.push_back({"ArrowUp", VK_UP});
  out.push_back({"ArrowDown", VK_DOWN});
  out.push_back({"ArrowLeft", VK_LEFT});
  out.push_back({"ArrowRight", VK_RIGHT});
  return out;
}

TEST(Keymap, EveryUsableKeyIsTheSameKeyOnAUsLayout) {
  const HKL layout = GetKeyboardLayout(0);
  ASSERT_EQ(LOWORD(reinterpret_cast<UINT_PTR>(layout)), 0x0409) << "this check needs the US layout";
  for (const KeyCase& k : every_usable_key()) {
    const auto scan = win32::scan_code_of(k.code);
    ASSERT_TRUE(scan) << k.code;
    EXPECT_EQ(win32::virtual_key_of(*scan, layout), k.vk) << k.code << " (scan code " << std::hex << scan->code << ")";
  }
}

TEST(Keymap, OnlyTheArrowsAreExtendedKeys) {
  // The arrows share their scan codes with the keypad's 8, 2, 4 and 6; without the prefix
  // a shortcut on an arrow would be taken on the keypad.
  for (const KeyCase& k : every_usable_key()) {
    EXPECT_EQ(win32::scan_code_of(k.code)->extended, k.code.starts_with("Arrow")) << k.code;
  }
}

TEST(Keymap, KeysAShortcutMayNotUseHaveNoScanCode) {
  for (const char* code : {"", "Key", "Keya", "KeyAB", "Digit", "Digit10", "DigitA", "F", "F0", "F01", "F13", "F24",
                           "Numpad5", "Enter", "Escape", "Minus", "ShiftLeft", "space", "arrowup"}) {
    EXPECT_FALSE(win32::scan_code_of(code)) << '"' << code << '"';
  }
}

TEST(Keymap, ModifiersBecomeModFlagsAndHoldingActsOnce) {
  using platform::kModAlt, platform::kModControl, platform::kModShift, platform::kModSuper;
  const struct {
    unsigned mods;
    UINT want;
  } cases[] = {
      {0, MOD_NOREPEAT},
      {kModControl, MOD_NOREPEAT | MOD_CONTROL},
      {kModAlt, MOD_NOREPEAT | MOD_ALT},
      {kModShift, MOD_NOREPEAT | MOD_SHIFT},
      {kModSuper, MOD_NOREPEAT | MOD_WIN},
      {kModControl | kModShift, MOD_NOREPEAT | MOD_CONTROL | MOD_SHIFT},
      {kModControl | kModAlt | kModShift | kModSuper, MOD_NOREPEAT | MOD_CONTROL | MOD_ALT | MOD_SHIFT | MOD_WIN},
  };
  for (const auto& c : cases) EXPECT_EQ(win32::hotkey_modifiers(c.mods), c.want) << "mods " << c.mods;
}

// One WM_HOTKEY, or a look at the key while it is held, at a time in ms.
struct HeldStep {
  bool hotkey;      // else a look at the key
  unsigned long long at;
  bool key_down;    // looks only
  bool want;        // hot key: acts; look: still held
};

TEST(HeldKeys, OnlyANewPressActsWhileRepeatsOfAHeldOneAreDropped) {
  const struct {
    const char* name;
    std::vector<HeldStep> steps;
  } cases[] = {
      {"held, auto-repeated, let go, pressed again",
       {{true, 0, false, true},
        {false, 20, true, true},
        {true, 660, false, false},
        {true, 700, false, false},
        {false, 720, true, true},
        {true, 740, false, false},
        {false, 760, false, false},
        {true, 900, false, true}}},
      {"two quick taps",
       {{true, 0, false, true}, {false, 20, true, true}, {false, 40, false, false}, {true, 120, false, true}}},
      // A release the system never saw (the keys went to another program's window): once
      // no repeat came for longer than any repeat delay, the next press is new.
      {"a release missed",
       {{true, 0, false, true},
        {false, 1000, true, true},
        {false, 1100, true, false},
        {true, 3000, false, true}}},
      {"a long hold keeps repeating",
       {{true, 0, false, true},
        {true, 660, false, false},
        {true, 1700, false, false},
        {false, 2700, true, true},
        {true, 2750, false, false}}},
  };
  for (const auto& c : cases) {
    win32::HeldKey k;
    for (const HeldStep& s : c.steps) {
      const bool got = s.hotkey ? win32::hotkey_pressed(k, s.at) : win32::hotkey_still_held(k, s.at, s.key_down);
      EXPECT_EQ(got, s.want) << c.name << ": " << (s.hotkey ? "hot key" : "look") << " at " << s.at;
    }
  }
}

}  // namespace
}  // namespace zubi::win32test
