// Global shortcuts of the GTK/X11 backend on an X server of its own (run_on_xvfb.sh).
// platform::run owns the main thread as in the program; the tests run on a second thread,
// press keys with xdotool and play the other program with zubi_key_grabber.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "xvfb_tools.h"

extern char** environ;

namespace zubi {
namespace {

using namespace std::chrono_literals;
using platform::Hotkey;

std::string g_grabber;  // path of zubi_key_grabber

// --- small tools ----------------------------------------------------------------------

using xvfb::eventually;
using xvfb::on_main;
using xvfb::sh;

Hotkey key(const char* text) { return *platform::parse_accelerator(text); }

// What the backend delivered to the on_hotkey hook.
struct Delivered {
  Hotkey key;
  bool pressed;
  bool on_loop;  // delivered on the event-loop thread
  bool operator==(const Delivered&) const = default;
};

std::thread::id g_main_thread;
std::mutex g_mu;
std::vector<Delivered> g_delivered;

void record_hotkey(const Hotkey& k, bool pressed) {
  std::lock_guard lk(g_mu);
  g_delivered.push_back({k, pressed, std::this_thread::get_id() == g_main_thread});
}

std::vector<Delivered> delivered() {
  std::lock_guard lk(g_mu);
  return g_delivered;
}

void forget_delivered() {
  std::lock_guard lk(g_mu);
  g_delivered.clear();
}

// Sends keys with xdotool and returns what was delivered up to the first release. The X
// server keeps the order, so whatever the keys before the last one let through is in there.
std::vector<Delivered> press(const std::string& xdotool_args) {
  forget_delivered();
  sh("xdotool " + xdotool_args);
  eventually(
      [] {
        auto d = delivered();
        return std::any_of(d.begin(), d.end(), [](const Delivered& e) { return !e.pressed; });
      },
      3s);
  return delivered();
}

// "Caps Lock:   on" in the output of xset q.
bool lock_on(const std::string& name) {
  const std::string q = sh("xset q");
  auto at = q.find(name + ":");
  if (at == std::string::npos) return false;
  auto value = q.find_first_not_of(' ', at + name.size() + 1);
  return q.compare(value, 2, "on") == 0;
}

// Turns Caps Lock / Num Lock on or off through a key press, as a user does.
void set_lock(const char* name, const char* keysym, bool on) {
  if (lock_on(name) != on) sh(std::string("xdotool key ") + keysym);
  ASSERT_TRUE(eventually([&] { return lock_on(name) == on; })) << name;
}

// Another X client holding a combination. `locks` as zubi_key_grabber takes it.
struct OtherClient {
  pid_t pid = 0;
  std::string answer;  // "grabbed" or "refused: ..."

  OtherClient(const std::string& combo, const std::string& locks = "all") {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string locks_arg = locks;
    char* argv[] = {g_grabber.data(), const_cast<char*>("--locks"), locks_arg.data(),
                    const_cast<char*>(combo.c_str()), nullptr};
    posix_spawn(&pid, g_grabber.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    char buf[512];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) {
      answer.append(buf, static_cast<std::size_t>(n));
      if (answer.find('\n') != std::string::npos) break;
    }
    close(out[0]);
    while (!answer.empty() && answer.back() == '\n') answer.pop_back();
  }
  ~OtherClient() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

const char* const kBadAccess = "BadAccess (attempt to access private resource denied)";

// --- delivery -------------------------------------------------------------------------------

struct KeyCase {
  const char* accelerator;
  const char* xdotool;  // the same combination in xdotool's words
};

TEST(Hotkeys, EveryUsableKindOfKeyArrivesAsPressThenReleaseWhateverTheLocks) {
  const std::vector<KeyCase> cases = {
      {"CommandOrControl+Shift+D", "ctrl+shift+d"}, {"Alt+Shift+2", "alt+shift+2"},
      {"Alt+F5", "alt+F5"},                         {"Super+ArrowUp", "super+Up"},
      {"Ctrl+Space", "ctrl+space"},                 {"Control+Alt+Super+Shift+Z", "ctrl+alt+super+shift+z"},
  };
  struct Locks {
    bool caps, num;
  };
  for (const KeyCase& c : cases) {
    const Hotkey k = key(c.accelerator);
    ASSERT_EQ(platform::register_hotkey(k), std::nullopt) << c.accelerator;
    for (Locks l : {Locks{false, false}, Locks{true, false}, Locks{false, true}, Locks{true, true}}) {
      set_lock("Caps Lock", "Caps_Lock", l.caps);
      set_lock("Num Lock", "Num_Lock", l.num);
      const std::vector<Delivered> want = {{k, true, true}, {k, false, true}};
      EXPECT_EQ(press("key " + std::string(c.xdotool)), want)
          << c.accelerator << " caps " << l.caps << " num " << l.num;
    }
    platform::unregister_hotkey(k);
  }
  set_lock("Caps Lock", "Caps_Lock", false);
  set_lock("Num Lock", "Num_Lock", false);
}

TEST(Hotkeys, OnlyTheRegisteredCombinationIsDelivered) {
  const Hotkey k = key("CommandOrControl+Shift+D");
  ASSERT_EQ(platform::register_hotkey(k), std::nullopt);
  // Same key with fewer or more modifiers, and another key with the same modifiers.
  const std::vector<Delivered> want = {{k, true, true}, {k, false, true}};
  EXPECT_EQ(press("key ctrl+d key ctrl+shift+alt+d key ctrl+shift+e key ctrl+shift+d"), want);
  platform::unregister_hotkey(k);
}

TEST(Hotkeys, TheReleaseArrivesWhenAModifierWasLetGoFirst) {
  const Hotkey k = key("CommandOrControl+Shift+M");
  ASSERT_EQ(platform::register_hotkey(k), std::nullopt);
  const std::vector<Delivered> want = {{k, true, true}, {k, false, true}};
  EXPECT_EQ(press("keydown ctrl+shift+m keyup ctrl keyup shift keyup m"), want);
  platform::unregister_hotkey(k);
}

// X repeats a held key's press (detectable auto-repeat: no release in between); the
// combination acts once per hold, and again after its release.
TEST(Hotkeys, AHeldCombinationIsDeliveredOncePerHold) {
  const Hotkey k = key("CommandOrControl+Shift+M");
  ASSERT_EQ(platform::register_hotkey(k), std::nullopt);
  forget_delivered();
  sh("xdotool keydown ctrl+shift+m sleep 1.5 keyup m keydown m keyup m keyup shift keyup ctrl");
  auto releases = [] {
    auto d = delivered();
    return std::count_if(d.begin(), d.end(), [](const Delivered& e) { return !e.pressed; });
  };
  EXPECT_TRUE(eventually([&] { return releases() == 2; }, 3s));
  const std::vector<Delivered> want = {{k, true, true}, {k, false, true}, {k, true, true}, {k, false, true}};
  EXPECT_EQ(delivered(), want);
  platform::unregister_hotkey(k);
}

// --- refusals and giving keys back ----------------------------------------------------------

TEST(Hotkeys, ACombinationHeldByAnotherClientIsRefusedWithTheServersDescription) {
  OtherClient other("ctrl+shift+d");
  ASSERT_EQ(other.answer, "grabbed");
  EXPECT_EQ(platform::register_hotkey(key("CommandOrControl+Shift+D")), kBadAccess);
  // A refusal leaves nothing behind that stands in the way of the next combination.
  EXPECT_EQ(platform::register_hotkey(key("CommandOrControl+Shift+F")), std::nullopt);
  platform::unregister_all_hotkeys();
}

TEST(Hotkeys, APartlyRefusedCombinationGivesBackTheLockVariantsItTook) {
  // The other client holds only the Num Lock variant, so the plain and Caps Lock grabs
  // succeed before the refusal; they must not stay behind.
  {
    OtherClient num_only("alt+shift+1", "num");
    ASSERT_EQ(num_only.answer, "grabbed");
    EXPECT_EQ(platform::register_hotkey(key("Alt+Shift+1")), kBadAccess);
    OtherClient plain("alt+shift+1", "none");
    EXPECT_EQ(plain.answer, "grabbed");
  }
  // And the combination is whole again for us once the other client is gone.
  const Hotkey k = key("Alt+Shift+1");
  EXPECT_EQ(platform::register_hotkey(k), std::nullopt);
  const std::vector<Delivered> want = {{k, true, true}, {k, false, true}};
  EXPECT_EQ(press("key alt+shift+1"), want);
  platform::unregister_hotkey(k);
}

TEST(Hotkeys, UnregisteringFreesTheCombinationForOthersAndStopsDelivery) {
  const Hotkey d = key("CommandOrControl+Shift+D");
  const Hotkey m = key("CommandOrControl+Shift+M");
  ASSERT_EQ(platform::register_hotkey(d), std::nullopt);
  ASSERT_EQ(platform::register_hotkey(m), std::nullopt);
  EXPECT_EQ(OtherClient("ctrl+shift+d").answer, std::string("refused: ") + kBadAccess);

  platform::unregister_hotkey(d);
  EXPECT_EQ(OtherClient("ctrl+shift+d").answer, "grabbed");
  EXPECT_EQ(OtherClient("ctrl+shift+m").answer, std::string("refused: ") + kBadAccess);

  platform::unregister_all_hotkeys();
  EXPECT_EQ(OtherClient("ctrl+shift+m").answer, "grabbed");
  // Given back, the keys no longer reach the hook; a key still ours after them does.
  const Hotkey f6 = key("Alt+F6");
  ASSERT_EQ(platform::register_hotkey(f6), std::nullopt);
  const std::vector<Delivered> want = {{f6, true, true}, {f6, false, true}};
  EXPECT_EQ(press("key ctrl+shift+d key ctrl+shift+m key alt+F6"), want);
  platform::unregister_all_hotkeys();
}

TEST(Hotkeys, RegisteringFromTheEventLoopItselfDoesNotWaitForItself) {
  // The settings window's destroy handler registers again from the event loop.
  const Hotkey k = key("Alt+Shift+3");
  EXPECT_EQ(on_main([k] { return platform::register_hotkey(k); }), std::nullopt);
  EXPECT_EQ(OtherClient("alt+shift+3").answer, std::string("refused: ") + kBadAccess);
  on_main([] {
    platform::unregister_all_hotkeys();
    return 0;
  });
  EXPECT_EQ(OtherClient("alt+shift+3").answer, "grabbed");
}

// --- per-thread connections --------------------------------------------------------------

int open_sockets() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      char target[64] = {};
      std::string path = std::string("/proc/self/fd/") + e->d_name;
      if (readlink(path.c_str(), target, sizeof target - 1) > 0 && std::string(target).starts_with("socket:")) ++n;
    }
    closedir(d);
  }
  return n;
}

TEST(Connections, AThreadThatAskedTheXServerClosesItsConnectionWhenItEnds) {
  const int before = open_sockets();
  for (int i = 0; i < 5; ++i) {
    std::thread([] { ASSERT_TRUE(platform::pointer_position().has_value()); }).join();
  }
  EXPECT_EQ(open_sockets(), before);
}

}  // namespace
}  // namespace zubi

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PATH-TO-zubi_key_grabber\n", argv[0]);
    return 2;
  }
  zubi::g_grabber = argv[1];
  zubi::g_main_thread = std::this_thread::get_id();

  zubi::platform::AppHooks hooks;
  hooks.on_hotkey = zubi::record_hotkey;
  // No duck_painter_ready: the duck painter gets no look and stays blank.
  hooks.setup = []() -> std::optional<std::string> {
    std::thread([] { zubi::platform::exit_app(RUN_ALL_TESTS()); }).detach();
    return std::nullopt;
  };
  int status = zubi::platform::run(hooks);
  std::fflush(nullptr);
  std::_Exit(status);
}
