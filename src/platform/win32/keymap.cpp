/*
 * Maps a key's code name to a scan code and that to the layout's virtual key; modifier bits are
 * translated separately. An unknown name or a position without a key gives nullopt. The last two
 * functions share the caller's HeldKey: hotkey_pressed marks it held and stamps the time,
 * hotkey_still_held releases it.
 */
#include "platform/win32/keymap.h"

#include <array>

namespace zubi::win32 {

namespace {

// Scan codes of the letter keys, A to Z, by their place on a US keyboard.
constexpr std::array<unsigned, 26> kLetterScans{
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

struct Named {
  std::string_view code;
  ScanCode scan;
};

constexpr std::array<Named, 5> kNamedScans{{
    {"Space", {0x39, false}},
    {"ArrowUp", {0x48, true}},
    {"ArrowDown", {0x50, true}},
    {"ArrowLeft", {0x4B, true}},
    {"ArrowRight", {0x4D, true}},
}};

}  // namespace

std::optional<ScanCode> scan_code_of(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    // "KeyD" gives index 3, so 0x20.
    return ScanCode{kLetterScans[static_cast<std::size_t>(code[3] - 'A')], false};
  }
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    // 1 to 9 come first on the row, 0 last.
    return ScanCode{code[5] == '0' ? 0x0Bu : 0x02u + static_cast<unsigned>(code[5] - '1'), false};
  }
  // A leading zero is refused here, so "F0" and "F01" match nothing.
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F' && code[1] != '0') {
    unsigned n = 0;
    for (char c : code.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    // F1 to F10 are consecutive, 0x3B to 0x44; F11 and F12 sit apart.
    if (n >= 1 && n <= 10) return ScanCode{0x3B + (n - 1), false};
    if (n == 11) return ScanCode{0x57, false};
    if (n == 12) return ScanCode{0x58, false};
    return std::nullopt;
  }
  for (const Named& k : kNamedScans) {
    if (code == k.code) return k.scan;
  }
  return std::nullopt;
}

UINT hotkey_modifiers(unsigned mods) {
  UINT out = MOD_NOREPEAT;
  if (mods & platform::kModShift) out |= MOD_SHIFT;
  if (mods & platform::kModControl) out |= MOD_CONTROL;
  if (mods & platform::kModAlt) out |= MOD_ALT;
  if (mods & platform::kModSuper) out |= MOD_WIN;
  return out;
}

std::optional<UINT> virtual_key_of(ScanCode scan, HKL layout) {
  // ArrowUp becomes 0xE048.
  const UINT code = scan.extended ? (0xE000u | scan.code) : scan.code;
  const UINT vk = MapVirtualKeyExW(code, MAPVK_VSC_TO_VK_EX, layout);
  if (vk == 0) return std::nullopt;
  return vk;
}

bool hotkey_pressed(HeldKey& k, unsigned long long now_ms) {
  // The gap runs from the latest message, since repeats refresh last_ms too: after messages at 0,
  // 500 and 530 ms, one at 1629 is still a repeat, one at 1630 a new press.
  const bool repeat = k.held && now_ms - k.last_ms < kRepeatGapMs;
  k.held = true;
  k.last_ms = now_ms;
  return !repeat;
}

bool hotkey_still_held(HeldKey& k, unsigned long long now_ms, bool key_down) {
  if (!key_down || now_ms - k.last_ms >= kRepeatGapMs) k.held = false;
  return k.held;
}

}  // namespace zubi::win32
