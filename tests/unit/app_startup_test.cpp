#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "config/store.h"

namespace zubi::app::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Start-up reads the configuration from $XDG_CONFIG_HOME; the simulation start is captured
// so the messages setup sends can be read.
class Startup : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
#ifdef _WIN32
    // Windows keeps it in the roaming folder, which no variable redirects: the tests use
    // that folder only while it holds no configuration of a real user, and clean up after.
    path_ = config::config_path(config::current_path_env()).value();
    if (fs::exists(portable::u8path(path_))) GTEST_SKIP() << "a configuration exists in " << path_;
    owns_roaming_file_ = true;
#else
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old) old_xdg_ = old;
    ::setenv("XDG_CONFIG_HOME", (dir_ / "xdg").c_str(), 1);
    path_ = config::config_path(config::current_path_env()).value();
#endif
    seams::start_sim = [this](SimReceiver rx, config::Mood mood) -> std::optional<std::string> {
      sim_rx_ = std::move(rx);
      sim_mood_ = mood;
      starts_.push_back("sim");
      return std::nullopt;
    };
    seams::start_hold = [this]() -> std::optional<std::string> {
      starts_.push_back("hold");
      return std::nullopt;
    };
  }
  void TearDown() override {
#ifdef _WIN32
    AppTest::TearDown();  // waits for the last save first
    if (owns_roaming_file_) {
      std::error_code ec;
      for (const char* suffix : {"", ".tmp", ".bak"}) fs::remove(portable::u8path(path_ + suffix), ec);
      fs::remove(portable::u8path(path_).parent_path(), ec);  // only when empty
    }
#else
    if (old_xdg_) ::setenv("XDG_CONFIG_HOME", old_xdg_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    AppTest::TearDown();
#endif
  }

  void write_config(const config::Config& c) {
    fs::create_directories(portable::u8path(path_).parent_path());
    std::ofstream(portable::u8path(path_)) << config::encode_config_indented(c);
  }
  config::Config on_disk() {
    flush_saves();
    auto r = config::decode_config(read_file(path_));
    EXPECT_TRUE(r.ok()) << r.error;
    return r.config.value_or(config::Config{});
  }
  std::vector<std::string> sim_messages() { return take_messages(sim_rx_); }

  std::optional<std::string> old_xdg_;
  bool owns_roaming_file_ = false;
  std::string path_;
  SimReceiver sim_rx_;
  std::optional<config::Mood> sim_mood_;
  std::vector<std::string> starts_;
};

config::Config returning_user() {
  config::Config c = config::default_config();
  c.first_run_done = true;
  return c;
}

TEST_F(Startup, SendsFreeRoamOnlyWhenNoHomeIsSet) {
  config::Config c = returning_user();
  c.mood = config::Mood::Triste;
  write_config(c);

  ASSERT_EQ(setup(), std::nullopt);

  EXPECT_THAT(starts_, ElementsAre("sim", "hold"));
  EXPECT_EQ(sim_mood_, config::Mood::Triste);
  EXPECT_THAT(sim_messages(), ElementsAre("SetFreeRoam(off)"));
  EXPECT_EQ(app_state().config.get(), c);
  EXPECT_EQ(app_state().config_path, path_);
  // Before the simulation publishes anything, the view shows the configured mood.
  EXPECT_EQ(app_state().view.get().mood, config::Mood::Triste);
}

// The shortcuts are registered before the tray is built, so a taken or invalid chase
// shortcut shows in the menu from its first appearance; neither is announced.
TEST_F(Startup, RegistersTheShortcutsThenBuildsTheTrayBeforeTheThreads) {
  config::Config c = returning_user();
  c.shortcuts.toggle_chase = "Shift+D";
  write_config(c);
  seams::start_sim = [this](SimReceiver rx, config::Mood) -> std::optional<std::string> {
    sim_rx_ = std::move(rx);
    starts_.push_back(fake::tray_icon() ? "sim after tray" : "sim before tray");
    return std::nullopt;
  };

  ASSERT_EQ(setup(), std::nullopt);

  EXPECT_THAT(starts_, ElementsAre("sim after tray", "hold"));
  EXPECT_EQ(app_state().shortcut_status.get().toggle_chase, "Use pelo menos Ctrl, Alt ou ⌘ junto com a tecla.");
  EXPECT_THAT(fake::registered_hotkeys(), ElementsAre(*platform::parse_accelerator("Ctrl+Shift+M")));
  EXPECT_EQ(fake::tray_item("chase").value().text, "Perseguir o cursor  \u26a0 (Shift+D indisponível)");
  EXPECT_THAT(fake::events(), IsEmpty());
}

TEST_F(Startup, ATrayThatCannotBeBuiltEndsStartUp) {
  write_config(returning_user());
  fake::fail_create_tray("não há onde mostrar o ícone");
  EXPECT_EQ(setup(), "erro ao iniciar o Zubi: não há onde mostrar o ícone");
  EXPECT_THAT(starts_, IsEmpty());
}

TEST_F(Startup, SendsTheHomeAfterFreeRoam) {
  config::Config c = returning_user();
  c.free_roam = true;
  c.home = config::Home{1200.5f, 700};
  write_config(c);

  ASSERT_EQ(setup(), std::nullopt);

  EXPECT_THAT(sim_messages(), ElementsAre("SetFreeRoam(on)", "SetHome(1200.5,700)"));
}

TEST_F(Startup, ReturningUserGetsOnlyTheReadyFallback) {
  write_config(returning_user());
  ASSERT_EQ(setup(), std::nullopt);
  ASSERT_EQ(seams_.oneshots.size(), 1u);
  sim_messages();

  EXPECT_FALSE(duck_ready.load());
  seams_.run_next();
  EXPECT_THAT(seams_.sleeps_ms, ElementsAre(3000));
  EXPECT_TRUE(duck_ready.load());
  EXPECT_THAT(sim_messages(), ElementsAre("DuckReady"));
  EXPECT_EQ(fake::settings_builds(), 0);
}

TEST_F(Startup, FirstRunOpensSettingsAndMarksItDone) {
  ASSERT_EQ(setup(), std::nullopt);  // no file at all
  ASSERT_EQ(seams_.oneshots.size(), 2u);
  EXPECT_FALSE(fs::exists(path_));

  seams_.run_next();
  EXPECT_THAT(seams_.sleeps_ms, ElementsAre(1500));
  EXPECT_TRUE(fake::window("settings").exists);
  EXPECT_TRUE(on_disk().first_run_done);
  EXPECT_TRUE(app_state().config.get().first_run_done);
  // The first-run step announces nothing.
  EXPECT_THAT(fake::events(), IsEmpty());
}

TEST_F(Startup, FirstRunIsMarkedDoneEvenWhenTheWindowCannotBeBuilt) {
  fake::fail_build_settings("não há tela");
  ASSERT_EQ(setup(), std::nullopt);
  ::testing::internal::CaptureStderr();
  seams_.run_next();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[zubi] não consegui abrir as configurações: não há tela\n");
  EXPECT_TRUE(on_disk().first_run_done);
}

TEST_F(Startup, ThreadStartFailuresStopWithTheirMessage) {
  seams::start_sim = [](SimReceiver, config::Mood) -> std::optional<std::string> {
    return std::string("Resource temporarily unavailable");
  };
  EXPECT_EQ(setup(), "não consegui iniciar a thread da simulação: Resource temporarily unavailable");
  EXPECT_THAT(starts_, IsEmpty());

  seams::start_sim = [](SimReceiver, config::Mood) -> std::optional<std::string> { return std::nullopt; };
  seams::start_hold = []() -> std::optional<std::string> { return std::string("sem memória"); };
  EXPECT_EQ(setup(), "não consegui iniciar o vigia do Ctrl + arrastar: sem memória");
}

TEST_F(Startup, OneShotThreadFailureStopsStartUp) {
  write_config(returning_user());
  seams::start_oneshot = [](std::function<void()>) -> std::optional<std::string> { return std::string("EAGAIN"); };
  EXPECT_EQ(setup(), "erro ao iniciar o Zubi: não consegui iniciar uma thread: EAGAIN");
}

TEST_F(Startup, ExitTellsTheSimulationToShutDown) {
  write_config(returning_user());
  ASSERT_EQ(setup(), std::nullopt);
  sim_messages();
  on_exit();
  EXPECT_THAT(sim_messages(), ElementsAre("Shutdown"));
}

TEST_F(Startup, QuitRequestShutsTheSimulationDownBeforeExiting) {
  write_config(returning_user());
  ASSERT_EQ(setup(), std::nullopt);
  seams_.oneshots.clear();
  sim_messages();

  request_quit();
  EXPECT_THAT(sim_messages(), ElementsAre("Shutdown"));
  EXPECT_EQ(fake::exit_status(), std::nullopt);  // not before the wait
  seams_.run_next();
  EXPECT_THAT(seams_.sleeps_ms, ElementsAre(100));
  EXPECT_EQ(fake::exit_status(), 0);
}

TEST_F(Startup, RunHandsSetupExitAndCommandsToThePlatform) {
  write_config(returning_user());
  EXPECT_EQ(run(), 0);
  EXPECT_THAT(sim_messages(), ElementsAre("SetFreeRoam(off)", "Shutdown"));
  const platform::AppHooks hooks = fake::last_hooks();
  ASSERT_TRUE(hooks.command);
  EXPECT_EQ(hooks.command("accessibility_status", "{}").json, R"({"required":false,"trusted":true})");
  EXPECT_TRUE(hooks.command("pause_shortcuts", R"({"paused":true})").ok);
  ASSERT_TRUE(hooks.on_hotkey);
}

// What a backend calls back reaches the core through the hooks run() hands over: the duck
// painter's start, a second start of the program, a change of the start at login, a
// full-screen window, the desktop asking it to end.
TEST_F(Startup, TheDesktopCallsBackThroughTheHooks) {
  config::Config c = returning_user();
  c.mood = config::Mood::Triste;
  c.color = "menta";
  c.accessories = {"coroa"};
  write_config(c);
  ASSERT_EQ(run(), 0);
  sim_messages();
  seams_.oneshots.clear();  // the ready fallback, not needed here

  const auto start = fake::start_duck_painter();
  ASSERT_TRUE(start);
  EXPECT_EQ(start->look_json, R"({"color":"menta","accessories":["coroa"]})");
  EXPECT_EQ(start->view_json,
            R"({"mode":"idle","mood":"triste","facing":"left","pace":"still","chasing":false,"dragEnabled":false})");
  EXPECT_TRUE(duck_ready.load());
  EXPECT_THAT(sim_messages(), ElementsAre("DuckReady"));

  fake::start_again();
  EXPECT_TRUE(fake::window("settings").exists);

  // The system's notice of a new start-at-login state is read on a worker, not on the
  // thread that brought it, and broadcast.
  fake::set_autostart_state(true);
  fake::clear_events();
  fake::set_deferred(true);
  fake::report_autostart_change();
  EXPECT_TRUE(fake::events().empty());
  EXPECT_EQ(fake::drain(), 1);
  fake::set_deferred(false);
  ASSERT_EQ(fake::events().size(), 1u);
  EXPECT_NE(fake::events()[0].payload.find("\"autostart\":true"), std::string::npos);

  fake::report_fullscreen(platform::ScreenRect{0, 0, 1920, 1080});
  fake::report_fullscreen(std::nullopt);
  EXPECT_THAT(sim_messages(), ElementsAre("SetFullscreen(0,0,1920,1080)", "SetFullscreen(none)"));

  fake::ask_to_quit();
  EXPECT_THAT(sim_messages(), ElementsAre("Shutdown"));
  EXPECT_EQ(fake::exit_status(), std::nullopt);
  seams_.run_next();
  EXPECT_EQ(fake::exit_status(), 0);
}

// `zubi --toggle-chase`, `--next-mood` and `--settings` do what the shortcut or the tray
// item does; a press the desktop reports runs its action like a key press.
// GNOME's word on its Shell extension waits on D-Bus: start-up and the desktop's notice
// leave the reading to a worker, and a changed answer is broadcast.
TEST_F(Startup, GnomesExtensionIsReadOnAWorkerAtStartAndOnTheDesktopsNotice) {
  write_config(returning_user());
  fake::set_gnome_extension_state({true, platform::GnomeExtensionState::off, false, std::nullopt});
  fake::set_deferred(true);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(fake::gnome_extension_reads(), 0);
  fake::drain();
  fake::set_deferred(false);
  EXPECT_EQ(fake::gnome_extension_reads(), 1);
  ASSERT_FALSE(fake::events().empty());
  EXPECT_NE(fake::events().back().payload.find(R"("gnomeExtension":{"offered":true,"state":"off")"), std::string::npos);

  fake::set_gnome_extension_state({true, platform::GnomeExtensionState::needs_login, true, std::nullopt});
  fake::clear_events();
  fake::set_deferred(true);
  fake::report_gnome_extension_change();
  EXPECT_EQ(fake::gnome_extension_reads(), 1);
  EXPECT_EQ(fake::drain(), 1);
  fake::set_deferred(false);
  ASSERT_EQ(fake::events().size(), 1u);
  EXPECT_NE(fake::events()[0].payload.find(R"("state":"needs-login","turnedOn":true)"), std::string::npos);
}

TEST_F(Startup, CommandLineActionsAndDesktopPressesReachTheCoreThroughTheHooks) {
  write_config(returning_user());
  ASSERT_EQ(run(), 0);
  sim_messages();
  seams_.oneshots.clear();

  fake::ask_remote(platform::RemoteAction::toggle_chase);
  EXPECT_THAT(sim_messages(), ElementsAre("ToggleChasing"));
  fake::ask_remote(platform::RemoteAction::next_mood);
  EXPECT_THAT(sim_messages(), ElementsAre("SetMood(raiva)"));
  EXPECT_EQ(app_state().config.get().mood, config::Mood::Raiva);
  EXPECT_FALSE(fake::window("settings").exists);
  fake::ask_remote(platform::RemoteAction::open_settings);
  EXPECT_TRUE(fake::window("settings").exists);

  fake::press_desktop_shortcut("cycleMood");
  seams_.run_next();
  EXPECT_EQ(app_state().config.get().mood, config::Mood::Triste);
  fake::report_desktop_shortcuts({{"toggleChase", false, "", std::string("o portal parou")}});
  EXPECT_EQ(app_state().shortcut_status.get().toggle_chase, "O sistema não ligou este atalho: o portal parou.");
}

// A save cut short by a crash leaves its temporary file behind; the next start clears it.
TEST_F(Startup, RemovesTheTemporaryFileOfASaveCutShort) {
  write_config(returning_user());
  const fs::path leftover = portable::u8path(path_ + ".tmp-0123456789abcdef");
  std::ofstream(leftover) << "{";
  fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(1));
  ASSERT_EQ(run(), 0);
  EXPECT_FALSE(fs::exists(leftover));
}

TEST_F(Startup, RunFailsWhenSetupFails) {
  seams::start_hold = []() -> std::optional<std::string> { return std::string("x"); };
  ::testing::internal::CaptureStderr();
  EXPECT_NE(run(), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "não consegui iniciar o vigia do Ctrl + arrastar: x\n");
}

}  // namespace
}  // namespace zubi::app::testing
