// Registration, pause, replacement and dispatch of the two global shortcuts, on the fake
// platform: what the program holds, what it reports, what it saves and announces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "app_fixture.h"
#include "shortcuts/registry.h"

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
using ::testing::UnorderedElementsAre;

// Expected hotkeys are built by parsing, so checks compare identities and not spellings. The text
// must parse, because the result is dereferenced unchecked.
platform::Hotkey key(const char* text) { return *platform::parse_accelerator(text); }

// The reason the fake gives for a refusal. The status and error messages must repeat it word for
// word.
constexpr const char* kTaken = "BadAccess (attempt to access private resource denied)";

// What is held shows up in two places, the application's registered pair and the fake's own list,
// and the wish lives in the configuration. The tests check that these agree after each operation,
// and that a failure leaves them as they were.
class Shortcuts : public AppTest {
 protected:
  // The program as it starts: shortcuts registered from the configuration, nothing recorded.
  void start() {
    // The logs are emptied only after registering, so later checks see just the calls and events
    // of the step under test. Refusals set up before this call stay in force, which several tests
    // depend on.
    shortcuts::register_from_config();
    fake::clear_hotkey_calls();
    fake::clear_events();
  }
  ShortcutStatus status() { return app_state().shortcut_status.get(); }
  RegisteredShortcuts registered() { return app_state().registered.get(); }
  // Empty means the new pair was accepted; otherwise the error names the field at fault.
  std::optional<keys::ShortcutError> replace(const char* chase, const char* mood) {
    return shortcuts::replace_shortcuts({chase, mood});
  }
};

TEST_F(Shortcuts, RegisterFromConfigOutcomes) {
  struct Row {
    const char* chase;
    const char* mood;
    std::optional<const char*> refused;  // held by another program
    std::optional<std::string> chase_status, mood_status;
    bool chase_held, mood_held;
  };
  const Row rows[] = {
      {"CommandOrControl+Shift+D", "CommandOrControl+Shift+M", {}, {}, {}, true, true},
      {"Shift+D", "CommandOrControl+Shift+M", {}, "Use pelo menos Ctrl, Alt ou ⌘ junto com a tecla.", {}, false, true},
      {"Ctrl+Shift+D", "Alt+Numpad1", {},
       {}, "Essa tecla não pode ser usada. Use letras, números, F1–F12, espaço ou setas.", true, false},
      {"CommandOrControl+Shift+D", "CommandOrControl+Shift+M", "Ctrl+Shift+D",
       std::string("Não consegui registrar Ctrl+Shift+D: ") + kTaken + ". Outro app pode estar usando.", {}, false, true},
      {"Alt+Super+ArrowLeft", "Alt+F2", "Super+Alt+Left",
       std::string("Não consegui registrar Alt+") + kSuper + "+←: " + kTaken + ". Outro app pode estar usando.", {}, false, true},
      // One combination named for both (a hand-edited config): toggleChase keeps it.
      {"CommandOrControl+Shift+D", "ctrl+shift+d", {}, {}, std::string(keys::kDuplicateMessage), true, false},
      {"CommandOrControl+Shift+D", "Ctrl+Shift+D", "Ctrl+Shift+D",
       std::string("Não consegui registrar Ctrl+Shift+D: ") + kTaken + ". Outro app pode estar usando.",
       std::string(keys::kDuplicateMessage), false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.chase) + " / " + r.mood);
    // Each row starts from a clean fake, or a combination refused in one row would still be
    // refused in the next.
    fake::reset();
    // The texts go straight into the configuration, past the checks replace_shortcuts makes, which
    // is how an unusable or duplicate text can reach registration.
    app_state().config.with([&](config::Config& c) { c.shortcuts = {r.chase, r.mood}; });
    // The refusal matches by identity: "Super+Alt+Left" here blocks the configured
    // "Alt+Super+ArrowLeft".
    if (r.refused) fake::refuse_hotkey(key(*r.refused), kTaken);

    shortcuts::register_from_config();

    EXPECT_EQ(status().toggle_chase, r.chase_status);
    EXPECT_EQ(status().cycle_mood, r.mood_status);
    EXPECT_EQ(registered().toggle_chase.has_value(), r.chase_held);
    EXPECT_EQ(registered().cycle_mood.has_value(), r.mood_held);
    // Each held flag counts as 1. In the last row both are false, so the sum is 0: the mood action
    // does not take over a combination that was refused to the chase action, it is still reported
    // as a duplicate.
    EXPECT_EQ(fake::registered_hotkeys().size(), size_t(r.chase_held) + size_t(r.mood_held));
    EXPECT_THAT(fake::events(), IsEmpty());  // the callers announce
  }
}

TEST_F(Shortcuts, RegisterFromConfigStartsFromNothing) {
  start();
  shortcuts::register_from_config();
  // The log was emptied by start(), so this first entry belongs to the second registration.
  // Releasing everything first keeps a repeat from piling up grabs: two are held afterwards, not
  // four.
  EXPECT_EQ(fake::hotkey_calls().front(), "unregister all");
  EXPECT_EQ(fake::registered_hotkeys().size(), 2u);
}

TEST_F(Shortcuts, PauseTwiceDoesTheWorkOnce) {
  start();
  shortcuts::set_shortcuts_paused(true);
  EXPECT_THAT(fake::registered_hotkeys(), IsEmpty());
  // The application's own record has to be emptied along with the grabs, because presses are
  // matched against it.
  EXPECT_FALSE(registered().toggle_chase || registered().cycle_mood);
  EXPECT_TRUE(app_state().shortcuts_paused.load());
  EXPECT_THAT(fake::event_names(), ElementsAre("settings:changed"));
  EXPECT_NE(fake::events()[0].payload.find("\"shortcutsPaused\":true"), std::string::npos);

  fake::clear_events();
  fake::clear_hotkey_calls();
  shortcuts::set_shortcuts_paused(true);
  // A second pause changes nothing, so it must neither announce nor touch the system; the same
  // holds for the second resume below.
  EXPECT_THAT(fake::events(), IsEmpty());
  EXPECT_THAT(fake::hotkey_calls(), IsEmpty());

  shortcuts::set_shortcuts_paused(false);
  EXPECT_EQ(fake::registered_hotkeys().size(), 2u);
  EXPECT_THAT(fake::event_names(), ElementsAre("settings:changed"));
  fake::clear_events();
  shortcuts::set_shortcuts_paused(false);
  EXPECT_THAT(fake::events(), IsEmpty());
}

TEST_F(Shortcuts, PauseKeepsTheStatusOfAShortcutThatWasTaken) {
  // Refused before start(), so that the first registration leaves a message in the status.
  fake::refuse_hotkey(key("Ctrl+Shift+D"), kTaken);
  start();
  const ShortcutStatus before = status();
  ASSERT_TRUE(before.toggle_chase);
  shortcuts::set_shortcuts_paused(true);
  // Pausing gives the keys back but is no verdict on them, so the earlier failure message has to
  // survive it.
  EXPECT_EQ(status(), before);
}

TEST_F(Shortcuts, ReplaceRegistersSavesAndAnnounces) {
  // The configured mood combination is refused first, so the test begins with a message that a
  // successful replacement has to clear.
  fake::refuse_hotkey(key("Ctrl+Shift+M"), kTaken);
  start();
  ASSERT_TRUE(status().cycle_mood);

  EXPECT_EQ(replace("Alt+Shift+1", "Alt+Shift+2"), std::nullopt);

  EXPECT_THAT(fake::registered_hotkeys(), UnorderedElementsAre(key("Alt+Shift+1"), key("Alt+Shift+2")));
  EXPECT_EQ(registered().toggle_chase, key("Alt+Shift+1"));
  EXPECT_EQ(registered().cycle_mood, key("Alt+Shift+2"));
  EXPECT_EQ(status(), ShortcutStatus{});
  // The saved texts must match the new grabs, or the next start would register the old pair.
  EXPECT_EQ(saved().shortcuts, (config::ShortcutsConfig{"Alt+Shift+1", "Alt+Shift+2"}));
  EXPECT_THAT(fake::event_names(), ElementsAre("settings:changed"));
}

// The same texts again, while active: given back, taken again, statuses cleared, saved.
TEST_F(Shortcuts, ReplaceWithTheSameTextsRegistersThemAgain) {
  start();
  // Stale messages are planted by hand, so that finding the status blank afterwards proves it was
  // cleared.
  app_state().shortcut_status.set({"velho", "velho"});
  EXPECT_EQ(replace("CommandOrControl+Shift+D", "CommandOrControl+Shift+M"), std::nullopt);
  // Both old combinations are released before the first new one is taken. That order lets a text
  // stay where it is, or move from one action to the other, without meeting a grab the program
  // still holds.
  EXPECT_THAT(fake::hotkey_calls(), ElementsAre("unregister Control+Shift+KeyD", "unregister Control+Shift+KeyM",
                                                "register Control+Shift+KeyD", "register Control+Shift+KeyM"));
  EXPECT_EQ(status(), ShortcutStatus{});
  EXPECT_TRUE(saved_anything());
  EXPECT_THAT(fake::event_names(), ElementsAre("settings:changed"));
}

// The texts are stored exactly as received, not in a canonical spelling.
TEST_F(Shortcuts, ReplaceKeepsTheTextsAsGiven) {
  start();
  ASSERT_EQ(replace("shift+ctrl+k", "Option+Cmd+Space"), std::nullopt);
  // Both texts parse to identities with other canonical names, yet the saved file keeps the user's
  // lower case and the Option and Cmd words.
  EXPECT_EQ(saved().shortcuts, (config::ShortcutsConfig{"shift+ctrl+k", "Option+Cmd+Space"}));
}

TEST_F(Shortcuts, ReplaceRefusedRollsBackToThePreviousShortcuts) {
  struct Row {
    const char* refused;
    const char* field;
    std::vector<std::string> calls;
  };
  const Row rows[] = {
      // toggleChase refused: cycleMood is never tried
      {"Alt+Shift+1", "toggleChase",
       {"unregister Control+Shift+KeyD", "unregister Control+Shift+KeyM", "register Alt+Shift+Digit1",
        "register Control+Shift+KeyD", "register Control+Shift+KeyM"}},
      // cycleMood refused: the new toggleChase is given back first
      {"Alt+Shift+2", "cycleMood",
       {"unregister Control+Shift+KeyD", "unregister Control+Shift+KeyM", "register Alt+Shift+Digit1",
        "register Alt+Shift+Digit2", "unregister Alt+Shift+Digit1", "register Control+Shift+KeyD",
        "register Control+Shift+KeyM"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.field);
    fake::reset();
    // Set before start() without harm, since the refused combination is not one of the configured
    // pair that start() registers.
    fake::refuse_hotkey(key(r.refused), kTaken);
    start();
    // Snapshots taken after start(), because the rollback must return to exactly this state.
    const RegisteredShortcuts before = registered();
    const config::Config config_before = app_state().config.get();

    const auto err = replace("Alt+Shift+1", "Alt+Shift+2");

    ASSERT_TRUE(err);
    // The field tells which of the two texts was refused, and the kind "inUse" sets a refusal by
    // the system apart from a validation error.
    EXPECT_EQ(*err, (keys::ShortcutError{r.field, "inUse",
                                              std::string("Essa combinação não está disponível (") + kTaken +
                                                  "). Outro app pode estar usando."}));
    // The order is part of the contract. When the mood key is refused there are seven calls: two
    // releases, two attempts, the release of the new chase key, then the two old registrations.
    // When the chase key is refused there are five, as nothing new is held.
    EXPECT_EQ(fake::hotkey_calls(), r.calls);
    EXPECT_THAT(fake::registered_hotkeys(), UnorderedElementsAre(key("Ctrl+Shift+D"), key("Ctrl+Shift+M")));
    EXPECT_EQ(registered().toggle_chase, before.toggle_chase);
    EXPECT_EQ(registered().cycle_mood, before.cycle_mood);
    EXPECT_EQ(status(), ShortcutStatus{});
    EXPECT_EQ(app_state().config.get(), config_before);
    // A refused replacement leaves no trace outside the returned error: the configuration is the
    // same, nothing is saved and nothing is announced.
    EXPECT_FALSE(saved_anything());
    EXPECT_THAT(fake::events(), IsEmpty());
  }
}

// Nothing registered or changed when a text is refused before the system is asked.
TEST_F(Shortcuts, ReplaceValidatesFirst) {
  struct Row {
    const char* chase;
    const char* mood;
    const char* field;
    const char* kind;
  };
  // A duplicate is blamed on the mood action, the second to be checked. "Option+A" and "Alt+a"
  // collide although the texts differ, because identities are compared.
  const Row rows[] = {
      {"Shift+D", "Shift+M", "toggleChase", "noModifier"},  // toggleChase is checked first
      {"Alt+1", "Ctrl+C", "cycleMood", "reserved"},
      {"CommandOrControl+Shift+D", "Ctrl+Shift+D", "cycleMood", "duplicate"},
      {"Option+A", "Alt+a", "cycleMood", "duplicate"},
  };
  start();
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.chase) + " / " + r.mood);
    const auto err = replace(r.chase, r.mood);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->field, r.field);
    EXPECT_EQ(err->kind, r.kind);
  }
  EXPECT_EQ(replace("Ctrl+Shift+D", "Ctrl+Shift+D")->message, "As duas ações não podem usar a mesma combinação.");
  // Checked once after the loop: the logs accumulate, so a call made by one of the rows would
  // still show here.
  EXPECT_THAT(fake::hotkey_calls(), IsEmpty());
  EXPECT_FALSE(saved_anything());
  EXPECT_THAT(fake::events(), IsEmpty());
}

// The recording flow: while paused a new text is only saved; resuming registers it and
// reports a refusal in the status instead of failing.
TEST_F(Shortcuts, ReplaceWhilePausedTakesEffectOnResume) {
  start();
  shortcuts::set_shortcuts_paused(true);
  fake::refuse_hotkey(key("Alt+Shift+1"), kTaken);
  // Drops the releases made by the pause itself, so that an empty log below means the replacement
  // asked the system for nothing.
  fake::clear_hotkey_calls();
  fake::clear_events();

  // Succeeds although the system would refuse the chase key, because the system is not asked until
  // the shortcuts resume.
  EXPECT_EQ(replace("Alt+Shift+1", "CommandOrControl+Shift+M"), std::nullopt);
  EXPECT_THAT(fake::hotkey_calls(), IsEmpty());
  EXPECT_EQ(saved().shortcuts.toggle_chase, "Alt+Shift+1");
  EXPECT_THAT(fake::event_names(), ElementsAre("settings:changed"));

  shortcuts::set_shortcuts_paused(false);
  EXPECT_EQ(status().toggle_chase,
            std::string("Não consegui registrar Alt+Shift+1: ") + kTaken + ". Outro app pode estar usando.");
  EXPECT_EQ(status().cycle_mood, std::nullopt);
  // One refusal does not cost the other action its key: the mood combination is registered all the
  // same.
  EXPECT_THAT(fake::registered_hotkeys(), ElementsAre(key("Ctrl+Shift+M")));
  // The announcement must already carry the refusal text, so the status has to be filled in before
  // the event goes out.
  EXPECT_NE(fake::events().back().payload.find("Não consegui registrar Alt+Shift+1"), std::string::npos);
}

// The page pauses the shortcuts while recording a key and its window closes (resuming
// them) while another update replaces them: whatever the interleaving, the program ends
// holding what config.json names.
TEST_F(Shortcuts, AWindowClosedDuringAnUpdateLeavesTheGrabsMatchingTheConfig) {
  start();
  constexpr int kRounds = 300;
  std::thread updater([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Even rounds ask for the configured pair and odd rounds for the other, so consecutive
      // updates differ and a grab left over from the previous round would be noticed.
      if (i % 2) {
        replace("Alt+Shift+1", "Alt+Shift+2");
      } else {
        replace("CommandOrControl+Shift+D", "CommandOrControl+Shift+M");
      }
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    open_settings();
    // Pause and close run on this thread while the updater replaces the pair, so a replacement can
    // fall before, between or after them.
    shortcuts::set_shortcuts_paused(true);
    ASSERT_TRUE(fake::close_settings_window());
  }
  // Joined before reading, so that no update can still change the configuration or the grabs being
  // compared.
  updater.join();

  const config::Config c = saved();
  // The expected grabs come from the saved texts and not from a fixed pair, which makes the check
  // independent of how the threads interleaved.
  const platform::Hotkey chase = key(c.shortcuts.toggle_chase.c_str());
  const platform::Hotkey mood = key(c.shortcuts.cycle_mood.c_str());
  EXPECT_FALSE(app_state().shortcuts_paused.load());
  EXPECT_THAT(fake::registered_hotkeys(), UnorderedElementsAre(chase, mood));
  EXPECT_EQ(registered().toggle_chase, chase);
  EXPECT_EQ(registered().cycle_mood, mood);
}

TEST_F(Shortcuts, OnlyPressesOfRegisteredShortcutsAct) {
  start();
  // False marks an event that is not a press, so even a held combination must queue nothing. The
  // third call is a press, but of a combination that is not registered.
  on_shortcut(key("Ctrl+Shift+D"), false);
  on_shortcut(key("Ctrl+Shift+M"), false);
  on_shortcut(key("Ctrl+Shift+E"), true);
  EXPECT_TRUE(seams_.oneshots.empty());

  // One thread per press; the handler itself does nothing else.
  on_shortcut(key("Ctrl+Shift+D"), true);
  ASSERT_EQ(seams_.oneshots.size(), 1u);
  EXPECT_THAT(messages(), IsEmpty());
  seams_.run_next();
  EXPECT_THAT(messages(), ElementsAre("ToggleChasing"));

  // Matched by identity, so this spelling finds the registered Ctrl+Shift+M.
  on_shortcut(key("CommandOrControl+Shift+M"), true);
  seams_.run_next();
  EXPECT_THAT(messages(), ElementsAre("SetMood(raiva)"));
  EXPECT_EQ(saved().mood, config::Mood::Raiva);

  // Paused: nothing is held, so a press matches nothing.
  shortcuts::set_shortcuts_paused(true);
  on_shortcut(key("Ctrl+Shift+D"), true);
  // The earlier one-shots have been run, so an empty queue shows that the paused press added none.
  EXPECT_TRUE(seams_.oneshots.empty());
}

TEST_F(Shortcuts, TheFourShortcutCommandsWorkThroughTheCommandTable) {
  start();
  const platform::CommandReply ok = run_command("validate_shortcut", R"({"field":"toggleChase","accelerator":"Alt+K"})");
  EXPECT_TRUE(ok.ok);
  // A valid text is returned as a JSON string, just as it was sent.
  EXPECT_EQ(ok.json, "\"Alt+K\"");
  const platform::CommandReply bad = run_command("validate_shortcut", R"({"field":"cycleMood","accelerator":"Alt+F4"})");
  EXPECT_FALSE(bad.ok);
  // A refusal carries the whole error object, so the page can tell which field to mark and which
  // message to show.
  EXPECT_EQ(bad.json, R"({"field":"cycleMood","kind":"reserved","message":"Essa combinação é usada pelo sistema. Escolha outra."})");

  // Refused only now, after start() has taken it. The reset must register this combination again
  // and therefore fails.
  fake::refuse_hotkey(key("Ctrl+Shift+D"), kTaken);
  const platform::CommandReply reset = run_command("reset_shortcuts", "{}");
  EXPECT_FALSE(reset.ok);
  EXPECT_NE(reset.json.find(R"("field":"toggleChase","kind":"inUse")"), std::string::npos);

  const platform::CommandReply update =
      run_command("update_shortcuts", R"({"shortcuts":{"toggleChase":"Alt+K","cycleMood":"Alt+L"}})");
  // The failed reset does not block later updates: this pair is not refused. The reply is streamed
  // so that a failure shows the error text.
  ASSERT_TRUE(update.ok) << update.json;
  EXPECT_NE(update.json.find(R"("shortcuts":{"toggleChase":"Alt+K","cycleMood":"Alt+L"})"), std::string::npos);

  EXPECT_TRUE(run_command("pause_shortcuts", R"({"paused":true})").ok);
  EXPECT_THAT(fake::registered_hotkeys(), IsEmpty());
}

}  // namespace
}  // namespace zubi::app::testing
