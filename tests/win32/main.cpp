// The Win32 backend's test binary, run three ways:
//   zubi_win32_tests [gtest options]                  the tests beside the backend's event
//       loop: platform::run owns the main thread as in the program, the tests run on a
//       second thread, and the process ends with their status through exit_app;
//   zubi_win32_tests --without-loop [gtest options]   tests that start processes of their
//       own (a second Zubi would hand over to the first), with no event loop here;
//   zubi_win32_tests --child SCENARIO                 one of those processes: runs the
//       backend with hooks that write what happens on standard output, or stands in for
//       another program (a window of its own).
#include <gtest/gtest.h>
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/platform.h"
#include "platform/win32/backend.h"
#include "platform/win32/tray_icon.h"
#include "tray/tray.h"
#include "win32_tools.h"

namespace zubi::win32test {

namespace {

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Every hook reports itself; the scenarios below change what they need.
platform::AppHooks reporting_hooks() {
  platform::AppHooks h;
  h.setup = []() -> std::optional<std::string> {
    say("ready");
    return std::nullopt;
  };
  h.on_exit = [] { say("on_exit"); };
  // As the core does, the exit comes a while later from another thread (longer here, so
  // that what runs at once and what runs then are told apart).
  h.request_quit = [] {
    say("request_quit");
    std::thread([] {
      Sleep(1000);
      platform::exit_app(0);
    }).detach();
  };
  h.open_settings = [] { say(win32::on_loop_thread() ? "open_settings on the loop" : "open_settings on a worker"); };
  h.remote_action = [](platform::RemoteAction a) {
    say("remote_action " + std::to_string(static_cast<int>(a)) +
        (win32::on_loop_thread() ? " on the loop" : " on a worker"));
  };
  return h;
}

// A notification area that is still starting, as at login: it refuses the first two adds
// and takes the rest, which it then really holds.
BOOL WINAPI late_shell_notify(DWORD message, PNOTIFYICONDATAW data) {
  static int refused = 0;
  if (message == NIM_ADD && refused < 2) {
    ++refused;
    say("add refused");
    return FALSE;
  }
  const BOOL ok = Shell_NotifyIconW(message, data);
  if (message == NIM_ADD && ok) say("icon added");
  return ok;
}

// A notification area that refuses every add for longer than the tray's fast retries (the
// pace is shortened: 100 ms for 300 ms, then 1 s), and takes the icon 2.5 s after the
// first offer.
BOOL WINAPI slow_shell_notify(DWORD message, PNOTIFYICONDATAW data) {
  static ULONGLONG first = GetTickCount64();
  if (message == NIM_ADD && GetTickCount64() - first < 2500) {
    say("add refused");
    return FALSE;
  }
  const BOOL ok = Shell_NotifyIconW(message, data);
  if (message == NIM_ADD && ok) say("icon added");
  return ok;
}

// A notification area that refuses every add until Explorer announces a new taskbar (the
// tray then also tries to modify the icon it does not hold) and the next two after that.
// Says when a refusal comes after the fast retries' first second (shortened here), when
// only the slow ones, a minute apart, would follow.
BOOL WINAPI restarted_shell_notify(DWORD message, PNOTIFYICONDATAW data) {
  static ULONGLONG first = GetTickCount64();
  static bool announced = false;
  static int refused_after = 0;
  if (message == NIM_MODIFY && !announced) {
    announced = true;
    say("new taskbar heard");
  }
  if (message == NIM_ADD && (!announced || refused_after < 2)) {
    if (announced) ++refused_after;
    say(GetTickCount64() - first >= 1000 ? "add refused late" : "add refused");
    return FALSE;
  }
  const BOOL ok = Shell_NotifyIconW(message, data);
  if (message == NIM_ADD && ok) say("icon added");
  return ok;
}

// Every start passes the right to take the foreground on through this, which says to whom.
BOOL WINAPI reporting_allow_foreground(DWORD pid) {
  say("foreground passed to " + std::to_string(pid));
  return AllowSetForegroundWindow(pid);
}

// Opening a key of the start at login fails while the test holds this event set.
LSTATUS WINAPI refusable_open_key(HKEY root, LPCWSTR path, DWORD options, REGSAM rights, PHKEY key) {
  static HANDLE refuse = CreateEventW(nullptr, TRUE, FALSE, kRefuseRegistryEvent);
  if (refuse != nullptr && WaitForSingleObject(refuse, 0) == WAIT_OBJECT_0) {
    say("open refused");
    return ERROR_ACCESS_DENIED;
  }
  return RegOpenKeyExW(root, path, options, rights, key);
}

LRESULT CALLBACK stand_in_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd, msg, wp, lp); }

// Edge as Zubi starts it ("--app=ADDRESS" "--user-data-dir=FOLDER" ...): holds a file of
// its profile open as Edge does (nobody may delete it meanwhile), shows a window of class
// kEdgeStandInClass and runs until it is ended.
int run_edge_stand_in(int argc, wchar_t** argv) {
  std::wstring profile;
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view arg = argv[i];
    if (arg.rfind(L"--user-data-dir=", 0) == 0) profile = arg.substr(16);
  }
  if (profile.empty()) return 2;
  // Wine hands a child the starter's standard handles even uninherited; Edge holds none.
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) CloseHandle(GetStdHandle(which));
  CreateDirectoryW(profile.c_str(), nullptr);
  HANDLE lock = CreateFileW((profile + L"\\lockfile").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (lock == INVALID_HANDLE_VALUE) return 3;
  win32::register_window_class(kEdgeStandInClass, stand_in_proc);
  CreateWindowExW(0, kEdgeStandInClass, L"Edge", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, GetModuleHandleW(nullptr),
                  nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

// The session's lock as an elevated Zubi leaves it for a start without its rights.
HANDLE WINAPI denied_mutex(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR) {
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

LRESULT CALLBACK cover_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Another program's window "cover:CLASS:X:Y:W:H", in the foreground until the process ends.
int run_cover(const std::string& spec) {
  std::istringstream in(spec);
  std::string cls;
  std::getline(in, cls, ':');
  int r[4] = {};
  for (int& v : r) {
    std::string part;
    std::getline(in, part, ':');
    v = std::atoi(part.c_str());
  }
  const std::wstring name = win32::to_wide(cls);
  win32::register_window_class(name.c_str(), cover_proc);
  HWND w = CreateWindowExW(0, name.c_str(), L"cover", WS_POPUP | WS_VISIBLE, r[0], r[1], r[2], r[3], nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  if (!w) return 1;
  SetForegroundWindow(w);
  say("cover " + std::to_string(reinterpret_cast<std::uintptr_t>(w)));
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

int run_child(const std::string& scenario) {
  if (scenario.rfind("cover:", 0) == 0) return run_cover(scenario.substr(6));
  win32::g_allow_set_foreground = reporting_allow_foreground;
  platform::AppHooks h = reporting_hooks();
  if (scenario == "serve") {
    // as is: runs until told to end
  } else if (scenario == "exit-in-setup") {
    // Asked to end before the loop runs: the request must not be lost.
    h.setup = []() -> std::optional<std::string> {
      platform::exit_app(7);
      return std::nullopt;
    };
  } else if (scenario == "exit-from-thread") {
    // Work queued before the exit request still runs, in order, before the loop ends.
    h.setup = []() -> std::optional<std::string> {
      std::thread([] {
        platform::run_on_main([] { say("queued first"); });
        platform::run_on_main([] { say("queued second"); });
        platform::exit_app(5);
      }).detach();
      return std::nullopt;
    };
  } else if (scenario == "tray-late") {
    win32::g_shell_notify = late_shell_notify;
    h.setup = []() -> std::optional<std::string> {
      platform::TrayIcon icon;
      icon.id = "main";
      icon.png = tray::icon_png();
      icon.tooltip = "Zubi";
      if (auto err = platform::create_tray(icon)) return err;
      say("ready");
      return std::nullopt;
    };
  } else if (scenario == "tray-refused-past-fast-retries" || scenario == "tray-refused-until-new-taskbar") {
    const bool restarted = scenario == "tray-refused-until-new-taskbar";
    win32::g_shell_notify = restarted ? restarted_shell_notify : slow_shell_notify;
    win32::g_tray_pace = restarted ? win32::TrayRetryPace{100, 1000, 60000} : win32::TrayRetryPace{100, 300, 1000};
    h.setup = []() -> std::optional<std::string> {
      platform::TrayIcon icon;
      icon.id = "main";
      icon.png = tray::icon_png();
      icon.tooltip = "Zubi";
      if (auto err = platform::create_tray(icon)) return err;
      say("ready");
      return std::nullopt;
    };
  } else if (scenario == "ask-settings") {
    // `zubi --settings`: asks the running Zubi, runs none.
    const auto err = platform::ask_running(platform::RemoteAction::open_settings);
    say(err ? "not asked: " + *err : "asked");
    return err ? 1 : 0;
  } else if (scenario == "autostart-watch") {
    win32::g_autostart_open_key = refusable_open_key;
    win32::g_autostart_retry_ms = 300;
    h.autostart_changed = [] { say("autostart changed"); };
    h.on_exit = [] { say(win32::autostart_watch_running() ? "on_exit: watch running" : "on_exit: watch ended"); };
  } else if (scenario == "settings-window") {
    // The settings window opened as the program starts (Edge is the test's stand-in).
    h.setup = []() -> std::optional<std::string> {
      if (auto err = platform::build_settings_window({})) return err;
      say("ready");
      return std::nullopt;
    };
  } else if (scenario == "mutex-denied") {
    win32::g_create_mutex = denied_mutex;
  } else if (scenario == "setup-fails") {
    h.setup = []() -> std::optional<std::string> { return "erro ao iniciar o Zubi: de propósito"; };
  } else if (scenario == "hold-lock" || scenario == "hold-lock-briefly") {
    // A Zubi that holds the session's lock but has no window that answers.
    CreateMutexW(nullptr, FALSE, L"Local\\app.zubi.desktop");
    say("holding");
    Sleep(scenario == "hold-lock" ? INFINITE : 1000);
    return 0;
  } else {
    std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
    return 2;
  }
  return platform::run(h);
}

}  // namespace

}  // namespace zubi::win32test

int main(int argc, char** argv) {
  if (argc >= 2 && std::strncmp(argv[1], "--app=", 6) == 0) {
    int wide_argc = 0;
    wchar_t** wide_argv = CommandLineToArgvW(GetCommandLineW(), &wide_argc);
    std::_Exit(wide_argv ? zubi::win32test::run_edge_stand_in(wide_argc, wide_argv) : 2);
  }
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
    const int status = zubi::win32test::run_child(argv[2]);
    std::fflush(nullptr);
    std::_Exit(status);
  }
  bool with_loop = true;
  if (argc >= 2 && std::strcmp(argv[1], "--without-loop") == 0) {
    with_loop = false;
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  testing::InitGoogleTest(&argc, argv);
  if (!with_loop) return RUN_ALL_TESTS();

  zubi::platform::AppHooks hooks;
  hooks.setup = []() -> std::optional<std::string> {
    std::thread([] { zubi::platform::exit_app(RUN_ALL_TESTS()); }).detach();
    return std::nullopt;
  };
  hooks.fullscreen_changed = [](std::optional<zubi::platform::ScreenRect> rect) {
    auto& r = zubi::win32test::fullscreen_reports();
    std::lock_guard lk(r.mu);
    r.seen.push_back(rect);
  };
  hooks.autostart_changed = [] { ++zubi::win32test::autostart_reports(); };
  const int status = zubi::platform::run(hooks);
  std::fflush(nullptr);
  // The event loop's worker threads are never joined: no static destructor may run.
  std::_Exit(status);
}
