#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "shortcuts/registry.h"

namespace zubi::app::testing {
namespace {

using ::testing::ElementsAre;

TEST_F(AppTest, OpenSettingsBuildsTheWindowOnce) {
  ::testing::internal::CaptureStderr();
  open_settings();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(fake::settings_builds(), 1);
  EXPECT_TRUE(fake::window("settings").exists);
}

// A new page shows the start at login as the system has it now, whatever changed it
// while no window was open.
TEST_F(AppTest, OpenSettingsReadsTheStartAtLoginForTheNewPage) {
  fake::set_autostart_state(true);
  open_settings();
  EXPECT_NE(run_command("get_settings_view", "{}").json.find("\"autostart\":true"), std::string::npos);
}

TEST_F(AppTest, OpenSettingsRaisesAnOpenWindowInsteadOfBuildingAnother) {
  open_settings();
  open_settings();
  open_settings();
  EXPECT_EQ(fake::settings_builds(), 1);
  EXPECT_EQ(fake::window("settings").presents, 2);
  const auto ops = fake::window_ops("settings");
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].op, "present");
}

TEST_F(AppTest, OpenSettingsBuildFailurePrintsOneLine) {
  fake::fail_build_settings("sem zubi-settings ao lado do programa");
  ::testing::internal::CaptureStderr();
  open_settings();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[zubi] não consegui abrir as configurações: sem zubi-settings ao lado do programa\n");
  EXPECT_FALSE(fake::window("settings").exists);
  EXPECT_TRUE(fake::events().empty());
}

// Closing the window in the middle of a recording registers the shortcuts again.
TEST_F(AppTest, ClosingTheSettingsWindowEndsAShortcutPause) {
  open_settings();
  shortcuts::set_shortcuts_paused(true);
  ASSERT_TRUE(fake::registered_hotkeys().empty());
  fake::clear_events();
  ASSERT_TRUE(fake::close_settings_window());
  EXPECT_FALSE(app_state().shortcuts_paused.load());
  EXPECT_EQ(fake::registered_hotkeys().size(), 2u);
  EXPECT_TRUE(app_state().registered.get().toggle_chase.has_value());
  EXPECT_THAT(fake::event_names(), ElementsAre("settings:changed"));
  EXPECT_NE(fake::events()[0].payload.find("\"shortcutsPaused\":false"), std::string::npos);

  // A fresh window is built on the next call.
  open_settings();
  EXPECT_EQ(fake::settings_builds(), 2);
}

TEST_F(AppTest, ClosingTheSettingsWindowWithoutAPauseAnnouncesNothing) {
  open_settings();
  ASSERT_TRUE(fake::close_settings_window());
  EXPECT_FALSE(app_state().shortcuts_paused.load());
  EXPECT_TRUE(fake::events().empty());
}

// The destroy handler runs on the event loop and hands the resume to a worker, since the
// resume waits its turn behind any shortcut change and registering needs the loop.
TEST_F(AppTest, TheDestroyHandlerResumesTheShortcutsOnAWorker) {
  fake::set_deferred(true);
  open_settings();
  app_state().shortcuts_paused.store(true);
  ASSERT_TRUE(fake::close_settings_window());
  EXPECT_TRUE(app_state().shortcuts_paused.load());
  std::vector<std::function<void()>> loop = fake::take_queued();
  ASSERT_EQ(loop.size(), 1u);
  loop[0]();  // the handler on the loop: it only queues the worker's task
  EXPECT_TRUE(app_state().shortcuts_paused.load());
  EXPECT_EQ(fake::drain(), 1);
  EXPECT_FALSE(app_state().shortcuts_paused.load());
}

// Tray click and first run racing: one window, and any losing build printed its line.
TEST_F(AppTest, RacingOpenSettingsLeavesOneWindow) {
  ::testing::internal::CaptureStderr();
  std::thread a(open_settings);
  std::thread b(open_settings);
  a.join();
  b.join();
  const auto err = lines_of(::testing::internal::GetCapturedStderr());
  EXPECT_TRUE(fake::window("settings").exists);
  EXPECT_EQ(err.size(), static_cast<size_t>(fake::settings_builds() - 1));
}

}  // namespace
}  // namespace zubi::app::testing
