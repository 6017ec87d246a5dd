// Where the desktop binds the shortcuts (a Wayland session): what the core asks it for,
// how its word becomes the status, and what a reported press does; and the command-line
// actions that reach the running program. On the fake platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "shortcuts/registry.h"

namespace zubi::app::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// These tests run the shortcut registry with the fake platform's door set to the desktop portal,
// so combinations are requested from the desktop instead of being grabbed. Configured texts go
// through register_from_config into a recorded bind list. The desktop's reply comes back through
// desktop_shortcuts_changed and ends up in the status, while a press arrives by action id and
// queues a one-shot. Hotkeys are compared by parsed identity, so spelling does not matter; a text
// passed to the helper must parse, because the result is dereferenced unchecked.
platform::Hotkey key(const char* text) { return *platform::parse_accelerator(text); }

platform::DesktopShortcut wish(const char* id, const char* description, const char* accel) {
  return {id, description, key(accel)};
}

class DesktopShortcuts : public AppTest {
 protected:
  void SetUp() override {
    // The door is set after the base set-up, so the portal is the last choice made before a test
    // body runs.
    AppTest::SetUp();
    fake::set_shortcut_door(platform::ShortcutDoor::portal);
  }
  ShortcutStatus status() { return app_state().shortcut_status.get(); }
  // Gives the most recent request only. With no request yet it gives an empty list, since back()
  // on an empty vector is undefined, and the matcher then fails normally.
  std::vector<platform::DesktopShortcut> last_bind() {
    const auto binds = fake::desktop_binds();
    return binds.empty() ? std::vector<platform::DesktopShortcut>{} : binds.back();
  }
};

TEST_F(DesktopShortcuts, StartAsksTheDesktopForTheConfiguredCombinationsAndTakesNoKeys) {
  shortcuts::register_from_config();
  EXPECT_THAT(last_bind(), ElementsAre(wish("toggleChase", "Perseguir o cursor", "Ctrl+Shift+D"),
                                       wish("cycleMood", "Trocar de humor", "Ctrl+Shift+M")));
  // No key may be grabbed here: with the portal, the bind request replaces registration. The
  // status stays blank because the desktop has not answered yet.
  EXPECT_THAT(fake::hotkey_calls(), IsEmpty());
  EXPECT_EQ(status(), ShortcutStatus{});
}

TEST_F(DesktopShortcuts, TheDesktopsWordBecomesTheStatus) {
  struct Row {
    const char* what;
    platform::DesktopBinding word;
    std::optional<std::string> status;
  };
  // Each word is judged against the wish Ctrl+Shift+D. "Shift+Ctrl+D" is the same combination in
  // another order, so it gives no message, while "Meta+Alt+D" differs and is quoted as the desktop
  // wrote it. An empty trigger on a bound action counts as fine.
  const Row rows[] = {
      {"bound as wished, in other words", {"toggleChase", true, "Shift+Ctrl+D", {}}, {}},
      {"bound, the desktop does not say to what", {"toggleChase", true, "", {}}, {}},
      {"bound to another trigger", {"toggleChase", true, "Meta+Alt+D", {}}, "O sistema ligou este atalho a Meta+Alt+D."},
      {"bound to a trigger in words of its own", {"toggleChase", true, "Press Any Key", {}},
       "O sistema ligou este atalho a Press Any Key."},
      {"not bound, no reason", {"toggleChase", false, "", {}}, "O sistema não ligou este atalho."},
      {"not bound, with the reason", {"toggleChase", false, "", "o portal parou"},
       "O sistema não ligou este atalho: o portal parou."},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(shortcuts::desktop_status(r.word, key("Ctrl+Shift+D")), r.status) << r.what;
  }
}

TEST_F(DesktopShortcuts, AReplyBindingOneActionShowsTheOthersStatusAndAnnouncesIt) {
  shortcuts::register_from_config();
  // Dropped so that the single event expected below can only come from the reply.
  fake::clear_events();
  shortcuts::desktop_shortcuts_changed({{"toggleChase", true, "Ctrl+Shift+D", {}}, {"cycleMood", false, "", {}}});
  EXPECT_EQ(status(), (ShortcutStatus{{}, "O sistema não ligou este atalho."}));
  EXPECT_THAT(fake::event_names(), ElementsAre("settings:changed"));
  // The tray marks the chase item only by its own status.
  shortcuts::desktop_shortcuts_changed({{"toggleChase", false, "", {}}, {"cycleMood", true, "", {}}});
  // The second reply replaces both halves: the mood message from the first one is gone, because
  // that action is now bound.
  EXPECT_EQ(status(), (ShortcutStatus{"O sistema não ligou este atalho.", {}}));
}

TEST_F(DesktopShortcuts, AnInvalidOrRepeatedTextIsNeverAskedForAndSaysWhy) {
  auto cfg = app_state().config.get();
  // "Shift+D" has no Ctrl, Alt or Super, so it fails validation and only the mood action reaches
  // the desktop.
  cfg.shortcuts = {"Shift+D", "CommandOrControl+Shift+M"};
  app_state().config.set(cfg);
  shortcuts::register_from_config();
  EXPECT_THAT(last_bind(), ElementsAre(wish("cycleMood", "Trocar de humor", "Ctrl+Shift+M")));
  // The desktop's later word does not hide the validation message.
  shortcuts::desktop_shortcuts_changed({{"cycleMood", true, "", {}}});
  EXPECT_EQ(status(), (ShortcutStatus{"Use pelo menos Ctrl, Alt ou ⌘ junto com a tecla.", {}}));

  // Two spellings of one combination: the chase action keeps it and the mood action is left out of
  // the request.
  cfg.shortcuts = {"Ctrl+Shift+D", "CommandOrControl+Shift+D"};
  app_state().config.set(cfg);
  shortcuts::register_from_config();
  EXPECT_THAT(last_bind(), ElementsAre(wish("toggleChase", "Perseguir o cursor", "Ctrl+Shift+D")));
  EXPECT_EQ(status().cycle_mood, "As duas ações não podem usar a mesma combinação.");
}

TEST_F(DesktopShortcuts, ReplacingAsksAgainWithoutRollbackAndSaves) {
  shortcuts::register_from_config();
  // An empty result means success, so ASSERT_FALSE checks that no error came back.
  ASSERT_FALSE(shortcuts::replace_shortcuts({"Alt+K", "Alt+L"}));
  EXPECT_THAT(last_bind(), ElementsAre(wish("toggleChase", "Perseguir o cursor", "Alt+K"),
                                       wish("cycleMood", "Trocar de humor", "Alt+L")));
  EXPECT_EQ(saved().shortcuts.toggle_chase, "Alt+K");
  EXPECT_THAT(fake::hotkey_calls(), IsEmpty());
}

TEST_F(DesktopShortcuts, RecordingKeepsTheBindingsIgnoresPressesAndBindsTheNewOneOnResume) {
  shortcuts::register_from_config();
  shortcuts::set_shortcuts_paused(true);
  EXPECT_EQ(fake::desktop_binds().size(), 1u);  // the pause takes nothing from the desktop
  on_desktop_shortcut("toggleChase");
  // A press that arrives while recording must not queue its action, although the desktop still
  // holds the binding.
  EXPECT_TRUE(seams_.oneshots.empty());

  ASSERT_FALSE(shortcuts::replace_shortcuts({"Alt+K", "CommandOrControl+Shift+M"}));
  EXPECT_EQ(fake::desktop_binds().size(), 1u);  // saved only, while recording
  shortcuts::set_shortcuts_paused(false);
  // Resuming sends one new request built from the texts saved during the pause.
  EXPECT_THAT(last_bind(), ElementsAre(wish("toggleChase", "Perseguir o cursor", "Alt+K"),
                                       wish("cycleMood", "Trocar de humor", "Ctrl+Shift+M")));
}

TEST_F(DesktopShortcuts, APressRunsItsActionOnceOnAThreadOfItsOwn) {
  shortcuts::register_from_config();
  on_desktop_shortcut("somethingElse");
  // An id that names neither action is dropped before anything is queued.
  EXPECT_TRUE(seams_.oneshots.empty());
  on_desktop_shortcut("toggleChase");
  ASSERT_EQ(seams_.oneshots.size(), 1u);
  // The press only queues the work; the test runs it here by hand, so the message appears after
  // this call.
  seams_.run_next();
  EXPECT_THAT(messages(), ElementsAre("ToggleChasing"));
  on_desktop_shortcut("cycleMood");
  seams_.run_next();
  EXPECT_EQ(saved().mood, config::Mood::Raiva);
}

TEST_F(DesktopShortcuts, GnomeShortcutsAreWrittenOnlyWhenAskedWithTheConfiguredCombinations) {
  fake::set_shortcut_door(platform::ShortcutDoor::gnome);
  shortcuts::register_from_config();
  // With the GNOME door, start-up must leave the desktop's settings alone; only the explicit
  // command writes them.
  EXPECT_THAT(fake::desktop_requests(), IsEmpty());
  ASSERT_TRUE(run_command("set_gnome_shortcuts", R"({"enabled":true})").ok);
  // The request carries the canonical spelling, so D appears as KeyD and Ctrl as Control.
  EXPECT_THAT(fake::desktop_requests(), ElementsAre("add toggleChase=Control+Shift+KeyD cycleMood=Control+Shift+KeyM"));
  EXPECT_NE(build_settings_view_json().find(R"("door":"gnome","canConfigure":false,"gnomeAdded":true)"),
            std::string::npos);
  ASSERT_TRUE(run_command("set_gnome_shortcuts", R"({"enabled":false})").ok);
  EXPECT_EQ(fake::desktop_requests().back(), "remove");

  fake::fail_desktop_requests("o GNOME não respondeu");
  const platform::CommandReply refused = run_command("configure_desktop_shortcuts", "{}");
  EXPECT_FALSE(refused.ok);
  // The failure text comes back as a JSON string, hence the quotes inside the expected value.
  EXPECT_EQ(refused.json, "\"o GNOME não respondeu\"");
}

}  // namespace
}  // namespace zubi::app::testing
