// Global shortcuts on Windows: RegisterHotKey on a message-only window of the event loop,
// which receives WM_HOTKEY for every press. Windows reports presses only, and with
// MOD_NOREPEAT a held combination once; where repeats come all the same, a timer watches
// the held key until it goes up and the repeats before are dropped. Everything here runs
// on the event loop; callers on other threads wait for it there.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/backend.h"
#include "platform/win32/keymap.h"

namespace zubi::win32 {

namespace {

constexpr const wchar_t* kHotkeyWindowClass = L"app.zubi.desktop.hotkeys";
// Ids an application may give its hot keys.
constexpr int kFirstId = 1;
constexpr int kLastId = 0xBFFF;

// How often a held key is looked at until it goes up.
constexpr UINT kHeldPollMs = 20;

struct Registration {
  int id = 0;
  platform::Hotkey key;
  UINT vk = 0;
  HeldKey held;
};

// Event loop only.
HWND g_window = nullptr;
std::vector<Registration> g_registrations;
int g_next_id = kFirstId;

Registration* find_registration(WPARAM id) {
  for (Registration& r : g_registrations) {
    if (r.id == static_cast<int>(id)) return &r;
  }
  return nullptr;
}

void on_hotkey_message(HWND hwnd, WPARAM id) {
  Registration* r = find_registration(id);
  if (!r || !hotkey_pressed(r->held, GetTickCount64())) return;
  SetTimer(hwnd, id, kHeldPollMs, nullptr);
  const platform::Hotkey key = r->key;  // the hook may change the registrations
  if (hooks().on_hotkey) hooks().on_hotkey(key, true);
}

void on_held_poll(HWND hwnd, WPARAM id) {
  Registration* r = find_registration(id);
  if (!r || !hotkey_still_held(r->held, GetTickCount64(), (GetAsyncKeyState(static_cast<int>(r->vk)) & 0x8000) != 0)) {
    KillTimer(hwnd, id);
  }
}

LRESULT CALLBACK hotkey_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_HOTKEY:
      on_hotkey_message(hwnd, wp);
      return 0;
    case WM_TIMER:
      on_held_poll(hwnd, wp);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

std::optional<std::string> ensure_window() {
  if (g_window) return std::nullopt;
  HINSTANCE inst = GetModuleHandleW(nullptr);
  if (!register_window_class(kHotkeyWindowClass, hotkey_window_proc)) return error_text(GetLastError());
  g_window = CreateWindowExW(0, kHotkeyWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst, nullptr);
  if (!g_window) return error_text(GetLastError());
  return std::nullopt;
}

// An id no registration of ours holds now.
int fresh_id() {
  for (;;) {
    const int id = g_next_id;
    g_next_id = id == kLastId ? kFirstId : id + 1;
    bool used = false;
    for (const Registration& r : g_registrations) used = used || r.id == id;
    if (!used) return id;
  }
}

std::optional<std::string> register_on_loop(const platform::Hotkey& key) {
  for (const Registration& r : g_registrations) {
    if (r.key == key) return std::nullopt;  // already ours
  }
  const auto scan = scan_code_of(key.code);
  if (!scan) return "a tecla " + key.code + " não pode ser registrada";
  // The layout of this thread, which is the one the user types with on this desktop.
  const auto vk = virtual_key_of(*scan, GetKeyboardLayout(0));
  if (!vk) return "nenhuma tecla deste teclado corresponde a " + key.code;
  if (auto err = ensure_window()) return *err;
  const int id = fresh_id();
  if (!RegisterHotKey(g_window, id, hotkey_modifiers(key.mods), *vk)) return error_text(GetLastError());
  g_registrations.push_back({id, key, *vk, {}});
  return std::nullopt;
}

void unregister_on_loop(const platform::Hotkey& key) {
  for (auto it = g_registrations.begin(); it != g_registrations.end(); ++it) {
    if (it->key == key) {
      UnregisterHotKey(g_window, it->id);
      KillTimer(g_window, static_cast<UINT_PTR>(it->id));
      g_registrations.erase(it);
      return;
    }
  }
}

void unregister_all_on_loop() {
  for (const Registration& r : g_registrations) {
    UnregisterHotKey(g_window, r.id);
    KillTimer(g_window, static_cast<UINT_PTR>(r.id));
  }
  g_registrations.clear();
}

}  // namespace

}  // namespace zubi::win32

namespace zubi::platform {

std::optional<std::string> register_hotkey(const Hotkey& key) {
  std::optional<std::string> result;
  run_on_main_wait([&] { result = win32::register_on_loop(key); });
  return result;
}

void unregister_hotkey(const Hotkey& key) {
  run_on_main_wait([&] { win32::unregister_on_loop(key); });
}

void unregister_all_hotkeys() {
  run_on_main_wait([] { win32::unregister_all_on_loop(); });
}

}  // namespace zubi::platform

// Windows lets the program take its keys itself: the desktop binds nothing for it.
namespace zubi::platform {

ShortcutDoor shortcut_door() { return ShortcutDoor::own_keys; }

void bind_desktop_shortcuts(std::vector<DesktopShortcut>) {}

DesktopShortcutsInfo desktop_shortcuts_info() { return {}; }

std::optional<std::string> configure_desktop_shortcuts() {
  return std::string("o Windows não tem configurações de atalhos de programas");
}

std::optional<std::string> set_gnome_shortcuts(bool, std::vector<DesktopShortcut>) {
  return std::string("isto não é o GNOME");
}

}  // namespace zubi::platform
