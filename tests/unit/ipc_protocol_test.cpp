/*
 * Checks the line protocol between the program and its helper by encoding messages, parsing them
 * back and feeding damaged lines to the parsers. Each direction has its own parser, and a message
 * meant for the other one comes back as Malformed. Later tests cover how a helper's exit becomes a
 * failure text and how a buffer cuts a byte stream into lines. That cutting relies on the encoders
 * putting one newline at the very end of a message, which the round trips check.
 */
#include "ipc/protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zubi::ipc {
namespace {

struct BadLine {
  const char* name;
  std::string line;
  std::optional<std::uint64_t> id;  // the id the receiver may still answer
};

// Lets GoogleTest print the case name in place of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const BadLine& b) { return os << b.name; }

// Works for both directions: each parse result is a variant holding Malformed.
template <typename Parsed>
void expect_malformed(const Parsed& got, const BadLine& c) {
  const auto* m = std::get_if<Malformed>(&got);
  // Stops here on a null pointer, because the checks below read through it.
  ASSERT_NE(m, nullptr) << "accepted: " << c.line;
  EXPECT_FALSE(m->why.empty());
  EXPECT_EQ(m->id, c.id);
}

class HelperLineRefused : public testing::TestWithParam<BadLine> {};

TEST_P(HelperLineRefused, BecomesMalformedWithUsableId) {
  expect_malformed(parse_from_helper(GetParam().line), GetParam());
}

// An id is handed back once the line is valid JSON, is a call and has a whole unsigned id; faults
// in cmd or args come after that, so those rows expect 5, 6 or 0. Zero is a real id, distinct from
// none. 2.0 is refused although its value is whole, and 18446744073709551616 is one more than 64
// bits can hold. In two_objects the text after the first object spoils the line, so even its id 1
// is lost.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelperLineRefused,
    testing::Values(
        BadLine{"empty", "", std::nullopt},
        BadLine{"not_json", "hello", std::nullopt},
        BadLine{"truncated", R"({"t":"call","id":3,"cmd":"get_sett)", std::nullopt},
        BadLine{"array", R"([1,2,3])", std::nullopt},
        BadLine{"bare_number", "42", std::nullopt},
        BadLine{"missing_t", R"({"id":1,"cmd":"x","args":{}})", std::nullopt},
        BadLine{"wrong_t", R"({"t":"reply","id":1,"cmd":"x","args":{}})", std::nullopt},
        BadLine{"t_not_string", R"({"t":1,"id":1,"cmd":"x","args":{}})", std::nullopt},
        BadLine{"missing_id", R"({"t":"call","cmd":"x","args":{}})", std::nullopt},
        BadLine{"negative_id", R"({"t":"call","id":-1,"cmd":"x","args":{}})", std::nullopt},
        BadLine{"float_id", R"({"t":"call","id":1.5,"cmd":"x","args":{}})", std::nullopt},
        BadLine{"float_whole_id", R"({"t":"call","id":2.0,"cmd":"x","args":{}})", std::nullopt},
        BadLine{"string_id", R"({"t":"call","id":"4","cmd":"x","args":{}})", std::nullopt},
        BadLine{"id_too_big", R"({"t":"call","id":18446744073709551616,"cmd":"x","args":{}})",
                std::nullopt},
        BadLine{"cmd_missing", R"({"t":"call","id":5,"args":{}})", 5},
        BadLine{"cmd_number", R"({"t":"call","id":5,"cmd":7,"args":{}})", 5},
        BadLine{"cmd_empty", R"({"t":"call","id":5,"cmd":"","args":{}})", 5},
        BadLine{"args_missing", R"({"t":"call","id":6,"cmd":"x"})", 6},
        BadLine{"args_array", R"({"t":"call","id":6,"cmd":"x","args":[]})", 6},
        BadLine{"args_null", R"({"t":"call","id":6,"cmd":"x","args":null})", 6},
        BadLine{"args_string", R"({"t":"call","id":0,"cmd":"x","args":"{}"})", 0},
        BadLine{"two_objects", R"({"t":"call","id":1,"cmd":"x","args":{}}{})", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class ProgramLineRefused : public testing::TestWithParam<BadLine> {};

TEST_P(ProgramLineRefused, BecomesMalformedWithUsableId) {
  expect_malformed(parse_from_program(GetParam().line), GetParam());
}

// A reply with a good id but a bad ok or value still gives its id, so the waiting call can be
// matched to the failure. Events carry no id, so their faults have none to give. A call is unknown
// in this direction, and its id 3 is not passed on.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramLineRefused,
    testing::Values(
        BadLine{"empty", "", std::nullopt},
        BadLine{"not_json", "{oops", std::nullopt},
        BadLine{"truncated_reply", R"({"t":"reply","id":3,"ok":true,"value":{"a")", std::nullopt},
        BadLine{"unknown_t", R"({"t":"call","id":3,"cmd":"x","args":{}})", std::nullopt},
        BadLine{"missing_t", R"({"id":3,"ok":true,"value":null})", std::nullopt},
        BadLine{"reply_no_id", R"({"t":"reply","ok":true,"value":null})", std::nullopt},
        BadLine{"reply_negative_id", R"({"t":"reply","id":-3,"ok":true,"value":null})",
                std::nullopt},
        BadLine{"reply_ok_missing", R"({"t":"reply","id":3,"value":null})", 3},
        BadLine{"reply_ok_string", R"({"t":"reply","id":3,"ok":"true","value":null})", 3},
        BadLine{"reply_value_missing", R"({"t":"reply","id":3,"ok":true})", 3},
        BadLine{"event_no_name", R"({"t":"event","payload":1})", std::nullopt},
        BadLine{"event_name_number", R"({"t":"event","event":2,"payload":1})", std::nullopt},
        BadLine{"event_no_payload", R"({"t":"event","event":"settings:changed"})", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IpcProtocol, CallSurvivesTheRoundTrip) {
  Call c{7, "set_mood", R"({"mood":"feliz","extra":[1,2]})"};
  std::string line = encode_call(c);
  ASSERT_EQ(line.back(), '\n');
  // The first newline is also the last character; one any earlier would split the message in two
  // for the reader.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  FromHelper got = parse_from_helper(line);
  const auto* call = std::get_if<Call>(&got);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->id, 7u);
  EXPECT_EQ(call->cmd, "set_mood");
  EXPECT_EQ(call->args_json, R"({"mood":"feliz","extra":[1,2]})");
}

TEST(IpcProtocol, LargestIdSurvives) {
  // A trip through a double would round this value up to 2^64, so the id has to stay an integer
  // all the way.
  const std::uint64_t big = UINT64_MAX;
  FromHelper got = parse_from_helper(encode_call(Call{big, "x", "{}"}));
  ASSERT_TRUE(std::holds_alternative<Call>(got));
  EXPECT_EQ(std::get<Call>(got).id, big);
}

// The encoder does not reject bad arguments. The line it makes must still be readable enough for
// the receiver to find id 9, or the caller could not be told.
TEST(IpcProtocol, CallWithArgsThatAreNotAnObjectIsRefusedByTheReceiverWithItsId) {
  for (const char* args : {"[1]", "not json", "", "null"}) {
    FromHelper got = parse_from_helper(encode_call(Call{9, "set_mood", args}));
    const auto* m = std::get_if<Malformed>(&got);
    ASSERT_NE(m, nullptr) << args;
    EXPECT_EQ(m->id, 9u) << args;
  }
}

// What arrives is listed apart from what was sent, because a success whose value is not JSON
// arrives as a failure.
struct ReplyCase {
  const char* name;
  platform::CommandReply reply;
  bool ok;
  std::string value;
};
std::ostream& operator<<(std::ostream& os, const ReplyCase& r) { return os << r.name; }

class ReplyRoundTrip : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyRoundTrip, ArrivesOnOneLineAsSent) {
  const ReplyCase& c = GetParam();
  std::string line = encode_reply(42, c.reply);
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  FromProgram got = parse_from_program(line);
  const auto* r = std::get_if<Reply>(&got);
  ASSERT_NE(r, nullptr) << line;
  EXPECT_EQ(r->id, 42u);
  EXPECT_EQ(r->ok, c.ok);
  EXPECT_EQ(r->value_json, c.value);
}

// Values are parsed and written again without spacing, so the pretty-printed text shrinks to
// {"a":[1]} and fits on one line. In newline_in_string the raw literal holds a backslash and an n,
// not a line break, and that escape must survive. Broken and empty values both become ok = false
// with a fixed text, itself a JSON string.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyRoundTrip,
    testing::Values(
        ReplyCase{"null", {true, "null"}, true, "null"},
        ReplyCase{"boolean", {true, "true"}, true, "true"},
        ReplyCase{"error_text", {false, R"("comando desconhecido: x")"}, false,
                  R"("comando desconhecido: x")"},
        ReplyCase{"error_object", {false, R"({"field":"toggleChase","message":"m"})"}, false,
                  R"({"field":"toggleChase","message":"m"})"},
        // Records keep their key order; a sorted map would put "color" last here.
        ReplyCase{"key_order", {true, R"({"mood":"feliz","color":"azul","accessories":[]})"},
                  true, R"({"mood":"feliz","color":"azul","accessories":[]})"},
        ReplyCase{"pretty_printed", {true, "{\n  \"a\": [\n    1\n  ]\n}"}, true,
                  R"({"a":[1]})"},
        ReplyCase{"newline_in_string", {true, R"("linha\num")"}, true, R"("linha\num")"},
        ReplyCase{"unicode", {true, R"("Configurações — ok")"}, true,
                  R"("Configurações — ok")"},
        // A value that is not JSON must not travel as a success.
        ReplyCase{"invalid_value", {true, "{broken"}, false,
                  R"("resposta inválida do programa")"},
        ReplyCase{"empty_value", {true, ""}, false, R"("resposta inválida do programa")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IpcProtocol, EventSurvivesTheRoundTrip) {
  // The payload has a real line break between its members. It must vanish on the wire, while "b"
  // stays ahead of "a".
  std::string line = encode_event("settings:changed", "{\"b\":1,\n\"a\":2}");
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  FromProgram got = parse_from_program(line);
  const auto* e = std::get_if<Event>(&got);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->event, "settings:changed");
  EXPECT_EQ(e->payload_json, R"({"b":1,"a":2})");
}

// Unlike a reply, an event has no failure form, so a bad payload becomes null and the event still
// arrives under its name.
TEST(IpcProtocol, EventWithPayloadThatIsNotJsonCarriesNull) {
  FromProgram got = parse_from_program(encode_event("duck:look", "nope"));
  ASSERT_TRUE(std::holds_alternative<Event>(got));
  EXPECT_EQ(std::get<Event>(got).payload_json, "null");
}

// A bare quote would end the JSON string early and a bare newline would cut the line, so both must
// be escaped and then restored.
TEST(IpcProtocol, EventNameIsEscaped) {
  FromProgram got = parse_from_program(encode_event("a\"b\nc", "1"));
  ASSERT_TRUE(std::holds_alternative<Event>(got));
  EXPECT_EQ(std::get<Event>(got).event, "a\"b\nc");
}

TEST(IpcProtocol, PresentRoundTrip) {
  std::string line = encode_present();
  EXPECT_EQ(line.back(), '\n');
  EXPECT_TRUE(std::holds_alternative<Present>(parse_from_program(line)));
}

TEST(IpcProtocol, ShownTravelsFromTheHelperOnly) {
  std::string line = encode_shown();
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_TRUE(std::holds_alternative<Shown>(parse_from_helper(line)));
  // A program never sends it, and a helper never sends "present".
  EXPECT_TRUE(std::holds_alternative<Malformed>(parse_from_program(line)));
  EXPECT_TRUE(std::holds_alternative<Malformed>(parse_from_helper(encode_present())));
}

// The exit lists whether the window showed, whether a signal ended the process, the exit code or
// signal number, and the text it left.
struct ExitCase {
  const char* name;
  HelperExit exit;
  std::optional<std::string> reason;
};
std::ostream& operator<<(std::ostream& os, const ExitCase& c) { return os << c.name; }

class HelperExitReason : public testing::TestWithParam<ExitCase> {};

TEST_P(HelperExitReason, IsAFailureOnlyBeforeTheWindowShowed) {
  EXPECT_EQ(helper_failure(GetParam().exit), GetParam().reason);
}

// Once the window showed, or after a plain exit with code 0, there is no failure, even if text was
// left. Otherwise the text is the reason, ahead of the number: the crash with signal 11 reports
// its warning. The "[zubi]" prefix and surrounding blanks are dropped first, so "[zubi]  \t"
// leaves nothing and the reason falls back to code 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelperExitReason,
    testing::Values(
        ExitCase{"clean_exit", {false, false, 0, ""}, std::nullopt},
        ExitCase{"clean_exit_after_a_warning", {false, false, 0, "aviso qualquer"}, std::nullopt},
        ExitCase{"shown_then_failed", {true, false, 1, "[zubi] o processo da página terminou"},
                 std::nullopt},
        ExitCase{"shown_then_killed", {true, true, 15, ""}, std::nullopt},
        ExitCase{"silent_failure", {false, false, 3, ""}, "o processo terminou com o código 3"},
        ExitCase{"killed_silently", {false, true, 9, ""}, "o processo terminou pelo sinal 9"},
        ExitCase{"loader_message",
                 {false, false, 127,
                  "zubi-settings: error while loading shared libraries: libwebkit2gtk-4.1.so.0"},
                 "zubi-settings: error while loading shared libraries: libwebkit2gtk-4.1.so.0"},
        ExitCase{"own_diagnostic_loses_its_prefix",
                 {false, false, 1, "[zubi] não consegui abrir a tela X11\r"},
                 "não consegui abrir a tela X11"},
        ExitCase{"crash_after_a_message", {false, true, 11, "Gtk-WARNING: algo"}, "Gtk-WARNING: algo"},
        ExitCase{"blank_line_is_no_reason", {false, false, 2, "[zubi]  \t"},
                 "o processo terminou com o código 2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IpcProtocol, ToleratesCarriageReturn) {
  EXPECT_TRUE(std::holds_alternative<Present>(parse_from_program("{\"t\":\"present\"}\r")));
}

struct Collected {
  std::vector<std::string> lines;
  int overflows = 0;
  // Copies each line into a string of its own, so the results do not depend on the buffer's memory
  // after the call.
  void feed(LineBuffer& b, std::string_view bytes) {
    b.feed(
        bytes, [&](std::string_view l) { lines.emplace_back(l); }, [&] { ++overflows; });
  }
};

TEST(IpcLineBuffer, JoinsLinesSplitAcrossReads) {
  LineBuffer b;
  Collected c;
  c.feed(b, "{\"t\":\"pre");
  EXPECT_TRUE(c.lines.empty());
  EXPECT_TRUE(b.has_partial());
  // One read finishes the first line, holds the whole second and begins a third, so two lines are
  // delivered and the rest waits.
  c.feed(b, "sent\"}\n{\"a\":1}\n{\"b\"");
  ASSERT_EQ(c.lines.size(), 2u);
  EXPECT_EQ(c.lines[0], "{\"t\":\"present\"}");
  EXPECT_EQ(c.lines[1], "{\"a\":1}");
  EXPECT_TRUE(b.has_partial());  // a truncated tail is still pending, never delivered
  c.feed(b, ":2}\n");
  ASSERT_EQ(c.lines.size(), 3u);
  EXPECT_FALSE(b.has_partial());
}

TEST(IpcLineBuffer, DropsOverLongLinesAndKeepsGoing) {
  LineBuffer b;
  Collected c;
  c.feed(b, std::string(kMaxLine, 'x'));  // exactly at the limit: still fine
  c.feed(b, "\n");
  ASSERT_EQ(c.lines.size(), 1u);
  EXPECT_EQ(c.lines[0].size(), kMaxLine);

  // One byte over the limit with no newline yet: the overflow is reported without waiting for the
  // line to end.
  c.feed(b, std::string(kMaxLine + 1, 'y'));
  // Still the same line, so these bytes are dropped too and must not count as a second overflow.
  c.feed(b, std::string(1000, 'y'));
  // The first newline ends the dropped line without delivering anything; reading resumes with the
  // message after it.
  c.feed(b, "\n{\"t\":\"present\"}\n");
  EXPECT_EQ(c.overflows, 1);
  ASSERT_EQ(c.lines.size(), 2u);
  EXPECT_EQ(c.lines[1], "{\"t\":\"present\"}");
}

}  // namespace
}  // namespace zubi::ipc
