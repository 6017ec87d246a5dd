// The program's side of the settings window, in-process on an X server of its own:
// platform::run owns the main thread as in the program, and the tests, on a second thread,
// open the window the way the program does and watch what the X server shows and what
// the program writes on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/common/backend.h"
#include "platform/platform.h"
#include "../xvfb_tools.h"
#include "x_tools.h"  // last: it brings Xlib and its macros

namespace zubi {
namespace {

using namespace std::chrono_literals;
using testing_x::ask_to_close;
using testing_x::run;

std::string g_tmp;
std::thread::id g_main_thread;

// The web engine starts slowly on a busy machine; this bounds waits, it times nothing.
constexpr auto kStart = 90s;

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return pred();
}

// The page gets nothing; the calls the ordering test sends are recorded.
struct Calls {
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::string> started;
  int running = 0;
  bool overlapped = false;
};
Calls g_calls;

platform::CommandReply test_command(const std::string& cmd, const std::string&) {
  if (cmd.starts_with("ordered-")) {
    std::unique_lock lk(g_calls.mu);
    g_calls.started.push_back(cmd);
    g_calls.overlapped |= ++g_calls.running > 1;
    g_calls.changed.notify_all();
    // The first call lingers, giving a later one the chance to overtake it.
    if (g_calls.started.size() == 1) {
      g_calls.changed.wait_for(lk, 500ms, [] { return g_calls.started.size() > 1; });
    }
    --g_calls.running;
  }
  return {false, "\"comando indisponível\""};
}

// One window's destroy handler: how often it ran and on which thread.
struct Destroyed {
  std::atomic<int> count{0};
  std::thread::id on;
  std::function<void()> handler() {
    return [this] {
      on = std::this_thread::get_id();
      ++count;
    };
  }
};

// What open_settings does: bring an open window forward, else build one.
void open_window(Destroyed& d, const std::string& helper = ZUBI_SETTINGS_BIN) {
  if (platform::window_exists("settings")) {
    platform::window_present("settings");
  } else {
    EXPECT_EQ(lnx::start_settings_helper(helper, d.handler()), std::nullopt);
  }
}

std::vector<std::string> visible_settings_windows() {
  std::istringstream out(run("xdotool search --onlyvisible --name '^Zubi — Configurações$'"));
  std::vector<std::string> ids;
  for (std::string id; out >> id;) ids.push_back(id);
  return ids;
}

std::string wait_for_a_window() {
  std::string id;
  eventually(
      [&] {
        auto ids = visible_settings_windows();
        if (!ids.empty()) id = ids[0];
        return !id.empty();
      },
      kStart);
  return id;
}

TEST(SettingsWindow, ClosedAndAtOnceAskedForAgainANewWindowShows) {
  Destroyed first, second;
  open_window(first);
  const std::string old_id = wait_for_a_window();
  ASSERT_FALSE(old_id.empty());
  const std::string old_pid = run("xdotool getwindowpid " + old_id);

  // The user closes it; the moment it leaves the screen they ask for it again.
  ASSERT_TRUE(ask_to_close(std::stoul(old_id)));
  ASSERT_TRUE(eventually([&] { return visible_settings_windows().empty(); }));
  open_window(second);

  const std::string new_id = wait_for_a_window();
  ASSERT_FALSE(new_id.empty()) << "no window came back after the close";
  // A new helper's window (X may hand out the old window's id again).
  EXPECT_NE(run("xdotool getwindowpid " + new_id), old_pid);
  EXPECT_EQ(visible_settings_windows().size(), 1u);
  EXPECT_TRUE(eventually([&] { return first.count.load() == 1; }));
  EXPECT_EQ(first.on, g_main_thread);
  // Asked for while the old window was still going, the new one is built in its place
  // with the old one's handler; asked for after it, with the new one's. Either way each
  // window's handler runs once: nothing ran for the new window yet.
  EXPECT_EQ(first.count.load() + second.count.load(), 1);

  // Asked for while open, it is the same window, not a second one.
  open_window(second);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(visible_settings_windows(), std::vector<std::string>{new_id});

  ASSERT_TRUE(ask_to_close(std::stoul(new_id)));
  EXPECT_TRUE(eventually([&] { return first.count.load() + second.count.load() == 2; }));
  EXPECT_TRUE(eventually([] { return !platform::window_exists("settings"); }));
  std::this_thread::sleep_for(300ms);  // the helper's exit, reported later, runs nothing again
  EXPECT_EQ(first.count.load() + second.count.load(), 2);
}

// Collects what the program writes on standard error while it lives.
struct CapturedStderr {
  std::string path;
  int saved = -1;
  explicit CapturedStderr(const std::string& name) : path(g_tmp + "/" + name + ".err") {
    std::fflush(stderr);
    saved = dup(STDERR_FILENO);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  std::string finish() {
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

std::string script(const std::string& name, const std::string& body) {
  std::string path = g_tmp + "/" + name + ".sh";
  std::ofstream(path) << "#!/bin/bash\n" << body << "\n";
  chmod(path.c_str(), 0700);
  return path;
}

struct FailureCase {
  const char* name;
  std::string body;                  // the helper, as a script started with --ipc-fd=3
  std::optional<std::string> line;   // what the program then prints, if anything
};

TEST(SettingsWindow, AHelperThatFailsBeforeShowingItsWindowIsReported) {
  const std::string kLoader =
      "zubi-settings: error while loading shared libraries: libwebkit2gtk-4.1.so.0: cannot open "
      "shared object file: No such file or directory";
  const std::string kPrefix = "[zubi] não consegui abrir as configurações: ";
  const FailureCase cases[] = {
      // The real helper without a display to open.
      {"no_display", std::string("exec env -u DISPLAY ") + ZUBI_SETTINGS_BIN + " \"$@\"",
       kPrefix + "não consegui abrir a tela X11 (DISPLAY=)"},
      // The web engine missing: the loader says so and the helper never runs.
      {"no_web_engine", "echo 'aviso anterior' >&2; echo '" + kLoader + "' >&2; exit 127",
       kPrefix + kLoader},
      {"silent_failure", "exit 3", kPrefix + "o processo terminou com o código 3"},
      {"killed", "kill -KILL $$", kPrefix + "o processo terminou pelo sinal 9"},
      {"clean_end", "exit 0", std::nullopt},
      {"failure_after_showing", "printf '%s\\n' '{\"t\":\"shown\"}' >&3; echo 'caiu' >&2; exit 1",
       std::nullopt},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Destroyed d;
    CapturedStderr err(c.name);
    // Each opens: the one before is gone, whatever way it ended.
    open_window(d, script(c.name, c.body));
    const bool ran = eventually([&] { return d.count.load() == 1; });
    std::this_thread::sleep_for(200ms);  // nothing more comes, and nothing runs twice
    const std::string out = err.finish();
    ASSERT_TRUE(ran);
    EXPECT_EQ(d.count.load(), 1);
    EXPECT_EQ(d.on, g_main_thread);
    EXPECT_FALSE(platform::window_exists("settings"));
    std::size_t lines = 0;
    for (std::size_t at = out.find(kPrefix); at != std::string::npos; at = out.find(kPrefix, at + 1)) ++lines;
    if (c.line) {
      EXPECT_EQ(lines, 1u) << out;
      EXPECT_NE(out.find(*c.line + "\n"), std::string::npos) << out;
    } else {
      EXPECT_EQ(lines, 0u) << out;
    }
  }
}

// One window's calls run one after another in the order sent, and their replies follow.
TEST(SettingsWindow, OneWindowsCallsRunInTheOrderSent) {
  const std::string replies = g_tmp + "/ordered.replies";
  std::string body = "printf '%s\\n' '{\"t\":\"shown\"}'";
  for (int id = 1; id <= 3; ++id) {
    body += " '{\"t\":\"call\",\"id\":" + std::to_string(id) + ",\"cmd\":\"ordered-" +
            std::to_string(id) + "\",\"args\":{}}'";
  }
  body += " >&3; head -n 3 <&3 > '" + replies + "'";
  Destroyed d;
  open_window(d, script("ordered", body));
  ASSERT_TRUE(eventually([&] { return d.count.load() == 1; }));

  std::lock_guard lk(g_calls.mu);
  EXPECT_EQ(g_calls.started, (std::vector<std::string>{"ordered-1", "ordered-2", "ordered-3"}));
  EXPECT_FALSE(g_calls.overlapped);
  std::ifstream in(replies);
  std::vector<std::string> ids;
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find("\"id\":");
    ids.push_back(at == std::string::npos ? line : line.substr(at + 5, 1));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
}

}  // namespace
}  // namespace zubi

int main(int argc, char** argv) {
  zubi::g_main_thread = std::this_thread::get_id();
  zubi::platform::AppHooks hooks;
  hooks.command = zubi::test_command;
  hooks.duck_painter_ready = zubi::xvfb::resting_duck;
  zubi::xvfb::run_tests_on_event_loop(argc, argv, "zubi-settings-window", zubi::g_tmp, hooks);
}
