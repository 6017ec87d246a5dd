/*
 * Drives the simulation loop against fake platform calls and checks what reaches the outside:
 * window operations, events, pointer moves, the saved config and the shared app state. Some tests
 * queue messages on a channel and call run_sim_loop, which returns on a shutdown or once its
 * senders are gone. Others apply messages straight to the duck's state and run single ticks on a
 * clock advanced by hand, so simulated minutes cost no real waiting. State and loop carry over
 * from tick to tick, so the order of messages and ticks within a test matters. The last test
 * starts the real thread.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app_fixture.h"
#include "sim/loop.h"

namespace zubi::sim {
namespace {

using app::testing::AppTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
namespace fake = platform::fake;

class SimLoopTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Both rectangles span the same 1280 by 800 at scale 1, which puts the duck's default anchor
    // at (1200, 794): 80 in from the right edge and 6 up from the bottom. The positions expected
    // below rest on this.
    fake::set_monitors({platform::Monitor{0, 0, 1280, 800, 0, 0, 1280, 800, 1.0}});
    fake::set_pointer(platform::PointerPos{100, 100});
  }

  // A tick `ms` milliseconds after the previous one.
  void tick_after(int ms) {
    t_ += std::chrono::milliseconds(ms);
    run_platform_tick(d_, loop_, app::sim_outputs(), t_);
  }

  // Members initialise in declaration order, so t_ has to stay ahead of loop_, which is built from
  // it.
  Instant t_ = std::chrono::steady_clock::now();
  SimLoop loop_ = make_sim_loop(t_);
  DuckState d_ = initial_state(config::Mood::Feliz, 77);
};

// The shutdown is third of four messages, and the one behind it still applies because the loop
// empties the queue before it ends. duck_ready is set so that a tick, if one ran, would leave
// window operations behind.
TEST_F(SimLoopTest, ShutdownEndsTheLoopAfterTheWholeDrainApplies) {
  auto [tx, rx] = Channel<SimMessage>::make();
  tx.send(SetMood{config::Mood::Raiva});
  tx.send(SetChasing{true});
  tx.send(Shutdown{});
  tx.send(SetDragEnabled{true});
  state::duck_ready.store(true);
  run_sim_loop(rx, d_, loop_, app::sim_outputs());
  EXPECT_EQ(d_.mood, config::Mood::Raiva);
  EXPECT_TRUE(d_.chasing);
  EXPECT_TRUE(d_.drag_enabled);
  EXPECT_TRUE(fake::window_ops("duck").empty());  // no tick after the shutdown
}

TEST_F(SimLoopTest, ShutdownLetsGoOfAHeldPointer) {
  auto [tx, rx] = Channel<SimMessage>::make();
  // Set by hand instead of through a real grab. Chasing stays on, so letting go falls back to
  // Chase, and the release reason is still pending when the loop returns.
  d_.mode = DuckMode::Grab;
  d_.chasing = true;
  tx.send(Shutdown{});
  run_sim_loop(rx, d_, loop_, app::sim_outputs());
  EXPECT_EQ(d_.mode, DuckMode::Chase);
  EXPECT_EQ(d_.pending_release, ReleaseReason::Command);
}

TEST_F(SimLoopTest, EndsWhenEverySenderIsGoneAfterApplyingWhatWasQueued) {
  auto [tx, rx] = Channel<SimMessage>::make();
  // Queued before the block below destroys the sole sender: a closed channel must still hand over
  // what it holds before the loop ends.
  tx.send(SetFreeRoam{true});
  { auto gone = std::move(tx); }
  run_sim_loop(rx, d_, loop_, app::sim_outputs());
  EXPECT_TRUE(d_.free_roam);
}

TEST_F(SimLoopTest, FirstTickPlacesShowsAndAnnounces) {
  state::duck_ready.store(true);
  tick_after(500);

  const auto w = fake::window("duck");
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.click_through);
  EXPECT_TRUE(w.always_on_top);
  ASSERT_TRUE(w.position.has_value());
  // The window's top-left is the anchor less 64 and 120: 1200 - 64 = 1136 and 794 - 120 = 674.
  EXPECT_EQ(w.position->x, 1136);
  EXPECT_EQ(w.position->y, 674);
  std::vector<std::string> ops;
  for (const auto& op : fake::window_ops("duck")) ops.push_back(op.op);
  // Position comes before show, so the window does not appear somewhere else first.
  EXPECT_THAT(ops, ElementsAre("set_position", "show", "set_click_through", "set_always_on_top"));

  const state::DuckAnchor a = state::app_state().duck_anchor.get();
  EXPECT_TRUE(a.known);
  EXPECT_EQ(a.x, 1200);
  EXPECT_EQ(a.y, 794);
  EXPECT_EQ(a.scale, 1);

  // The settings view sent with the pointer control is the one the new duck view would
  // bring again, so it goes out once.
  const auto events = fake::events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].event, "accessibility:changed");
  EXPECT_EQ(events[0].payload, R"({"required":false,"trusted":true})");
  EXPECT_EQ(events[1].event, "settings:changed");
  EXPECT_EQ(events[2].event, "duck:view");
  EXPECT_EQ(events[2].payload,
            R"({"mode":"idle","mood":"feliz","facing":"left","pace":"still","chasing":false,"dragEnabled":false})");
  EXPECT_EQ(state::app_state().view.get(), view(d_));

  // Resting: nothing more goes out.
  fake::clear_events();
  const auto ops_before = fake::window_ops("duck").size();
  for (int i = 0; i < 10; ++i) tick_after(500);
  EXPECT_TRUE(fake::events().empty());
  EXPECT_EQ(fake::window_ops("duck").size(), ops_before);
}

// The desktop's scale factor, as the backend reports it per monitor, sizes everything the
// loop hands on: the window's place, the scale the backend draws the window at, and the
// anchor's scale the Ctrl+drag watcher uses. When the desktop changes it, a resting duck's
// window is placed again around its anchor.
struct ScaleCase {
  // The second value is the scale reported after the change; the monitor keeps the pixel size that
  // goes with the first.
  int scale, then;
};
class SimLoopScale : public SimLoopTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(SimLoopScale, SizesThePlacementAndFollowsAChange) {
  const int s = GetParam().scale, then = GetParam().then;
  // A window that was never placed compares as false instead of reading an empty optional.
  auto window_at = [](int x, int y) {
    const auto pos = fake::window("duck").position;
    return pos && pos->x == x && pos->y == y;
  };
  // Searches backwards for the latest placement; 0.0 means there was none and equals no scale
  // under test.
  auto placed_for_scale = [] {
    const auto ops = fake::window_ops("duck");
    for (auto op = ops.rbegin(); op != ops.rend(); ++op) {
      if (op->op == "set_position") return op->scale;
    }
    return 0.0;
  };
  fake::set_monitors({platform::Monitor{0, 0, 1280 * s, 800 * s, 0, 0, 1280 * s, 800 * s, double(s)}});
  state::duck_ready.store(true);
  tick_after(500);
  EXPECT_TRUE(window_at(1136 * s, 674 * s));
  EXPECT_EQ(placed_for_scale(), s);
  state::DuckAnchor a = state::app_state().duck_anchor.get();
  EXPECT_EQ(a.x, 1200 * s);
  EXPECT_EQ(a.y, 794 * s);
  EXPECT_EQ(a.scale, s);

  fake::set_monitors({platform::Monitor{0, 0, 1280 * s, 800 * s, 0, 0, 1280 * s, 800 * s, double(then)}});
  for (int i = 0; i < 5; ++i) tick_after(500);  // past the 2 s monitor cache
  // The anchor stays put and the window's offset from it takes the new scale. From 1 to 2 the
  // top-left goes from (1136, 674) to (1200 - 128, 794 - 240) = (1072, 554).
  EXPECT_TRUE(window_at(1200 * s - 64 * then, 794 * s - 120 * then));
  EXPECT_EQ(placed_for_scale(), then);
  a = state::app_state().duck_anchor.get();
  EXPECT_EQ(a.x, 1200 * s);
  EXPECT_EQ(a.scale, then);
}

INSTANTIATE_TEST_SUITE_P(Sim, SimLoopScale, ::testing::Values(ScaleCase{1, 2}, ScaleCase{2, 1}, ScaleCase{3, 2}));

// Ticks that find the duck not ready or its window gone must not use up the first-tick work: the
// last tick still shows the window.
TEST_F(SimLoopTest, NothingBeforeReadyOrWithoutTheWindow) {
  tick_after(500);
  state::duck_ready.store(true);
  fake::set_window_exists("duck", false);
  tick_after(500);
  EXPECT_TRUE(fake::events().empty());
  EXPECT_FALSE(state::app_state().duck_anchor.get().known);
  fake::set_window_exists("duck", true);
  tick_after(500);
  EXPECT_TRUE(fake::window("duck").visible);
}

TEST_F(SimLoopTest, CtrlDragHomeIsSavedAndBroadcast) {
  state::duck_ready.store(true);
  tick_after(500);
  fake::clear_events();
  const double now = seconds_since_start(loop_, t_);
  // Gripped 14 above the anchor (1200, 794). The drag keeps that offset, so a pointer at (700,
  // 500) puts the anchor, and later the home, at (700, 514).
  apply_message(d_, HoldStart{1200, 780}, now);
  fake::set_pointer(platform::PointerPos{700, 500});
  tick_after(16);
  apply_message(d_, HoldEnd{700, 500}, now + 0.02);
  tick_after(16);
  // The new home must reach both the saved file and the config in memory, or the two would
  // disagree until the next load.
  EXPECT_EQ(saved().home, (config::Home{700, 514}));
  EXPECT_EQ(state::app_state().config.get().home, (config::Home{700, 514}));
  EXPECT_THAT(fake::event_names(), ::testing::Contains("settings:changed"));
  const state::DuckAnchor a = state::app_state().duck_anchor.get();
  EXPECT_EQ(a.x, 700);
  EXPECT_EQ(a.y, 514);
}

TEST_F(SimLoopTest, GrabMovesTheRealPointerAndAFailedMoveIsReported) {
  state::duck_ready.store(true);
  tick_after(500);
  // The aim is 14 to the right of and 18 below the pointer for this facing: (1186 + 14, 776 + 18)
  // = (1200, 794), the resting anchor. The duck is already there, so one short tick is enough to
  // grab.
  fake::set_pointer(platform::PointerPos{1186, 776});  // the grab point of a duck facing left
  const double now = seconds_since_start(loop_, t_);
  apply_message(d_, SetChasing{true}, now);
  apply_message(d_, SetDragEnabled{true}, now);
  tick_after(1);
  ASSERT_EQ(d_.mode, DuckMode::Grab);
  for (int i = 0; i < 5; ++i) tick_after(16);
  EXPECT_EQ(fake::pointer_moves().size(), 5u);

  fake::fail_move_pointer("sem XTest");
  ::testing::internal::CaptureStderr();
  tick_after(16);
  tick_after(16);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Two ticks, one error line: the failed move is logged once, and the duck then lets go with
  // PointerLost instead of retrying. Chasing is still on, so it returns to Chase.
  EXPECT_EQ(err, "[zubi] erro ao mover o mouse: sem XTest\n[zubi] mouse solto: Some(PointerLost)\n");
  EXPECT_EQ(d_.mode, DuckMode::Chase);
  EXPECT_EQ(fake::pointer_moves().size(), 5u);
}

TEST_F(SimLoopTest, ACoverHidesTheWindowOnceAndShowsItAgainWhereItStood) {
  state::duck_ready.store(true);
  tick_after(500);
  const auto placed = fake::window("duck").position;
  ASSERT_TRUE(placed.has_value());
  // Operations from the first placement are skipped, so the list below holds just what the cover
  // caused.
  const std::size_t before = fake::window_ops("duck").size();
  apply_message(d_, SetFullscreen{Rect{0, 0, 1280, 800}}, seconds_since_start(loop_, t_));
  for (int i = 0; i < 4; ++i) tick_after(500);
  EXPECT_FALSE(fake::window("duck").visible);
  apply_message(d_, SetFullscreen{std::nullopt}, seconds_since_start(loop_, t_));
  tick_after(1);
  tick_after(500);

  const auto ops = fake::window_ops("duck");
  std::vector<std::string> names;
  for (std::size_t i = before; i < ops.size(); ++i) names.push_back(ops[i].op);
  // Four covered ticks give a single hide. Coming back repeats the position and the show, but not
  // the click-through and always-on-top calls of the first show.
  EXPECT_THAT(names, ElementsAre("hide", "set_position", "show"));
  EXPECT_TRUE(fake::window("duck").visible);
  EXPECT_EQ(fake::window("duck").position->x, placed->x);
  EXPECT_EQ(fake::window("duck").position->y, placed->y);
}

// Building a settings view must not wait for the disk: the simulation builds one after
// each change of its view, up to 60 a second while chasing. A minute of that never asks
// the system for the start at login.
TEST_F(SimLoopTest, AMinuteOfChasingNeverAsksTheSystemOnTheSimulationsThread) {
  state::duck_ready.store(true);
  std::thread::id sim_thread;
  // Ticks run on a thread of their own because autostart reads are counted per thread id; reads
  // made by the test's thread must not blur the count.
  std::thread sim([&] {
    sim_thread = std::this_thread::get_id();
    tick_after(500);
    apply_message(d_, SetChasing{true}, seconds_since_start(loop_, t_));
    // 3750 ticks of 16 ms make one minute. A hop each 190 ticks is 3.04 s, which gives 20 hops.
    for (int i = 0; i < 60 * 1000 / 16; ++i) {
      // The pointer hops between two corners every 3 s, so the duck keeps turning round.
      if (i % 190 == 0) fake::set_pointer(i % 380 == 0 ? platform::PointerPos{100, 100} : platform::PointerPos{1200, 700});
      tick_after(16);
    }
  });
  sim.join();
  // Guards against an empty pass: a duck that stood still would build few views and prove nothing
  // about the reads.
  int views = 0;
  for (const auto& name : fake::event_names()) views += name == "duck:view";
  EXPECT_GT(views, 20) << "the duck did not chase";
  EXPECT_EQ(fake::autostart_reads(sim_thread), 0);
}

TEST(SimThread, StartsNamedAndEndsWhenItsChannelCloses) {
  // This test does not use the fixture, so it clears the fakes itself; a thread name left by
  // another test would break the exact match below.
  fake::reset();
  auto [tx, rx] = Channel<SimMessage>::make();
  { auto gone = std::move(tx); }
  // With its sender already gone the channel is closed, so the thread ends by itself and nothing
  // here has to stop it. An empty optional means it started without an error.
  ASSERT_EQ(start_sim_thread(std::move(rx), config::Mood::Feliz, SimOutputs{}), std::nullopt);
  // The thread names itself first thing; give it a bounded while to get there.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (fake::thread_names().empty() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_THAT(fake::thread_names(), ElementsAre("zubi-sim"));
}

}  // namespace
}  // namespace zubi::sim
