/*
 * Runs whole ticks of a simulated world to check the grab, in which the duck takes the mouse
 * pointer and drags it away. A test places the duck, puts the pointer on its grab point and
 * switches chasing and dragging on. It then steps time and reads the state, the tick outputs and
 * the log. The cases cover what allows a grab to start, how the drag moves, each way it ends
 * (timeout, fight, message, failed pointer move, safety limit) and the cool-down that follows. The
 * order matters throughout, since the grab point depends on where the duck stands after a tick.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/tick.h"
#include "sim_world.h"

namespace zubi::sim {
namespace {

using testing::dist;
using testing::screen;
using testing::Sim;
using M = DuckMode;
using namespace std::chrono_literals;

// The point lies 14 units ahead of the duck and 18 above its position, mirrored by facing and
// multiplied by the scale. For a duck at (100, 100) facing right it is (114, 82) at scale 1 and
// (128, 64) at scale 2; facing left at scale 1 it is (86, 82).
Vec2 grab_point_of(const Sim& sim) {
  const float f = sim.d.facing == Facing::Right ? 1.0f : -1.0f;
  const float s = sim.s();
  return {sim.d.pos.x + 14 * s * f, sim.d.pos.y - 18 * s};
}

// A placed duck with the pointer sitting on its grab point, then the given switches.
void place_with_pointer_on_grab_point(Sim& sim) {
  // The first tick places the duck; before it, the position that grab_point_of reads would not be
  // the one on screen.
  sim.step();
  sim.w.pointer = grab_point_of(sim);
}

// Returns void because ASSERT_EQ needs that. The pointer already sits on the grab point, so the
// tick run by send is enough to start the grab.
void start_grab(Sim& sim) {
  place_with_pointer_on_grab_point(sim);
  sim.send({SetChasing{true}, SetDragEnabled{true}});
  ASSERT_EQ(sim.d.mode, M::Grab);
}

struct StartCase {
  const char* name;
  Mood mood;
  bool chasing, drag;
  double cooldown_left;  // seconds of cool-down still to run
  bool pointer_failed;
  double want_after;     // seconds until the grab starts, -1 for never
};

class GrabStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(GrabStart, OnlyHappyOrAngryWithChasingAndDraggingOnAndNoCooldown) {
  const auto& c = GetParam();
  Sim sim(c.mood, 21);
  place_with_pointer_on_grab_point(sim);
  // Set after the placing tick, so that the remaining time counts from the moment the switches are
  // sent.
  sim.d.grab_cooldown_until = sim.now() + c.cooldown_left;
  sim.loop.pointer_failed = c.pointer_failed;
  const double start = sim.now();
  sim.send({SetChasing{c.chasing}, SetDragEnabled{c.drag}});
  // send already runs a tick, and the grab may start on it. Otherwise up to 20 s are simulated,
  // well past the longest cool-down in the table.
  const bool grabbed =
      sim.d.mode == M::Grab || sim.run_until(20, [](const Sim& s) { return s.d.mode == M::Grab; });
  if (c.want_after < 0) {
    EXPECT_FALSE(grabbed);
    return;
  }
  ASSERT_TRUE(grabbed);
  EXPECT_GE(sim.now() - start, c.want_after);
  // The slack allows for ticks being discrete: with 2.5 s left, the grab may start anywhere from
  // 2.5 to 2.56 s.
  EXPECT_LE(sim.now() - start, c.want_after + 0.06);
  EXPECT_EQ(sim.d.grab_started, sim.now());
  EXPECT_EQ(sim.outputs.back().publish->mode, M::Grab);
  // The duck does not move on the tick the grab starts.
  EXPECT_FALSE(sim.outputs.back().move_pointer.has_value());
}

// Each row that expects no grab breaks one condition and keeps the others met, so that condition
// alone must be enough to prevent it.
INSTANTIATE_TEST_SUITE_P(
    Sim, GrabStart,
    ::testing::Values(StartCase{"Feliz", Mood::Feliz, true, true, 0, false, 0},
                      StartCase{"Raiva", Mood::Raiva, true, true, 0, false, 0},
                      StartCase{"Triste", Mood::Triste, true, true, 0, false, -1},
                      StartCase{"Sozinho", Mood::Sozinho, true, true, 0, false, -1},
                      StartCase{"Sono", Mood::Sono, true, true, 0, false, -1},
                      StartCase{"DragOff", Mood::Feliz, true, false, 0, false, -1},
                      StartCase{"ChaseOff", Mood::Raiva, false, true, 0, false, -1},
                      StartCase{"CoolingDown", Mood::Feliz, true, true, 2.5, false, 2.5},
                      StartCase{"PointerFailedEarlier", Mood::Feliz, true, true, 0, true, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Grab, DragsThePointerFarForTenSecondsThenLetsGo) {
  Sim sim(Mood::Feliz, 3);
  sim.w.monitors = {screen(0, 0, 1280, 800), screen(1280, 0, 1280, 800)};
  start_grab(sim);
  const double started = sim.now();
  const Vec2 origin = *sim.w.pointer;
  float farthest = 0;
  int moves = 0;
  Vec2 dest = sim.d.grab_dest;
  EXPECT_GE(dist(dest, sim.d.pos), 300);
  while (sim.d.mode == M::Grab) {
    // Taken before the step, because a new destination is drawn inside it and its minimum distance
    // of 300 is measured from here.
    const Vec2 before = sim.d.pos;
    TickOutput out = sim.step();
    // The tick that ends the grab places no pointer, so it must not reach the checks below.
    if (sim.d.mode != M::Grab) break;
    ASSERT_TRUE(out.move_pointer.has_value());
    ++moves;
    // The duck tracks the pointer in fractions, while the request is in whole pixels and must be
    // the rounded value.
    EXPECT_EQ(out.move_pointer->x, round_to_i32(sim.d.placed_pointer.x));
    EXPECT_EQ(out.move_pointer->y, round_to_i32(sim.d.placed_pointer.y));
    EXPECT_EQ(sim.loop.wait, 16ms);
    // 260 is the happy duck's grab speed. It holds on each dragging tick, with no speeding up or
    // slowing down near a destination.
    EXPECT_NEAR(length(sim.d.vel), 260, 0.01);
    farthest = std::max(farthest, dist(origin, *sim.w.pointer));
    if (sim.d.grab_dest != dest) {
      EXPECT_GE(dist(sim.d.grab_dest, before), 300);  // drawn from where the duck stood
      dest = sim.d.grab_dest;
    }
  }
  const double held = sim.now() - started;
  EXPECT_GE(held, 10.0);
  // The timer is only looked at once per tick, so a 16 ms tick can overrun the 10 s by up to one
  // tick.
  EXPECT_LE(held, 10.02);
  // Ten seconds at 16 ms per tick is about 625 placements.
  EXPECT_GT(moves, 600);
  EXPECT_GT(farthest, 300);
  EXPECT_EQ(sim.log, (std::vector<std::string>{"[zubi] mouse solto: Some(Timeout)"}));
  EXPECT_EQ(sim.d.mode, M::Chase);
  EXPECT_EQ(sim.d.grab_cooldown_until, sim.now() + 4);
  EXPECT_FALSE(sim.loop.moving_since.has_value());

  // It follows the pointer it just dropped but cannot take it again for 4 seconds.
  const double released = sim.now();
  ASSERT_TRUE(sim.run_until(10, [](const Sim& s) { return s.d.mode == M::Grab; }));
  EXPECT_GE(sim.now() - released, 4.0);
  EXPECT_LE(sim.now() - released, 6.0);  // it first has to settle back onto the pointer
}

TEST(Grab, AngryDuckDragsFasterAndFacesTheWayItGoes) {
  Sim sim(Mood::Raiva, 14);
  start_grab(sim);
  for (int i = 0; i < 30; ++i) {
    sim.step();
    EXPECT_NEAR(length(sim.d.vel), 420, 0.01);
    // When the duck moves almost straight up or down its facing is not checked.
    if (std::abs(sim.d.vel.x) > 20) {
      EXPECT_EQ(sim.d.facing, sim.d.vel.x > 0 ? Facing::Right : Facing::Left);
    }
  }
}

// One tug of war: pulls says on which ticks the user holds the pointer away, and the pull distance
// is the same on each of them.
struct FightCase {
  const char* name;
  float scale;
  float pull;              // how far off the user holds the pointer, physical pixels
  std::vector<bool> pulls;  // per tick: does the user hold it off
  int want_release_at;     // index of the tick that frees it, -1 for never
};

class Fight : public ::testing::TestWithParam<FightCase> {};

TEST_P(Fight, ThreePullsInARowFreeThePointer) {
  const auto& c = GetParam();
  Sim sim(Mood::Feliz, 7);
  sim.w.monitors = {screen(0, 0, 1280 * c.scale, 800 * c.scale, c.scale)};
  start_grab(sim);
  // A pull is measured against where the duck last put the pointer, so one placement has to exist
  // before the user can fight it.
  sim.step();  // the first placement
  ASSERT_TRUE(sim.d.pointer_placed);
  int released = -1;
  for (int i = 0; i < static_cast<int>(c.pulls.size()); ++i) {
    // On a calm tick the pointer stays where the duck left it, which is what resets the count.
    if (c.pulls[i]) sim.w.pointer = Vec2{sim.d.placed_pointer.x + c.pull, sim.d.placed_pointer.y};
    sim.step();
    if (sim.d.mode != M::Grab) {
      released = i;
      break;
    }
  }
  EXPECT_EQ(released, c.want_release_at);
  if (released >= 0) {
    EXPECT_EQ(sim.log, (std::vector<std::string>{"[zubi] mouse solto: Some(Fight)"}));
    EXPECT_EQ(sim.d.grab_cooldown_until, sim.now() + 4);
    EXPECT_EQ(sim.d.fight_count, 0u);
  } else {
    EXPECT_TRUE(sim.log.empty());
  }
}

// The limit is more than 40 pixels times the scale, on three ticks in a row. At scale 1, 41 counts
// and 40 does not; at scale 2 the limit is 80, so 41 is ignored and 83 counts. A release at index
// 2 is the third pull.
INSTANTIATE_TEST_SUITE_P(
    Sim, Fight,
    ::testing::Values(FightCase{"ThreeInARow", 1, 41, {true, true, true}, 2},
                      FightCase{"ResetByOneCalmTick", 1, 41, {true, true, false, true, true, false}, -1},
                      FightCase{"FortyIsNotPulling", 1, 40, {true, true, true, true}, -1},
                      FightCase{"ScaleTwoSmallPull", 2, 41, {true, true, true, true}, -1},
                      FightCase{"ScaleTwoBigPull", 2, 83, {true, true, true}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReleaseCase {
  const char* name;
  SimMessage msg;
  DuckMode want_mode;
  double cooldown;
};

class MessageRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(MessageRelease, EndsTheGrabAndLogsOnTheTickAfterIt) {
  const auto& c = GetParam();
  Sim sim(Mood::Raiva, 19);
  start_grab(sim);
  for (int i = 0; i < 20; ++i) sim.step();
  ASSERT_EQ(sim.d.mode, M::Grab);
  // Remembered to show that letting go leaves the pointer where it is.
  const Vec2 p = *sim.w.pointer;
  // The tick run by send applies the message and writes the log line too, so both can be checked
  // right away.
  TickOutput out = sim.send({c.msg});
  EXPECT_EQ(sim.d.mode, c.want_mode);
  EXPECT_EQ(sim.d.grab_cooldown_until, sim.now() + c.cooldown);
  EXPECT_EQ(sim.log, (std::vector<std::string>{"[zubi] mouse solto: Some(Command)"}));
  EXPECT_FALSE(out.move_pointer.has_value());
  EXPECT_FALSE(sim.loop.moving_since.has_value());
  EXPECT_EQ(*sim.w.pointer, p);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, MessageRelease,
    ::testing::Values(ReleaseCase{"DragOff", SetDragEnabled{false}, M::Chase, 4},
                      ReleaseCase{"ChaseOff", SetChasing{false}, M::Idle, 4},
                      ReleaseCase{"ReleaseMouse", ReleaseMouse{}, M::Chase, 10},
                      ReleaseCase{"CtrlDrag", HoldStart{0, 0}, M::Held, 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Grab, ReleaseMouseKeepsTheDuckOffThePointerForTenSeconds) {
  Sim sim(Mood::Feliz, 2);
  start_grab(sim);
  sim.run_for(1);
  sim.send({ReleaseMouse{}});
  const double released = sim.now();
  ASSERT_TRUE(sim.run_until(20, [](const Sim& s) { return s.d.mode == M::Grab; }));
  EXPECT_GE(sim.now() - released, 10.0);
  // The pointer stays near the duck after this release, so the grab returns almost as soon as the
  // 10 s are over.
  EXPECT_LE(sim.now() - released, 10.06);
}

TEST(Grab, FailedPointerMoveEndsTheGrabAndDisablesGrabbingForTheRun) {
  Sim sim(Mood::Feliz, 5);
  // Set before the grab starts, yet it does no harm on that tick, because the starting tick does
  // not move the pointer.
  sim.w.move_error = "XTest indisponível";
  start_grab(sim);
  sim.step();
  ASSERT_EQ(sim.log, (std::vector<std::string>{"[zubi] erro ao mover o mouse: XTest indisponível"}));
  EXPECT_EQ(sim.d.mode, M::Grab);  // ended on the next tick
  // The failure is only noted on the tick that meets it. This following tick ends the grab and
  // logs the reason.
  sim.step();
  EXPECT_EQ(sim.log.back(), "[zubi] mouse solto: Some(PointerLost)");
  EXPECT_EQ(sim.d.mode, M::Chase);
  EXPECT_EQ(sim.d.grab_cooldown_until, sim.now() + 4);

  // With moves working again, the pointer on the grab point and 120 s allowed against a 4 s
  // cool-down, only the remembered failure can keep the duck from grabbing.
  sim.w.move_error.reset();
  sim.w.pointer = grab_point_of(sim);
  EXPECT_FALSE(sim.run_until(120, [](const Sim& s) { return s.d.mode == M::Grab; }));
  EXPECT_EQ(sim.log.size(), 2u);
  int announced = 0;
  for (const auto& out : sim.outputs) announced += out.announce_control ? 1 : 0;
  // Counted over the whole run, so the announcement must not be repeated on later ticks.
  EXPECT_EQ(announced, 1);
}

TEST(Grab, SafetyLimitOnTheMonotonicClockEvenIfTheGrabTimerStalls) {
  Sim sim(Mood::Feliz, 8);
  start_grab(sim);
  // Keep the grab's own 10 s timer from ever firing.
  sim.after_tick = [](Sim& s) {
    // Moving the start time up to now after each tick keeps the elapsed grab time near zero, which
    // leaves the limit on the monotonic clock as the one thing that can end the grab.
    if (s.d.mode == M::Grab) s.d.grab_started = s.now();
  };
  // The starting tick requests no move, so the first request comes one wait later, and the limit
  // counts from there.
  const Instant first_request = sim.t + sim.loop.wait;
  TickOutput out;
  while (sim.d.mode == M::Grab) out = sim.step();
  EXPECT_GT(sim.t - first_request, 10500ms);
  // The limit is 10.5 s, half a second beyond the normal timer, and is noticed at most one 16 ms
  // tick late.
  EXPECT_LE(sim.t - first_request, 10500ms + 16ms);
  EXPECT_FALSE(out.move_pointer.has_value());
  EXPECT_EQ(sim.d.mode, M::Chase);
  EXPECT_EQ(sim.d.grab_cooldown_until, sim.now() + 10);
  EXPECT_TRUE(sim.log.empty());
  // The limit strikes after the tick's logging step, so the release stays pending and is written
  // on the next tick.
  sim.step();
  EXPECT_EQ(sim.log, (std::vector<std::string>{"[zubi] mouse solto: Some(Command)"}));
}

TEST(Grab, CtrlDragAfterAGrabBlocksGrabbingForFourSecondsAfterTheDrop) {
  Sim sim(Mood::Feliz, 10);
  start_grab(sim);
  sim.run_for(0.5);
  sim.send({HoldStart{sim.w.pointer->x, sim.w.pointer->y}});
  // The press started a 10 s cool-down that runs out during these 15 s. What blocks the grab
  // afterwards is therefore the 4 s set by the drop.
  sim.run_for(15);  // held well beyond the 10 s cool-down of the release
  sim.send({HoldEnd{sim.w.pointer->x, sim.w.pointer->y}});
  EXPECT_EQ(sim.d.mode, M::Chase);
  // Putting the pointer back on the grab point spares the duck any walking, which is why the upper
  // bound can be as tight as 4.06 s.
  sim.w.pointer = grab_point_of(sim);
  const double dropped = sim.now();
  ASSERT_TRUE(sim.run_until(10, [](const Sim& s) { return s.d.mode == M::Grab; }));
  EXPECT_GE(sim.now() - dropped, 4.0);
  EXPECT_LE(sim.now() - dropped, 4.06);
}

}  // namespace
}  // namespace zubi::sim
