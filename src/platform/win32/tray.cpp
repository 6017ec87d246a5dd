// The notification-area icon on Windows: Shell_NotifyIconW (version 4) owned by a hidden
// top-level window of the tray's own, which Explorer's "TaskbarCreated" broadcast and the
// theme's WM_SETTINGCHANGE reach. The menu is built afresh from the item model on each
// click and shown with TrackPopupMenuEx; its WM_COMMAND ids map back to item ids.
// At login the notification area often refuses icons for a few seconds after the taskbar
// exists: a refused icon is offered again on a timer (often at first, then slowly, for as
// long as it is missing) and on "TaskbarCreated", and the program runs meanwhile. Everything here runs on the event loop.
#include <windows.h>
#include <windowsx.h>
#include <shellapi.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/backend.h"
#include "platform/win32/desktop.h"
#include "platform/win32/tray_icon.h"

namespace zubi::win32 {

namespace {

using platform::MenuItem;

constexpr const wchar_t* kTrayWindowClass = L"app.zubi.desktop.tray";
constexpr UINT_PTR kRetryTimer = 1;

struct Tray {
  HWND window = nullptr;
  std::vector<MenuItem> menu;     // the model each menu is built from; texts change here
  std::vector<std::string> commands;  // WM_COMMAND id - 1 -> item id
  std::map<std::string, bool, std::less<>> marks;  // check items only
  std::function<void(const std::string&)> on_click;
  std::wstring tooltip;
  AlphaImage silhouette;
  HICON icon = nullptr;
  int icon_size = 0;
  bool light = false;
  bool version4 = false;       // the shell took NOTIFYICON_VERSION_4
  bool added = false;          // the shell holds the icon
  bool waiting = false;        // the shell refused the icon; said once on standard error
  ULONGLONG fast_since = 0;    // GetTickCount64 at create_tray or the last "TaskbarCreated"
  UINT taskbar_created = 0;    // Explorer (re)started, or the primary monitor's DPI changed
  HMENU open_menu = nullptr;   // while a menu is on screen
};

// Built once and kept until the process ends, like the icon itself.
Tray* g_tray = nullptr;

UINT command_of(const Tray& t, std::string_view id) {
  for (std::size_t i = 0; i < t.commands.size(); ++i) {
    if (t.commands[i] == id) return static_cast<UINT>(i + 1);
  }
  return 0;
}

void collect_commands(const std::vector<MenuItem>& items, Tray& t) {
  for (const MenuItem& item : items) {
    if (item.kind == MenuItem::Kind::Submenu) {
      collect_commands(item.children, t);
    } else if (item.kind != MenuItem::Kind::Separator && command_of(t, item.id) == 0) {
      t.commands.push_back(item.id);
      if (item.kind == MenuItem::Kind::Check) t.marks.emplace(item.id, false);
    }
  }
}

MenuItem* find_item(std::vector<MenuItem>& items, std::string_view id) {
  for (MenuItem& item : items) {
    if (item.kind == MenuItem::Kind::Submenu) {
      if (MenuItem* found = find_item(item.children, id)) return found;
    } else if (item.kind != MenuItem::Kind::Separator && item.id == id) {
      return &item;
    }
  }
  return nullptr;
}

// A menu shows "&" as the underline of the next letter; the texts mean it literally.
std::wstring menu_text(const std::string& text) {
  std::wstring out;
  for (wchar_t c : to_wide(text)) {
    out += c;
    if (c == L'&') out += L'&';
  }
  return out;
}

void append_items(HMENU menu, const std::vector<MenuItem>& items, const Tray& t) {
  for (const MenuItem& item : items) {
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        break;
      case MenuItem::Kind::Submenu: {
        HMENU sub = CreatePopupMenu();
        append_items(sub, item.children, t);
        AppendMenuW(menu, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), menu_text(item.text).c_str());
        break;
      }
      case MenuItem::Kind::Check:
      case MenuItem::Kind::Plain: {
        auto mark = t.marks.find(item.id);
        const UINT checked = mark != t.marks.end() && mark->second ? MF_CHECKED : MF_UNCHECKED;
        AppendMenuW(menu, MF_STRING | checked, command_of(t, item.id), menu_text(item.text).c_str());
        break;
      }
    }
  }
}

NOTIFYICONDATAW icon_data(const Tray& t, UINT flags) {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = t.window;
  nid.uID = kTrayIconId;
  nid.uFlags = flags;
  nid.uCallbackMessage = kTrayCallbackMessage;
  nid.hIcon = t.icon;
  lstrcpynW(nid.szTip, t.tooltip.c_str(), ARRAYSIZE(nid.szTip));
  return nid;
}

// Makes the icon for the taskbar's colour and the primary monitor's scale (the notification
// area lives on the primary taskbar) when either differs from the one shown. Whether the
// picture changed.
bool update_picture(Tray& t) {
  const int size = small_icon_size(monitor_dpi(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)));
  const bool light = taskbar_is_light();
  if (t.icon && size == t.icon_size && light == t.light) return false;
  HICON icon = make_silhouette_icon(scale_alpha(t.silhouette, size), light);
  if (!icon) return false;
  if (t.icon) DestroyIcon(t.icon);
  t.icon = icon;
  t.icon_size = size;
  t.light = light;
  return true;
}

// Hands the whole icon to the shell with `message` (NIM_ADD, or NIM_MODIFY for an icon it
// still holds), then asks for version 4. Whether the shell took it.
bool give_icon(Tray& t, DWORD message) {
  NOTIFYICONDATAW nid = icon_data(t, NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  if (!g_shell_notify(message, &nid)) return false;
  t.added = true;
  nid.uVersion = NOTIFYICON_VERSION_4;
  t.version4 = g_shell_notify(NIM_SETVERSION, &nid) != FALSE;
  return true;
}

void stop_waiting(Tray& t) {
  KillTimer(t.window, kRetryTimer);
  t.waiting = false;
}

// The shell refused the icon: it is offered again often for a while after start-up or a
// new taskbar, and slowly after that, until the shell takes it (a notification area that
// starts late, or an Explorer that is restarted and refuses the first add).
void wait_for_shell(Tray& t) {
  t.added = false;
  if (!t.waiting) {
    std::fputs("[zubi] a área de notificação ainda não aceitou o ícone: ele aparece assim que ela estiver pronta\n",
               stderr);
    t.waiting = true;
  }
  const bool fast = GetTickCount64() - t.fast_since < g_tray_pace.fast_window_ms;
  SetTimer(t.window, kRetryTimer, fast ? g_tray_pace.fast_ms : g_tray_pace.slow_ms, nullptr);
}

void offer_icon(Tray& t) {
  if (give_icon(t, NIM_ADD)) {
    stop_waiting(t);
  } else {
    wait_for_shell(t);
  }
}

// Explorer broadcasts "TaskbarCreated" when it starts (every icon must be added again) and
// also when the primary monitor's DPI changes while it keeps its icons; there NIM_ADD fails
// and the icon it holds takes the picture drawn for the new DPI.
void on_taskbar_created(Tray& t) {
  t.fast_since = GetTickCount64();
  update_picture(t);
  if (give_icon(t, NIM_ADD) || give_icon(t, NIM_MODIFY)) {
    stop_waiting(t);
  } else {
    wait_for_shell(t);
  }
}

void show_picture(Tray& t) {
  NOTIFYICONDATAW nid = icon_data(t, NIF_ICON);
  g_shell_notify(NIM_MODIFY, &nid);
}

void show_menu(Tray& t, POINT at) {
  if (t.open_menu) return;  // a second click while it is open reaches us from its loop
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  append_items(menu, t.menu, t);
  // Without the focus the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(t.window);
  const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  t.open_menu = menu;
  TrackPopupMenuEx(menu, align | TPM_RIGHTBUTTON, at.x, at.y, t.window, nullptr);
  t.open_menu = nullptr;
  DestroyMenu(menu);
  // The task switch that lets the next menu open after this one as well.
  PostMessageW(t.window, WM_NULL, 0, 0);
}

void on_icon_event(Tray& t, WPARAM wp, LPARAM lp) {
  POINT at{};
  UINT event = 0;
  if (t.version4) {
    event = LOWORD(lp);
    at = POINT{GET_X_LPARAM(wp), GET_Y_LPARAM(wp)};
  } else {
    event = static_cast<UINT>(lp);
    GetCursorPos(&at);
  }
  switch (event) {
    case WM_CONTEXTMENU:  // version 4: right click, Shift+F10 or the menu key
    case NIN_SELECT:      // version 4: left click
    case NIN_KEYSELECT:   // version 4: Space or Enter on the icon
      if (t.version4) show_menu(t, at);
      break;
    case WM_RBUTTONUP:
    case WM_LBUTTONUP:
      if (!t.version4) show_menu(t, at);
      break;
    default:
      break;
  }
}

LRESULT CALLBACK tray_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Tray* t = g_tray;
  if (!t || hwnd != t->window) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case kTrayCallbackMessage:
      on_icon_event(*t, wp, lp);
      return 0;
    case WM_COMMAND:
      if (HIWORD(wp) == 0) {
        const UINT id = LOWORD(wp);
        if (id >= 1 && id <= t->commands.size() && t->on_click) t->on_click(t->commands[id - 1]);
      }
      return 0;
    case WM_SETTINGCHANGE:  // the theme ("ImmersiveColorSet") or the icon metrics
    case WM_DISPLAYCHANGE:
    case WM_DPICHANGED:
      if (update_picture(*t) && t->added) show_picture(*t);
      return 0;
    case WM_TIMER:
      if (wp == kRetryTimer) {
        if (t->added) {
          stop_waiting(*t);
        } else {
          offer_icon(*t);
        }
        return 0;
      }
      break;
    default:
      break;
  }
  if (msg == t->taskbar_created && msg != 0) {
    on_taskbar_created(*t);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND create_tray_window() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  if (!register_window_class(kTrayWindowClass, tray_window_proc)) return nullptr;
  // Top-level (broadcasts reach no message-only window), hidden, never in the taskbar.
  return CreateWindowExW(WS_EX_TOOLWINDOW, kTrayWindowClass, L"Zubi", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, inst,
                         nullptr);
}

}  // namespace

ShellNotifyFn g_shell_notify = Shell_NotifyIconW;
TrayRetryPace g_tray_pace;

HWND tray_window() { return g_tray ? g_tray->window : nullptr; }

HICON tray_current_icon() { return g_tray ? g_tray->icon : nullptr; }

}  // namespace zubi::win32

namespace zubi::platform {

bool tray_available() { return true; }

std::optional<std::string> create_tray(const TrayIcon& icon) {
  using win32::g_tray;
  if (g_tray) return std::string("o ícone da bandeja já existe");
  auto* t = new win32::Tray;
  if (auto err = win32::decode_png_alpha(icon.png, t->silhouette)) {
    delete t;
    return "ícone da bandeja: " + *err;
  }
  t->menu = icon.menu;
  win32::collect_commands(t->menu, *t);
  t->on_click = icon.on_menu_click;
  t->tooltip = win32::to_wide(icon.tooltip);
  t->window = win32::create_tray_window();
  if (!t->window) {
    const std::string err = win32::error_text(GetLastError());
    delete t;
    return "não consegui criar a janela da bandeja: " + err;
  }
  t->taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  // An elevated Zubi still hears Explorer, which runs with less rights.
  if (t->taskbar_created) ChangeWindowMessageFilterEx(t->window, t->taskbar_created, MSGFLT_ALLOW, nullptr);
  if (!win32::update_picture(*t)) {
    DestroyWindow(t->window);
    delete t;
    return std::string("não consegui desenhar o ícone da bandeja");
  }
  t->fast_since = GetTickCount64();
  g_tray = t;
  // A shell that is not ready (at login, before or just after Explorer's taskbar exists)
  // gets the icon later; the duck, the shortcuts and the settings window work meanwhile.
  win32::offer_icon(*t);
  return std::nullopt;
}

void tray_set_checked(std::string_view item_id, bool checked) {
  win32::Tray* t = win32::g_tray;
  if (!t) return;
  auto mark = t->marks.find(item_id);
  if (mark == t->marks.end()) return;
  mark->second = checked;
  if (t->open_menu) {
    CheckMenuItem(t->open_menu, win32::command_of(*t, item_id), MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
  }
}

void tray_set_text(std::string_view item_id, const std::string& text) {
  win32::Tray* t = win32::g_tray;
  if (!t) return;
  MenuItem* item = win32::find_item(t->menu, item_id);
  if (!item) return;
  item->text = text;
  if (t->open_menu) {
    std::wstring wide = win32::menu_text(text);
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_STRING;
    mii.dwTypeData = wide.data();
    SetMenuItemInfoW(t->open_menu, win32::command_of(*t, item_id), FALSE, &mii);
  }
}

}  // namespace zubi::platform
