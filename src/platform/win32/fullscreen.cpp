// Whether a full-screen program holds the focus, reported through the fullscreen_changed
// hook. Two sources, asked only when something may have changed:
// - the shell's own judgement: a hidden top-level window registered as an app bar
//   (ABM_NEW, no space reserved) is told ABN_FULLSCREENAPP when a full-screen window
//   opens or closes on its monitor;
// - SHQueryUserNotificationState, which also knows exclusive Direct3D games and
//   presentation mode, on every monitor. It signals nothing by itself, so it is asked on
//   the shell's notices, when the foreground window changes (EVENT_SYSTEM_FOREGROUND),
//   when the display changes, and each second for a few seconds after a foreground change,
//   since a game usually takes the focus first and turns exclusive a moment later. Nothing
//   polls while the focus stays put.
// The report is the monitor of the foreground window, or nothing; the desktop and Zubi's
// own windows are never a full-screen program. Everything here runs on the event loop.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <iterator>
#include <optional>
#include <string_view>

#include "platform/platform.h"
#include "platform/win32/backend.h"

namespace zubi::win32 {

namespace {

constexpr const wchar_t* kFullscreenWindowClass = L"app.zubi.desktop.fullscreen";
constexpr UINT_PTR kRecheckTimer = 1;
constexpr UINT kRecheckMs = 1000;
constexpr int kRechecks = 5;

struct Watch {
  HWND window = nullptr;
  bool registered = false;         // the shell took the app bar
  UINT taskbar_created = 0;        // Explorer (re)started: the app bar is registered again
  HWINEVENTHOOK foreground = nullptr;
  bool shell_says_fullscreen = false;  // the last ABN_FULLSCREENAPP
  int rechecks_left = 0;
  std::optional<platform::ScreenRect> reported;
};

Watch g_watch;  // event-loop thread only

bool register_app_bar() {
  APPBARDATA abd{};
  abd.cbSize = sizeof abd;
  abd.hWnd = g_watch.window;
  abd.uCallbackMessage = kAppBarMessage;
  g_watch.registered = SHAppBarMessage(ABM_NEW, &abd) != 0;
  return g_watch.registered;
}

void remove_app_bar() {
  if (!g_watch.registered) return;
  APPBARDATA abd{};
  abd.cbSize = sizeof abd;
  abd.hWnd = g_watch.window;
  SHAppBarMessage(ABM_REMOVE, &abd);
  g_watch.registered = false;
}

// The monitor of the foreground window; with `must_cover`, only while that window holds
// the whole monitor (the shell's notice outlives a switch to a small window elsewhere).
std::optional<platform::ScreenRect> foreground_monitor(bool must_cover) {
  HWND fg = GetForegroundWindow();
  if (!may_be_fullscreen(fg)) return std::nullopt;
  HMONITOR monitor = MonitorFromWindow(fg, MONITOR_DEFAULTTONULL);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (!monitor || !GetMonitorInfoW(monitor, &mi)) return std::nullopt;
  const RECT& m = mi.rcMonitor;
  RECT w{};
  if (must_cover && (!GetWindowRect(fg, &w) || w.left > m.left || w.top > m.top || w.right < m.right ||
                     w.bottom < m.bottom)) {
    return std::nullopt;
  }
  return platform::ScreenRect{m.left, m.top, m.right - m.left, m.bottom - m.top};
}

bool system_says_fullscreen() {
  QUERY_USER_NOTIFICATION_STATE state{};
  return SUCCEEDED(SHQueryUserNotificationState(&state)) && notification_state_fullscreen(state);
}

void check() {
  std::optional<platform::ScreenRect> now;
  if (g_watch.shell_says_fullscreen) now = foreground_monitor(true);
  // Exclusive Direct3D and presentation mode: the state itself says the foreground owns it.
  if (!now && system_says_fullscreen()) now = foreground_monitor(false);
  if (now == g_watch.reported) return;
  g_watch.reported = now;
  if (hooks().fullscreen_changed) hooks().fullscreen_changed(now);
}

void CALLBACK foreground_changed(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {
  check();
  g_watch.rechecks_left = kRechecks;
  SetTimer(g_watch.window, kRecheckTimer, kRecheckMs, nullptr);
}

LRESULT CALLBACK fullscreen_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case kAppBarMessage:
      if (wp == ABN_FULLSCREENAPP) {
        g_watch.shell_says_fullscreen = lp != 0;
        check();
      }
      return 0;
    case WM_TIMER:
      if (wp == kRecheckTimer) {
        check();
        if (--g_watch.rechecks_left <= 0) KillTimer(hwnd, kRecheckTimer);
      }
      return 0;
    case WM_DISPLAYCHANGE:
      check();
      return 0;
    default:
      break;
  }
  if (msg == g_watch.taskbar_created && msg != 0) {
    // A new Explorer knows no app bar of the old one's, nor whether anything was full-screen.
    remove_app_bar();
    register_app_bar();
    g_watch.shell_says_fullscreen = false;
    check();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

bool may_be_fullscreen(HWND w) {
  if (w == nullptr || w == GetShellWindow()) return false;
  wchar_t name[64] = {};
  const int n = GetClassNameW(w, name, static_cast<int>(std::size(name)));
  const std::wstring_view cls(name, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (cls == L"Progman" || cls == L"WorkerW") return false;
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  return pid != GetCurrentProcessId();
}

bool notification_state_fullscreen(int state) {
  return state == QUNS_BUSY || state == QUNS_RUNNING_D3D_FULL_SCREEN || state == QUNS_PRESENTATION_MODE;
}

void start_fullscreen_watch() {
  if (g_watch.window) return;
  if (!register_window_class(kFullscreenWindowClass, fullscreen_window_proc)) {
    std::fprintf(stderr, "[zubi] sem aviso de tela cheia: %s\n", error_text(GetLastError()).c_str());
    return;
  }
  // Top-level, hidden, out of the taskbar: app bar notices and broadcasts reach it.
  g_watch.window = CreateWindowExW(WS_EX_TOOLWINDOW, kFullscreenWindowClass, L"Zubi", WS_POPUP, 0, 0, 0, 0, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!g_watch.window) {
    std::fprintf(stderr, "[zubi] sem aviso de tela cheia: %s\n", error_text(GetLastError()).c_str());
    return;
  }
  // An elevated Zubi still hears Explorer, which runs with less rights.
  ChangeWindowMessageFilterEx(g_watch.window, kAppBarMessage, MSGFLT_ALLOW, nullptr);
  g_watch.taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  if (g_watch.taskbar_created) ChangeWindowMessageFilterEx(g_watch.window, g_watch.taskbar_created, MSGFLT_ALLOW, nullptr);
  // Without a shell yet (a start at login before Explorer), TaskbarCreated registers it.
  register_app_bar();
  g_watch.foreground = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, foreground_changed, 0,
                                       0, WINEVENT_OUTOFCONTEXT);
  check();
}

void stop_fullscreen_watch() {
  if (!g_watch.window) return;
  if (g_watch.foreground) UnhookWinEvent(g_watch.foreground);
  g_watch.foreground = nullptr;
  KillTimer(g_watch.window, kRecheckTimer);
  remove_app_bar();
}

HWND fullscreen_window() { return g_watch.window; }

}  // namespace zubi::win32
