/*
 * Feeds a hold watcher scripted sequences of polls and checks what each poll reports: a drag
 * message, a change in whether clicks fall through the window, or neither. The table tests call
 * poll_step with plain input, carrying one watcher through a sequence because a press is judged
 * against the poll before it. The last two tests call poll_once against the fake desktop, so the
 * anchor, pointer and buttons have to be set there before polling.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "hold/watcher.h"

namespace zubi::hold {
namespace {

using sim::Vec2;

// Anchor (500, 400) at scale 1: the hit box spans x 452..544 and y 300..404.
constexpr Vec2 kOn{500, 380};
constexpr Vec2 kOff{900, 380};
constexpr Vec2 kAboveBox{500, 290};  // inside the window's top strip, outside the duck

// A poll yields at most one message, so a single value per poll is enough; None stands for an
// empty result.
enum Msg { None, Start, End };
// Tells "leave click-through as it is" apart from false, which makes the window take the mouse,
// and true, which lets clicks pass.
constexpr std::optional<bool> kKeep = std::nullopt;

struct Poll {
  bool ctrl;
  bool down;
  std::optional<Vec2> pointer;
  Msg want_msg;
  std::optional<bool> want_click_through;
  // Last and defaulted, so that rows leave it out unless they describe a duck not yet placed.
  bool known = true;
};

struct HoldCase {
  const char* name;
  float scale;
  std::vector<Poll> polls;
};

class PollSteps : public ::testing::TestWithParam<HoldCase> {};

// One watcher lives for the whole case, so a row's expectation depends on the rows above it.
TEST_P(PollSteps, FollowTheRules) {
  const auto& c = GetParam();
  HoldWatcher w;
  for (std::size_t i = 0; i < c.polls.size(); ++i) {
    const Poll& p = c.polls[i];
    SCOPED_TRACE("poll " + std::to_string(i));
    PollResult r = poll_step(w, PollInput{state::DuckAnchor{500, 400, c.scale, p.known}, p.pointer, p.ctrl, p.down});
    Msg got = None;
    if (r.message) {
      if (const auto* s = std::get_if<sim::HoldStart>(&*r.message)) {
        got = Start;
        // Read without a check, so a row that wants Start must give a pointer.
        EXPECT_EQ(s->x, p.pointer->x);
        EXPECT_EQ(s->y, p.pointer->y);
      } else if (const auto* e = std::get_if<sim::HoldEnd>(&*r.message)) {
        got = End;
        // A drag can end while the pointer is unreadable; the message then carries (0, 0).
        const Vec2 at = p.pointer.value_or(Vec2{0, 0});
        EXPECT_EQ(e->x, at.x);
        EXPECT_EQ(e->y, at.y);
      } else {
        ADD_FAILURE() << "unexpected message";
      }
    }
    EXPECT_EQ(got, p.want_msg);
    EXPECT_EQ(r.click_through, p.want_click_through);
  }
}

// The window takes the mouse while a drag runs, or while Ctrl is held with the pointer in the box.
// A drag starts when the button goes down in such a spot, so a button already down before Ctrl
// starts nothing. The box grows with the scale around the anchor: at 2 the left edge is 500 - 2*48
// = 404 and the top 400 - 2*100 = 200, hence 403 is outside; at 3 they are 356 and 100.
INSTANTIATE_TEST_SUITE_P(
    Hold, PollSteps,
    ::testing::Values(
        HoldCase{"CtrlThenPressOnTheDuckDragsUntilRelease", 1,
                 {{true, false, kOn, None, false},
                  {true, true, kOn, Start, kKeep},
                  {true, true, kOff, None, kKeep},
                  {false, true, kOff, None, kKeep},  // letting go of Ctrl does not end it
                  {false, false, kOff, End, true}}},
        HoldCase{"ReleaseWithCtrlStillOverTheDuckStaysInteractive", 1,
                 {{true, true, kOn, Start, false}, {true, false, kOn, End, kKeep}, {false, false, kOn, None, true}}},
        HoldCase{"PressFirstThenCtrlStartsNothing", 1,
                 {{false, true, kOn, None, kKeep}, {true, true, kOn, None, false}, {true, false, kOn, None, kKeep},
                  {false, false, kOn, None, true}}},
        HoldCase{"CtrlPressAboveTheDuckFallsThrough", 1,
                 {{true, false, kAboveBox, None, kKeep}, {true, true, kAboveBox, None, kKeep}}},
        HoldCase{"HoverThenLeaveOrLetGoOfCtrl", 1,
                 {{true, false, kOn, None, false},
                  {true, false, kOn, None, kKeep},
                  {true, false, kOff, None, true},
                  {true, false, kOn, None, false},
                  {false, false, kOn, None, true}}},
        HoldCase{"AnotherPressStartsAnotherDrag", 1,
                 {{true, true, kOn, Start, false}, {true, false, kOn, End, kKeep}, {true, true, kOn, Start, kKeep},
                  {true, true, kOn, None, kKeep}}},
        HoldCase{"IgnoredUntilTheDuckIsPlaced", 1,
                 {{true, true, kOn, None, kKeep, false},
                  // Nothing was remembered from the ignored poll, so this counts as a fresh press.
                  {true, true, kOn, Start, false}}},
        HoldCase{"UnreadablePointerIsOutsideButADragStillEnds", 1,
                 {{true, false, std::nullopt, None, kKeep},
                  {true, true, std::nullopt, None, kKeep},
                  {true, false, kOn, None, false},
                  {true, true, kOn, Start, kKeep},
                  {true, false, std::nullopt, End, true}}},
        HoldCase{"EdgesIncluded", 1,
                 {{true, true, Vec2{452, 300}, Start, false}, {true, false, Vec2{544, 404}, End, kKeep},
                  {true, false, Vec2{544.5f, 404}, None, true}, {true, false, Vec2{544, 404.5f}, None, kKeep}}},
        HoldCase{"ScaleTwoWidensTheBox", 2,
                 {{true, false, Vec2{587, 407}, None, false}, {true, false, Vec2{404, 200}, None, kKeep},
                  {true, false, Vec2{403, 200}, None, true}}},
        HoldCase{"ScaleThreeWidensItMore", 3,
                 {{true, false, Vec2{632, 412}, None, false}, {true, false, Vec2{356, 100}, None, kKeep},
                  {true, false, Vec2{356, 99.5f}, None, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

class HoldPlatform : public app::testing::AppTest {};

TEST_F(HoldPlatform, PollSendsMessagesAndTouchesClickThroughOnlyOnChange) {
  namespace fake = platform::fake;
  HoldWatcher w;
  fake::set_pointer(platform::PointerPos{500, 380});
  fake::set_input_state({true, false});
  poll_once(w);  // the duck is not placed yet
  EXPECT_TRUE(fake::window_ops("duck").empty());

  state::app_state().duck_anchor.set(state::DuckAnchor{500, 400, 1, true});
  poll_once(w);
  // Same input as the poll before, so it must add no second window operation.
  poll_once(w);
  fake::set_input_state({true, true});
  poll_once(w);
  // Moves off the duck and releases in one step, so this poll both ends the drag and gives clicks
  // back.
  fake::set_pointer(platform::PointerPos{800, 600});
  fake::set_input_state({false, false});
  poll_once(w);

  std::vector<std::pair<std::string, bool>> ops;
  // Keeps just the name and flag of each operation, in order, so that pairs can be compared.
  for (const auto& op : fake::window_ops("duck")) ops.push_back({op.op, op.flag});
  // Five polls leave two operations: false on the first hover and true after the release.
  EXPECT_THAT(ops, ::testing::ElementsAre(std::pair<std::string, bool>{"set_click_through", false},
                                          std::pair<std::string, bool>{"set_click_through", true}));
  EXPECT_THAT(messages(), ::testing::ElementsAre("HoldStart", "HoldEnd"));
}

TEST_F(HoldPlatform, MissingWindowCountsAsDone) {
  namespace fake = platform::fake;
  HoldWatcher w;
  state::app_state().duck_anchor.set(state::DuckAnchor{500, 400, 1, true});
  fake::set_window_exists("duck", false);
  fake::set_pointer(platform::PointerPos{500, 380});
  fake::set_input_state({true, false});
  // The window is absent, so no operation is recorded, yet the watcher still remembers itself as
  // interactive.
  poll_once(w);
  fake::set_window_exists("duck", true);
  poll_once(w);  // no retry while nothing changes
  EXPECT_TRUE(fake::window_ops("duck").empty());
  EXPECT_TRUE(w.last_interactive);
}

}  // namespace
}  // namespace zubi::hold
