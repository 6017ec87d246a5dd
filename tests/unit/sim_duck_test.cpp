/*
 * Checks the duck's state rules directly, without a tick loop: the random generator and its seed,
 * the per-mood profiles, how messages change a DuckState, and how that state becomes a view and
 * JSON. Time is passed in as plain seconds, so a test names its own "now" and can compare
 * deadlines exactly. Randomly drawn times are checked as half-open ranges instead. Messages act
 * only on the state they are given, and what the tick must do later is left in fields such as
 * pending_release and pending_home_save, which these tests read back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/duck.h"

namespace zubi::sim {
namespace {

TEST(Rng, MatchesIndependentlyComputedOutputs) {
  // The three outputs of a row come from one generator in sequence, so a wrong state step shows in
  // the second or third value even when the first is right.
  struct Case {
    std::uint64_t seed;
    std::uint64_t out[3];
  };
  const Case cases[] = {
      {0, {0x9a45cd888d59f0d6ULL, 0x01445b6a189663f5ULL, 0x1842218b97e7a496ULL}},
      {7, {0xc5fc598e707e7291ULL, 0x38f4d74b451e8c20ULL, 0xb7e1e15867216173ULL}},
  };
  for (const auto& c : cases) {
    Rng r{c.seed};
    for (auto want : c.out) EXPECT_EQ(r.next(), want) << "seed " << c.seed;
  }
}

// Ties the double conversion to the table above: the first output for seed 7, 0xc5fc598e707e7291,
// divided by 2^64 is about 0.77338.
TEST(Rng, UnitF64FromSevenMatchesReference) {
  Rng r{7};
  EXPECT_NEAR(r.unit_f64(), 0.773381802821399, 1e-15);
}

TEST(Rng, UnitF32RedrawsWhenTheConversionRoundsUpToOne) {
  // From this state the next output shifted right by one is within 2^38 of 2^63, which a
  // 32-bit float rounds to exactly 2^63.
  const std::uint64_t seed = 0x4c4280a56fecc263ULL;
  // The probe reads the raw outputs that r will meet from the same seed: the first must be
  // rejected, the second kept.
  Rng probe{seed};
  const std::uint64_t first = probe.next();
  // Guards the premise. If the generator changed and this seed no longer rounded up to 1.0, the
  // checks below would pass or fail for the wrong reason. The divisor is 2^63, matching the 63
  // bits left after the shift.
  ASSERT_EQ(static_cast<float>(first >> 1) * (1.0f / 9223372036854775808.0f), 1.0f);
  const std::uint64_t second = probe.next();

  Rng r{seed};
  float v = r.unit_f32();
  EXPECT_LT(v, 1.0f);
  EXPECT_EQ(v, static_cast<float>(second >> 1) * (1.0f / 9223372036854775808.0f));
  // The state must end where two next() calls leave it, so the redraw costs exactly one extra
  // output.
  EXPECT_EQ(r.state, probe.state);
}

// Both kinds of draw advance the same state, so b has to draw in the same order as a, double first
// and then float, for the values to match.
TEST(Rng, DrawsStayBelowOneAndRepeatForTheSameSeed) {
  Rng a{12345}, b{12345};
  for (int i = 0; i < 10000; ++i) {
    double d = a.unit_f64();
    float f = a.unit_f32();
    ASSERT_GE(d, 0.0);
    ASSERT_LT(d, 1.0);
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
    ASSERT_EQ(d, b.unit_f64());
    ASSERT_EQ(f, b.unit_f32());
  }
}

TEST(Seed, WallClockSeedIsNanosecondsSinceEpoch) {
  // 2020-01-01 in nanoseconds; any machine clock running this test is later than that.
  EXPECT_GT(seed_from_wall_clock(), 1577836800ULL * 1000000000ULL);
}

TEST(Profiles, TableRowsPerMood) {
  struct Row {
    Mood mood;
    float chase_speed, grab_speed, keep_distance, walk_speed;
    double sleep_after;
    float jitter;
    bool faces_pointer, can_grab;
  };
  const Row rows[] = {
      {Mood::Feliz, 420, 260, 0, 70, 30, 0, false, true},
      {Mood::Raiva, 700, 420, 0, 110, 60, 2, false, true},
      {Mood::Triste, 140, 0, 220, 40, 20, 0, false, false},
      {Mood::Sozinho, 220, 0, 120, 50, 30, 0, true, false},
      {Mood::Sono, 90, 0, 60, 30, 8, 0, false, false},
  };
  for (const auto& r : rows) {
    const auto& p = profile_of(r.mood);
    // The row loop is shared by all moods, so the trace adds the mood's number to a failure that
    // would otherwise show only two values.
    SCOPED_TRACE(static_cast<int>(r.mood));
    EXPECT_EQ(p.chase_speed, r.chase_speed);
    EXPECT_EQ(p.grab_speed, r.grab_speed);
    EXPECT_EQ(p.keep_distance, r.keep_distance);
    EXPECT_EQ(p.walk_speed, r.walk_speed);
    EXPECT_EQ(p.sleep_after, r.sleep_after);
    EXPECT_EQ(p.jitter, r.jitter);
    EXPECT_EQ(p.faces_pointer, r.faces_pointer);
    EXPECT_EQ(p.can_grab, r.can_grab);
  }
  // chase_accel is not a column of the table and is checked for the two moods named here.
  EXPECT_EQ(profile_of(Mood::Raiva).chase_accel, 4000);
  EXPECT_EQ(profile_of(Mood::Sono).chase_accel, 400);
}

// --- messages ---------------------------------------------------------------------------

constexpr double kNow = 100.0;

// How next_decision is judged after a message: still the preset 3.0, exactly kNow, or a random
// time 8 to 20 s ahead. The last two values are checked with the same range and differ only in
// what they tell the reader of a row.
enum class Decision { Untouched, Now, HomeInterval, AroundHome };

// One row of the message table: the mode and chasing switch before the message, then everything
// the message may change. An empty want_release means no release may be pending afterwards.
struct MsgCase {
  const char* name;
  DuckMode mode;
  bool chasing;
  SimMessage msg;
  DuckMode want_mode;
  std::optional<ReleaseReason> want_release;
  double want_cooldown_until;  // 0: untouched
  bool touches_activity;
  Decision decision;
};

class MessageTable : public ::testing::TestWithParam<MsgCase> {};

TEST_P(MessageTable, AppliesTheRule) {
  const auto& c = GetParam();
  // The presets below differ from what a message would write, so a change and a field left alone
  // can be told apart. For example, last_activity is 1.0 before and 100.0 if touched.
  DuckState s = initial_state(Mood::Feliz, 42);
  s.pos = {500, 400};
  s.mode = c.mode;
  s.chasing = c.chasing;
  // On for every row, so the rows that switch dragging off really change something.
  s.drag_enabled = true;
  // Nonzero on purpose: a release has to bring the fight count back to 0, and starting from 0
  // would hide a missing reset.
  s.fight_count = 2;
  s.pointer_placed = c.mode == DuckMode::Grab;
  s.last_activity = 1.0;
  s.next_decision = 3.0;

  apply_message(s, c.msg, kNow);

  EXPECT_EQ(s.mode, c.want_mode);
  EXPECT_EQ(s.pending_release, c.want_release);
  EXPECT_EQ(s.grab_cooldown_until, c.want_cooldown_until);
  EXPECT_EQ(s.last_activity, c.touches_activity ? kNow : 1.0);
  // Ending a grab must also forget the fight and the last placement, or the next grab would begin
  // with pulls already counted.
  if (c.want_release) {
    EXPECT_EQ(s.fight_count, 0u);
    EXPECT_FALSE(s.pointer_placed);
  }
  switch (c.decision) {
    case Decision::Untouched: EXPECT_EQ(s.next_decision, 3.0); break;
    case Decision::Now: EXPECT_EQ(s.next_decision, kNow); break;
    case Decision::HomeInterval:
    case Decision::AroundHome:
      // With kNow at 100 the accepted range is 108 up to but not including 120.
      EXPECT_GE(s.next_decision, kNow + 8);
      EXPECT_LT(s.next_decision, kNow + 20);
      break;
  }
}

using M = DuckMode;
using R = ReleaseReason;
constexpr auto kNone = std::nullopt;

// The rows share a pattern. Losing a grab leads to Chase if chasing is still on, otherwise to
// Idle, except that HoldStart goes to Held. Switching chasing or dragging off blocks a new grab
// for 4 s, while ReleaseMouse, Shutdown and HoldStart block it for 10 s. HoldEnd sets 4 s without
// any release. SetFreeRoam and SetHome force a new decision only in the resting modes Idle and
// Walk, and leave the others alone.
INSTANTIATE_TEST_SUITE_P(
    Duck, MessageTable,
    ::testing::Values(
        MsgCase{"ChaseOnWakesIntoChase", M::Sleep, false, SetChasing{true}, M::Chase, kNone, 0, true, Decision::Untouched},
        MsgCase{"ChaseOnWhileIdleOnlyTouches", M::Idle, false, SetChasing{true}, M::Idle, kNone, 0, true, Decision::Untouched},
        MsgCase{"ChaseOffWhileIdleOnlyTouches", M::Idle, false, SetChasing{false}, M::Idle, kNone, 0, true, Decision::Untouched},
        MsgCase{"ChaseOffWhileAsleepStaysAsleep", M::Sleep, true, SetChasing{false}, M::Sleep, kNone, 0, true, Decision::Untouched},
        MsgCase{"ChaseOffReleasesGrab", M::Grab, true, SetChasing{false}, M::Idle, R::Command, kNow + 4, true, Decision::HomeInterval},
        MsgCase{"ToggleWakesIntoChase", M::Sleep, false, ToggleChasing{}, M::Chase, kNone, 0, true, Decision::Untouched},
        MsgCase{"ToggleOffReleasesGrab", M::Grab, true, ToggleChasing{}, M::Idle, R::Command, kNow + 4, true, Decision::HomeInterval},
        MsgCase{"DragOffReleasesGrab", M::Grab, true, SetDragEnabled{false}, M::Chase, R::Command, kNow + 4, true, Decision::HomeInterval},
        MsgCase{"DragOffNotGrabbing", M::Chase, true, SetDragEnabled{false}, M::Chase, kNone, 0, false, Decision::Untouched},
        MsgCase{"DragOnKeepsGrab", M::Grab, true, SetDragEnabled{true}, M::Grab, kNone, 0, false, Decision::Untouched},
        MsgCase{"ReleaseMouseGrabbing", M::Grab, true, ReleaseMouse{}, M::Chase, R::Command, kNow + 10, true, Decision::HomeInterval},
        MsgCase{"ReleaseMouseNotGrabbing", M::Chase, true, ReleaseMouse{}, M::Chase, kNone, 0, false, Decision::Untouched},
        MsgCase{"ReadyWakesChasing", M::Sleep, true, DuckReady{}, M::Chase, kNone, 0, true, Decision::Untouched},
        MsgCase{"ReadyWakesIdle", M::Sleep, false, DuckReady{}, M::Idle, kNone, 0, true, Decision::Untouched},
        MsgCase{"ReadyWhileWalking", M::Walk, false, DuckReady{}, M::Walk, kNone, 0, true, Decision::Untouched},
        MsgCase{"ShutdownReleasesGrab", M::Grab, true, Shutdown{}, M::Chase, R::Command, kNow + 10, true, Decision::HomeInterval},
        MsgCase{"ShutdownIdle", M::Idle, false, Shutdown{}, M::Idle, kNone, 0, false, Decision::Untouched},
        MsgCase{"FreeRoamRedecidesWalk", M::Walk, false, SetFreeRoam{true}, M::Idle, kNone, 0, false, Decision::Now},
        MsgCase{"FreeRoamRedecidesIdle", M::Idle, false, SetFreeRoam{false}, M::Idle, kNone, 0, false, Decision::Now},
        MsgCase{"FreeRoamLeavesChase", M::Chase, true, SetFreeRoam{true}, M::Chase, kNone, 0, false, Decision::Untouched},
        MsgCase{"FreeRoamLeavesSleep", M::Sleep, false, SetFreeRoam{true}, M::Sleep, kNone, 0, false, Decision::Untouched},
        MsgCase{"HomeRedecidesWalk", M::Walk, false, SetHome{Vec2{1, 2}}, M::Idle, kNone, 0, false, Decision::Now},
        MsgCase{"HomeLeavesHeld", M::Held, false, SetHome{std::nullopt}, M::Held, kNone, 0, false, Decision::Untouched},
        MsgCase{"HomeLeavesGrab", M::Grab, true, SetHome{Vec2{1, 2}}, M::Grab, kNone, 0, false, Decision::Untouched},
        MsgCase{"HoldStartReleasesGrab", M::Grab, true, HoldStart{510, 380}, M::Held, R::Command, kNow + 10, true, Decision::HomeInterval},
        MsgCase{"HoldStartFromIdle", M::Idle, false, HoldStart{510, 380}, M::Held, kNone, 0, true, Decision::Untouched},
        MsgCase{"HoldEndChasing", M::Held, true, HoldEnd{0, 0}, M::Chase, kNone, kNow + 4, true, Decision::AroundHome},
        MsgCase{"HoldEndIdle", M::Held, false, HoldEnd{0, 0}, M::Idle, kNone, kNow + 4, true, Decision::AroundHome},
        MsgCase{"MoodOnly", M::Walk, false, SetMood{Mood::Sono}, M::Walk, kNone, 0, false, Decision::Untouched}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Messages, FieldsSetByMessages) {
  DuckState s = initial_state(Mood::Feliz, 1);
  s.pos = {500, 400};
  apply_message(s, SetChasing{true}, 1);
  apply_message(s, SetDragEnabled{true}, 1);
  apply_message(s, SetFreeRoam{true}, 1);
  apply_message(s, SetHome{Vec2{7, 8}}, 1);
  apply_message(s, SetMood{Mood::Raiva}, 1);
  EXPECT_TRUE(s.chasing);
  EXPECT_TRUE(s.drag_enabled);
  EXPECT_TRUE(s.free_roam);
  EXPECT_EQ(s.home, (Vec2{7, 8}));
  EXPECT_EQ(s.mood, Mood::Raiva);
  // An empty home is a valid value that clears the old one, not a message to be ignored.
  apply_message(s, SetHome{std::nullopt}, 1);
  EXPECT_FALSE(s.home.has_value());
}

// The offset is press point minus duck position, here 520 - 500 = 20 and 350 - 400 = -50. It keeps
// the duck at the same distance from the pointer while it is carried.
TEST(Messages, HoldRecordsOffsetAndSavesWhereTheDuckStands) {
  DuckState s = initial_state(Mood::Feliz, 1);
  s.pos = {500, 400};
  s.vel = {30, -5};
  s.free_roam = true;
  apply_message(s, HoldStart{520, 350}, 5);
  EXPECT_EQ(s.hold_offset, (Vec2{20, -50}));
  EXPECT_EQ(s.vel, (Vec2{0, 0}));

  s.pos = {800, 300};  // where the tick has carried the held duck
  // The message's own coordinates are deliberately far off: the home must come from the duck's
  // position, not from where the button was released.
  apply_message(s, HoldEnd{9999, 9999}, 6);
  EXPECT_EQ(s.home, (Vec2{800, 300}));
  EXPECT_EQ(s.pending_home_save, (Vec2{800, 300}));
  // Free roam: the ordinary 2 to 7 s decision interval.
  EXPECT_GE(s.next_decision, 8.0);
  // The hold ended at 6, so the range is 6 + 2 = 8 up to 6 + 7 = 13.
  EXPECT_LT(s.next_decision, 13.0);
}

// A stray HoldEnd, such as one whose hold was already dropped, must not save a home or start a
// cool-down. Comparing with a full copy of the state covers both. Held is left out because the
// message does act there.
TEST(Messages, HoldEndWhenNotHeldChangesNothing) {
  for (auto mode : {M::Idle, M::Walk, M::Chase, M::Grab, M::Sleep}) {
    DuckState s = initial_state(Mood::Raiva, 9);
    s.mode = mode;
    s.pos = {3, 4};
    const DuckState before = s;
    apply_message(s, HoldEnd{1, 2}, 50);
    EXPECT_EQ(s, before) << mode_word(mode);
  }
}

// The mode jumps straight from Grab to Held, yet the reason must stay pending, because the tick
// reads it later to write the log line.
TEST(Messages, HoldStartDuringGrabKeepsTheReleaseForTheLog) {
  DuckState s = initial_state(Mood::Feliz, 1);
  s.mode = M::Grab;
  s.chasing = true;
  apply_message(s, HoldStart{0, 0}, 2);
  EXPECT_EQ(s.mode, M::Held);
  EXPECT_EQ(s.pending_release, R::Command);
}

// The interval is random, so many seeds are tried against the limits. From time 10 the home
// interval gives 18 to 30 and free roam gives 12 to 17.
TEST(ScheduleDecision, IntervalsFollowFreeRoamButReleaseAlwaysUsesHome) {
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    DuckState s = initial_state(Mood::Feliz, seed);
    schedule_decision(s, 10);
    EXPECT_GE(s.next_decision, 18);
    EXPECT_LT(s.next_decision, 30);
    s.free_roam = true;
    schedule_decision(s, 10);
    EXPECT_GE(s.next_decision, 12);
    EXPECT_LT(s.next_decision, 17);
    s.mode = M::Grab;
    // Free roam is still on here, yet the range is the longer home one: a release does not go
    // through the free-roam choice. The arguments are a 4 s cool-down and the current time 10.
    release_grab(s, R::Timeout, 4, 10);
    EXPECT_GE(s.next_decision, 18);
    EXPECT_LT(s.next_decision, 30);
  }
}

// Each of the six values differs from the default view, so a field that view() forgets to copy
// makes the comparison fail.
TEST(View, CarriesTheSixFields) {
  DuckState s = initial_state(Mood::Sozinho, 1);
  s.facing = Facing::Right;
  s.chasing = true;
  s.drag_enabled = true;
  s.pace = Pace::Slow;
  s.mode = M::Walk;
  EXPECT_EQ(view(s), (DuckView{Facing::Right, true, true, Pace::Slow, Mood::Sozinho, M::Walk}));
  DuckView other = view(s);
  // A single differing field must make two views unequal.
  other.pace = Pace::Fast;
  EXPECT_NE(view(s), other);
}

// The comparison is on the exact text, so key order, the absence of spaces and the spelling of
// dragEnabled are all part of the contract. Between them the rows use six modes, five moods, three
// paces and both facings.
TEST(View, Json) {
  struct Case {
    DuckView v;
    const char* json;
  };
  const Case cases[] = {
      {DuckView{},
       R"({"mode":"idle","mood":"feliz","facing":"left","pace":"still","chasing":false,"dragEnabled":false})"},
      {DuckView{Facing::Right, true, false, Pace::Fast, Mood::Raiva, M::Chase},
       R"({"mode":"chase","mood":"raiva","facing":"right","pace":"fast","chasing":true,"dragEnabled":false})"},
      {DuckView{Facing::Left, false, true, Pace::Slow, Mood::Triste, M::Walk},
       R"({"mode":"walk","mood":"triste","facing":"left","pace":"slow","chasing":false,"dragEnabled":true})"},
      {DuckView{Facing::Left, true, true, Pace::Still, Mood::Sozinho, M::Grab},
       R"({"mode":"grab","mood":"sozinho","facing":"left","pace":"still","chasing":true,"dragEnabled":true})"},
      {DuckView{Facing::Right, false, false, Pace::Still, Mood::Sono, M::Sleep},
       R"({"mode":"sleep","mood":"sono","facing":"right","pace":"still","chasing":false,"dragEnabled":false})"},
      {DuckView{Facing::Right, false, false, Pace::Still, Mood::Feliz, M::Held},
       R"({"mode":"held","mood":"feliz","facing":"right","pace":"still","chasing":false,"dragEnabled":false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(view_to_json(c.v), c.json);
}

}  // namespace
}  // namespace zubi::sim
