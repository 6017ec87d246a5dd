// Zubi's GNOME Shell extension in the core: the settings view shows GNOME's word on it as
// last read, never asking itself; the command turns it on or off and broadcasts what
// GNOME says then.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_fixture.h"

namespace zubi::app::testing {
namespace {

using Json = nlohmann::json;
using platform::GnomeExtensionInfo;
using platform::GnomeExtensionState;

Json extension_in(const std::string& view) { return Json::parse(view)["gnomeExtension"]; }

// Each state as the page receives it.
struct ViewCase {
  GnomeExtensionInfo info;
  const char* json;
};

class ExtensionView : public AppTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(ExtensionView, ShowsWhatWasLastReadAndReadsNothingItself) {
  const ViewCase& c = GetParam();
  fake::set_gnome_extension_state(c.info);
  EXPECT_EQ(extension_in(build_settings_view_json()),
            Json::parse(R"({"offered":false,"state":"not-installed","turnedOn":false,"problem":null})"));
  EXPECT_EQ(fake::gnome_extension_reads(), 0);

  EXPECT_EQ(read_gnome_extension(), !(c.info == GnomeExtensionInfo{}));
  EXPECT_EQ(extension_in(build_settings_view_json()), Json::parse(c.json));
  EXPECT_FALSE(read_gnome_extension()) << "the same answer again changes nothing";
  EXPECT_TRUE(fake::events().empty());
}

INSTANTIATE_TEST_SUITE_P(
    States, ExtensionView,
    ::testing::Values(
        ViewCase{{}, R"({"offered":false,"state":"not-installed","turnedOn":false,"problem":null})"},
        ViewCase{{true, GnomeExtensionState::not_installed, false, std::nullopt},
                 R"({"offered":true,"state":"not-installed","turnedOn":false,"problem":null})"},
        ViewCase{{true, GnomeExtensionState::off, false, std::nullopt},
                 R"({"offered":true,"state":"off","turnedOn":false,"problem":null})"},
        ViewCase{{true, GnomeExtensionState::on, true, std::nullopt},
                 R"({"offered":true,"state":"on","turnedOn":true,"problem":null})"},
        ViewCase{{true, GnomeExtensionState::needs_login, true, std::nullopt},
                 R"({"offered":true,"state":"needs-login","turnedOn":true,"problem":null})"},
        ViewCase{{true, GnomeExtensionState::user_extensions_off, true, std::nullopt},
                 R"({"offered":true,"state":"user-extensions-off","turnedOn":true,"problem":null})"},
        ViewCase{{true, GnomeExtensionState::error, true, std::string("o GNOME 49 não aceitou a extensão")},
                 R"({"offered":true,"state":"error","turnedOn":true,"problem":"o GNOME 49 não aceitou a extensão"})"}));

TEST_F(AppTest, ARefreshBroadcastsOnlyWhenGnomesAnswerChanged) {
  fake::set_gnome_extension_state({true, GnomeExtensionState::off, false, std::nullopt});
  refresh_gnome_extension();
  refresh_gnome_extension();
  auto events = fake::events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(extension_in(events[0].payload)["state"], "off");

  fake::set_gnome_extension_state({true, GnomeExtensionState::on, true, std::nullopt});
  refresh_gnome_extension();
  events = fake::events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(extension_in(events[1].payload)["state"], "on");
  EXPECT_EQ(fake::gnome_extension_reads(), 3);
}

struct SetCase {
  GnomeExtensionState before;
  const char* args;
  std::optional<std::string> refusal;
  std::vector<bool> requests;  // what reached the desktop
  const char* after;           // the broadcast's state; nothing broadcast on a refusal
};

class SetExtension : public AppTest, public ::testing::WithParamInterface<SetCase> {};

// Success answers null and broadcasts a view read after the change; a refusal fails the
// call with the desktop's text and broadcasts nothing. Nothing is saved in config.json.
TEST_P(SetExtension, TurnsItOnOrOffThenBroadcastsWhatGnomeSays) {
  const SetCase& c = GetParam();
  fake::set_gnome_extension_state({true, c.before, c.before == GnomeExtensionState::on, std::nullopt});
  read_gnome_extension();
  fake::fail_gnome_extension(c.refusal);

  const platform::CommandReply r = run_command("set_gnome_extension", c.args);

  EXPECT_EQ(fake::gnome_extension_requests(), c.requests);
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
  EXPECT_EQ(extension_in(events[0].payload)["state"], c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetExtension,
    ::testing::Values(
        SetCase{GnomeExtensionState::not_installed, R"({"enabled":true})", std::nullopt, {true}, "on"},
        SetCase{GnomeExtensionState::on, R"({"enabled":false})", std::nullopt, {false}, "off"},
        // Asking for what already holds still answers with the view.
        SetCase{GnomeExtensionState::on, R"({"enabled":true})", std::nullopt, {true}, "on"},
        SetCase{GnomeExtensionState::off, R"({"enabled":true})",
                std::string("não encontrei a extensão do Zubi em /usr/share/zubi"), {}, nullptr}));

}  // namespace
}  // namespace zubi::app::testing
