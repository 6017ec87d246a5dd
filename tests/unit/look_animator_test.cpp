/*
 * Drives the animator on an invented millisecond clock and checks its pictures, paint counts and
 * deadlines, then checks the JSON parsers for views and looks. A test feeds a view and its arrival
 * time to receive_view, moves time with advance or the fixture's run_until, and compares picture
 * with a fresh render. Without a view there is neither a picture nor a deadline, so a view has to
 * come first. Blink delays come from the scripted draws, which makes the blink times exact. Two
 * counters matter throughout: frame picks the pose and can restart, while tick drives the mood
 * effect and keeps counting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "look/animator.h"

namespace zubi::look {
namespace {

using config::Mood;
using sim::DuckMode;
using sim::DuckView;
using sim::Facing;
using sim::Pace;

// The defaults describe an idle, still duck facing right, so a test names just what it varies.
// Fields not set here keep the DuckView defaults.
DuckView view_of(Mood mood, DuckMode mode = DuckMode::Idle, Pace pace = Pace::Still,
                 Facing facing = Facing::Right) {
  DuckView v;
  v.mood = mood;
  v.mode = mode;
  v.pace = pace;
  v.facing = facing;
  return v;
}

// An animator whose blink draws come from a script (0.5 once the script runs out).
struct AnimatorTest : ::testing::Test {
  Animator a;
  std::deque<double> draws;
  AnimatorTest() {
    // The lambda holds the fixture's address, so a copy of the animator still takes its numbers
    // from this same queue. An awake view takes one draw, and so does the end of a blink while
    // awake.
    a.random = [this] {
      if (draws.empty()) return 0.5;
      double r = draws.front();
      draws.pop_front();
      return r;
    };
  }
  // Walks the clock from deadline to deadline up to `until`, as the event loop does.
  void run_until(double until) {
    // A deadline exactly at `until` is still served, because the loop stops only for later ones.
    // The loop ends only if advance moves the served deadline forward.
    while (auto t = next_deadline(a)) {
      if (*t > until) break;
      advance(a, *t);
    }
    // Brings the clock to `until` itself when the last deadline fell short of it.
    advance(a, until);
  }
  // Mood, facing, tick and look are read back from the animator, so a comparison with this picture
  // tests the pose, the eyes and whether the last paint is up to date. It needs a view to have
  // been received, and `frame` must be a valid index into the pose set, not the running counter.
  Image expected(Animation anim, std::size_t frame, bool closed) const {
    return render(mood_entry(a.view->mood), pose_set(anim)[frame], a.view->facing, closed, a.tick, a.look);
  }
};

TEST(LookAnimation, ChoiceFromView) {
  struct Case {
    DuckMode mode;
    Pace pace;
    Animation want;
  };
  // Sleep, grab and held decide by mode alone, even at a fast pace. For the walk, chase and idle
  // rows the pace decides: a chase that stands still is drawn as idle.
  const Case cases[] = {
      {DuckMode::Sleep, Pace::Fast, Animation::Sleep}, {DuckMode::Grab, Pace::Fast, Animation::Grab},
      {DuckMode::Held, Pace::Still, Animation::Grab},  {DuckMode::Chase, Pace::Fast, Animation::Run},
      {DuckMode::Walk, Pace::Slow, Animation::Walk},   {DuckMode::Chase, Pace::Still, Animation::Idle},
      {DuckMode::Idle, Pace::Still, Animation::Idle},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(animation_for(view_of(Mood::Feliz, c.mode, c.pace)), c.want)
        << sim::mode_word(c.mode) << "/" << sim::pace_word(c.pace);
  }
}

TEST_F(AnimatorTest, NothingIsPaintedBeforeTheFirstView) {
  receive_look(a, Look{"azul", {"coroa"}});
  advance(a, 10'000);
  EXPECT_EQ(a.paints, 0u);
  EXPECT_FALSE(picture(a).has_value());
  EXPECT_FALSE(next_deadline(a).has_value());
  receive_view(a, view_of(Mood::Feliz), 10'000);
  EXPECT_EQ(a.paints, 1u);
  ASSERT_TRUE(picture(a).has_value());
  // The look received earlier is the one drawn.
  EXPECT_EQ(*picture(a), render(mood_entry(Mood::Feliz), pose_set(Animation::Idle)[0], Facing::Right,
                                false, 0, Look{"azul", {"coroa"}}));
  // The idle eye is at (22, 9) and the crown's grid starts 6 left and 7 above it, so pixel (16, 2)
  // is the crown's top-left corner. This fixed colour does not depend on render being right,
  // unlike the comparison above.
  EXPECT_EQ(pixel_at(*picture(a), 22 - 6, 9 - 7), *parse_color("#ffd23f"));
}

// The frame period after a view, per mood and animation, in milliseconds.
TEST_F(AnimatorTest, FrameRatesPerMoodAndTheIdleRule) {
  struct Case {
    Mood mood;
    double idle, walk, run, grab, sleep;  // frames per second
  };
  const Case cases[] = {
      {Mood::Feliz, 3, 6, 10, 8, 2},   {Mood::Raiva, 4, 6, 14, 8, 2},  {Mood::Triste, 2, 4, 6, 8, 2},
      {Mood::Sozinho, 2, 5, 10, 8, 2}, {Mood::Sono, 1.5, 4, 6, 8, 1.5},
  };
  for (const Case& c : cases) {
    const std::pair<DuckView, double> views[] = {
        {view_of(c.mood, DuckMode::Idle, Pace::Still), c.idle},
        {view_of(c.mood, DuckMode::Walk, Pace::Slow), c.walk},
        {view_of(c.mood, DuckMode::Chase, Pace::Fast), c.run},
        {view_of(c.mood, DuckMode::Held, Pace::Still), c.grab},
        {view_of(c.mood, DuckMode::Sleep, Pace::Still), c.sleep},
    };
    for (const auto& [v, rate] : views) {
      Animator fresh;
      receive_view(fresh, v, 1000);
      ASSERT_TRUE(fresh.frame_due.has_value());
      // The first frame is due one period after the view's arrival, not at a multiple of the
      // period: at 10 fps a view at 1000 gives 1100, at 1.5 fps about 1666.7.
      EXPECT_DOUBLE_EQ(*fresh.frame_due, 1000 + 1000 / rate)
          << mood_entry(c.mood).id << " " << animation_name(animation_for(v));
    }
  }
}

TEST_F(AnimatorTest, TicksAdvancePoseAndEffect) {
  receive_view(a, view_of(Mood::Raiva, DuckMode::Walk, Pace::Slow), 0);  // 6 fps
  run_until(1000);
  EXPECT_EQ(a.tick, 6u);
  EXPECT_EQ(a.frame, 6u);
  // One paint for the view and one for each of the six ticks. No blink adds to the count, since
  // the default draw of 0.5 puts the first one at 4500.
  EXPECT_EQ(a.paints, 7u);
  // Walk has two poses, so frame 6 shows pose 6 % 2 = 0 and the next tick shows pose 1.
  EXPECT_EQ(*picture(a), expected(Animation::Walk, 0, false));
  advance(a, 1000 + 1000.0 / 6);
  EXPECT_EQ(*picture(a), expected(Animation::Walk, 1, false));
  // The next tick is a full period after the last one.
  EXPECT_NEAR(*a.frame_due, 1000 + 2000.0 / 6, 1e-9);
}

TEST_F(AnimatorTest, ViewChangesResetTheFrameOnlyForANewMoodOrAnimation) {
  struct Case {
    const char* what;
    DuckView next;
    bool resets;
  };
  const DuckView start = view_of(Mood::Feliz, DuckMode::Walk, Pace::Slow, Facing::Right);
  // Walk and chase at a slow pace share the walk animation, so that change of mode keeps the
  // frame. The last four rows change the mood or the animation, which restarts it at 0.
  const Case cases[] = {
      {"facing", view_of(Mood::Feliz, DuckMode::Walk, Pace::Slow, Facing::Left), false},
      {"same view again", start, false},
      {"chase at the same pace", view_of(Mood::Feliz, DuckMode::Chase, Pace::Slow), false},
      {"mood", view_of(Mood::Sozinho, DuckMode::Walk, Pace::Slow), true},
      {"pace", view_of(Mood::Feliz, DuckMode::Chase, Pace::Fast), true},
      {"grab", view_of(Mood::Feliz, DuckMode::Grab, Pace::Slow), true},
      {"sleep", view_of(Mood::Feliz, DuckMode::Sleep, Pace::Still), true},
  };
  for (const Case& c : cases) {
    Animator x;
    receive_view(x, start, 0);
    // A single late call still plays the ticks due at about 167, 333 and 500, so a short delay
    // loses no frames.
    advance(x, 500);  // three ticks at 6 fps
    ASSERT_EQ(x.frame, 3u);
    const auto paints = x.paints;
    receive_view(x, c.next, 600);
    EXPECT_EQ(x.frame, c.resets ? 0u : 3u) << c.what;
    EXPECT_EQ(x.tick, 3u) << c.what;                 // the effect keeps cycling
    EXPECT_EQ(x.paints, paints + 1) << c.what;       // painted at once
    // The period follows the new view: a walk in Sozinho runs at 5 fps, so the next frame is due
    // at 600 + 200 = 800. The old deadline near 667 is dropped, even where the frame is kept.
    const double period = 1000 / frame_rate(mood_entry(c.next.mood), animation_for(c.next));
    EXPECT_DOUBLE_EQ(*x.frame_due, 600 + period) << c.what;  // a full period from now
  }
}

TEST_F(AnimatorTest, IdleKeepsItsPoseWhileTheEffectCycles) {
  receive_view(a, view_of(Mood::Feliz), 0);  // sparkle, 3 frames, 3 fps
  std::vector<Image> seen;
  // Each picture is stored before the clock moves, so `seen` holds ticks 0, 1 and 2. After the
  // loop the tick is 3, which brings the three-frame effect back to its start.
  for (int i = 0; i < 3; ++i) {
    seen.push_back(*picture(a));
    advance(a, (i + 1) * 1000.0 / 3);
  }
  EXPECT_EQ(*picture(a), seen[0]);  // full cycle
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[1], seen[2]);
  EXPECT_EQ(*picture(a), expected(Animation::Idle, 0, false));
}

TEST_F(AnimatorTest, BlinksEveryThreeToSixSeconds) {
  // The delay is 3000 + draw * 3000 ms, so these draws give 3000, 5997 and 4500, and later blinks
  // use 4500 as well.
  draws = {0.0, 0.999, 0.5};
  receive_view(a, view_of(Mood::Triste), 0);  // tear, 2 fps: deadlines fall on 500 ms steps
  EXPECT_DOUBLE_EQ(*a.blink_due, 3000);
  run_until(2999);
  EXPECT_FALSE(a.blinking);
  advance(a, 3000);
  EXPECT_TRUE(a.blinking);
  EXPECT_EQ(*picture(a), expected(Animation::Idle, 0, true));
  // While the eyes are shut no next blink is armed; the following delay counts from the end of
  // this one.
  EXPECT_FALSE(a.blink_due.has_value());
  advance(a, 3149);
  EXPECT_TRUE(a.blinking);
  advance(a, 3150);
  EXPECT_FALSE(a.blinking);
  EXPECT_EQ(*picture(a), expected(Animation::Idle, 0, false));
  EXPECT_DOUBLE_EQ(*a.blink_due, 3150 + 3000 + 0.999 * 3000);
  // Count blinks over a minute: each gap is 3 to 6 s plus the 150 ms blink.
  int blinks = 0;
  bool was = false;
  double last = 3000;
  // Sampling every 10 ms cannot miss a 150 ms blink, but it sees the start up to 10 ms late, hence
  // the slack of 10 in the gap limits.
  for (double t = 3150; t <= 63'150; t += 10) {
    run_until(t);
    if (a.blinking && !was) {
      ++blinks;
      EXPECT_GE(t - last, 3150 - 10);
      EXPECT_LE(t - last, 6150 + 10);
      last = t;
    }
    was = a.blinking;
  }
  // Integer division makes the bounds 10 and 21. The scripted draws give 12 blinks, the first at
  // 9147 and then one every 4650 ms.
  EXPECT_GE(blinks, 63'000 / 6150);
  EXPECT_LE(blinks, 63'000 / 3150 + 1);
}

// A loop that wakes late (a busy machine, short of the stall limit) must still show the
// closed eyes for the whole blink, counted from when they were drawn shut.
TEST_F(AnimatorTest, ALateBlinkStillLastsItsFullStep) {
  draws = {0.0, 0.0};
  receive_view(a, view_of(Mood::Feliz), 0);
  ASSERT_DOUBLE_EQ(*a.blink_due, 3000);
  for (double late : {0.0, 149.0, 400.0, 999.0}) {
    // Each delay starts from a copy of the same armed state. The copies share the queue of draws,
    // but nothing checked here depends on the delay drawn after the blink.
    Animator x = a;
    // Jumps straight to the late time; run_until would stop at 3000 and hide the delay. Waking 999
    // ms late shuts the eyes at 3999, so they open at 4149 and not at 3150.
    advance(x, 3000 + late);
    EXPECT_TRUE(x.blinking) << "late by " << late;
    EXPECT_DOUBLE_EQ(*x.blink_end_due, 3000 + late + 150) << "late by " << late;
    advance(x, 3000 + late + 149);
    EXPECT_TRUE(x.blinking) << "late by " << late;
    advance(x, 3000 + late + 150);
    EXPECT_FALSE(x.blinking) << "late by " << late;
  }
}

TEST_F(AnimatorTest, EveryViewReArmsTheBlink) {
  draws = {0.0, 0.0};
  receive_view(a, view_of(Mood::Feliz), 0);
  // Only the facing differs, yet the blink due at 3000 is replaced by one at 2000 + 3000 = 5000.
  receive_view(a, view_of(Mood::Feliz, DuckMode::Idle, Pace::Still, Facing::Left), 2000);
  EXPECT_DOUBLE_EQ(*a.blink_due, 5000);
  run_until(4999);
  EXPECT_FALSE(a.blinking);
}

TEST_F(AnimatorTest, NoBlinksWhileAsleep) {
  receive_view(a, view_of(Mood::Sono, DuckMode::Sleep), 0);
  EXPECT_FALSE(a.blink_due.has_value());
  run_until(60'000);
  EXPECT_FALSE(a.blink_due.has_value());
  // Sleep is drawn with closed eyes although no blink is running. It has two poses, hence the
  // remainder.
  EXPECT_EQ(*picture(a), expected(Animation::Sleep, a.frame % 2, true));
  // Waking up arms the blink again.
  receive_view(a, view_of(Mood::Sono), 60'000);
  EXPECT_TRUE(a.blink_due.has_value());
}

TEST_F(AnimatorTest, ABlinkInProgressRunsToItsEnd) {
  draws = {0.0};
  receive_view(a, view_of(Mood::Feliz), 0);
  advance(a, 3000);
  ASSERT_TRUE(a.blinking);
  // A fresh awake view re-arms the blink but does not shorten the one under way.
  receive_view(a, view_of(Mood::Feliz, DuckMode::Walk, Pace::Slow), 3050);
  EXPECT_TRUE(a.blinking);
  EXPECT_DOUBLE_EQ(*a.blink_end_due, 3150);
  // Falling asleep in the middle: eyes stay closed, the blink ends on time, no new one.
  receive_view(a, view_of(Mood::Feliz, DuckMode::Sleep), 3100);
  EXPECT_FALSE(a.blink_due.has_value());
  EXPECT_EQ(*picture(a), expected(Animation::Sleep, 0, true));
  // Ending a blink normally arms the next one; asleep it must not, and the eyes stay shut in the
  // picture.
  advance(a, 3150);
  EXPECT_FALSE(a.blinking);
  EXPECT_FALSE(a.blink_end_due.has_value());
  EXPECT_FALSE(a.blink_due.has_value());
  EXPECT_EQ(*picture(a), expected(Animation::Sleep, a.frame % 2, true));
}

TEST_F(AnimatorTest, ALookWhileAsleepRepaintsAtOnce) {
  receive_view(a, view_of(Mood::Sono, DuckMode::Sleep), 0);
  const auto paints = a.paints;
  const auto due = a.frame_due;
  const Image before = *picture(a);
  // receive_look takes no time, so it can repaint but has no basis for moving a deadline.
  receive_look(a, Look{"verde", {"laco"}});
  EXPECT_EQ(a.paints, paints + 1);
  EXPECT_EQ(a.frame_due, due);  // timers untouched
  EXPECT_EQ(*picture(a), expected(Animation::Sleep, 0, true));
  EXPECT_NE(*picture(a), before);
}

TEST_F(AnimatorTest, ALongStallDoesNotReplayMissedFrames) {
  receive_view(a, view_of(Mood::Raiva, DuckMode::Chase, Pace::Fast), 0);  // 14 fps
  // An hour at 14 fps would be 50,400 ticks. The animator may play at most two and must then set a
  // deadline after the present, or the loop would keep waking for times long past.
  advance(a, 3'600'000);
  EXPECT_LE(a.tick, 2u);
  EXPECT_GT(*next_deadline(a), 3'600'000);
  EXPECT_LE(*a.frame_due, 3'600'000 + 1000.0 / 14 + 1e-6);
}

// --- payloads ------------------------------------------------------------------------------

TEST(LookPayloads, ViewRoundTripsTheSimulationsJson) {
  for (Mood m : config::kAllMoods) {
    for (auto mode : {DuckMode::Idle, DuckMode::Walk, DuckMode::Chase, DuckMode::Grab, DuckMode::Sleep,
                      DuckMode::Held}) {
      for (auto pace : {Pace::Still, Pace::Slow, Pace::Fast}) {
        for (auto facing : {Facing::Left, Facing::Right}) {
          DuckView v = view_of(m, mode, pace, facing);
          // Tying the two flags to pace and facing gives both of them both values during the loops
          // without two more levels of nesting.
          v.chasing = pace == Pace::Fast;
          v.drag_enabled = facing == Facing::Left;
          auto parsed = view_from_json(sim::view_to_json(v));
          ASSERT_TRUE(parsed.value.has_value()) << parsed.error;
          EXPECT_EQ(*parsed.value, v) << sim::view_to_json(v);
        }
      }
    }
  }
}

TEST(LookPayloads, BadViewsAreRefused) {
  // The object rows have one flaw each: a missing pace, an unknown mode, a mood in the wrong case,
  // a mood that is a number, and an unknown facing.
  const char* bad[] = {
      "",
      "[]",
      "{\"mode\":\"idle\",\"mood\":\"feliz\",\"facing\":\"left\"}",
      "{\"mode\":\"dance\",\"mood\":\"feliz\",\"facing\":\"left\",\"pace\":\"still\"}",
      "{\"mode\":\"idle\",\"mood\":\"Feliz\",\"facing\":\"left\",\"pace\":\"still\"}",
      "{\"mode\":\"idle\",\"mood\":3,\"facing\":\"left\",\"pace\":\"still\"}",
      "{\"mode\":\"idle\",\"mood\":\"feliz\",\"facing\":\"up\",\"pace\":\"still\"}",
  };
  for (const char* text : bad) {
    auto p = view_from_json(text);
    EXPECT_FALSE(p.value.has_value()) << text;
    EXPECT_FALSE(p.error.empty()) << text;
  }
}

TEST(LookPayloads, Looks) {
  // The parser checks shape, not ids: \"bone\" and the colour \"x\" below are in no catalogue yet
  // are accepted. Composing deals with them later, dropping unknown accessories and falling back
  // to amarelo for the colour.
  auto ok = look_from_json(R"({"color":"preto","accessories":["coroa","bone"]})");
  ASSERT_TRUE(ok.value.has_value());
  EXPECT_EQ(*ok.value, (Look{"preto", {"coroa", "bone"}}));
  auto empty = look_from_json(R"({"color":"x","accessories":[]})");
  ASSERT_TRUE(empty.value.has_value());
  EXPECT_TRUE(empty.value->accessories.empty());
  // Both fields are required and must have the right type, down to the elements of the list.
  for (const char* text : {"null", R"({"accessories":[]})", R"({"color":"azul"})",
                           R"({"color":"azul","accessories":[1]})", R"({"color":5,"accessories":[]})"}) {
    auto p = look_from_json(text);
    EXPECT_FALSE(p.value.has_value()) << text;
    EXPECT_FALSE(p.error.empty()) << text;
  }
}

}  // namespace
}  // namespace zubi::look
