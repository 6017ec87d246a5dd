// The simulation thread with the real GTK/X11 backend, on an X server of its own
// (run_on_xvfb.sh starts it): the duck appears, catches the real pointer, drags it through
// XTest and lets go after ten seconds. platform::run owns the main thread as in the
// program; the test runs on a second thread and reads the pointer back from the X server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "state/state.h"
#include "config/config.h"
#include "platform/platform.h"
#include "sim/loop.h"
#include "../xvfb_tools.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace zubi {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string g_tmp;

// Polls until `pred` holds; waiting on other threads and the X server, not timing behaviour.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return pred();
}

// The test's own X connection, as any other client would see the pointer.
struct X {
  Display* dpy = XOpenDisplay(nullptr);
  ~X() {
    if (dpy) XCloseDisplay(dpy);
  }
  std::pair<int, int> pointer() {
    Window root, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
  }
  void warp(int x, int y) {
    XWarpPointer(dpy, 0, DefaultRootWindow(dpy), 0, 0, 0, 0, x, y);
    XSync(dpy, False);
  }
};

// Standard error goes to a file for the length of a test, so the log lines can be read.
struct StderrCapture {
  std::string path = g_tmp + "/stderr.txt";
  int saved = dup(2);
  StderrCapture() {
    std::fflush(stderr);
    FILE* f = std::fopen(path.c_str(), "w");
    dup2(fileno(f), 2);
    std::fclose(f);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
  }
  std::string text() const {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST(SimOnX, HappyDuckDragsTheRealPointerAndLetsGoAfterTenSeconds) {
  ASSERT_NE(X().dpy, nullptr);
  X x;
  StderrCapture err;
  state::AppState& st = state::app_state();
  state::duck_ready.store(true);
  st.sim_tx.send(sim::DuckReady{});

  // The duck shows up at the default home of the 1280 x 800 screen.
  ASSERT_TRUE(eventually([&] { return st.duck_anchor.get().known; }, 5s));
  const state::DuckAnchor a = st.duck_anchor.get();
  EXPECT_EQ(a.x, 1200);
  EXPECT_EQ(a.y, 794);

  // Put the pointer on the grab point of a duck facing left, then allow the grab.
  const int gx = 1186, gy = 776;
  x.warp(gx, gy);
  st.sim_tx.send(sim::SetChasing{true});
  st.sim_tx.send(sim::SetDragEnabled{true});

  // The duck walks off with it: the X server sees the pointer travel.
  const auto grab_seen = Clock::now();
  ASSERT_TRUE(eventually(
      [&] {
        auto [px, py] = x.pointer();
        return std::hypot(px - gx, py - gy) > 100;
      },
      5s));
  EXPECT_EQ(st.view.get().mode, sim::DuckMode::Grab);

  const std::string line = "[zubi] mouse solto: Some(Timeout)\n";
  ASSERT_TRUE(eventually([&] { return err.text().find(line) != std::string::npos; }, 20s)) << err.text();
  EXPECT_GE(Clock::now() - grab_seen, 9500ms);
  // The release is the only diagnostic of the run.
  std::istringstream lines(err.text());
  int ours = 0;
  for (std::string l; std::getline(lines, l);) ours += l.rfind("[zubi] ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(ours, 1) << err.text();

  // Let go means let go: for the cool-down the pointer stays where it was left.
  const auto left_at = x.pointer();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(x.pointer(), left_at);
  EXPECT_EQ(st.view.get().mode, sim::DuckMode::Chase);

  st.sim_tx.send(sim::SetChasing{false});
}

// A pointer that XTest cannot move (another client's grab confines it to a 1 x 1 window):
// the first move that leaves it in place is reported once, the grab ends with PointerLost
// and the duck never grabs again in this run, though it keeps standing at the pointer.
TEST(SimOnX, APointerThatDoesNotMoveIsLetGoAtOnceAndNeverGrabbedAgain) {
  X x, other;
  ASSERT_NE(other.dpy, nullptr);
  StderrCapture err;
  state::AppState& st = state::app_state();
  state::duck_ready.store(true);
  st.sim_tx.send(sim::DuckReady{});
  ASSERT_TRUE(eventually([&] { return st.duck_anchor.get().known; }, 5s));

  Window root = DefaultRootWindow(other.dpy);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  Window pin = XCreateWindow(other.dpy, root, 640, 400, 1, 1, 0, 0, InputOnly, CopyFromParent, CWOverrideRedirect, &attrs);
  XMapWindow(other.dpy, pin);
  XSync(other.dpy, False);
  ASSERT_EQ(XGrabPointer(other.dpy, pin, False, 0, GrabModeAsync, GrabModeAsync, pin, 0, CurrentTime), GrabSuccess);
  XSync(other.dpy, False);
  ASSERT_EQ(x.pointer(), (std::pair{640, 400}));

  st.sim_tx.send(sim::SetChasing{true});
  st.sim_tx.send(sim::SetDragEnabled{true});
  // The duck runs to the pointer (after any cool-down left by an earlier grab), grabs it
  // and finds it does not move.
  const std::string lost = "[zubi] mouse solto: Some(PointerLost)\n";
  ASSERT_TRUE(eventually([&] { return err.text().find(lost) != std::string::npos; }, 20s)) << err.text();
  const std::string failed = "[zubi] erro ao mover o mouse: o ponteiro não saiu do lugar (";
  EXPECT_EQ(err.text().rfind(failed, 0), 0u) << err.text();

  // Grabbing stays off past the 4 s cool-down, with the duck at the pointer all along.
  std::this_thread::sleep_for(5s);
  EXPECT_EQ(st.view.get().mode, sim::DuckMode::Chase);
  std::istringstream lines(err.text());
  std::vector<std::string> ours;
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("[zubi] ", 0) == 0) ours.push_back(l);
  }
  ASSERT_EQ(ours.size(), 2u) << err.text();
  EXPECT_EQ(ours[1] + "\n", lost);
  EXPECT_EQ(x.pointer(), (std::pair{640, 400}));

  XUngrabPointer(other.dpy, CurrentTime);
  XSync(other.dpy, False);
  st.sim_tx.send(sim::SetChasing{false});
}

}  // namespace
}  // namespace zubi

int main(int argc, char** argv) {
  zubi::platform::AppHooks hooks;
  hooks.command = zubi::app::run_command;
  hooks.duck_painter_ready = zubi::app::duck_painter_ready;
  zubi::xvfb::run_tests_on_event_loop(argc, argv, "zubi-sim-test", zubi::g_tmp, hooks,
                                      []() -> std::optional<std::string> {
    auto [tx, rx] = zubi::sim::Channel<zubi::sim::SimMessage>::make();
    zubi::config::Config cfg = zubi::config::default_config();
    cfg.first_run_done = true;
    zubi::state::install_app_state(cfg, std::move(tx), zubi::g_tmp + "/config.json");
    return zubi::sim::start_sim_thread(std::move(rx), cfg.mood, zubi::app::sim_outputs());
  });
}
