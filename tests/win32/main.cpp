// The Win32 backend's test binary, run three ways:
//   zubi_win32_tests [gtest options]                  the tests beside the backend's event
//       loop: platform::run owns the main thread as in the program, the tests run on a
//       second thread, and the process ends with their status through exit_app;
//   zubi_win32_tests --without-loop [gtest options]   tests that start processes of their
//       own (a second Zubi would hand over to the first), with no event loop here;
//   zubi_win32_tests --child SCENARIO                 one of those processes: runs the
//       backend with hooks that write what happens on standard output.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/win32/backend.h"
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
  return h;
}

int run_child(const std::string& scenario) {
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
