// A full-screen window on the duck's monitor: the duck steps aside (hidden, no grab, still)
// and comes back where it was once that window leaves or loses the focus.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sim/tick.h"
#include "sim_world.h"

namespace zubi::sim {
namespace {

using testing::screen;
using testing::Sim;
using M = DuckMode;
using namespace std::chrono_literals;

constexpr Rect kLeft{0, 0, 1280, 800};
constexpr Rect kRight{1280, 0, 1280, 800};

int count(const Sim& sim, bool TickOutput::*flag, std::size_t from = 0) {
  int n = 0;
  for (std::size_t i = from; i < sim.outputs.size(); ++i) n += sim.outputs[i].*flag ? 1 : 0;
  return n;
}

std::optional<WindowMove> last_window_move(const Sim& sim) {
  for (auto it = sim.outputs.rbegin(); it != sim.outputs.rend(); ++it) {
    if (it->window_move) return it->window_move;
  }
  return std::nullopt;
}

// Two monitors side by side; the duck placed and shown at `home` (by default the left
// monitor's corner, where a duck without a home starts).
void place_on_two_monitors(Sim& sim, std::optional<Vec2> home = std::nullopt, float right_height = 800) {
  sim.w.monitors = {screen(0, 0, 1280, 800), screen(1280, 0, 1280, right_height)};
  sim.d.home = home;
  sim.step();
  ASSERT_TRUE(sim.outputs.back().first_show);
}

struct CoverCase {
  const char* name;
  std::optional<Vec2> home;
  float right_height;
  Rect fullscreen;
  bool covered;
};

class Cover : public ::testing::TestWithParam<CoverCase> {};

TEST_P(Cover, OnlyAWindowCoveringTheDucksMonitorHidesIt) {
  const auto& c = GetParam();
  Sim sim(Mood::Feliz, 4);
  place_on_two_monitors(sim, c.home, c.right_height);
  const std::size_t from = sim.outputs.size();
  sim.send({SetFullscreen{c.fullscreen}});
  EXPECT_EQ(sim.d.covered, c.covered);
  sim.run_for(5);  // monitor refreshes on the way change nothing
  EXPECT_EQ(count(sim, &TickOutput::hide, from), c.covered ? 1 : 0);
  EXPECT_EQ(count(sim, &TickOutput::show_again, from), 0);
  EXPECT_EQ(sim.d.covered, c.covered);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, Cover,
    ::testing::Values(CoverCase{"OnTheDucksMonitor", std::nullopt, 800, kLeft, true},
                      CoverCase{"OnTheOtherMonitor", std::nullopt, 800, kRight, false},
                      CoverCase{"SpreadOverBothMonitors", std::nullopt, 800, Rect{0, 0, 2560, 800}, true},
                      CoverCase{"DuckOnTheRightMonitor", Vec2{2000, 700}, 800, kRight, true},
                      CoverCase{"DuckOnTheRightOtherMonitor", Vec2{2000, 700}, 800, kLeft, false},
                      // A window short of the monitor's full size is not full-screen there.
                      CoverCase{"SmallerThanTheMonitor", std::nullopt, 800, Rect{0, 0, 1280, 770}, false},
                      CoverCase{"OffByOnePixel", std::nullopt, 800, Rect{1, 0, 1279, 800}, true},
                      // Under the short left monitor, beside the tall right one: the nearest
                      // monitor is the left one.
                      CoverCase{"DuckInTheGapBelowTheLeft", Vec2{600, 900}, 1024, kLeft, true},
                      CoverCase{"DuckInTheGapRightCovered", Vec2{600, 900}, 1024, Rect{1280, 0, 1280, 1024},
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoveredDuck, AChasingDuckStandsStillWhileHiddenAndComesBackWhereItWas) {
  Sim sim(Mood::Raiva, 6);
  place_on_two_monitors(sim);
  sim.w.pointer = Vec2{200, 300};
  sim.send({SetChasing{true}});
  sim.run_for(0.5);
  ASSERT_GT(length(sim.d.vel), 50);  // on its way
  const WindowMove before = *last_window_move(sim);
  const Vec2 pos = sim.d.pos;

  const TickOutput& out = sim.send({SetFullscreen{kLeft}});
  EXPECT_TRUE(out.hide);
  EXPECT_FALSE(out.window_move.has_value());
  ASSERT_TRUE(out.publish.has_value());
  EXPECT_EQ(out.publish->pace, Pace::Still);
  EXPECT_EQ(out.publish->mode, M::Chase);
  const std::size_t from = sim.outputs.size();
  // The user goes on using the pointer, and changes the duck's switches, while it is hidden.
  sim.after_tick = [](Sim& s) { s.w.pointer = Vec2{s.w.pointer->x + 3, 300}; };
  sim.send({SetMood{Mood::Triste}, SetDragEnabled{true}});
  sim.run_for(60);
  sim.after_tick = nullptr;
  for (std::size_t i = from; i < sim.outputs.size(); ++i) {
    const TickOutput& o = sim.outputs[i];
    EXPECT_FALSE(o.hide || o.show_again || o.first_show || o.window_move || o.move_pointer) << "tick " << i;
  }
  EXPECT_EQ(sim.loop.wait, 500ms);  // resting pace, not 60 ticks a second for a hidden duck
  EXPECT_EQ(sim.d.pos, pos);
  EXPECT_TRUE(sim.d.chasing);
  EXPECT_EQ(sim.d.mood, Mood::Triste);
  EXPECT_TRUE(sim.d.drag_enabled);
  EXPECT_EQ(sim.d.mode, M::Chase);

  const TickOutput& back = sim.send({SetFullscreen{std::nullopt}});
  EXPECT_FALSE(back.hide);
  EXPECT_FALSE(back.first_show);
  EXPECT_TRUE(back.show_again);
  ASSERT_TRUE(back.window_move.has_value());
  EXPECT_EQ(back.window_move->x, before.x);
  EXPECT_EQ(back.window_move->y, before.y);
  EXPECT_EQ(count(sim, &TickOutput::show_again), 1);
  // And chases again at once.
  sim.run_for(0.5);
  EXPECT_GT(testing::dist(sim.d.pos, pos), 5);
}

Vec2 grab_point_of(const Sim& sim) {
  const float f = sim.d.facing == Facing::Right ? 1.0f : -1.0f;
  return {sim.d.pos.x + 14 * f, sim.d.pos.y - 18};
}

TEST(CoveredDuck, AGrabLetsGoAndNoneStartsUntilTheDuckIsBack) {
  Sim sim(Mood::Feliz, 9);
  place_on_two_monitors(sim);
  sim.w.pointer = grab_point_of(sim);
  sim.send({SetChasing{true}, SetDragEnabled{true}});
  ASSERT_EQ(sim.d.mode, M::Grab);
  sim.run_for(0.3);
  ASSERT_EQ(sim.d.mode, M::Grab);

  const TickOutput& out = sim.send({SetFullscreen{kLeft}});
  EXPECT_TRUE(out.hide);
  EXPECT_FALSE(out.move_pointer.has_value());
  EXPECT_EQ(sim.d.mode, M::Chase);
  EXPECT_EQ(sim.log, (std::vector<std::string>{"[zubi] mouse solto: Some(Command)"}));

  // The pointer rests on the grab point long past the cool-down: still no grab.
  sim.w.pointer = grab_point_of(sim);
  sim.run_for(20);
  EXPECT_EQ(sim.d.mode, M::Chase);
  EXPECT_EQ(sim.log.size(), 1u);

  // Back on the screen, the same pointer is taken again: the cover was what held it back.
  sim.send({SetFullscreen{std::nullopt}});
  EXPECT_TRUE(sim.d.mode == M::Grab || sim.run_until(2, [](const Sim& s) { return s.d.mode == M::Grab; }));
}

TEST(CoveredDuck, ACtrlDragIsDroppedWithoutANewHomeAndNoneStartsWhileHidden) {
  Sim sim(Mood::Feliz, 12);
  place_on_two_monitors(sim);
  const std::optional<Vec2> home = sim.d.home;
  sim.w.pointer = sim.d.pos;
  sim.send({HoldStart{sim.d.pos.x, sim.d.pos.y}});
  ASSERT_EQ(sim.d.mode, M::Held);
  sim.w.pointer = Vec2{sim.d.pos.x - 200, sim.d.pos.y - 100};
  sim.step();
  const Vec2 carried = sim.d.pos;

  const TickOutput& out = sim.send({SetFullscreen{kLeft}});
  EXPECT_TRUE(out.hide);
  EXPECT_EQ(sim.d.mode, M::Idle);
  EXPECT_EQ(sim.d.pos, carried);
  EXPECT_FALSE(out.home_save.has_value());

  // The button let go while hidden, then a Ctrl+press where the duck would stand.
  sim.send({HoldEnd{carried.x, carried.y}});
  sim.send({HoldStart{carried.x, carried.y}});
  sim.run_for(2);
  EXPECT_EQ(sim.d.mode, M::Idle);
  EXPECT_EQ(sim.d.home, home);
  for (const auto& o : sim.outputs) EXPECT_FALSE(o.home_save.has_value());
}

TEST(CoveredDuck, AHoldEndInTheSameDrainStillSavesTheHome) {
  Sim sim(Mood::Feliz, 13);
  place_on_two_monitors(sim);
  sim.w.pointer = sim.d.pos;
  sim.send({HoldStart{sim.d.pos.x, sim.d.pos.y}});
  sim.w.pointer = Vec2{700, 600};
  sim.step();
  const Vec2 dropped = sim.d.pos;
  const TickOutput& out = sim.send({HoldEnd{700, 600}, SetFullscreen{kLeft}});
  EXPECT_TRUE(out.hide);
  ASSERT_TRUE(out.home_save.has_value());
  EXPECT_EQ(*out.home_save, dropped);
}

// The monitor with the full-screen window is unplugged: the duck's spot now belongs to the
// remaining monitor, which nothing covers, so the duck comes back onto it.
TEST(CoveredDuck, AMonitorChangeThatUncoversTheDuckBringsItBack) {
  Sim sim(Mood::Feliz, 15);
  place_on_two_monitors(sim);
  sim.send({SetFullscreen{kLeft}});
  ASSERT_TRUE(sim.d.covered);
  sim.w.monitors = {screen(1280, 0, 1280, 800)};
  ASSERT_TRUE(sim.run_until(2.6, [](const Sim& s) { return !s.d.covered; }));
  const TickOutput& back = sim.outputs.back();
  EXPECT_TRUE(back.show_again);
  ASSERT_TRUE(back.window_move.has_value());
  EXPECT_GE(back.window_move->anchor.x, 1280);  // on the monitor that is left
}

TEST(CoveredDuck, ADuckNotShownYetWaitsForTheCoverToEnd) {
  Sim sim(Mood::Feliz, 16);
  sim.w.monitors = {screen(0, 0, 1280, 800), screen(1280, 0, 1280, 800)};
  sim.w.ready = false;
  sim.send({SetFullscreen{kLeft}});
  sim.w.ready = true;
  sim.run_for(3);
  EXPECT_TRUE(sim.d.covered);
  EXPECT_EQ(count(sim, &TickOutput::first_show), 0);
  EXPECT_EQ(count(sim, &TickOutput::hide), 0);  // never shown, nothing to take away

  const TickOutput& out = sim.send({SetFullscreen{std::nullopt}});
  EXPECT_TRUE(out.first_show);
  EXPECT_FALSE(out.show_again);
  ASSERT_TRUE(out.window_move.has_value());
  EXPECT_EQ(out.window_move->x, 1136);
  EXPECT_EQ(out.window_move->y, 674);
}

}  // namespace
}  // namespace zubi::sim
