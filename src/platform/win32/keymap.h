// How a shortcut of the core becomes a Windows hot key: the key's position (its W3C code
// name) gives a scan code, which the keyboard layout in use turns into the virtual key
// that RegisterHotKey wants, so "KeyD" is the key in D's place on any layout.
#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace zubi::win32 {

// A set-1 scan code; `extended` for the keys that send the 0xE0 prefix (the arrows).
struct ScanCode {
  unsigned code = 0;
  bool extended = false;
  bool operator==(const ScanCode&) const = default;
};

// The scan code of a key a shortcut may use (letters, main-row digits, F1-F12, Space,
// arrows); nothing for any other code name.
std::optional<ScanCode> scan_code_of(std::string_view code);

// RegisterHotKey's modifier flags for a shortcut's modifiers, MOD_NOREPEAT always included
// so that holding the combination acts once.
UINT hotkey_modifiers(unsigned mods);

// The virtual key of a scan code in the keyboard layout `layout`; nothing when the layout
// has no key there.
std::optional<UINT> virtual_key_of(ScanCode scan, HKL layout);

// Tells a new press of a hot key from the repeats of one held down. Windows sends none with
// MOD_NOREPEAT, but not every system honours the flag (Wine passes on each auto-repeat of
// a held key), so a press counts as new only once the key was seen up, or when no repeat
// came for longer than any keyboard's repeat delay.
struct HeldKey {
  bool held = false;
  unsigned long long last_ms = 0;  // when the last WM_HOTKEY of this key came
};
inline constexpr unsigned long long kRepeatGapMs = 1100;
// A WM_HOTKEY at `now_ms`: true for a new press (act on it), false for a repeat.
bool hotkey_pressed(HeldKey& k, unsigned long long now_ms);
// A look at the key while it is held: false once the press is over, and nothing more need
// be watched.
bool hotkey_still_held(HeldKey& k, unsigned long long now_ms, bool key_down);

}  // namespace zubi::win32
