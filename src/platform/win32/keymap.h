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

}  // namespace zubi::win32
