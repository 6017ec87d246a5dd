// The application shell on Win32: start-up, the event loop, the program's hidden window,
// the windows-by-label operations and event emission.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/common/loop_queue.h"
#include "platform/platform.h"
#include "platform/win32/backend.h"
#include "platform/win32/duck_window.h"
#include "platform/win32/settings_browser.h"
#include "platform/win32/settings_window.h"

namespace zubi::win32 {

namespace {

// Tells the loop window that the queue below has work.
constexpr UINT kDrainMessage = WM_APP + 1;
constexpr const wchar_t* kLoopWindowClass = L"app.zubi.desktop.loop";

platform::AppHooks g_hooks;
std::atomic<DWORD> g_loop_thread{0};
std::atomic<HWND> g_app_window{nullptr};
int g_exit_status = 0;
UINT g_open_settings_message = 0;
UINT g_remote_action_message = 0;

// Work for the event loop, drained by one posted message at a time; items queued before
// the loop window exists wait for it.
std::atomic<HWND> g_loop_window{nullptr};

// Leaked on purpose: worker threads may queue work until the process ends.
backend::LoopQueue& main_queue() {
  static auto* q = new backend::LoopQueue;
  return *q;
}

// A refused post (a full message queue) is tried again with the next item.
bool wake_loop() {
  HWND loop = g_loop_window.load();
  return loop != nullptr && PostMessageW(loop, kDrainMessage, 0, 0) != 0;
}

// Serialises emissions so that events reach the duck painter in one order.
std::mutex& emit_mutex() {
  static auto* mu = new std::mutex;
  return *mu;
}

LRESULT CALLBACK loop_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kDrainMessage) {
    backend::drain(main_queue());
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK app_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_DISPLAYCHANGE:
      desktop_changed();
      return 0;
    case WM_SETTINGCHANGE:
      if (wp == SPI_SETWORKAREA) desktop_changed();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wp) quit_from_desktop(true);
      return 0;
    case WM_CLOSE:
      // Never destroyed: the window lives as long as the program.
      quit_from_desktop(false);
      return 0;
    default:
      break;
  }
  if (msg == g_open_settings_message && g_open_settings_message != 0) {
    on_second_start();
    return kOpenSettingsTaken;
  }
  if (msg == g_remote_action_message && g_remote_action_message != 0) {
    return on_remote_action(wp) ? kOpenSettingsTaken : 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

bool register_window_class(const wchar_t* name, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

namespace {

// The loop's message-only window and the hidden top-level window. An error text.
std::optional<std::string> create_shell_windows() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW loop_class{};
  loop_class.cbSize = sizeof loop_class;
  loop_class.lpfnWndProc = loop_window_proc;
  loop_class.hInstance = inst;
  loop_class.lpszClassName = kLoopWindowClass;
  WNDCLASSEXW app_class = loop_class;
  app_class.lpfnWndProc = app_window_proc;
  app_class.lpszClassName = kAppWindowClass;
  if (!RegisterClassExW(&loop_class) || !RegisterClassExW(&app_class)) {
    return "não consegui registrar as janelas do programa: " + error_text(GetLastError());
  }
  HWND loop = CreateWindowExW(0, kLoopWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst, nullptr);
  if (!loop) return "não consegui criar a janela de mensagens: " + error_text(GetLastError());
  // A tool window is never listed in the taskbar or Alt+Tab, should anything show it.
  HWND app = CreateWindowExW(WS_EX_TOOLWINDOW, kAppWindowClass, L"Zubi", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, inst,
                             nullptr);
  if (!app) return "não consegui criar a janela do programa: " + error_text(GetLastError());
  g_open_settings_message = RegisterWindowMessageW(kOpenSettingsMessage);
  g_remote_action_message = RegisterWindowMessageW(kRemoteActionMessage);
  g_app_window = app;
  auto& q = main_queue();
  std::lock_guard lk(q.mu);
  g_loop_window = loop;
  backend::schedule_drain_locked(q, wake_loop);
  return std::nullopt;
}

// Physical pixels everywhere, even for a binary without its manifest: per-monitor v2
// where the system has it, else per-monitor, else system-wide. A process whose manifest
// already declared it is refused, which is fine.
void declare_dpi_awareness() {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  using SetContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  if (auto set_context = reinterpret_cast<SetContextFn>(
          reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")))) {
    set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    return;
  }
  if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
    using SetAwarenessFn = HRESULT(WINAPI*)(int);
    if (auto set_awareness = reinterpret_cast<SetAwarenessFn>(
            reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")))) {
      constexpr int kPerMonitorAware = 2;
      set_awareness(kPerMonitorAware);
      return;
    }
  }
  SetProcessDPIAware();
}

}  // namespace

const platform::AppHooks& hooks() { return g_hooks; }

HWND app_window() { return g_app_window.load(); }

bool on_loop_thread() { return g_loop_thread.load() == GetCurrentThreadId(); }

void quit_from_desktop(bool ends_on_return) {
  if (g_hooks.request_quit) {
    g_hooks.request_quit();
  } else {
    platform::exit_app(0);
  }
  // Written here and now rather than when the loop ends, which may never come.
  if (ends_on_return && g_hooks.on_exit) g_hooks.on_exit();
}

}  // namespace zubi::win32

namespace zubi::platform {

using win32::g_exit_status;
using win32::g_hooks;

int run(const AppHooks& hooks) {
  win32::attach_parent_console();
  win32::declare_dpi_awareness();
  win32::g_loop_thread = GetCurrentThreadId();
  switch (win32::claim_instance()) {
    case win32::InstanceClaim::ours:
      break;
    case win32::InstanceClaim::handed_over:
      return 0;
    case win32::InstanceClaim::no_answer:
      std::fputs("erro ao iniciar o Zubi: um Zubi já está aberto nesta sessão, mas não respondeu\n", stderr);
      return 1;
    case win32::InstanceClaim::other_rights:
      std::fputs("[zubi] um Zubi já está aberto nesta sessão com outros direitos (como administrador); "
                 "não consegui pedir que ele abra as configurações\n",
                 stderr);
      return 0;
  }
  g_hooks = hooks;
  if (auto err = win32::create_shell_windows()) {
    std::fprintf(stderr, "erro ao iniciar o Zubi: %s\n", err->c_str());
    return 1;
  }
  if (!win32::create_duck_window()) {
    std::fputs("erro ao iniciar o Zubi: não consegui criar a janela do pato\n", stderr);
    return 1;
  }

  if (g_hooks.setup) {
    if (auto err = g_hooks.setup()) {
      std::fprintf(stderr, "%s\n", err->c_str());
      return 1;
    }
  }
  // The painter asks the core for the look and the view, so it starts after setup.
  // Without the hook (backend tests) the duck window stays blank.
  if (g_hooks.duck_painter_ready) win32::duck_painter_attach(g_hooks.duck_painter_ready);
  // After setup: the core hears full-screen reports only once it is ready for them.
  win32::start_fullscreen_watch();
  win32::watch_autostart();

  MSG msg;
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) break;  // WM_QUIT, posted by exit_app
    if (got == -1) {
      std::fprintf(stderr, "[zubi] o laço de mensagens falhou: %s\n", win32::error_text(GetLastError()).c_str());
      g_exit_status = 1;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  win32::stop_fullscreen_watch();
  win32::stop_autostart_watch();
  win32::end_settings_browser();
  if (g_hooks.on_exit) g_hooks.on_exit();
  std::fflush(stderr);
  return g_exit_status;
}

void exit_app(int status) {
  // Queued rather than quitting directly: a quit before the loop runs would be lost, and
  // WM_QUIT must be posted from the loop's own thread.
  run_on_main([status] {
    g_exit_status = status;
    PostQuitMessage(0);
  });
}

void run_on_main(std::function<void()> fn) { backend::push(win32::main_queue(), std::move(fn), win32::wake_loop); }

void run_on_main_wait(std::function<void()> fn) { backend::run_and_wait(win32::on_loop_thread(), run_on_main, fn); }

void emit(std::string_view event, const std::string& payload_json) {
  // One lock, so the duck painter and the settings page see events in the same order.
  std::lock_guard lk(win32::emit_mutex());
  run_on_main([event = std::string(event), payload_json] { win32::duck_painter_on_event(event, payload_json); });
  win32::settings_window_emit(event, payload_json);
}

bool window_exists(std::string_view label) {
  if (label == "settings") return win32::settings_window_exists();
  return label == "duck" && win32::duck_hwnd() != nullptr;  // never closed once created
}

void window_set_position(std::string_view label, int x, int y, double scale) {
  if (label == "duck") win32::duck_set_position(x, y, scale);
}

void window_show(std::string_view label) {
  if (label == "duck") win32::duck_show();
}

void window_hide(std::string_view label) {
  if (label == "duck") win32::duck_hide();
}

void window_set_click_through(std::string_view label, bool click_through) {
  if (label == "duck") win32::duck_set_click_through(click_through);
}

void window_set_always_on_top(std::string_view label) {
  if (label == "duck") win32::duck_set_always_on_top();
}

void window_present(std::string_view label) {
  if (label == "duck") win32::duck_present();
  if (label == "settings") win32::settings_window_present();
}

bool wait_for_input(int) {
  // Nothing here sleeps on key and button changes yet: the watcher polls.
  return false;
}

}  // namespace zubi::platform
