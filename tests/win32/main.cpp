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
