#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_fixture.h"

namespace zubi::app::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

struct ActionCase {
  const char* name;
  std::function<void(config::Config&)> start;  // config before the action
  std::function<void()> act;
  std::vector<std::string> messages;
  std::vector<std::string> events;
  // Checks the file and the live config; null when the action must save nothing.
  std::function<void(const config::Config&)> check;
};

std::ostream& operator<<(std::ostream& os, const ActionCase& c) { return os << c.name; }

const std::vector<ActionCase>& action_cases() {
  using config::Config;
  using config::Mood;
  static const std::vector<ActionCase> cases = {
      {"apply_mood", {}, [] { apply_mood(Mood::Raiva); }, {"SetMood(raiva)"}, {"settings:changed"},
       [](const Config& c) { EXPECT_EQ(c.mood, Mood::Raiva); }},
      {"apply_mood_unchanged", [](Config& c) { c.mood = Mood::Triste; }, [] { apply_mood(Mood::Triste); },
       {"SetMood(triste)"}, {"settings:changed"}, [](const Config& c) { EXPECT_EQ(c.mood, Mood::Triste); }},
      {"apply_free_roam", {}, [] { apply_free_roam(true); }, {"SetFreeRoam(on)"}, {"settings:changed"},
       [](const Config& c) { EXPECT_TRUE(c.free_roam); }},
      {"apply_color_unknown", {}, [] { apply_color("dourado"); }, {}, {"duck:look", "settings:changed"},
       [](const Config& c) { EXPECT_EQ(c.color, "amarelo"); }},
      {"apply_color", {}, [] { apply_color("turquesa"); }, {}, {"duck:look", "settings:changed"},
       [](const Config& c) { EXPECT_EQ(c.color, "turquesa"); }},
      {"apply_accessories", [](Config& c) { c.accessories = {"flor"}; },
       [] { apply_accessories({"coroa", "cartola", "oculos"}); }, {}, {"duck:look", "settings:changed"},
       [](const Config& c) { EXPECT_EQ(c.accessories, (std::vector<std::string>{"cartola", "oculos"})); }},
      {"apply_accessories_empty", [](Config& c) { c.accessories = {"flor", "laco"}; },
       [] { apply_accessories({}); }, {}, {"duck:look", "settings:changed"},
       [](const Config& c) { EXPECT_TRUE(c.accessories.empty()); }},
      {"clear_home", [](Config& c) { c.home = config::Home{5, 6}; }, [] { clear_home(); }, {"SetHome(none)"},
       {"settings:changed"}, [](const Config& c) { EXPECT_FALSE(c.home); }},
      {"clear_home_without_home", {}, [] { clear_home(); }, {"SetHome(none)"}, {"settings:changed"},
       [](const Config& c) { EXPECT_FALSE(c.home); }},
      {"cycle_mood_wraps", [](Config& c) { c.mood = Mood::Sono; }, [] { cycle_mood(); }, {"SetMood(feliz)"},
       {"settings:changed"}, [](const Config& c) { EXPECT_EQ(c.mood, Mood::Feliz); }},
      {"cycle_mood", {}, [] { cycle_mood(); }, {"SetMood(raiva)"}, {"settings:changed"},
       [](const Config& c) { EXPECT_EQ(c.mood, Mood::Raiva); }},
      {"persist_home", {}, [] { persist_home(sim::Vec2{640.5f, 300}); }, {}, {"settings:changed"},
       [](const Config& c) { EXPECT_EQ(c.home, (config::Home{640.5f, 300})); }},
      {"toggle_chase", {}, [] { toggle_chase(); }, {"ToggleChasing"}, {}, nullptr},
      {"toggle_free_roam", [](Config& c) { c.free_roam = true; }, [] { toggle_free_roam(); },
       {"SetFreeRoam(off)"}, {"settings:changed"}, [](const Config& c) { EXPECT_FALSE(c.free_roam); }},
  };
  return cases;
}

class Action : public AppTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(Action, SavesPostsAndBroadcastsInOrder) {
  const ActionCase& c = GetParam();
  if (c.start) app_state().config.with([&](config::Config& cfg) { c.start(cfg); });

  c.act();

  EXPECT_EQ(messages(), c.messages);
  EXPECT_EQ(fake::event_names(), c.events);
  if (c.check) {
    c.check(saved());
    c.check(app_state().config.get());
    EXPECT_EQ(saved(), app_state().config.get());
  } else {
    EXPECT_FALSE(saved_anything());
  }
  // Every settings view broadcast carries the change already made.
  for (const auto& e : fake::events()) {
    if (e.event == "settings:changed") {
      EXPECT_EQ(e.payload, build_settings_view_json());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllActions, Action, ::testing::ValuesIn(action_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<ActionCase> saving_action_cases() {
  std::vector<ActionCase> out;
  for (const ActionCase& c : action_cases()) {
    if (c.check) out.push_back(c);
  }
  return out;
}

class SavingAction : public AppTest, public ::testing::WithParamInterface<ActionCase> {};

// With the config directory made impossible (its parent is a regular file), every saving
// action still changes the live config, posts, broadcasts, and prints one line.
TEST_P(SavingAction, SaveFailureStillPostsAndBroadcasts) {
  const ActionCase& c = GetParam();
  std::ofstream(dir_ / "blocker") << "x";
  install(config::default_config(), (dir_ / "blocker" / "config.json").string());
  if (c.start) app_state().config.with([&](config::Config& cfg) { c.start(cfg); });

  ::testing::internal::CaptureStderr();
  c.act();
  flush_saves();
  const std::vector<std::string> err = lines_of(::testing::internal::GetCapturedStderr());

  ASSERT_EQ(err.size(), 1u);
  EXPECT_THAT(err[0], StartsWith("[zubi] não consegui salvar a config: "));
  EXPECT_EQ(messages(), c.messages);
  EXPECT_EQ(fake::event_names(), c.events);
  c.check(app_state().config.get());
  const auto events = fake::events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().payload, build_settings_view_json());
}

INSTANTIATE_TEST_SUITE_P(AllActions, SavingAction, ::testing::ValuesIn(saving_action_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Two threads pressing at once (the published view never catching up, as when the
// simulation is busy): every toggle and mood step lands, and the simulation ends where
// the saved config does.
TEST_F(AppTest, QuickTogglesAndMoodStepsFromTwoThreadsAreNeverLost) {
  constexpr int kPerThread = 101;  // an even total of flips brings every toggle back
  auto press = [] {
    for (int i = 0; i < kPerThread; ++i) {
      toggle_chase();
      cycle_mood();
      toggle_free_roam();
    }
  };
  std::thread a(press), b(press);
  a.join();
  b.join();

  sim::DuckState duck = sim::initial_state(config::Mood::Feliz, 1);
  std::optional<sim::SimMessage> m;
  while (rx_.try_recv(m) == sim::RecvStatus::Message) sim::apply_message(duck, *m, 0);

  config::Mood want_mood = config::Mood::Feliz;
  for (int i = 0; i < 2 * kPerThread; ++i) want_mood = config::next_mood(want_mood);
  const config::Config live = app_state().config.get();
  EXPECT_FALSE(duck.chasing);
  EXPECT_EQ(live.mood, want_mood);
  EXPECT_EQ(duck.mood, want_mood);
  EXPECT_FALSE(live.free_roam);
  EXPECT_FALSE(duck.free_roam);
  EXPECT_EQ(saved(), live);
}

TEST_F(AppTest, PublishViewStoresEmitsAndBroadcasts) {
  sim::DuckView v;
  v.mode = sim::DuckMode::Chase;
  v.chasing = true;
  v.drag_enabled = true;
  publish_view(v);
  EXPECT_EQ(app_state().view.get(), v);
  const auto events = fake::events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "duck:view");
  EXPECT_EQ(events[0].payload, sim::view_to_json(v));
  EXPECT_EQ(events[1].event, "settings:changed");
  EXPECT_NE(events[1].payload.find("\"dragEnabled\":true"), std::string::npos);
  EXPECT_FALSE(saved_anything());
}

// The settings view takes only dragEnabled from the duck's view: a duck that turns round
// sends "duck:view" alone, a change of dragging both.
TEST_F(AppTest, ADuckViewChangeSendsTheSettingsViewOnlyWhenItShowsSomethingNew) {
  sim::DuckView v;
  publish_view(v);
  fake::clear_events();
  v.facing = sim::Facing::Right;
  publish_view(v);
  EXPECT_THAT(fake::event_names(), ElementsAre("duck:view"));
  fake::clear_events();
  v.drag_enabled = true;
  publish_view(v);
  EXPECT_THAT(fake::event_names(), ElementsAre("duck:view", "settings:changed"));
}

TEST_F(AppTest, SaveWithoutAConfigDirectoryStillChangesEverything) {
  install(config::default_config(), std::nullopt);
  apply_mood(config::Mood::Sozinho);
  EXPECT_EQ(app_state().config.get().mood, config::Mood::Sozinho);
  EXPECT_THAT(messages(), ElementsAre("SetMood(sozinho)"));
  EXPECT_THAT(fake::event_names(), ElementsAre("settings:changed"));
}

// Racing actions are serialised by the config lock: the file always ends up holding the
// live config, whichever order they ran in. Each colour goes out on "duck:look"; settings
// views go out only when they changed, in the order they were built, so the last one sent
// is the live one.
TEST_F(AppTest, ConcurrentActionsLeaveTheLastChangeOnDisk) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([i] {
      for (int k = 0; k < 20; ++k) {
        if (i % 2) apply_color(std::string(config::kColorIds[(i + k) % 15]));
        else cycle_mood();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(saved(), app_state().config.get());
  EXPECT_EQ(messages().size(), 40u);
  std::vector<std::string> looks;
  std::string last_view;
  for (const auto& e : fake::events()) {
    if (e.event == "duck:look") looks.push_back(e.payload);
    if (e.event == "settings:changed") last_view = e.payload;
  }
  EXPECT_EQ(looks.size(), 40u);
  EXPECT_EQ(last_view, build_settings_view_json());
}

}  // namespace
}  // namespace zubi::app::testing
