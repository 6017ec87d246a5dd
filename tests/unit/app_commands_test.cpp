/*
 * Exercises run_command, which takes a command name and its arguments as JSON text, and checks
 * both the reply and what the call left behind: messages for the simulation, broadcast events, the
 * live config and the saved file. Table rows drive the refused calls, the plain answers and the
 * start at login, while single tests cover the views, value normalisation and locking. The fixture
 * installs a new AppState before each test, so a test starts from the default config with an empty
 * message channel. No simulation runs here: posted messages wait in the channel until messages()
 * drains it, so a second call returns only what was posted since the first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "app_fixture.h"

namespace zubi::app::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// --- calls refused before their body runs -------------------------------------------------

struct Refused {
  const char* cmd;
  const char* args;
  // Matched as a substring, so a row can pin just the key name or the kind of value the error must
  // mention.
  const char* says;  // part of the error text
};

class RefusedCall : public AppTest, public ::testing::WithParamInterface<Refused> {};

// Looks at each place where a command could leave a trace, so arguments checked only after part of
// the work was done would be caught. For example, {"mood":"bravo"} must come back as a JSON string
// containing humor desconhecido "bravo", with no SetMood posted and no file written.
TEST_P(RefusedCall, FailsWithATextAndChangesNothing) {
  const Refused& c = GetParam();
  const config::Config before = app_state().config.get();

  const platform::CommandReply r = run_command(c.cmd, c.args);

  EXPECT_FALSE(r.ok);
  // With exceptions turned off, a malformed reply parses to a discarded value. That fails the
  // is_string() assertion and prints the raw reply, instead of throwing out of the test.
  const Json err = Json::parse(r.json, nullptr, false);
  ASSERT_TRUE(err.is_string()) << r.json;
  EXPECT_THAT(err.get<std::string>(), HasSubstr(c.says));
  EXPECT_TRUE(messages().empty());
  EXPECT_TRUE(fake::events().empty());
  EXPECT_EQ(app_state().config.get(), before);
  // saved_anything() waits for the saver to go idle first, so a write still queued by the refused
  // call would be seen too.
  EXPECT_FALSE(saved_anything());
  // This flag lives outside the config, so comparing configs would miss it. SetUp clears it, and
  // the duck_ready row with empty argument text would leave it true if the body ran.
  EXPECT_FALSE(duck_ready.load());
}

// The rows cover a missing key, a value of the wrong type and an unknown value. Matching is
// strict: "Feliz" is refused although "feliz" is a mood, and neither 1 nor "true" passes for a
// boolean. When one of several keys is wrong, the error names that key, as with cycleMood beside a
// valid toggleChase.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RefusedCall,
    ::testing::Values(
        Refused{"set_mood", "{}", "\"mood\""},
        Refused{"set_mood", R"({"mood":3})", "\"mood\""},
        Refused{"set_mood", R"({"mood":"bravo"})", "humor desconhecido \"bravo\""},
        Refused{"set_mood", R"({"mood":"Feliz"})", "humor desconhecido"},
        Refused{"set_mood", R"({"mode":"feliz"})", "\"mood\""},
        Refused{"set_chasing", "{}", "\"enabled\""},
        Refused{"set_chasing", R"({"enabled":"true"})", "booleano"},
        Refused{"set_chasing", R"({"enabled":1})", "booleano"},
        Refused{"set_drag_enabled", R"({"enabled":null})", "booleano"},
        Refused{"set_free_roam", R"({"on":true})", "\"enabled\""},
        Refused{"set_color", "{}", "\"color\""},
        Refused{"set_color", R"({"color":7})", "texto"},
        Refused{"set_accessories", "{}", "\"accessories\""},
        Refused{"set_accessories", R"({"accessories":"coroa"})", "lista de textos"},
        Refused{"set_accessories", R"({"accessories":["coroa",1]})", "lista de textos"},
        // The argument text itself must be a JSON object, for every command.
        Refused{"set_mood", R"(["feliz"])", "objeto"},
        Refused{"release_mouse", "null", "objeto"},
        Refused{"duck_ready", "", "JSON"},
        Refused{"set_chasing", R"({"enabled":tru)", "JSON"},
        Refused{"update_shortcuts", "{}", "\"shortcuts\""},
        Refused{"update_shortcuts", R"({"shortcuts":{"toggleChase":"Alt+A"}})", "\"cycleMood\""},
        Refused{"update_shortcuts", R"({"shortcuts":{"toggleChase":"Alt+A","cycleMood":1}})", "\"cycleMood\""},
        Refused{"update_shortcuts", R"({"shortcuts":"Alt+A"})", "objeto"},
        Refused{"validate_shortcut", R"({"accelerator":"Alt+A"})", "\"field\""},
        Refused{"validate_shortcut", R"({"field":"toggleChase","accelerator":5})", "texto"},
        Refused{"pause_shortcuts", "{}", "\"paused\""},
        Refused{"pause_shortcuts", R"({"paused":"yes"})", "booleano"},
        Refused{"set_autostart", "{}", "\"enabled\""},
        Refused{"set_autostart", R"({"enabled":"false"})", "booleano"},
        Refused{"set_gnome_extension", "{}", "\"enabled\""},
        Refused{"set_gnome_extension", R"({"enabled":1})", "booleano"}));

// Names match exactly, including case. The byte 0xff can never occur in UTF-8, and the parser
// rejects invalid UTF-8, so copying that name unchanged into the error would make the reply
// unparsable and fail the test.
INSTANTIATE_TEST_SUITE_P(
    UnknownCommands, RefusedCall,
    ::testing::Values(Refused{"", "{}", "comando desconhecido"},
                      Refused{"DUCK_READY", "{}", "comando desconhecido"},
                      Refused{"set_mood\xff", "{}", "comando desconhecido"}));

// --- answers and effects ---------------------------------------------------------------------

struct Answered {
  const char* cmd;
  const char* args;
  const char* answer;  // exact JSON text
  // Both lists are compared whole and in order; an empty one means that nothing may be posted or
  // broadcast.
  std::vector<std::string> messages;
  std::vector<std::string> events;
};

class AnsweredCall : public AppTest, public ::testing::WithParamInterface<Answered> {};

// The reply is compared as text, not as parsed JSON, so key order and spacing count as part of the
// answer.
TEST_P(AnsweredCall, AnswersPostsAndBroadcasts) {
  const Answered& c = GetParam();
  const platform::CommandReply r = run_command(c.cmd, c.args);
  EXPECT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, c.answer);
  EXPECT_EQ(messages(), c.messages);
  EXPECT_EQ(fake::event_names(), c.events);
}

// Used for the two accessibility commands and again for the same part of the settings view, so
// both must serialise it with the same key order.
const char* const kAccessibility = R"({"required":false,"trusted":true})";

// Unknown extra keys are ignored, as the "extra" row shows. set_drag_enabled answers with the
// state asked for, where the other setters answer null. It broadcasts nothing itself: the settings
// view follows when publish_view gets a view with dragging changed. Colour and accessories post
// nothing to the simulation and send the look before the settings view.
INSTANTIATE_TEST_SUITE_P(
    Commands, AnsweredCall,
    ::testing::Values(
        Answered{"set_chasing", R"({"enabled":true})", "null", {"SetChasing(on)"}, {}},
        Answered{"set_chasing", R"({"enabled":false,"extra":1})", "null", {"SetChasing(off)"}, {}},
        Answered{"set_drag_enabled", R"({"enabled":true})", "true", {"SetDragEnabled(on)"}, {}},
        Answered{"set_drag_enabled", R"({"enabled":false})", "false", {"SetDragEnabled(off)"}, {}},
        Answered{"release_mouse", "{}", "null", {"ReleaseMouse"}, {}},
        Answered{"duck_ready", "{}", "null", {"DuckReady"}, {}},
        Answered{"accessibility_status", "{}", kAccessibility, {}, {}},
        Answered{"request_accessibility", "{}", kAccessibility, {}, {"settings:changed"}},
        Answered{"get_look", "{}", R"({"color":"amarelo","accessories":[]})", {}, {}},
        Answered{"set_mood", R"({"mood":"raiva"})", "null", {"SetMood(raiva)"}, {"settings:changed"}},
        Answered{"set_free_roam", R"({"enabled":true})", "null", {"SetFreeRoam(on)"},
                 {"settings:changed"}},
        Answered{"set_color", R"({"color":"azul"})", "null", {}, {"duck:look", "settings:changed"}},
        Answered{"set_accessories", R"({"accessories":["coroa"]})", "null", {},
                 {"duck:look", "settings:changed"}},
        Answered{"reset_home", "{}", "null", {"SetHome(none)"}, {"settings:changed"}}));

// Where the desktop never lets the duck move the pointer (a Wayland session), turning
// dragging on fails with the desktop's reason and tells the simulation nothing; turning
// it off still works.
TEST_F(AppTest, DragCannotBeTurnedOnWhereThePointerCannotBeMoved) {
  fake::refuse_pointer_control("Numa sessão Wayland não dá.");
  const platform::CommandReply on = run_command("set_drag_enabled", R"({"enabled":true})");
  EXPECT_FALSE(on.ok);
  // The error text travels as a JSON string, so the quotes belong to the expected reply.
  EXPECT_EQ(on.json, R"("Numa sessão Wayland não dá.")");
  EXPECT_TRUE(messages().empty());
  const platform::CommandReply off = run_command("set_drag_enabled", R"({"enabled":false})");
  EXPECT_TRUE(off.ok);
  // The earlier messages() call emptied the channel, so this list holds only what turning dragging
  // off posted.
  EXPECT_EQ(messages(), std::vector<std::string>{"SetDragEnabled(off)"});
}

TEST_F(AppTest, DuckReadySetsTheFlagBeforeTheSimulationHearsOfIt) {
  ASSERT_TRUE(run_command("duck_ready", "{}").ok);
  EXPECT_TRUE(duck_ready.load());
  // Harmless a second time.
  ASSERT_TRUE(run_command("duck_ready", "{}").ok);
  // The second call is not swallowed: the flag simply stays true, but the simulation is sent
  // DuckReady again.
  EXPECT_THAT(messages(), ElementsAre("DuckReady", "DuckReady"));
}

TEST_F(AppTest, GetDuckViewCopiesThePublishedView) {
  sim::DuckView v;
  v.mood = config::Mood::Sono;
  v.mode = sim::DuckMode::Sleep;
  v.chasing = true;
  // Stored directly instead of through publish_view, so the command is tested against the stored
  // view alone.
  app_state().view.set(v);
  const Json j = Json::parse(run_command("get_duck_view", "{}").json);
  EXPECT_EQ(j["mood"], "sono");
  EXPECT_EQ(j["mode"], "sleep");
  EXPECT_EQ(j["chasing"], true);
  EXPECT_EQ(j["dragEnabled"], false);
}

// Writing through config.with skips the normalisation that set_accessories applies, so the list is
// stored exactly as given. oculos must then come out before coroa: get_look neither sorts nor
// filters.
TEST_F(AppTest, GetLookFollowsTheConfigInStoredOrder) {
  app_state().config.with([](config::Config& c) {
    c.color = "roxo";
    c.accessories = {"oculos", "coroa"};
  });
  EXPECT_EQ(run_command("get_look", "{}").json, R"({"color":"roxo","accessories":["oculos","coroa"]})");
}

// Values that cannot be kept are adjusted rather than refused, so both calls succeed. Of coroa and
// cartola only the later one stays, and x is dropped, leaving cartola and oculos.
TEST_F(AppTest, ActionCommandsStoreNormalisedValues) {
  ASSERT_TRUE(run_command("set_color", R"({"color":"dourado"})").ok);
  ASSERT_TRUE(run_command("set_accessories", R"({"accessories":["coroa","cartola","oculos","x"]})").ok);
  EXPECT_EQ(saved().color, "amarelo");
  EXPECT_EQ(saved().accessories, (std::vector<std::string>{"cartola", "oculos"}));
  const auto events = fake::events();
  ASSERT_EQ(events.size(), 4u);
  // Each command sends duck:look and then settings:changed, so index 2 is the look sent by the
  // second command.
  EXPECT_EQ(events[2].payload, R"({"color":"amarelo","accessories":["cartola","oculos"]})");
}

// --- the settings view --------------------------------------------------------------------------

TEST_F(AppTest, SettingsViewHasEveryKeyInOrderWithLiveValues) {
  AppState& st = app_state();
  // The values set here and below differ from the defaults, so a key filled from a default instead
  // of the live state would show up.
  st.config.with([](config::Config& c) {
    c.mood = config::Mood::Triste;
    c.home = config::Home{100.5f, 200};
  });
  sim::DuckView v;
  v.drag_enabled = true;
  st.view.set(v);
  // The quotes inside the message check that it is escaped in the view, and the absent second
  // status must appear as null rather than be left out.
  st.shortcut_status.set(ShortcutStatus{std::string("Não consegui registrar \"x\""), std::nullopt});
  st.shortcuts_paused.store(true);

  const platform::CommandReply r = run_command("get_settings_view", "{}");
  ASSERT_TRUE(r.ok);
  // ordered_json keeps the keys in the order of the text; plain json would sort them and hide a
  // change of order.
  const OrderedJson j = OrderedJson::parse(r.json);
  std::vector<std::string> keys;
  for (const auto& item : j.items()) keys.push_back(item.key());
  EXPECT_THAT(keys, ElementsAre("config", "dragEnabled", "shortcutStatus", "shortcutsPaused", "platform",
                                "accessibility", "defaults", "autostart", "desktopShortcuts", "gnomeExtension"));
  // Where the program takes the keys itself the desktop offers nothing.
  EXPECT_EQ(j["desktopShortcuts"].dump(),
            R"({"door":"keys","canConfigure":false,"gnomeAdded":false,"commands":{"toggleChase":"","cycleMood":""}})");

  // The config part must be readable by the same decoder as config.json, and decoding it must give
  // back the live config, including the home position.
  auto cfg = config::decode_config(j["config"].dump());
  ASSERT_TRUE(cfg.ok()) << cfg.error;
  EXPECT_EQ(*cfg.config, st.config.get());
  EXPECT_EQ(j["dragEnabled"], true);
  EXPECT_EQ(j["shortcutStatus"].dump(), R"({"toggleChase":"Não consegui registrar \"x\"","cycleMood":null})");
  EXPECT_EQ(j["shortcutsPaused"], true);
#ifdef _WIN32
  EXPECT_EQ(j["platform"], "windows");
#else
  EXPECT_EQ(j["platform"], "linux");
#endif
  EXPECT_EQ(j["accessibility"].dump(), kAccessibility);
  EXPECT_EQ(j["defaults"].dump(),
            R"({"toggleChase":"CommandOrControl+Shift+D","cycleMood":"CommandOrControl+Shift+M"})");
}

TEST_F(AppTest, SettingsViewBeforeAnyPublicationReportsDraggingOff) {
  const Json j = Json::parse(run_command("get_settings_view", "{}").json);
  EXPECT_EQ(j["dragEnabled"], false);
  // Plain json sorts object keys, so cycleMood comes first here although the view's own text puts
  // toggleChase first.
  EXPECT_EQ(j["shortcutStatus"].dump(), R"({"cycleMood":null,"toggleChase":null})");
}

// The start at login lives in the system, not in config.json. A view shows what the system
// said when last asked and asks nothing itself (the simulation builds views many times a
// second); asking again broadcasts the view when the answer changed it.
TEST_F(AppTest, SettingsViewShowsTheStartAtLoginAsTheSystemLastSaidIt) {
  fake::set_autostart_state(true);
  // The system already says true, but nobody has asked it yet, so the view still shows the initial
  // false.
  EXPECT_EQ(Json::parse(build_settings_view_json())["autostart"], false);
  EXPECT_EQ(fake::autostart_reads(), 0);

  read_autostart();
  const Json on = Json::parse(build_settings_view_json());
  EXPECT_EQ(on["autostart"], true);
  EXPECT_FALSE(on["config"].contains("autostart"));
  // read_autostart only stores the answer; broadcasting is left to refresh_autostart.
  EXPECT_TRUE(fake::events().empty());

  fake::set_autostart_state(false);
  // The first refresh finds true turned to false and broadcasts. The second gets the same answer
  // and stays silent, which leaves exactly one event.
  refresh_autostart();
  refresh_autostart();
  const auto events = fake::events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Json::parse(events[0].payload)["autostart"], false);
  // One read from read_autostart and one from each refresh; building the views added none.
  EXPECT_EQ(fake::autostart_reads(), 3);
}

// --- the start at login --------------------------------------------------------------------------

struct AutostartCase {
  bool before;
  const char* args;
  std::optional<std::string> refusal;  // what the system says when it cannot
  // Equal to before in the rows where the system refuses.
  bool after;
};

class SetAutostart : public AppTest, public ::testing::WithParamInterface<AutostartCase> {};

// Success answers null and broadcasts a view that already shows the change; a system that
// refuses fails the call with its text and changes and broadcasts nothing. Nothing is saved.
TEST_P(SetAutostart, ChangesTheSystemThenBroadcastsTheView) {
  const AutostartCase& c = GetParam();
  fake::set_autostart_state(c.before);
  fake::set_autostart_error(c.refusal);

  const platform::CommandReply r = run_command("set_autostart", c.args);

  // Asks the platform itself, so a change that reached only the view would fail here.
  EXPECT_EQ(platform::autostart_enabled(), c.after);
  EXPECT_FALSE(saved_anything());
  if (c.refusal) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(Json::parse(r.json), *c.refusal);
    EXPECT_TRUE(fake::events().empty());
    return;
  }
  EXPECT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, "null");
  const auto events = fake::events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "settings:changed");
  // The payload was built at the moment of sending, so it shows whether the stored answer was
  // updated before the broadcast.
  EXPECT_EQ(Json::parse(events[0].payload)["autostart"], c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetAutostart,
    ::testing::Values(AutostartCase{false, R"({"enabled":true})", std::nullopt, true},
                      AutostartCase{true, R"({"enabled":false})", std::nullopt, false},
                      // Asking for what already holds still answers with the view.
                      AutostartCase{true, R"({"enabled":true})", std::nullopt, true},
                      AutostartCase{false, R"({"enabled":true})", "Não consegui gravar a entrada.", false},
                      AutostartCase{true, R"({"enabled":false})", "Não consegui apagar a entrada.", true}));

TEST_F(AppTest, BroadcastLookEmitsTheLookBeforeTheSettingsView) {
  broadcast_look();
  const auto events = fake::events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "duck:look");
  // The event and the get_look answer must be the same text, so a listener can treat both alike.
  EXPECT_EQ(events[0].payload, run_command("get_look", "{}").json);
  EXPECT_EQ(events[1].event, "settings:changed");
  EXPECT_EQ(events[1].payload, build_settings_view_json());
}

// --- two locks ------------------------------------------------------------------------------------

using AppDeathTest = AppTest;

TEST_F(AppDeathTest, TakingASecondAppStateLockAborts) {
  // A plain fork copies only the calling thread, so a lock held by another thread could stay
  // locked forever in the child. This style starts the test program anew for each death check,
  // which also runs SetUp again there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  AppState& st = app_state();
  // config.with holds its lock while the callback runs, so view.get() inside it asks for a second
  // one. The abort happens in the child process, so the state here remains usable for the next
  // check.
  EXPECT_DEATH(st.config.with([&](config::Config&) { return st.view.get(); }), "two AppState locks");
  // Broadcasting while the config lock is held is the mistake this check is for.
  EXPECT_DEATH(st.config.with([](config::Config&) { broadcast_settings(); }), "two AppState locks");
}

// The counterpart of the death test: with() and get() release their lock on return, so using them
// in turn is allowed. If a release went unnoticed by the check, the second access would abort.
TEST_F(AppTest, LocksTakenOneAfterAnotherAreFine) {
  AppState& st = app_state();
  st.config.with([](config::Config& c) { c.free_roam = true; });
  EXPECT_FALSE(st.view.get().chasing);
  EXPECT_TRUE(st.config.get().free_roam);
}

}  // namespace
}  // namespace zubi::app::testing
