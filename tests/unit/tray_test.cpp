// The tray menu model on the fake platform: what is built, what a refresh shows, what each
// click does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "shortcuts/registry.h"
#include "tray/tray.h"

namespace zubi::app::testing {
namespace {

// The Super key's label on this system.
#ifdef _WIN32
constexpr const char* kSuper = "Win";
#else
constexpr const char* kSuper = "Super";
#endif

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = platform::MenuItem::Kind;

class Tray : public AppTest {
 protected:
  void build() {
    shortcuts::register_from_config();
    ASSERT_EQ(tray::build_tray(on_menu_click), std::nullopt);
    fake::clear_events();
  }
  static bool checked(const char* id) { return fake::tray_item(id).value().checked; }
  static std::string text(const char* id) { return fake::tray_item(id).value().text; }
  // The marks of the five mood items, in menu order.
  static std::string mood_marks() {
    std::string out;
    for (const char* id : {"mood:feliz", "mood:raiva", "mood:triste", "mood:sozinho", "mood:sono"}) {
      out += checked(id) ? '#' : '.';
    }
    return out;
  }
  void click(const std::string& id) {
    handle_menu_event(id);
  }
};

TEST_F(Tray, TheMenuAsBuilt) {
  build();
  const auto icon = fake::tray_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->id, "main");
  EXPECT_EQ(icon->tooltip, "Zubi");
  EXPECT_TRUE(icon->template_image);
  EXPECT_TRUE(icon->menu_on_left_click);
  std::vector<std::string> rows;
  for (const auto& m : icon->menu) {
    rows.push_back(std::to_string(int(m.kind)) + " " + m.id + " " + m.text);
    for (const auto& c : m.children) rows.push_back("  " + std::to_string(int(c.kind)) + " " + c.id + " " + c.text);
  }
  // kinds: 0 check, 1 plain, 2 submenu, 3 separator
  EXPECT_THAT(rows, ElementsAre("0 chase Perseguir o cursor  (Ctrl+Shift+D)", "0 roam Passear pela tela toda",
                                "2  Humor", "  0 mood:feliz Feliz", "  0 mood:raiva Com raiva",
                                "  0 mood:triste Triste", "  0 mood:sozinho Sozinho", "  0 mood:sono Com sono",
                                "0 drag Arrastar o mouse", "1 release Soltar o mouse agora", "3  ",
                                "1 settings Configurações\u2026", "1 quit Sair"));
  // The first refresh has set the marks.
  EXPECT_EQ(mood_marks(), "#....");
  EXPECT_FALSE(checked("chase") || checked("roam") || checked("drag"));
}

TEST_F(Tray, ABuildFailureEndsStartUp) {
  fake::fail_create_tray("sem bandeja");
  EXPECT_EQ(tray::build_tray(on_menu_click), "sem bandeja");
}

TEST_F(Tray, ChaseLabelFollowsTheShortcutAndItsStatus) {
  build();
  EXPECT_EQ(tray::chase_item_label(), "Perseguir o cursor  (Ctrl+Shift+D)");
  app_state().shortcut_status.set({"ocupado", std::nullopt});
  EXPECT_EQ(tray::chase_item_label(), "Perseguir o cursor  \u26a0 (Ctrl+Shift+D indisponível)");
  app_state().shortcut_status.set({std::nullopt, "ocupado"});
  EXPECT_EQ(tray::chase_item_label(), "Perseguir o cursor  (Ctrl+Shift+D)");

  // A later successful update brings the plain form back to the menu itself.
  fake::refuse_hotkey(*platform::parse_accelerator("Ctrl+Shift+D"), "BadAccess");
  shortcuts::register_from_config();
  tray::refresh_tray();
  EXPECT_EQ(text("chase"), "Perseguir o cursor  \u26a0 (Ctrl+Shift+D indisponível)");
  ASSERT_EQ(shortcuts::replace_shortcuts({"Super+Alt+ArrowLeft", "CommandOrControl+Shift+M"}), std::nullopt);
  EXPECT_EQ(text("chase"), std::string("Perseguir o cursor  (Alt+") + kSuper + "+←)");
}

// Marks follow the configuration and the published view; setting them acts on nothing.
TEST_F(Tray, RefreshShowsTheStateAndNeverActs) {
  build();
  app_state().config.with([](config::Config& c) {
    c.mood = config::Mood::Sono;
    c.free_roam = true;
  });
  app_state().view.with([](sim::DuckView& v) {
    v.chasing = true;
    v.drag_enabled = true;
  });
  tray::refresh_tray();
  EXPECT_EQ(mood_marks(), "....#");
  EXPECT_TRUE(checked("chase") && checked("roam") && checked("drag"));
  EXPECT_THAT(messages(), IsEmpty());
  EXPECT_THAT(fake::events(), IsEmpty());
  EXPECT_FALSE(saved_anything());
  EXPECT_TRUE(seams_.oneshots.empty());
}

// Widgets are touched on the event loop only.
TEST_F(Tray, RefreshHandsTheUpdatesToTheEventLoop) {
  build();
  fake::set_deferred(true);
  const int before = fake::tray_updates();
  app_state().config.with([](config::Config& c) { c.free_roam = true; });
  tray::refresh_tray();
  EXPECT_EQ(fake::tray_updates(), before);
  EXPECT_EQ(fake::drain(), 1);
  EXPECT_TRUE(checked("roam"));
}

// A click thread that read the old state and was held up must not leave its stale snapshot
// on the menu after the simulation's newer one.
TEST_F(Tray, AnOlderSnapshotReachingTheEventLoopLastIsDropped) {
  build();
  fake::set_deferred(true);
  tray::refresh_tray();  // reads chasing off
  app_state().view.with([](sim::DuckView& v) { v.chasing = true; });
  tray::refresh_tray();  // reads chasing on
  auto tasks = fake::take_queued();
  ASSERT_EQ(tasks.size(), 2u);
  tasks[1]();
  tasks[0]();
  EXPECT_TRUE(checked("chase"));
}

TEST_F(Tray, RefreshBeforeTheTrayExistsDoesNothing) {
  tray::refresh_tray();
  EXPECT_EQ(fake::tray_updates(), 0);
}

TEST_F(Tray, EachClickRunsOnItsOwnThread) {
  build();
  fake::click_tray_item("roam");
  EXPECT_FALSE(saved_anything());
  ASSERT_EQ(seams_.oneshots.size(), 1u);
  seams_.run_next();
  EXPECT_TRUE(saved().free_roam);
}

// A thread that cannot start costs that click or press alone, with one line saying so.
TEST_F(Tray, AClickOrPressWhoseThreadCannotStartIsReportedAndDropped) {
  build();
  const platform::Hotkey mood = *platform::parse_accelerator("Ctrl+Shift+M");
  app_state().registered.set({std::nullopt, mood});
  seams::start_oneshot = [](std::function<void()>) -> std::optional<std::string> {
    return std::string("Resource temporarily unavailable");
  };
  ::testing::internal::CaptureStderr();
  fake::click_tray_item("roam");
  on_shortcut(mood, true);
  const std::string line =
      "[zubi] não consegui iniciar uma thread: Resource temporarily unavailable; o clique ou atalho foi ignorado\n";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), line + line);
  EXPECT_FALSE(saved_anything());
  EXPECT_THAT(messages(), IsEmpty());
}

TEST_F(Tray, WhatEachItemDoes) {
  struct Row {
    std::string id;
    std::vector<std::string> messages;
    bool saves;
  };
  const Row rows[] = {
      {"chase", {"ToggleChasing"}, false},
      {"roam", {"SetFreeRoam(on)"}, true},
      {"mood:raiva", {"SetMood(raiva)"}, true},
      {"mood:nenhum", {}, false},
      {"mood:", {}, false},
      {"drag", {"SetDragEnabled(on)"}, false},
      {"release", {"ReleaseMouse"}, false},
      {"quit", {"Shutdown"}, false},
      {"settings", {}, false},
      {"", {}, false},
      {"Chase", {}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    TearDown();
    SetUp();
    build();
    const int updates = fake::tray_updates();
    click(r.id);
    EXPECT_EQ(messages(), r.messages);
    EXPECT_EQ(saved_anything(), r.saves);
    EXPECT_GT(fake::tray_updates(), updates);  // every click ends with a refresh
  }
}

TEST_F(Tray, MoodClickSavesAndMovesTheMark) {
  build();
  click("mood:raiva");
  EXPECT_EQ(saved().mood, config::Mood::Raiva);
  EXPECT_EQ(mood_marks(), ".#...");
  EXPECT_THAT(fake::event_names(), ElementsAre("settings:changed"));
}

TEST_F(Tray, RoamClickFlipsTheSettingAndItsMark) {
  build();
  click("roam");
  EXPECT_TRUE(saved().free_roam);
  EXPECT_TRUE(checked("roam"));
  click("roam");
  EXPECT_FALSE(saved().free_roam);
  EXPECT_FALSE(checked("roam"));
}

// The simulation-owned marks follow the published view, not the click; chasing is flipped
// by the simulation itself.
TEST_F(Tray, ChaseClickFlipsAndDragAsksForTheOppositeOfThePublishedView) {
  build();
  app_state().view.with([](sim::DuckView& v) {
    v.chasing = true;
    v.drag_enabled = true;
  });
  click("chase");
  click("drag");
  EXPECT_THAT(messages(), ElementsAre("ToggleChasing", "SetDragEnabled(off)"));
  EXPECT_TRUE(checked("chase"));  // until the simulation publishes its new view
  sim::DuckView v = app_state().view.get();
  v.chasing = false;
  publish_view(v);
  EXPECT_FALSE(checked("chase"));
}

// The menu shows whether the duck chases and may drag, nothing of its pace or facing: a
// walking duck, which publishes a new view many times a second, leaves the menu alone.
TEST_F(Tray, AViewThatChangesNothingTheMenuShowsLeavesItAlone) {
  build();
  sim::DuckView v = app_state().view.get();
  v.chasing = true;
  publish_view(v);
  EXPECT_TRUE(checked("chase"));
  const int before = fake::tray_updates();
  v.mode = sim::DuckMode::Chase;
  v.pace = sim::Pace::Slow;
  v.facing = sim::Facing::Right;
  publish_view(v);
  v.pace = sim::Pace::Still;
  publish_view(v);
  EXPECT_EQ(fake::tray_updates(), before);
  v.drag_enabled = true;
  publish_view(v);
  EXPECT_GT(fake::tray_updates(), before);
  EXPECT_TRUE(checked("drag"));
}

TEST_F(Tray, SettingsOpensOrRaisesTheWindow) {
  build();
  click("settings");
  EXPECT_TRUE(fake::window("settings").exists);
  click("settings");
  EXPECT_EQ(fake::settings_builds(), 1);
  EXPECT_EQ(fake::window("settings").presents, 1);
}

TEST_F(Tray, QuitLetsTheSimulationGoFirstAndSavesNothing) {
  build();
  click("quit");
  EXPECT_THAT(messages(), ElementsAre("Shutdown"));
  EXPECT_THAT(seams_.sleeps_ms, ElementsAre(100));
  EXPECT_EQ(fake::exit_status(), 0);
  EXPECT_FALSE(saved_anything());
}

}  // namespace
}  // namespace zubi::app::testing
