/*
 * Exercises the tick logic in a simulated world where readiness, window, monitors, pointer and
 * lookup delay are plain values a test can change between ticks. A step runs one tick and keeps
 * its output, send delivers messages and ticks, and run_for and run_until repeat ticks in
 * simulated time. Each tick sets the wait before the next, so tick counts depend on what the duck
 * is doing. Tests read the duck's state, the loop's wait and cache, and the recorded outputs. A
 * test that needs the duck placed steps once before it sends messages or reads a position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

// --- first tick and placement ----------------------------------------------------------------

struct PlacementCase {
  const char* name;
  std::vector<MonitorInfo> monitors;
  std::optional<Vec2> home;
  // Equals the anchor less 64 and 120, both times the monitor's scale.
  int want_x, want_y;  // window top-left
  Vec2 want_anchor;
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, FirstTickPlacesShowsAndPublishes) {
  const auto& c = GetParam();
  Sim sim;
  sim.w.monitors = c.monitors;
  // Applied before the first tick, so the duck is placed at the stored home directly and does not
  // have to walk there.
  if (c.home) apply_message(sim.d, SetHome{c.home}, 0);
  TickOutput out = sim.step();

  ASSERT_TRUE(out.window_move.has_value());
  EXPECT_EQ(out.window_move->x, c.want_x);
  EXPECT_EQ(out.window_move->y, c.want_y);
  EXPECT_EQ(out.window_move->anchor, c.want_anchor);
  EXPECT_EQ(sim.d.pos, c.want_anchor);
  EXPECT_TRUE(out.first_show);
  EXPECT_TRUE(out.announce_control);
  ASSERT_TRUE(out.publish.has_value());
  EXPECT_EQ(view_to_json(*out.publish),
            R"({"mode":"idle","mood":"feliz","facing":"left","pace":"still","chasing":false,"dragEnabled":false})");
}

// Without a stored home the anchor is 80 in from the right and 6 up from the bottom of the
// primary's work area, times its scale. BottomPanel: 800 - 30 - 6 = 764, and the window's top is
// 764 - 120 = 644. ScaleTwo: 2560 - 160 = 2400 and 1600 - 12 = 1588. A stored home is clamped so
// that the anchor keeps 20 from the sides and 120 from the top, hence (5000, -200) becoming (1260,
// 120).
INSTANTIATE_TEST_SUITE_P(
    Sim, Placement,
    ::testing::Values(
        PlacementCase{"OneScreenNoPanel", {screen(0, 0, 1280, 800)}, {}, 1136, 674, {1200, 794}},
        PlacementCase{"BottomPanel", {screen(0, 0, 1280, 800, 1, 30)}, {}, 1136, 644, {1200, 764}},
        PlacementCase{"ScaleTwo", {screen(0, 0, 2560, 1600, 2)}, {}, 2272, 1348, {2400, 1588}},
        PlacementCase{"ScaleThree", {screen(0, 0, 3840, 2400, 3)}, {}, 3408, 2022, {3600, 2382}},
        // The monitor at the origin is primary even when it is not listed first.
        PlacementCase{"PrimaryListedSecond",
                      {screen(1920, 0, 1280, 1024), screen(0, 0, 1920, 1080, 1, 40)},
                      {}, 1776, 914, {1840, 1034}},
        PlacementCase{"LeftMonitorAtNegativeX",
                      {screen(-1920, 0, 1920, 1080), screen(0, 0, 1280, 800)},
                      {}, 1136, 674, {1200, 794}},
        // A flagged primary wins over the origin rule, wherever it is listed.
        PlacementCase{"FlaggedPrimaryOnTheRight",
                      {screen(0, 0, 1920, 1080), testing::primary(screen(1920, 0, 1280, 800, 1, 30))},
                      {}, 3056, 644, {3120, 764}},
        // Each monitor's own work area: a panel elsewhere does not move the home.
        PlacementCase{"PanelOnTheOtherMonitorOnly",
                      {screen(0, 0, 1920, 1080, 1, 48), testing::primary(screen(1920, 0, 1280, 800))},
                      {}, 3056, 674, {3120, 794}},
        PlacementCase{"FlaggedPrimaryAtScaleTwo",
                      {testing::primary(screen(-2560, 0, 2560, 1600, 2)), screen(0, 0, 1280, 800)},
                      {}, -288, 1348, {-160, 1588}},
        PlacementCase{"NoneAtOriginUsesFirst", {screen(100, 50, 800, 600), screen(900, 50, 800, 600)}, {}, 756, 524, {820, 644}},
        PlacementCase{"StoredHome", {screen(0, 0, 1280, 800)}, Vec2{500, 300}, 436, 180, {500, 300}},
        PlacementCase{"StoredHomeOffscreenIsPulledIn", {screen(0, 0, 1280, 800)}, Vec2{5000, -200}, 1196, 0, {1260, 120}},
        PlacementCase{"StoredHomeOnSecondMonitor",
                      {screen(0, 0, 1280, 800), screen(1280, 0, 1280, 800)},
                      Vec2{2000, 500}, 1936, 380, {2000, 500}}),
    [](const auto& info) { return std::string(info.param.name); });

// Drift is measured from the last placed anchor, not from the previous tick: 0.3 is ignored, but a
// second 0.3 makes 0.6 and moves the window. Comparing with the previous tick would let a slow
// creep leave the window behind. The parameterised cases register as Sim/Placement, so this plain
// suite does not clash with their fixture.
TEST(Placement, WindowMovesOnlyWhenTheAnchorMovedMoreThanAFewTenths) {
  Sim sim;
  sim.step();
  sim.d.pos.x += 0.3f;  // as if the duck had crept
  sim.step();
  EXPECT_FALSE(sim.outputs.back().window_move.has_value());
  sim.d.pos.x += 0.3f;
  sim.step();
  ASSERT_TRUE(sim.outputs.back().window_move.has_value());
  EXPECT_EQ(sim.outputs.back().window_move->anchor, sim.d.pos);
  EXPECT_FALSE(sim.outputs.back().first_show);
}

// Converting an out-of-range float or a NaN to an integer is undefined in C++, so the function has
// to settle those inputs itself: too large or too small goes to the nearest limit, NaN to 0.
TEST(Rounding, HalfAwayFromZeroSaturatingNanToZero) {
  struct Case {
    float in;
    std::int32_t out;
  };
  const Case cases[] = {{1.5f, 2},
                        {-1.5f, -2},
                        {2.4999f, 2},
                        {-2.5f, -3},
                        {0.49f, 0},
                        {3e9f, std::numeric_limits<std::int32_t>::max()},
                        {-3e9f, std::numeric_limits<std::int32_t>::min()},
                        {std::numeric_limits<float>::infinity(), std::numeric_limits<std::int32_t>::max()},
                        {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& c : cases) EXPECT_EQ(round_to_i32(c.in), c.out) << c.in;
}

// --- the early exits -----------------------------------------------------------------------------

TEST(EarlyExit, NothingHappensUntilEverythingIsThere) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*spoil)(testing::World&);
  };
  const Case cases[] = {
      {"not ready", [](testing::World& w) { w.ready = false; }},
      {"no window", [](testing::World& w) { w.window = false; }},
      {"no monitors", [](testing::World& w) { w.monitors.clear(); }},
      {"monitor query fails", [](testing::World& w) { w.monitors_fail = true; }},
      {"pointer unreadable", [](testing::World& w) { w.pointer.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim;
    c.spoil(sim.w);
    for (int i = 0; i < 10; ++i) {
      TickOutput out = sim.step();
      EXPECT_FALSE(out.window_move || out.publish || out.first_show || out.announce_control);
      EXPECT_EQ(sim.loop.wait, 500ms);
    }
    EXPECT_FALSE(sim.d.initialized);
    // The wake time moves on even when a tick gives up early; otherwise the first tick that runs
    // would see the whole idle stretch as one long step.
    EXPECT_EQ(sim.loop.last_wake, sim.t);

    // A fresh world has everything in place. The first show must still be pending after ten ticks
    // that gave up.
    sim.w = testing::World{};
    TickOutput out = sim.step();
    EXPECT_TRUE(out.first_show);
    EXPECT_EQ(out.window_move->x, 1136);
  }
}

TEST(MonitorCache, AtMostOneQueryEveryTwoSeconds) {
  Sim sim;
  apply_message(sim.d, SetFreeRoam{true}, 0);  // keeps the duck walking: many short ticks
  sim.run_for(120);
  const auto& q = sim.w.monitor_queries;
  // Queries more than 2 s apart allow fewer than 60 in 120 s, so at least 50 shows the cache is
  // renewed soon after it expires.
  ASSERT_GE(q.size(), 50u);
  // The first tick comes one 500 ms wait after the start.
  EXPECT_EQ(q.front(), sim.t0 + 500ms);
  for (std::size_t i = 1; i < q.size(); ++i) EXPECT_GT(q[i] - q[i - 1], 2s);
  EXPECT_LT(q.back(), sim.t);
}

TEST(MonitorCache, TwoSecondsCountFromTheQueryNotTheWakeUp) {
  // One slow window lookup delays a query; the next may not follow it within 2 s.
  Sim sim;
  apply_message(sim.d, SetChasing{true}, 0);  // short ticks
  sim.w.pointer = Vec2{100, 300};
  sim.w.window_lookup = 300ms;
  // Only the first tick is slow. It wakes at 500 ms, spends 300 ms on the window lookup and
  // queries at 800 ms. Were the 2 s counted from the wake-up, the next query could come just after
  // 2500 ms, a gap of about 1.7 s.
  sim.after_tick = [](Sim& s) { s.w.window_lookup = 0ms; };
  sim.run_for(10);
  const auto& q = sim.w.monitor_queries;
  ASSERT_GE(q.size(), 3u);
  EXPECT_EQ(q.front(), sim.t0 + 800ms);
  for (std::size_t i = 1; i < q.size(); ++i) EXPECT_GT(q[i] - q[i - 1], 2s) << "query " << i;
}

// A failure must not be cached: two ticks 500 ms apart make two queries, well inside the 2 s a
// good answer would last.
TEST(MonitorCache, FailedQueryIsRetriedOnTheNextTick) {
  Sim sim;
  sim.w.monitors_fail = true;
  sim.step();
  sim.step();
  EXPECT_EQ(sim.w.monitor_queries.size(), 2u);
  sim.w.monitors_fail = false;
  EXPECT_TRUE(sim.step().first_show);
}

TEST(MonitorCache, NewLayoutIsPickedUp) {
  Sim sim;
  sim.step();
  sim.w.monitors = {screen(0, 0, 1280, 800), screen(1280, 0, 1920, 1080)};
  // Three seconds outlast the 2 s cache, so the changed list is read at least once.
  sim.run_for(3);
  EXPECT_EQ(sim.loop.monitor_cache.size(), 2u);
}

// --- sleeping and waking ----------------------------------------------------------------------------

class SleepAfter : public ::testing::TestWithParam<Mood> {};

TEST_P(SleepAfter, QuietDuckSleepsAfterItsMoodsDelay) {
  Sim sim(GetParam(), 3);
  sim.step();
  // The delay is counted from the first tick that ran.
  const double start = sim.now();
  ASSERT_TRUE(sim.run_until(200, [](const Sim& s) { return s.d.mode == M::Sleep; }));
  const double slept = sim.now() - start;
  const double after = profile_of(GetParam()).sleep_after;
  EXPECT_GE(slept, after);
  // A resting duck ticks every 500 ms, so it may notice the end of its delay up to half a second
  // late.
  EXPECT_LE(slept, after + 0.5);
  EXPECT_EQ(sim.d.vel, (Vec2{0, 0}));
  EXPECT_EQ(sim.outputs.back().publish->mode, M::Sleep);
  EXPECT_EQ(sim.outputs.back().publish->pace, Pace::Still);
  // Asleep and resting: no window traffic, slow polling.
  sim.run_for(30);
  EXPECT_EQ(sim.d.mode, M::Sleep);
  EXPECT_EQ(sim.loop.wait, 500ms);
  // Thirty seconds at 500 ms are about 60 ticks, so the last 50 lie wholly within the sleep.
  for (std::size_t i = sim.outputs.size() - 50; i < sim.outputs.size(); ++i) {
    EXPECT_FALSE(sim.outputs[i].window_move || sim.outputs[i].publish);
  }
}

TEST_P(SleepAfter, ChasingDuckStaysAwakeUnlessSono) {
  const Mood mood = GetParam();
  Sim sim(mood, 3);
  sim.step();
  sim.send({SetChasing{true}});
  const double start = sim.now();
  bool slept = sim.run_until(120, [](const Sim& s) { return s.d.mode == M::Sleep; });
  // For the other moods an active chase keeps the duck awake, even with a still pointer, for the
  // full 120 s.
  if (mood != Mood::Sono) {
    EXPECT_FALSE(slept);
    EXPECT_EQ(sim.d.mode, M::Chase);
    return;
  }
  ASSERT_TRUE(slept);
  // A sono duck dozes off after 8 s without pointer movement; the extra half second again covers
  // the tick spacing.
  EXPECT_GE(sim.now() - start, 8.0);
  EXPECT_LE(sim.now() - start, 8.5);
  // It dozes on while nothing moves, even though chasing is still on...
  sim.run_for(20);
  EXPECT_EQ(sim.d.mode, M::Sleep);
  EXPECT_TRUE(sim.d.chasing);
  // ...and wakes straight into the chase when the pointer moves.
  sim.w.pointer->x += 10;
  sim.step();
  EXPECT_EQ(sim.d.mode, M::Chase);
}

INSTANTIATE_TEST_SUITE_P(Sim, SleepAfter,
                         ::testing::Values(Mood::Feliz, Mood::Raiva, Mood::Triste, Mood::Sozinho, Mood::Sono));

// The pointer is compared with the last position that counted as a move, and it must be more than
// 5 px away, times the scale. A smaller step leaves that reference where it was, so small steps in
// one direction add up.
TEST(Wake, MeasuredFromTheLastCountedPosition) {
  struct Case {
    const char* name;
    float scale;
    std::vector<Vec2> pointer_offsets;  // pointer positions relative to where the duck fell asleep, one per tick
    int wake_at;                        // index of the tick that wakes it, -1 for never
  };
  std::vector<Vec2> jitter, drift;
  // Neighbouring points are 5 px apart in x and 1 or 2 in y, so more than 5 in total: a comparison
  // with the previous tick would wake the duck. Each point is at most about 2.7 px from the
  // resting position, so none counts.
  for (int i = 0; i < 40; ++i) jitter.push_back({(i % 2) ? 2.5f : -2.5f, (i % 3) - 1.0f});
  // Steps of 1 px, which a tick-to-tick comparison would never notice.
  for (int i = 1; i <= 10; ++i) drift.push_back({static_cast<float>(i), 0});
  const Case cases[] = {
      {"jitter within five never counts", 1, jitter, -1},
      {"slow drift adds up", 1, drift, 5},  // 6 px from the counted position
      {"single jump of six", 1, {{0, 6}}, 0},
      {"exactly five is not a move", 1, {{3, 4}}, -1},
      {"scale two needs more than ten", 2, {{8, 0}, {0, 10}, {0, 10.5f}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim(Mood::Sono, 5);
    sim.w.monitors = {screen(0, 0, 1280 * c.scale, 800 * c.scale, c.scale)};
    sim.w.pointer = Vec2{400, 400};
    ASSERT_TRUE(sim.run_until(60, [](const Sim& s) { return s.d.mode == M::Sleep; }));
    const Vec2 base = *sim.w.pointer;
    int woke = -1;
    for (int i = 0; i < static_cast<int>(c.pointer_offsets.size()); ++i) {
      sim.w.pointer = Vec2{base.x + c.pointer_offsets[i].x, base.y + c.pointer_offsets[i].y};
      sim.step();
      if (sim.d.mode != M::Sleep) {
        woke = i;
        break;
      }
    }
    EXPECT_EQ(woke, c.wake_at);
    if (woke >= 0) {
      EXPECT_EQ(sim.d.mode, M::Idle);
      // Waking draws a fresh pause; a decision time left over from before the sleep would send the
      // duck walking at once.
      EXPECT_GE(sim.d.next_decision, sim.now() + 8);
    }
  }
}

// Both messages wake the duck without any pointer movement, which stays still throughout.
TEST(Wake, ReadyMessageWakesAndChasingOnWakesIntoChase) {
  Sim sim(Mood::Sono, 5);
  ASSERT_TRUE(sim.run_until(60, [](const Sim& s) { return s.d.mode == M::Sleep; }));
  sim.send({DuckReady{}});
  EXPECT_EQ(sim.d.mode, M::Idle);
  ASSERT_TRUE(sim.run_until(60, [](const Sim& s) { return s.d.mode == M::Sleep; }));
  sim.send({SetChasing{true}});
  EXPECT_EQ(sim.d.mode, M::Chase);
}

TEST(Wake, SleepyChaserThatChangesMoodWakesIntoTheChase) {
  Sim sim(Mood::Sono, 5);
  sim.step();
  sim.send({SetChasing{true}});
  ASSERT_TRUE(sim.run_until(30, [](const Sim& s) { return s.d.mode == M::Sleep; }));
  // Dozing during a chase is particular to sono, so leaving that mood has to end the sleep by
  // itself.
  sim.send({SetMood{Mood::Feliz}});  // the pointer has not moved
  EXPECT_EQ(sim.d.mode, M::Chase);
}

TEST(Speeds, TopSpeedPerMoodAndMode) {
  struct Case {
    Mood mood;
    bool chase, free_roam;
    float want;
  };
  // Speeds are per unit of scale. Free roaming is 1.5 times the walk for Feliz (70 to 105) and
  // Raiva (110 to 165), but Sono goes from 30 to 90, where 1.5 times would give just 45.
  const Case cases[] = {
      {Mood::Feliz, false, false, 70},    {Mood::Feliz, false, true, 105},  {Mood::Raiva, false, false, 110},
      {Mood::Raiva, false, true, 165},    {Mood::Triste, false, true, 90},  {Mood::Sozinho, false, true, 90},
      {Mood::Sono, false, false, 30},     {Mood::Sono, false, true, 90},    {Mood::Feliz, true, false, 420},
      {Mood::Raiva, true, false, 700},    {Mood::Triste, true, false, 140}, {Mood::Sono, true, false, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(config::mood_id(c.mood)) + (c.chase ? " chase" : " walk") + (c.free_roam ? " free" : ""));
    Sim sim(c.mood, 13);
    sim.w.monitors = {screen(0, 0, 2560, 1600, 2)};  // speeds scale with the monitor
    sim.w.pointer = Vec2{100, 1000};
    sim.step();
    sim.d.free_roam = c.free_roam;
    if (c.chase) {
      sim.send({SetChasing{true}});
    } else {
      // Starts the walk by hand towards a point over 2000 px away, so the duck reaches top speed
      // well before it has to slow down and no random pause delays it.
      sim.d.mode = M::Walk;
      sim.d.target = {200, 1300};
    }
    float top = 0;
    // Takes the peak over the ticks, since speed builds up from zero. The limit must be reached
    // and not exceeded: Feliz walking at scale two gives 70 * 2 = 140.
    sim.after_tick = [&](Sim& s) { top = std::max(top, length(s.d.vel)); };
    sim.run_for(3);
    EXPECT_NEAR(top, c.want * 2, 0.01);
  }
}

// --- walking ----------------------------------------------------------------------------------------

struct WalkLog {
  std::vector<std::pair<Vec2, Vec2>> starts;  // (position, target) when a walk began
  int arrivals = 0;
  // Failures are collected as text and left to the caller, so one run reports what went wrong
  // without stopping midway.
  std::vector<std::string> failures;
};

// Runs for `seconds`, nudging the pointer now and then so the duck stays awake, and
// checks every walk's arrival and the idle pause after it.
WalkLog observe_walks(Sim& sim, double seconds, double min_pause, double max_pause) {
  WalkLog log;
  // Mode, position and target of the previous tick are kept because starts and arrivals show up
  // only as a change between two ticks.
  M prev = sim.d.mode;
  Vec2 prev_pos = sim.d.pos;
  Vec2 prev_target = sim.d.target;
  double nudge_at = sim.now() + 5;
  const double end = sim.now() + seconds;
  while (sim.now() < end) {
    if (sim.now() >= nudge_at) {
      // Swaps between 400 and 600, a jump far beyond the 5 px times scale that counts as movement,
      // so the sleep delay keeps restarting.
      sim.w.pointer->x = sim.w.pointer->x > 500 ? 400 : 600;
      nudge_at += 5;
    }
    sim.step();
    if (prev != M::Walk && sim.d.mode == M::Walk) log.starts.push_back({sim.d.pos, sim.d.target});
    if (prev == M::Walk && sim.d.mode == M::Idle) {
      ++log.arrivals;
      // Judged by the previous tick's position and target, the last ones known to belong to the
      // walk. It must have come within 4 px times the scale.
      if (dist(prev_pos, prev_target) >= 4 * sim.s()) log.failures.push_back("stopped short");
      double pause = sim.d.next_decision - sim.now();
      // The lower bound is included and the upper one is not.
      if (pause < min_pause || pause >= max_pause) log.failures.push_back("pause " + std::to_string(pause));
    }
    prev = sim.d.mode;
    prev_pos = sim.d.pos;
    prev_target = sim.d.target;
  }
  return log;
}

TEST(Walk, TargetsStayInTheHomeAreaAndWalksArrive) {
  struct Case {
    const char* name;
    std::optional<Vec2> home;
    float scale;
  };
  const Case cases[] = {{"default home", std::nullopt, 1}, {"stored home", Vec2{600, 400}, 1}, {"scale two", Vec2{1200, 800}, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim(Mood::Feliz, 11);
    sim.w.monitors = {screen(0, 0, 1280 * c.scale, 800 * c.scale, c.scale)};
    if (c.home) apply_message(sim.d, SetHome{c.home}, 0);
    sim.step();
    // With no stored home the duck's first position is the centre of its area.
    const Vec2 base = c.home ? *c.home : sim.d.pos;
    const float s = c.scale;
    WalkLog log = observe_walks(sim, 600, 8, 20);
    EXPECT_GE(log.starts.size(), 25u);
    // One fewer than the starts, as the last walk may still be under way when time runs out.
    EXPECT_GE(log.arrivals, 24);
    EXPECT_TRUE(log.failures.empty()) << log.failures.front();
    const Rect roam = roam_rect({0, 0, 1280 * s, 800 * s}, s);
    for (const auto& [pos, target] : log.starts) {
      EXPECT_LE(std::abs(target.x - base.x), 150 * s);
      EXPECT_LE(std::abs(target.y - base.y), 60 * s);
      // Clamping leaves a point unchanged exactly when it already lies inside the box, so this
      // checks the target against the roaming area.
      EXPECT_EQ(clamp_into(target, roam), target);
    }
  }
}

TEST(Walk, FreeRoamTargetsAreFarAndReachTheSecondMonitor) {
  Sim sim(Mood::Raiva, 17);
  sim.w.monitors = {screen(0, 0, 1280, 800), screen(1280, 0, 1280, 800)};
  apply_message(sim.d, SetFreeRoam{true}, 0);
  sim.step();
  float max_x = sim.d.pos.x, min_x = sim.d.pos.x;
  sim.after_tick = [&](Sim& s) {
    max_x = std::max(max_x, s.d.pos.x);
    min_x = std::min(min_x, s.d.pos.x);
  };
  WalkLog log = observe_walks(sim, 600, 2, 7);
  EXPECT_GE(log.starts.size(), 30u);
  EXPECT_TRUE(log.failures.empty()) << log.failures.front();
  for (const auto& [pos, target] : log.starts) EXPECT_GE(dist(pos, target), 300);
  // Going 300 past the shared edge on both sides shows that the duck crosses between monitors and
  // does not settle on one.
  EXPECT_GT(max_x, 1280 + 300);  // well into the second monitor
  EXPECT_LT(min_x, 1280 - 300);
}

TEST(Walk, FarPointTakesTheEighthDrawWhenNothingIsFarEnough) {
  // The box's diagonal is about 272, so no point in it can be 300 from another and each candidate
  // is refused.
  const Rect roam = roam_rect({0, 0, 300, 200}, 1);  // 260 x 80: nothing is 300 away
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    Rng rng{seed};
    Rng probe{seed};
    Vec2 got = far_point(rng, roam, {150, 150}, 1);
    // Skips seven candidates of two draws each; draws fifteen and sixteen are the eighth
    // candidate's x and y.
    for (int i = 0; i < 14; ++i) probe.unit_f32();
    float u1 = probe.unit_f32();
    float u2 = probe.unit_f32();
    EXPECT_EQ(got, (Vec2{roam.x + u1 * roam.width, roam.y + u2 * roam.height}));
    EXPECT_EQ(rng, probe);  // exactly sixteen draws
  }
}

TEST(Walk, FarPointTakesTheFirstCandidateFarEnough) {
  const Rect roam{0, 0, 2000, 2000};
  Rng rng{5};
  Rng probe{5};
  const Vec2 from{1000, 1000};
  Vec2 got = far_point(rng, roam, from, 1);
  Vec2 want;
  // Replays the search with an identical generator: draw x then y, and repeat while the point is
  // closer than 300. Equal generators afterwards show that no draw was made beyond the accepted
  // candidate.
  do {
    float u1 = probe.unit_f32();
    float u2 = probe.unit_f32();
    want = {u1 * 2000, u2 * 2000};
  } while (std::hypot(want.x - 1000, want.y - 1000) < 300);
  EXPECT_EQ(got, want);
  EXPECT_EQ(rng, probe);
}

TEST(Walk, MessagesRedecideAtOnceAndRestTicksSlowly) {
  Sim sim(Mood::Feliz, 2);
  sim.step();
  EXPECT_EQ(sim.loop.wait, 500ms);
  sim.send({SetHome{Vec2{300, 500}}});
  EXPECT_EQ(sim.d.mode, M::Walk);  // the decision time is now: a target is chosen at once
  EXPECT_LE(std::abs(sim.d.target.x - 300), 150);
  EXPECT_EQ(sim.loop.wait, 16ms);
  sim.step();
  // The pace appears one tick later, once the duck has picked up speed from standing.
  EXPECT_EQ(sim.outputs.back().publish->pace, Pace::Slow);
}

// --- chasing ------------------------------------------------------------------------------------------

TEST(Chase, StopsAtTheMoodsDistanceAndStandsPolling) {
  for (Mood mood : config::kAllMoods) {
    SCOPED_TRACE(static_cast<int>(mood));
    Sim sim(mood, 31);
    sim.w.pointer = Vec2{800, 600};
    sim.step();
    sim.send({SetChasing{true}});
    sim.run_for(7.5);  // a sono duck would doze off at 8 s
    const auto& p = profile_of(mood);
    // The aim depends on which way the duck faces when it stops, so the facing is read after the
    // run. For a duck facing left it is (800 + 14, 600 + 18) = (814, 618).
    const float f = sim.d.facing == Facing::Right ? 1.0f : -1.0f;
    const Vec2 aim{800 - 14 * f, 600 + 18};
    const float d = dist(aim, sim.d.pos);
    // A mood with a smaller keep distance still stops within 3 px.
    const float keep = std::max(3.0f, p.keep_distance);
    // Stopping distance from full speed, v * v / (2 * a). The duck may slide this far past its
    // keep distance while it brakes, so it widens the lower bound; 2 px of slack covers the tick
    // steps.
    const float braking = p.chase_speed * p.chase_speed / (2 * p.chase_accel);
    EXPECT_LE(d, keep + 2);
    EXPECT_GE(d, keep - braking - 2);
    EXPECT_EQ(sim.d.mode, M::Chase);
    EXPECT_EQ(sim.loop.wait, 50ms);  // chasing but standing
    EXPECT_EQ(sim.d.pace, Pace::Still);
  }
}

TEST(Chase, AngryDuckIsFastAndShakes) {
  Sim sim(Mood::Raiva, 8);
  sim.w.pointer = Vec2{100, 300};
  sim.step();
  sim.send({SetChasing{true}});
  bool fast = false;
  // Noted on each tick, because the pace at the end of the run need not be the highest one
  // reached.
  sim.after_tick = [&](Sim& s) { fast = fast || s.d.pace == Pace::Fast; };
  const Rng before = sim.d.rng;
  sim.run_for(0.5);
  EXPECT_TRUE(fast);
  EXPECT_NE(sim.d.rng, before);  // the shake draws from the random source
  EXPECT_EQ(sim.loop.wait, 16ms);
}

TEST(Chase, LonelyDuckTurnsTowardsThePointer) {
  for (Mood mood : {Mood::Sozinho, Mood::Triste}) {
    Sim sim(mood, 4);
    sim.w.pointer = Vec2{700, 600};
    sim.step();
    sim.send({SetChasing{true}});
    sim.run_for(20);
    // By now the duck has stopped. The pointers below sit 18 above the anchor, which cancels the
    // aim's vertical offset and leaves a purely sideways difference.
    const Vec2 at = sim.d.pos;
    // Within keep distance on either side: it does not move, only turns (or not).
    sim.w.pointer = Vec2{at.x - 30, at.y - 18};
    sim.run_for(1);
    const Facing left_side = sim.d.facing;
    sim.w.pointer = Vec2{at.x + 30, at.y - 18};
    sim.run_for(1);
    EXPECT_LT(dist(at, sim.d.pos), 1);
    if (mood == Mood::Sozinho) {
      EXPECT_EQ(left_side, Facing::Left);
      EXPECT_EQ(sim.d.facing, Facing::Right);
    } else {
      // A triste duck keeps its facing whichever side the pointer is on; turning on the spot
      // belongs to sozinho.
      EXPECT_EQ(left_side, sim.d.facing);
    }
  }
}

TEST(Chase, SwitchingOffBrakesWithoutMovingAndRedecides) {
  Sim sim(Mood::Feliz, 6);
  sim.w.pointer = Vec2{100, 300};
  sim.step();
  sim.send({SetChasing{true}});
  sim.run_for(0.3);
  ASSERT_GT(length(sim.d.vel), 200);
  // Recorded while the duck is at speed. After the switch the velocity runs down to zero, but the
  // anchor must not glide along with it.
  const Vec2 at = sim.d.pos;
  sim.send({SetChasing{false}});
  EXPECT_EQ(sim.d.mode, M::Idle);
  // A new pause within Feliz's range of 8 to 20 s, so the duck does not set off again immediately.
  EXPECT_GE(sim.d.next_decision, sim.now() + 8);
  EXPECT_LT(sim.d.next_decision, sim.now() + 20);
  EXPECT_EQ(sim.d.pos, at);
  EXPECT_LT(length(sim.d.vel), 420);
  for (int i = 0; i < 10; ++i) sim.step();
  EXPECT_EQ(sim.d.pos, at);
  EXPECT_EQ(sim.d.vel, (Vec2{0, 0}));
}

// --- held by the user -----------------------------------------------------------------------------------

TEST(Held, FollowsThePointerStaysStillAndSavesTheClampedHome) {
  Sim sim(Mood::Feliz, 9);
  sim.step();
  const Vec2 start = sim.d.pos;  // (1200, 794)
  sim.w.pointer = Vec2{start.x + 5, start.y - 40};
  // The grip is 5 right of and 40 above the anchor. That offset is kept for the whole drag, so the
  // duck does not jump to the pointer.
  sim.send({HoldStart{start.x + 5, start.y - 40}});
  EXPECT_EQ(sim.outputs.back().publish->mode, M::Held);
  EXPECT_EQ(sim.loop.wait, 16ms);
  // A fast drag to the left: the anchor follows, the pace stays still.
  for (int i = 1; i <= 20; ++i) {
    sim.w.pointer->x -= 30;
    sim.step();
    // Exact positions, with no lag or smoothing: after 20 steps of 30 the anchor is at 1200 - 600
    // = 600, at its old height.
    EXPECT_EQ(sim.d.pos, (Vec2{start.x - 30.0f * i, start.y}));
    EXPECT_EQ(sim.d.pace, Pace::Still);
  }
  // Past the right and bottom edges the anchor stops at the roaming box.
  sim.w.pointer = Vec2{5000, 5000};
  sim.step();
  // Without the clamp the anchor would be (4995, 5040). The box ends 20 short of the right edge
  // and at the very bottom.
  EXPECT_EQ(sim.d.pos, (Vec2{1260, 800}));
  sim.send({HoldEnd{5000, 5000}});
  EXPECT_EQ(sim.outputs.back().home_save, (Vec2{1260, 800}));
  EXPECT_EQ(sim.d.home, (Vec2{1260, 800}));
  EXPECT_EQ(sim.d.mode, M::Idle);
  sim.step();
  // The save request lasts for one tick; repeating it would write the config again on each later
  // tick.
  EXPECT_FALSE(sim.outputs.back().home_save.has_value());
}

// --- view publication ---------------------------------------------------------------------------------

TEST(Publication, OnlyWhenAFieldChanged) {
  Sim sim(Mood::Feliz, 12);
  sim.step();
  // Both messages are applied before the tick, so the view ends as it began. Publishing compares
  // the outcome, not the number of messages.
  sim.send({SetChasing{true}, SetChasing{false}});
  EXPECT_FALSE(sim.outputs.back().publish.has_value());
  sim.send({SetMood{Mood::Raiva}});
  ASSERT_TRUE(sim.outputs.back().publish.has_value());
  EXPECT_EQ(sim.outputs.back().publish->mood, Mood::Raiva);

  int published = 0, changes = 0;
  DuckView last = view(sim.d);
  sim.after_tick = [&](Sim& s) {
    if (s.outputs.back().publish) ++published;
    // Counts changes independently from the duck's state. Equal totals rule out both a missed
    // publication and one with nothing new in it.
    if (view(s.d) != last) ++changes;
    last = view(s.d);
  };
  apply_message(sim.d, SetFreeRoam{true}, sim.now());
  sim.run_for(120);
  EXPECT_GT(published, 10);
  EXPECT_EQ(published, changes);
}

TEST(Announcement, ExactlyOnceOnTheFirstTickThatRuns) {
  Sim sim;
  sim.w.ready = false;
  sim.run_for(5);
  sim.w.ready = true;
  int count = 0;
  // Hooked up after the ticks that were not ready, so the count starts with the first one that
  // runs.
  sim.after_tick = [&](Sim& s) { count += s.outputs.back().announce_control ? 1 : 0; };
  sim.step();
  EXPECT_EQ(count, 1);
  apply_message(sim.d, SetFreeRoam{true}, sim.now());
  sim.run_for(60);
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace zubi::sim
