// The GTK/X11 backend in-process, on an X server of its own (run_on_xvfb.sh starts it).
// platform::run owns the main thread as it does in the program; the tests run on a second
// thread and check what the backend did by asking the X server and a recording helper.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/linux/common/backend.h"
#include "platform/linux/desktop_source.h"
#include "platform/linux/x11/x11.h"
#include "platform/linux/kde/kwin_reports.h"
#include "platform/platform.h"
#include "xvfb_tools.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace zubi {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::thread::id g_main_thread;
std::string g_tmp;

// --- small tools ----------------------------------------------------------------------

using xvfb::eventually;
using xvfb::on_main;
using xvfb::sh;

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// --- what the backend's hooks answer ------------------------------------------------------

std::mutex g_slow_mu;
std::condition_variable g_slow_cv;
bool g_slow_release = false;
std::atomic<int> g_slow_done{0};

platform::CommandReply test_command(const std::string& name, const std::string& args) {
  if (name == "echo") return {true, args};
  if (name == "slow") {
    std::unique_lock lk(g_slow_mu);
    g_slow_cv.wait(lk, [] { return g_slow_release; });
    ++g_slow_done;
    return {true, "null"};
  }
  return {false, json("comando desconhecido: " + name).dump()};
}

// --- the recording helper -----------------------------------------------------------------
//
// A stand-in for zubi-settings that writes what the program sends into a file: the tests
// here check the program's end of the socket; the real helper has its own test.

struct Recorder {
  std::string dir, script, record, pidfile;
  std::atomic<int> destroyed{0};
  std::thread::id destroyed_on;

  // `before` runs in the helper before it starts recording (e.g. sending calls on fd 3);
  // `after_record` replaces the recording step when set.
  explicit Recorder(const std::string& name, const std::string& before = "", const std::string& body = "") {
    dir = g_tmp + "/" + name;
    mkdir(dir.c_str(), 0700);
    script = dir + "/helper.sh";
    record = dir + "/record";
    pidfile = dir + "/pid";
    std::ofstream f(script);
    f << "#!/bin/bash\n"
      << "[ \"$1\" = --ipc-fd=3 ] || exit 9\n"
      << "echo $$ > " << pidfile << "\n"
      << before << "\n"
      << (body.empty() ? "exec cat <&3 > " + record : body) << "\n";
    f.close();
    chmod(script.c_str(), 0700);
  }

  std::optional<std::string> start() {
    return lnx::start_settings_helper(script, [this] {
      destroyed_on = std::this_thread::get_id();
      ++destroyed;
    });
  }

  pid_t pid() const {
    std::ifstream in(pidfile);
    pid_t p = 0;
    in >> p;
    return p;
  }

  std::vector<json> messages() const {
    std::vector<json> out;
    for (auto& l : read_lines(record)) out.push_back(json::parse(l, nullptr, false));
    return out;
  }

  // Closes the window the way a user would: the helper process ends.
  void close_and_wait() {
    ASSERT_TRUE(eventually([&] { return pid() > 0; }));
    kill(pid(), SIGTERM);
    ASSERT_TRUE(eventually([&] { return destroyed.load() == 1; }));
  }
};

// --- monitors, pointer and keys (no window manager, 2560 x 800) -------------------------

struct MonitorCase {
  const char* name;
  const char* setup;  // shell commands that change the X server
  std::vector<platform::Monitor> expected;
};

platform::Monitor mon(int x, int y, int w, int h, int wx, int wy, int ww, int wh, bool primary = false) {
  return platform::Monitor{x, y, w, h, wx, wy, ww, wh, 1.0, primary};
}

TEST(Desktop, MonitorsFollowTheServerLayoutAndWorkArea) {
  const std::vector<MonitorCase> cases = {
      {"one screen, no window manager", "xprop -root -remove _NET_WORKAREA 2>/dev/null; true",
       {mon(0, 0, 2560, 800, 0, 0, 2560, 800)}},
      {"two monitors side by side",
       "xrandr --setmonitor left 1280/338x800/211+0+0 screen >/dev/null && "
       "xrandr --setmonitor right 1280/338x800/211+1280+0 none",
       {mon(0, 0, 1280, 800, 0, 0, 1280, 800), mon(1280, 0, 1280, 800, 1280, 0, 1280, 800)}},
      {"bottom panel across both", "xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA 0,0,2560,770",
       {mon(0, 0, 1280, 800, 0, 0, 1280, 770), mon(1280, 0, 1280, 800, 1280, 0, 1280, 770)}},
      {"left panel on the first only", "xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA 100,0,2460,800",
       {mon(0, 0, 1280, 800, 100, 0, 1180, 800), mon(1280, 0, 1280, 800, 1280, 0, 1280, 800)}},
      {"second desktop is current",
       "xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA 0,0,2560,800,0,40,2560,760 && "
       "xprop -root -f _NET_CURRENT_DESKTOP 32c -set _NET_CURRENT_DESKTOP 1",
       {mon(0, 0, 1280, 800, 0, 40, 1280, 760), mon(1280, 0, 1280, 800, 1280, 40, 1280, 760)}},
      {"current desktop beyond the list falls back to the first",
       "xprop -root -f _NET_CURRENT_DESKTOP 32c -set _NET_CURRENT_DESKTOP 7",
       {mon(0, 0, 1280, 800, 0, 0, 1280, 800), mon(1280, 0, 1280, 800, 1280, 0, 1280, 800)}},
      // Per-monitor work areas win over the one screen-wide rectangle, in any order.
      {"a panel on the right monitor only",
       "xprop -root -f _NET_CURRENT_DESKTOP 32c -set _NET_CURRENT_DESKTOP 0 && "
       "xprop -root -f _GTK_WORKAREAS_D0 32c -set _GTK_WORKAREAS_D0 1280,0,1280,760,0,0,1280,800",
       {mon(0, 0, 1280, 800, 0, 0, 1280, 800), mon(1280, 0, 1280, 800, 1280, 0, 1280, 760)}},
      {"per-monitor work areas of the current desktop",
       "xprop -root -f _GTK_WORKAREAS_D1 32c -set _GTK_WORKAREAS_D1 0,30,1280,770,1280,0,1280,800 && "
       "xprop -root -f _NET_CURRENT_DESKTOP 32c -set _NET_CURRENT_DESKTOP 1",
       {mon(0, 0, 1280, 800, 0, 30, 1280, 770), mon(1280, 0, 1280, 800, 1280, 0, 1280, 800)}},
      {"a desktop without per-monitor areas uses the screen-wide one",
       "xprop -root -f _NET_CURRENT_DESKTOP 32c -set _NET_CURRENT_DESKTOP 0 && "
       "xprop -root -remove _GTK_WORKAREAS_D0",
       {mon(0, 0, 1280, 800, 0, 0, 1280, 800), mon(1280, 0, 1280, 800, 1280, 0, 1280, 800)}},
      // The server lists its primary monitor first.
      {"primary on the right",
       "xrandr --delmonitor right >/dev/null && xrandr --setmonitor '*right' 1280/338x800/211+1280+0 none",
       {mon(1280, 0, 1280, 800, 1280, 0, 1280, 800, true), mon(0, 0, 1280, 800, 0, 0, 1280, 800)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(std::system(c.setup), 0);
    auto got = platform::monitors();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected);
  }
  // Worker threads use connections of their own; a fresh thread sees the same layout.
  std::optional<std::vector<platform::Monitor>> from_thread;
  std::thread([&] { from_thread = platform::monitors(); }).join();
  EXPECT_EQ(from_thread, platform::monitors());
}

TEST(Desktop, MovedPointerIsWhereTheServerSaysItIs) {
  const std::pair<int, int> points[] = {{0, 0}, {1279, 799}, {1280, 10}, {2559, 799}, {640, 400}};
  for (auto [x, y] : points) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    ASSERT_EQ(platform::move_pointer(x, y), std::nullopt);
    std::ostringstream want;
    want << "x:" << x << " y:" << y << " ";
    EXPECT_EQ(sh("xdotool getmouselocation").rfind(want.str(), 0), 0u);
    auto pos = platform::pointer_position();
    ASSERT_TRUE(pos.has_value());
    EXPECT_EQ(pos->x, x);
    EXPECT_EQ(pos->y, y);
  }
  // A move made elsewhere (another client) is read back too.
  ASSERT_EQ(std::system("xdotool mousemove 77 66"), 0);
  auto pos = platform::pointer_position();
  ASSERT_TRUE(pos.has_value());
  EXPECT_EQ(pos->x, 77);
  EXPECT_EQ(pos->y, 66);
}

// The watched read asks the server only after the pointer may have moved. Moves made by
// an input device (ours and another client's go through XTest, like a mouse) are seen at
// once even with an age limit far beyond the test; a warp, which sends no raw event, is
// seen once the limit has passed.
TEST(Desktop, WatchedPointerReadSeesEveryMove) {
  const int forever = 3'600'000;
  struct Step {
    const char* how;  // "ours": move_pointer; "device": xdotool's relative (XTest) move
    int x, y;
  };
  const Step steps[] = {{"ours", 10, 20},    {"device", 510, 320}, {"ours", 1300, 700},
                        {"device", 1301, 700}, {"ours", 2001, 6},  {"device", 2000, 5}};
  int at_x = 0, at_y = 0;
  for (const auto& st : steps) {
    SCOPED_TRACE(std::string(st.how) + " " + std::to_string(st.x) + "," + std::to_string(st.y));
    if (std::string(st.how) == "ours") {
      ASSERT_EQ(platform::move_pointer(st.x, st.y), std::nullopt);
    } else {
      const std::string cmd = "xdotool mousemove_relative -- " + std::to_string(st.x - at_x) + " " + std::to_string(st.y - at_y);
      ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    at_x = st.x;
    at_y = st.y;
    for (int again = 0; again < 2; ++again) {  // and again while nothing moves
      auto pos = platform::pointer_position_watched(forever);
      ASSERT_TRUE(pos.has_value());
      EXPECT_EQ(pos->x, st.x);
      EXPECT_EQ(pos->y, st.y);
    }
  }
  ASSERT_EQ(std::system("xdotool mousemove 77 66"), 0);  // a warp
  EXPECT_TRUE(eventually([] {
    auto pos = platform::pointer_position_watched(200);
    return pos && pos->x == 77 && pos->y == 66;
  }));
}

TEST(Desktop, InputStateSeesEitherCtrlAndTheLeftButton) {
  struct Case {
    const char* press;
    const char* release;
    platform::InputState expected;
  };
  const Case cases[] = {
      {"keydown Control_L", "keyup Control_L", {true, false}},
      {"keydown Control_R", "keyup Control_R", {true, false}},
      {"keydown Shift_L", "keyup Shift_L", {false, false}},
      {"mousedown 1", "mouseup 1", {false, true}},
      {"mousedown 3", "mouseup 3", {false, false}},
      {"keydown Control_L mousedown 1", "mouseup 1 keyup Control_L", {true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.press);
    auto idle = platform::input_state();
    EXPECT_FALSE(idle.ctrl);
    EXPECT_FALSE(idle.left_button);
    ASSERT_EQ(std::system((std::string("xdotool ") + c.press).c_str()), 0);
    auto st = platform::input_state();
    EXPECT_EQ(st.ctrl, c.expected.ctrl);
    EXPECT_EQ(st.left_button, c.expected.left_button);
    ASSERT_EQ(std::system((std::string("xdotool ") + c.release).c_str()), 0);
  }
}

// Another client's pointer grab confined to a 1 x 1 window pins the pointer: XTest motion
// is accepted and has no effect. The move must be reported as failed, not as done.
TEST(Desktop, AMoveThatDoesNotTakeEffectIsAnError) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  Window root = DefaultRootWindow(other);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  Window pin = XCreateWindow(other, root, 300, 200, 1, 1, 0, 0, InputOnly, CopyFromParent, CWOverrideRedirect, &attrs);
  XMapWindow(other, pin);
  XSync(other, False);
  ASSERT_EQ(XGrabPointer(other, pin, False, 0, GrabModeAsync, GrabModeAsync, pin, 0, CurrentTime), GrabSuccess);
  XSync(other, False);

  auto err = platform::move_pointer(900, 500);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->rfind("o ponteiro não saiu do lugar", 0), 0u) << *err;
  EXPECT_EQ(sh("xdotool getmouselocation").rfind("x:300 y:200 ", 0), 0u);

  XUngrabPointer(other, CurrentTime);
  XCloseDisplay(other);
  EXPECT_EQ(platform::move_pointer(900, 500), std::nullopt);
}

TEST(Desktop, ReadBackBlamesOnlyAPointerThatStayedPut) {
  struct Case {
    const char* name;
    platform::PointerPos before, asked, after;
    bool fails;
  };
  const Case cases[] = {
      {"arrived", {10, 10}, {500, 300}, {500, 300}, false},
      {"arrived within a pixel", {10, 10}, {500, 300}, {501, 299}, false},
      {"stayed put", {10, 10}, {500, 300}, {10, 10}, true},
      {"a pixel off where it was", {10, 10}, {500, 300}, {11, 9}, true},
      {"the user's hand took it elsewhere", {10, 10}, {500, 300}, {40, 12}, false},
      {"asked to stay where it is", {10, 10}, {10, 11}, {10, 10}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto err = lnx::check_pointer_move(c.before, c.asked, c.after);
    EXPECT_EQ(err.has_value(), c.fails);
    if (err) {
      EXPECT_NE(err->find("(pedido em 500, 300; continua em "), std::string::npos) << *err;
    }
  }
}

// Under XWayland a warp is ignored by the compositor: no move is even tried.
TEST(Desktop, OnAWaylandSessionTheDuckDoesNotMoveThePointer) {
  ASSERT_EQ(std::system("xdotool mousemove 50 60"), 0);
  for (auto [name, value] : {std::pair{"WAYLAND_DISPLAY", "wayland-0"}, std::pair{"XDG_SESSION_TYPE", "wayland"}}) {
    SCOPED_TRACE(name);
    setenv(name, value, 1);
    auto err = platform::move_pointer(700, 400);
    // Dragging, which needs such moves, is refused up front in words for the user.
    const auto refusal = platform::pointer_control_refusal();
    unsetenv(name);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_NE(refusal->find("Wayland"), std::string::npos) << *refusal;
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->find("Wayland"), std::string::npos) << *err;
    EXPECT_EQ(sh("xdotool getmouselocation").rfind("x:50 y:60 ", 0), 0u);
  }
  setenv("XDG_SESSION_TYPE", "x11", 1);
  EXPECT_EQ(platform::move_pointer(700, 400), std::nullopt);
  EXPECT_EQ(platform::pointer_control_refusal(), std::nullopt);
  testing::internal::CaptureStderr();
  lnx::note_session_limits();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  unsetenv("XDG_SESSION_TYPE");

  // The one line that tells the user why.
  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  testing::internal::CaptureStderr();
  lnx::note_session_limits();
  const std::string said = testing::internal::GetCapturedStderr();
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(said.rfind("[zubi] sessão Wayland: ", 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// What KWin's script reports, read strictly: a line that is not one of its reports moves
// nothing. Positions come in KWin's logical coordinates and land on the X server's
// desktop, which XWayland may scale as a whole.
TEST(Desktop, KWinReportsAreReadStrictlyAndMappedOntoTheXDesktop) {
  using namespace lnx::kwin;
  using platform::ScreenRect;
  auto pointer = [](std::string_view l) { return std::get<PointerReport>(parse_report(l).value()).pos; };
  EXPECT_EQ(pointer("pointer -5 700").x, -5);
  EXPECT_EQ(pointer("pointer -5 700").y, 700);
  EXPECT_EQ(std::get<ScreenReport>(parse_report("screen 0 0 1280 800").value()).rect, (ScreenRect{0, 0, 1280, 800}));
  EXPECT_EQ(std::get<FullscreenReport>(parse_report("fullscreen 1280 0 1920 1080").value()).rect,
            (ScreenRect{1280, 0, 1920, 1080}));
  EXPECT_FALSE(std::get<FullscreenReport>(parse_report("fullscreen none").value()).rect.has_value());
  for (const char* bad : {"", "pointer", "pointer 1", "pointer 1 2 3", "pointer 1  2", "pointer 1.5 2", "pointer 1 2 ",
                          "pointer x 2", "pointer 1 99999999999", "pointer 1 2000000", "Pointer 1 2", "screen 0 0 0 800",
                          "screen 0 0 1280 -800", "screen 0 0 1280", "fullscreen", "fullscreen nothing",
                          "fullscreen 0 0 10", "hello 1 2"}) {
    EXPECT_FALSE(parse_report(bad).has_value()) << '"' << bad << '"';
  }

  struct Case {
    const char* name;
    ScreenRect logical, desktop;
    platform::PointerPos in, out;
  };
  const Case cases[] = {
      {"X11 coordinates are the logical ones", {0, 0, 1280, 800}, {0, 0, 1280, 800}, {640, 400}, {640, 400}},
      {"200 %, scaled by the X11 programs", {0, 0, 1280, 800}, {0, 0, 2560, 1600}, {641, 399}, {1282, 798}},
      {"150 %", {0, 0, 1280, 720}, {0, 0, 1920, 1080}, {333, 1}, {500, 2}},
      {"a desktop left of the origin", {-1280, 0, 2560, 800}, {0, 0, 2560, 800}, {-1, 10}, {1279, 10}},
      {"nothing known of KWin's desktop", {0, 0, 0, 0}, {0, 0, 2560, 1600}, {7, 9}, {7, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = to_desktop(c.in, c.logical, c.desktop);
    EXPECT_EQ(p.x, c.out.x);
    EXPECT_EQ(p.y, c.out.y);
  }
  // A full-screen window over one 200 % output of two covers that output exactly.
  EXPECT_EQ(to_desktop(ScreenRect{1280, 0, 1280, 800}, {0, 0, 2560, 800}, {0, 0, 5120, 1600}),
            (ScreenRect{2560, 0, 2560, 1600}));
}

// An X server without the XTest extension cannot have its pointer moved; the caller
// must learn that (it stops grabbing), not be told the move happened.
TEST(NoXTest, MovingThePointerFailsWithAText) {
  auto before = platform::pointer_position();
  ASSERT_TRUE(before.has_value());
  auto err = platform::move_pointer(before->x + 100, before->y + 100);
  ASSERT_TRUE(err.has_value());
  EXPECT_FALSE(err->empty());
  auto after = platform::pointer_position();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->x, before->x);
  EXPECT_EQ(after->y, before->y);
  // Reading the desktop still works.
  EXPECT_TRUE(platform::monitors().has_value());
}

// --- the duck window (under openbox) ----------------------------------------------------

unsigned long duck_xid() {
  return on_main([] { return GDK_WINDOW_XID(gtk_widget_get_window(lnx::duck_window())); });
}

std::string xprop(unsigned long xid, const char* props) {
  return sh("xprop -id " + std::to_string(xid) + " " + props);
}

struct Geometry {
  int x = -1, y = -1, w = -1, h = -1, depth = -1;
  bool viewable = false;
};

Geometry geometry(unsigned long xid) {
  Geometry g;
  std::istringstream in(sh("xwininfo -id " + std::to_string(xid)));
  std::string line;
  auto value = [](const std::string& l) { return std::atoi(l.substr(l.find(':') + 1).c_str()); };
  while (std::getline(in, line)) {
    if (line.find("Absolute upper-left X:") != std::string::npos) g.x = value(line);
    if (line.find("Absolute upper-left Y:") != std::string::npos) g.y = value(line);
    if (line.find("  Width:") != std::string::npos) g.w = value(line);
    if (line.find("  Height:") != std::string::npos) g.h = value(line);
    if (line.find("  Depth:") != std::string::npos) g.depth = value(line);
    if (line.find("Map State: IsViewable") != std::string::npos) g.viewable = true;
  }
  return g;
}

void show_duck() {
  platform::window_show("duck");
  unsigned long xid = duck_xid();
  ASSERT_TRUE(eventually([&] { return geometry(xid).viewable; }));
}

TEST(Windows, DuckWindowIsAFramelessStickyAlwaysOnTopOverlay) {
  ASSERT_TRUE(platform::window_exists("duck"));
  show_duck();
  unsigned long xid = duck_xid();
  // The window manager settles the state after mapping.
  ASSERT_TRUE(eventually([&] { return xprop(xid, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos; }));
  std::string state = xprop(xid, "_NET_WM_STATE");
  for (const char* s : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
    EXPECT_NE(state.find(s), std::string::npos) << s << " missing from " << state;
  }
  // On all workspaces: openbox says so with the desktop number "all" rather than a state.
  std::string desktop = xprop(xid, "_NET_WM_DESKTOP");
  EXPECT_TRUE(desktop.find("4294967295") != std::string::npos || state.find("_NET_WM_STATE_STICKY") != std::string::npos)
      << desktop << state;
  EXPECT_NE(xprop(xid, "WM_NAME").find("\"Zubi\""), std::string::npos);
  std::string hints = xprop(xid, "WM_HINTS");
  EXPECT_NE(hints.find("input or input focus: False"), std::string::npos) << hints;  // never takes focus
  // Motif hints: flags with decorations set and the decorations field 0.
  std::string motif = xprop(xid, "_MOTIF_WM_HINTS");
  EXPECT_NE(motif.find("= 0x2, 0x0, 0x0"), std::string::npos) << motif;
  std::string normal = xprop(xid, "WM_NORMAL_HINTS");
  EXPECT_NE(normal.find("minimum size: 128 by 128"), std::string::npos) << normal;
  EXPECT_NE(normal.find("maximum size: 128 by 128"), std::string::npos) << normal;
  Geometry g = geometry(xid);
  EXPECT_EQ(g.w, 128);
  EXPECT_EQ(g.h, 128);
  EXPECT_EQ(g.depth, 32);  // RGBA visual: the page paints nothing outside the duck
  EXPECT_EQ(sh("xdotool getwindowfocus 2>/dev/null").find(std::to_string(xid)), std::string::npos);
}

TEST(Windows, PositionsArePhysicalPixels) {
  show_duck();
  unsigned long xid = duck_xid();
  for (auto [x, y] : {std::pair{300, 200}, std::pair{1136, 674}, std::pair{0, 0}}) {
    platform::window_set_position("duck", x, y, 1.0);
    EXPECT_TRUE(eventually([&] {
      Geometry g = geometry(xid);
      return g.x == x && g.y == y;
    })) << x << "," << y << " got " << geometry(xid).x << "," << geometry(xid).y;
  }
}

int input_rectangles(unsigned long xid) {
  Display* dpy = XOpenDisplay(nullptr);
  int count = -1, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(dpy, xid, ShapeInput, &count, &ordering);
  if (rects) XFree(rects);
  XCloseDisplay(dpy);
  return count;
}

TEST(Windows, ClickThroughIsAnEmptyInputShape) {
  show_duck();
  unsigned long xid = duck_xid();
  for (bool through : {true, false, true, false}) {
    SCOPED_TRACE(through);
    platform::window_set_click_through("duck", through);
    EXPECT_TRUE(eventually([&] { return (input_rectangles(xid) == 0) == through; }));
  }
}

// The window the window manager wrapped the duck in (the duck itself without one).
unsigned long outer_window(Display* dpy, unsigned long xid) {
  for (Window w = xid;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return w;
    if (children) XFree(children);
    if (parent == root) return w;
    w = parent;
  }
}

// A plain window under the duck that records where it was clicked.
struct ClickTarget {
  Display* dpy = XOpenDisplay(nullptr);
  Window win = 0;
  std::vector<std::pair<int, int>> clicks;  // root coordinates

  ClickTarget(int x, int y, int w, int h) {
    XSetWindowAttributes a{};
    a.override_redirect = True;  // placed exactly where asked, no frame
    a.event_mask = ButtonPressMask;
    win = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, w, h, 0, CopyFromParent, InputOutput,
                        CopyFromParent, CWOverrideRedirect | CWEventMask, &a);
    XMapWindow(dpy, win);
    XLowerWindow(dpy, win);  // below every other window, the duck included
    XSync(dpy, False);
  }
  ~ClickTarget() {
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
  }
  bool got(int x, int y) {
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == ButtonPress) clicks.emplace_back(e.xbutton.x_root, e.xbutton.y_root);
    }
    return std::find(clicks.begin(), clicks.end(), std::pair{x, y}) != clicks.end();
  }
};

// Shows the duck the way the first show does (shown and made click-through in one go) over
// a window that records clicks, then switches click-through off and on again as the
// Ctrl+drag watcher does. A window manager's frame must follow every change, or it would
// catch the clicks meant for the window below.
void expect_clicks_follow_click_through() {
  on_main([] { gtk_widget_hide(lnx::duck_window()); });
  unsigned long xid = duck_xid();
  ASSERT_TRUE(eventually([&] { return !geometry(xid).viewable; }));
  const int scale = on_main([] { return gtk_widget_get_scale_factor(lnx::duck_window()); });
  const int x = 400, y = 200;
  ClickTarget below(x - 50, y - 50, 128 * scale + 100, 128 * scale + 100);
  platform::window_set_position("duck", x, y, scale);
  // Queued from the event loop itself, both run in its next round, before the window manager
  // has taken the window in.
  on_main([] {
    platform::window_show("duck");
    platform::window_set_click_through("duck", true);
  });
  ASSERT_TRUE(eventually([&] { return geometry(xid).viewable; }));

  Display* dpy = XOpenDisplay(nullptr);
  // Every click lands on the duck's body, each at its own spot so the record tells them apart.
  const int cy = y + 76 * scale;
  std::vector<int> through_x, caught_x;
  int i = 0;
  for (bool through : {true, false, true}) {  // as shown first, then switched
    SCOPED_TRACE(through);
    const int cx = x + 54 * scale + 10 * i;
    if (i++ > 0) platform::window_set_click_through("duck", through);
    EXPECT_TRUE(eventually([&] { return (input_rectangles(outer_window(dpy, xid)) == 0) == through; }))
        << "the input shape of the window around the duck does not follow";
    sh("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1");
    (through ? through_x : caught_x).push_back(cx);
    if (through) {
      EXPECT_TRUE(eventually([&] { return below.got(cx, cy); })) << "click at " << cx << "," << cy;
    }
  }
  XCloseDisplay(dpy);
  // X delivers in order: the last click has arrived, so a caught one that fell through would have too.
  for (int cx : caught_x) EXPECT_FALSE(below.got(cx, cy)) << "click at " << cx << "," << cy << " fell through";
}

TEST(Windows, ClicksFallThroughToTheWindowBelowOnlyWhileClickThrough) {
  expect_clicks_follow_click_through();
}

// --- the settings helper's channel ---------------------------------------------------------

TEST(Helper, EventsFromManyThreadsArriveWholeAndInEmissionOrder) {
  Recorder r("order");
  ASSERT_EQ(r.start(), std::nullopt);
  ASSERT_TRUE(platform::window_exists("settings"));
  // The counter and the emission happen under one lock, so counter order is emission order.
  std::mutex order_mu;
  int counter = 0;
  constexpr int kThreads = 4, kEach = 250;
  const std::string big(200000, 'x');  // longer than a socket buffer: forces partial writes
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::lock_guard lk(order_mu);
        json payload = {{"n", counter++}, {"thread", t}, {"pad", i % 50 == 0 ? big : std::string()}};
        platform::emit("test:order", payload.dump());
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_TRUE(eventually([&] { return read_lines(r.record).size() >= kThreads * kEach; }, 20s));
  auto msgs = r.messages();
  ASSERT_EQ(msgs.size(), static_cast<std::size_t>(kThreads * kEach));
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    ASSERT_FALSE(msgs[i].is_discarded()) << "line " << i << " is not JSON";
    ASSERT_EQ(msgs[i]["t"], "event");
    ASSERT_EQ(msgs[i]["event"], "test:order");
    ASSERT_EQ(msgs[i]["payload"]["n"], static_cast<int>(i));
  }
  r.close_and_wait();
}

TEST(Helper, CallsAreAnsweredAndBadLinesChangeNothing) {
  const std::string longline(2u << 20, 'a');  // over the line limit
  Recorder r("calls",
             "printf '%s\\n' '{\"t\":\"call\",\"id\":1,\"cmd\":\"echo\",\"args\":{\"a\":[1,2]}}' "
             "'this is not json' "
             "'{\"t\":\"call\",\"id\":5,\"cmd\":\"\",\"args\":{}}' "
             "'{\"t\":\"call\",\"id\":6,\"cmd\":\"echo\",\"args\":[]}' "
             "'{\"t\":\"call\",\"cmd\":\"echo\",\"args\":{}}' "
             "'{\"t\":\"call\",\"id\":2,\"cmd\":\"nope\",\"args\":{}}' >&3\n"
             "head -c 2100000 /dev/zero | tr '\\0' a >&3; echo >&3\n"
             "printf '%s\\n' '{\"t\":\"call\",\"id\":3,\"cmd\":\"echo\",\"args\":{\"b\":true}}' >&3");
  ASSERT_EQ(r.start(), std::nullopt);
  ASSERT_TRUE(eventually([&] { return read_lines(r.record).size() >= 5; }, 10s));
  std::map<std::uint64_t, json> replies;
  for (auto& m : r.messages()) {
    ASSERT_EQ(m["t"], "reply");
    replies[m["id"].get<std::uint64_t>()] = m;
  }
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_EQ(replies[1]["ok"], true);
  EXPECT_EQ(replies[1]["value"], json::parse(R"({"a":[1,2]})"));
  EXPECT_EQ(replies[3]["ok"], true);
  EXPECT_EQ(replies[3]["value"], json::parse(R"({"b":true})"));
  // Malformed lines with an id are refused to that id with a text; unknown commands fail.
  for (std::uint64_t id : {5u, 6u, 2u}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(replies[id]["ok"], false);
    EXPECT_TRUE(replies[id]["value"].is_string());
  }
  // Nothing else came back (the id-less and over-long lines were dropped), and the
  // channel still works afterwards.
  platform::emit("test:sync", "{}");
  ASSERT_TRUE(eventually([&] { return read_lines(r.record).size() >= 6; }));
  auto msgs = r.messages();
  EXPECT_EQ(msgs.size(), 6u);
  EXPECT_EQ(msgs.back()["event"], "test:sync");
  r.close_and_wait();
}

TEST(Helper, PresentIsSentToTheOpenWindow) {
  // A live window answers each request with "shown" (before it is recorded here, so the
  // answers are on their way when the test closes it).
  Recorder r("present", "",
             "while IFS= read -r l <&3; do printf '%s\\n' '{\"t\":\"shown\"}' >&3; "
             "printf '%s\\n' \"$l\" >> " + g_tmp + "/present/record; done");
  ASSERT_EQ(r.start(), std::nullopt);
  platform::window_present("settings");
  platform::window_show("settings");
  ASSERT_TRUE(eventually([&] { return read_lines(r.record).size() >= 2; }));
  for (auto& m : r.messages()) EXPECT_EQ(m, json::parse(R"({"t":"present"})"));
  r.close_and_wait();
  // Both requests were answered: nothing is built in the closed window's place.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(platform::window_exists("settings"));
}

// A request that the window never answered reached it while it was closing: once it is
// gone a new window is built in its place, with the same destroy handler.
TEST(Helper, AnUnansweredPresentBuildsANewWindowOnceTheOldOneIsGone) {
  Recorder r("unanswered");
  ASSERT_EQ(r.start(), std::nullopt);
  ASSERT_TRUE(eventually([&] { return r.pid() > 0; }));
  const pid_t old_pid = r.pid();
  platform::window_present("settings");
  ASSERT_TRUE(eventually([&] { return read_lines(r.record).size() >= 1; }));
  r.close_and_wait();
  ASSERT_TRUE(eventually([&] { return platform::window_exists("settings") && r.pid() != old_pid; }));
  EXPECT_EQ(r.destroyed.load(), 1);
  r.close_and_wait();
  ASSERT_TRUE(eventually([&] { return r.destroyed.load() == 2; }));
  EXPECT_FALSE(platform::window_exists("settings"));
}

TEST(Helper, ClosingRunsTheDestroyHandlerOnceOnTheEventLoopAndAllowsANewWindow) {
  Recorder first("close1");
  ASSERT_EQ(first.start(), std::nullopt);
  // While it is open, a second window cannot be built.
  Recorder second("close2");
  EXPECT_NE(second.start(), std::nullopt);
  first.close_and_wait();
  EXPECT_EQ(first.destroyed_on, g_main_thread);
  EXPECT_FALSE(platform::window_exists("settings"));
  // Emissions and presents for a window that is gone are dropped without harm.
  platform::emit("test:gone", "{}");
  platform::window_present("settings");
  ASSERT_EQ(second.start(), std::nullopt);
  second.close_and_wait();
  std::this_thread::sleep_for(200ms);  // a late child-exit report must not run it again
  EXPECT_EQ(first.destroyed.load(), 1);
  EXPECT_EQ(second.destroyed.load(), 1);
}

TEST(Helper, ClosedSocketEndsTheWindowAndTheLingeringHelper) {
  Recorder r("eof", "", "exec 3<&-\nexec sleep 30");
  ASSERT_EQ(r.start(), std::nullopt);
  ASSERT_TRUE(eventually([&] { return r.destroyed.load() == 1; }));
  pid_t pid = r.pid();
  ASSERT_GT(pid, 0);
  // The backend terminates it and reaps it, so no process and no zombie remain.
  EXPECT_TRUE(eventually([&] { return kill(pid, 0) != 0; }));
  EXPECT_FALSE(platform::window_exists("settings"));
}

// The window goes while its call still runs: a new window may be built at once, the reply
// is dropped, and the destroy handler runs only after the call (so that a closing window's
// resume of the shortcuts cannot come before its own pause).
TEST(Helper, ReplyForAGoneHelperIsDroppedAndTheHandlerWaitsForTheCall) {
  g_slow_release = false;
  g_slow_done = 0;
  Recorder r("gone", "printf '%s\\n' '{\"t\":\"call\",\"id\":1,\"cmd\":\"slow\",\"args\":{}}' >&3", "exit 0");
  std::atomic<int> done_at_destroy{-1};
  ASSERT_EQ(lnx::start_settings_helper(r.script, [&] { done_at_destroy = g_slow_done.load(); }), std::nullopt);
  ASSERT_TRUE(eventually([&] { return !platform::window_exists("settings"); }));
  std::this_thread::sleep_for(300ms);  // the event loop has read the helper's end by now
  EXPECT_EQ(done_at_destroy.load(), -1) << "the destroy handler ran before the window's call";
  {
    std::lock_guard lk(g_slow_mu);
    g_slow_release = true;
  }
  g_slow_cv.notify_all();
  ASSERT_TRUE(eventually([] { return g_slow_done.load() == 1; }));
  ASSERT_TRUE(eventually([&] { return done_at_destroy.load() != -1; }));
  EXPECT_EQ(done_at_destroy.load(), 1);
  // Still alive, and a new window works.
  Recorder next("gone-next", "printf '%s\\n' '{\"t\":\"call\",\"id\":4,\"cmd\":\"echo\",\"args\":{}}' >&3");
  ASSERT_EQ(next.start(), std::nullopt);
  ASSERT_TRUE(eventually([&] { return read_lines(next.record).size() >= 1; }));
  EXPECT_EQ(next.messages()[0]["id"], 4);
  next.close_and_wait();
}

TEST(Helper, RacingBuildsLeaveOneWindow) {
  Recorder r("race");
  std::atomic<int> built{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      if (!r.start()) ++built;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(built.load(), 1);
  r.close_and_wait();
}

TEST(Helper, HelperGetsTheEnvironmentTheProgramWasStartedWith) {
  // The backend switches GDK's GL probing off for itself only; the web view may need GL.
  ASSERT_STREQ(std::getenv("GDK_GL"), "disable");
  Recorder r("env", "printenv GDK_GL > \"$(dirname \"$0\")/gdk_gl\"; printenv HOME > \"$(dirname \"$0\")/home\"");
  ASSERT_EQ(r.start(), std::nullopt);
  ASSERT_TRUE(eventually([&] { return read_lines(r.dir + "/home").size() == 1; }));
  EXPECT_EQ(read_lines(r.dir + "/home")[0], std::getenv("HOME"));
  EXPECT_TRUE(read_lines(r.dir + "/gdk_gl").empty());
  r.close_and_wait();
}

TEST(Helper, AHelperThatCannotStartIsAWindowThatCannotBeBuilt) {
  auto err = lnx::start_settings_helper(g_tmp + "/nowhere/zubi-settings", [] {});
  ASSERT_TRUE(err.has_value());
  EXPECT_FALSE(err->empty());
  EXPECT_FALSE(platform::window_exists("settings"));
  // The program's own helper is looked up next to the executable, not on PATH.
  std::string exe(PATH_MAX, '\0');
  exe.resize(readlink("/proc/self/exe", exe.data(), exe.size()));
  EXPECT_EQ(lnx::default_helper_path(), exe.substr(0, exe.rfind('/') + 1) + "zubi-settings");
}

// --- the duck window destroyed by another client (an entry of its own: it takes the window) -

void destroy_from_another_client(unsigned long xid) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XDestroyWindow(other, xid);
  XCloseDisplay(other);
}

// Every window operation, each of whose X requests fails on a destroyed window, then a
// wait until the event loop has read the server's answers to them all.
void every_window_operation() {
  platform::window_show("duck");
  platform::window_set_click_through("duck", true);
  platform::window_set_click_through("duck", false);
  platform::window_set_always_on_top("duck");
  platform::window_set_position("duck", 10, 10, 1.0);
  platform::window_present("duck");
  platform::emit("duck:view",
                 R"({"mode":"walk","mood":"raiva","facing":"right","pace":"slow","chasing":false,"dragEnabled":false})");
  platform::emit("duck:look", R"({"color":"azul","accessories":["flor"]})");
  platform::window_hide("duck");
  on_main([] {
    XSync(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), False);
    while (gtk_events_pending()) gtk_main_iteration();
  });
}

// Another client destroys the duck window while it is hidden (a full-screen window covers
// the duck). GTK hears of it and destroys its widget: a new duck window takes its place,
// hidden, and shows when the duck is shown again; meanwhile every operation on the one
// that went ends nothing.
TEST(DuckGone, AWindowDestroyedWhileHiddenIsReplaced) {
  show_duck();
  const unsigned long xid = duck_xid();
  platform::window_hide("duck");
  ASSERT_TRUE(eventually([&] { return !geometry(xid).viewable; }));
  destroy_from_another_client(xid);
  every_window_operation();
  ASSERT_TRUE(eventually([&] { return duck_xid() != xid; }));
  show_duck();
  EXPECT_EQ(geometry(duck_xid()).w, 128);
}

// Destroyed while on screen, GDK never hears of it (the mapped duck selects no structure
// events): every operation on it fails on the server, and the program goes on.
TEST(DuckGone, OperationsOnAWindowDestroyedBehindGdksBackEndNothing) {
  show_duck();
  destroy_from_another_client(duck_xid());
  every_window_operation();
  EXPECT_TRUE(platform::window_exists("duck"));
}

// --- the start at login (XDG_CONFIG_HOME is a folder of the test's own) -----------------

std::atomic<int> g_autostart_reports{0};

std::string autostart_entry() {
  return std::string(std::getenv("XDG_CONFIG_HOME")) + "/autostart/app.zubi.desktop.desktop";
}

// The entry as set_autostart wrote it, with another Exec line.
void write_entry_exec(const std::string& exec) {
  std::string text;
  for (const std::string& line : read_lines(autostart_entry())) {
    text += line.rfind("Exec=", 0) == 0 ? "Exec=" + exec : line;
    text += "\n";
  }
  std::ofstream(autostart_entry()) << text;
}

// An entry reads on only while the program its Exec starts is there to start: a deleted
// build folder or a moved program leaves an entry that starts nothing.
TEST(Session, AnEntryReadsOnOnlyWhileItsProgramCanStart) {
  const std::string dir = g_tmp + "/a b";
  mkdir(dir.c_str(), 0700);
  std::ofstream(dir + "/zubi") << "#!/bin/sh\n";
  chmod((dir + "/zubi").c_str(), 0755);
  std::ofstream(dir + "/notes") << "not a program\n";
  ASSERT_EQ(platform::set_autostart(true), std::nullopt);
  ASSERT_TRUE(platform::autostart_enabled()) << "as written, it starts this program";
  struct Case {
    const char* what;
    std::string exec;
    bool on;
  };
  const Case cases[] = {
      {"a quoted path with a blank", "\"" + dir + "/zubi\"", true},
      {"a program on PATH", "sh -c true", true},
      {"a program that is gone", "\"" + g_tmp + "/gone/zubi\"", false},
      {"a folder", "\"" + dir + "\"", false},
      {"a file that is not a program", "\"" + dir + "/notes\"", false},
      {"a name found on no PATH", "zubi-that-nobody-installed", false},
      {"a blank command", "", false},
  };
  for (const Case& c : cases) {
    write_entry_exec(c.exec);
    EXPECT_EQ(platform::autostart_enabled(), c.on) << c.what;
  }
  EXPECT_EQ(platform::set_autostart(false), std::nullopt);
}

// The program hears every change of its entry, whoever makes it, its folder made anew
// included, and no other file of the folder.
TEST(Session, EveryChangeOfTheEntryIsReported) {
  const std::string folder = autostart_entry().substr(0, autostart_entry().rfind('/'));
  struct Step {
    const char* what;
    std::function<void()> change;
    bool reported;
  };
  const Step steps[] = {
      {"turned on", [] { platform::set_autostart(true); }, true},
      // The folders above it go and come back: one call makes the whole way again.
      {"its folders removed", [] { std::filesystem::remove_all(std::getenv("XDG_CONFIG_HOME")); }, true},
      {"turned on where no folder was", [] { platform::set_autostart(true); }, true},
      {"edited", [] { write_entry_exec("sh -c true"); }, true},
      {"another program's entry", [&] { std::ofstream(folder + "/other.desktop") << "[Desktop Entry]\n"; }, false},
      {"renamed away", [&] { std::rename(autostart_entry().c_str(), (folder + "/kept").c_str()); }, true},
      {"renamed back", [&] { std::rename((folder + "/kept").c_str(), autostart_entry().c_str()); }, true},
      {"turned off", [] { platform::set_autostart(false); }, true},
  };
  for (const Step& step : steps) {
    const int before = g_autostart_reports.load();
    step.change();
    if (step.reported) {
      EXPECT_TRUE(eventually([&] { return g_autostart_reports.load() > before; })) << step.what;
    }
    std::this_thread::sleep_for(1s);  // past GIO's rate limit, so late reports land here
    if (!step.reported) {
      EXPECT_EQ(g_autostart_reports.load(), before) << step.what;
    }
  }
}

// --- GDK_SCALE=2 ---------------------------------------------------------------------------

TEST(Scale, TwoTimesScaleSpeaksPhysicalPixels) {
  auto mons = platform::monitors();
  ASSERT_TRUE(mons.has_value());
  ASSERT_FALSE(mons->empty());
  EXPECT_EQ((*mons)[0].scale, 2.0);
  // Placed while still hidden (as on the first show), then moved while shown; odd
  // physical pixels round down to whole GDK units.
  platform::window_set_position("duck", 301, 201, 2.0);
  show_duck();
  unsigned long xid = duck_xid();
  EXPECT_TRUE(eventually([&] {
    Geometry g = geometry(xid);
    return g.x == 300 && g.y == 200;
  })) << geometry(xid).x << "," << geometry(xid).y;
  platform::window_set_position("duck", 1001, 501, 2.0);
  EXPECT_TRUE(eventually([&] {
    Geometry g = geometry(xid);
    return g.x == 1000 && g.y == 500;
  })) << geometry(xid).x << "," << geometry(xid).y;
  Geometry g = geometry(xid);
  EXPECT_EQ(g.w, 256);
  EXPECT_EQ(g.h, 256);
}

TEST(Scale, ClicksFallThroughToTheWindowBelowOnlyWhileClickThrough) {
  expect_clicks_follow_click_through();
}

}  // namespace
}  // namespace zubi

int main(int argc, char** argv) {
  zubi::g_main_thread = std::this_thread::get_id();
  zubi::platform::AppHooks hooks;
  hooks.command = zubi::test_command;
  hooks.duck_painter_ready = zubi::xvfb::resting_duck;
  hooks.autostart_changed = [] { ++zubi::g_autostart_reports; };
  zubi::xvfb::run_tests_on_event_loop(argc, argv, "zubi-gtk-test", zubi::g_tmp, hooks, []() -> std::optional<std::string> {
    // The start at login goes into the test's own folder (before the backend watches it).
    setenv("XDG_CONFIG_HOME", (zubi::g_tmp + "/config").c_str(), 1);
    return std::nullopt;
  });
}
