/*
 * Pins down the configuration record and its JSON text in both directions. Catalogue and mood
 * tests fix the identifiers and the normalising rules, which decoding then applies to what it
 * reads. Decoding starts from the defaults and lets the text override them; it forgives unknown
 * keys, colours and accessories but rejects malformed JSON, repeated keys and wrong types.
 * Encoding has a compact and an indented layout, and both must decode to an equal record.
 * Coordinates get their own tests, because a float must survive the trip through decimal text bit
 * for bit.
 */
#include "config/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <set>

namespace zubi::config {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using Strings = std::vector<std::string>;

// ---------------------------------------------------------------------------------------
// Record and catalogue

TEST(ConfigDefaults, HoldEveryDocumentedValue) {
  const Config c = default_config();
  EXPECT_EQ(c.version, 1u);
  EXPECT_EQ(c.mood, Mood::Feliz);
  EXPECT_EQ(c.shortcuts.toggle_chase, "CommandOrControl+Shift+D");
  EXPECT_EQ(c.shortcuts.cycle_mood, "CommandOrControl+Shift+M");
  EXPECT_EQ(c.shortcuts, default_shortcuts());
  EXPECT_FALSE(c.accessibility_explained);
  EXPECT_FALSE(c.first_run_done);
  EXPECT_EQ(c.color, "amarelo");
  EXPECT_TRUE(c.accessories.empty());
  EXPECT_FALSE(c.free_roam);
  EXPECT_FALSE(c.home.has_value());
  // A plain Config{} must equal default_config(), so the member initialisers and the function
  // cannot drift apart.
  EXPECT_EQ(Config{}, c);
}

TEST(ConfigCatalogue, ColoursInDisplayOrder) {
  // ElementsAre compares length and order as well as content, so adding, removing or moving a
  // colour means updating this list.
  EXPECT_THAT(kColorIds, ElementsAre("amarelo", "laranja", "branco", "cinza", "creme", "rosa",
                                     "menta", "azul", "marrom", "lavanda", "preto", "vermelho",
                                     "verde", "roxo", "turquesa"));
}

TEST(ConfigCatalogue, EveryAccessoryHasItsSlot) {
  const std::vector<std::pair<std::string, std::string>> expected{
      {"peruca-ruiva", "cabeca"}, {"peruca-curta", "cabeca"},  {"chapeu-festa", "cabeca"},
      {"coroa", "cabeca"},        {"cartola", "cabeca"},       {"chapeu-seletor", "cabeca"},
      {"oculos", "rosto"},        {"oculos-escuros", "rosto"}, {"fones", "orelha"},
      {"laco", "pescoco"},        {"flor", "enfeite"},         {"varinha", "mao"},
  };
  // Stops the test on a size mismatch, since the loop below indexes both lists with the same i.
  ASSERT_EQ(kAccessorySlots.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(kAccessorySlots[i].id, expected[i].first);
    EXPECT_EQ(kAccessorySlots[i].slot, expected[i].second);
    EXPECT_EQ(slot_of(expected[i].first), std::optional<std::string_view>(expected[i].second));
  }
  // Lookup is an exact match: another case, a trailing space or the name of a slot itself finds
  // nothing.
  for (std::string_view unknown : {"", "Coroa", "coroa ", "xyz", "cabeca"}) {
    EXPECT_EQ(slot_of(unknown), std::nullopt) << unknown;
  }
}

// A colour outside the catalogue falls back to amarelo instead of being repaired: "Preto" does not
// become "preto". The NUL case passes an explicit length of 6, because a plain literal would end
// at the NUL and equal "preto".
TEST(ConfigCatalogue, NormalizeColour) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"preto", "preto"},   {"turquesa", "turquesa"}, {"amarelo", "amarelo"},
      {"dourado", "amarelo"}, {"", "amarelo"},        {"Preto", "amarelo"},
      {"preto ", "amarelo"},  {std::string("preto\0", 6), "amarelo"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_color(in), out) << in;
  for (std::string_view id : kColorIds) EXPECT_EQ(normalize_color(id), id);
}

// Example: in coroa, oculos, cartola, xyz both coroa and cartola take the slot cabeca, so the
// later cartola removes coroa; xyz has no slot and is dropped. What remains is oculos, cartola.
TEST(ConfigCatalogue, NormalizeAccessoriesKeepsTheLastOfEachSlot) {
  const std::vector<std::pair<Strings, Strings>> cases{
      {{}, {}},
      {{"coroa", "oculos", "cartola", "xyz"}, {"oculos", "cartola"}},
      {{"laco", "fones", "laco"}, {"fones", "laco"}},
      {{"flor", "flor"}, {"flor"}},
      {{"xyz"}, {}},
      {{"Coroa", ""}, {}},
      {{"coroa", "oculos", "fones", "laco", "flor", "varinha"},
       {"coroa", "oculos", "fones", "laco", "flor", "varinha"}},
      {{"varinha", "flor", "laco", "fones", "oculos-escuros", "cartola"},
       {"varinha", "flor", "laco", "fones", "oculos-escuros", "cartola"}},
      // A replaced entry moves to the end, after what was already chosen.
      {{"oculos", "coroa", "fones", "oculos-escuros"}, {"coroa", "fones", "oculos-escuros"}},
      {{"peruca-ruiva", "peruca-curta", "chapeu-festa", "coroa", "cartola", "chapeu-seletor"},
       {"chapeu-seletor"}},
  };
  for (const auto& [in, out] : cases) {
    const Strings copy = in;
    EXPECT_EQ(normalize_accessories(in), out) << ::testing::PrintToString(in);
    EXPECT_EQ(in, copy) << "the input must not change";
  }
}

TEST(ConfigCatalogue, NormalizeAccessoriesNeverExceedsOneEntryPerSlot) {
  // The fixed seed makes each run draw the same lists, so a failure can be repeated.
  std::mt19937 rng(42);
  Strings pool;
  for (const AccessorySlot& a : kAccessorySlots) pool.emplace_back(a.id);
  // One unknown id in the pool makes the random lists also exercise the dropping of entries
  // without a slot.
  pool.emplace_back("xyz");
  for (int round = 0; round < 500; ++round) {
    // Lengths run from 0 to 19, so empty lists and lists with many clashes both occur.
    Strings in(rng() % 20);
    for (std::string& s : in) s = pool[rng() % pool.size()];
    const Strings out = normalize_accessories(in);
    std::set<std::string_view> slots;
    for (const std::string& s : out) {
      ASSERT_TRUE(slot_of(s).has_value());
      // insert() reports false in second when the slot was already taken by an earlier entry of
      // the result.
      EXPECT_TRUE(slots.insert(*slot_of(s)).second) << ::testing::PrintToString(in);
    }
    // Decoding normalises lists that may have been normalised before they were written, so a
    // second pass must keep both the entries and their order.
    EXPECT_EQ(normalize_accessories(out), out) << "normalising twice changes nothing";
  }
}

TEST(ConfigMood, IdsLabelsAndCycle) {
  struct Row {
    Mood mood;
    std::string_view id;
    std::string_view label;
    Mood next;
  };
  // The last column forms one ring through the five moods, from feliz by way of raiva, triste,
  // sozinho and sono back to feliz. A new mood has to be linked in here between two neighbours.
  const Row rows[] = {
      {Mood::Feliz, "feliz", "Feliz", Mood::Raiva},
      {Mood::Raiva, "raiva", "Com raiva", Mood::Triste},
      {Mood::Triste, "triste", "Triste", Mood::Sozinho},
      {Mood::Sozinho, "sozinho", "Sozinho", Mood::Sono},
      {Mood::Sono, "sono", "Com sono", Mood::Feliz},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(mood_id(r.mood), r.id);
    EXPECT_EQ(mood_label(r.mood), r.label);
    EXPECT_EQ(next_mood(r.mood), r.next);
    EXPECT_EQ(mood_from_id(r.id), r.mood);
  }
  // Only the lower-case id is accepted: labels such as "Com raiva", a trailing space and a numeric
  // code all yield nothing.
  for (std::string_view bad : {"Feliz", "Sono", "", "com raiva", "Com raiva", "feliz ", "4"}) {
    EXPECT_EQ(mood_from_id(bad), std::nullopt) << bad;
  }
}

// ---------------------------------------------------------------------------------------
// Decoding

struct GoodCase {
  // Becomes part of the generated test's name, so it must be unique in the table and hold only
  // letters, digits or underscores.
  std::string name;
  std::string json;
  // Receives a default record and changes just the fields the JSON is expected to alter; an empty
  // body means the result equals the defaults.
  std::function<void(Config&)> expect;  // applied to the defaults
};

class DecodeAccepts : public ::testing::TestWithParam<GoodCase> {};

TEST_P(DecodeAccepts, YieldsTheExpectedRecord) {
  const GoodCase& c = GetParam();
  const DecodeResult r = decode_config(c.json);
  // Must stop here on failure, because the optional is dereferenced below.
  ASSERT_TRUE(r.ok()) << c.json << " -> " << r.error;
  Config want = default_config();
  c.expect(want);
  // Comparing whole records also catches a key that alters a field it should leave alone.
  EXPECT_EQ(*r.config, want);
}

// Covers what decoding tolerates. 4294967295 is the largest 32-bit unsigned version. Unknown keys
// may hold values of different types, and key names are case-sensitive, so "Mood":"nada" is
// ignored rather than rejected as a bad mood. A null home means no home, while a home pair may mix
// integers, fractions and exponents: 1e2 reads as 100.
const GoodCase kGood[] = {
    {"Empty", "{}", [](Config&) {}},
    {"Whitespace", " \t\r\n{ }\n\t \r", [](Config&) {}},
    {"MoodSono", R"({"mood":"sono"})", [](Config& c) { c.mood = Mood::Sono; }},
    {"Version7", R"({"version":7})", [](Config& c) { c.version = 7; }},
    {"Version0", R"({"version":0})", [](Config& c) { c.version = 0; }},
    {"VersionMax", R"({"version":4294967295})", [](Config& c) { c.version = 4294967295u; }},
    {"ColourUnknown", R"({"color":"dourado"})", [](Config&) {}},
    {"ColourEmpty", R"({"color":""})", [](Config&) {}},
    {"ColourKept", R"({"color":"preto"})", [](Config& c) { c.color = "preto"; }},
    {"AccessoriesNormalised", R"({"accessories":["coroa","oculos","cartola","xyz"]})",
     [](Config& c) { c.accessories = {"oculos", "cartola"}; }},
    {"ShortcutsExtraKeyDropped",
     R"({"shortcuts":{"toggleChase":"Alt+A","extra":[1,{"x":2}],"cycleMood":"Alt+B"}})",
     [](Config& c) { c.shortcuts = {"Alt+A", "Alt+B"}; }},
    // Accelerators are validated only when registered, so any text is kept as read.
    {"ShortcutsKeptAsRead", R"({"shortcuts":{"toggleChase":"","cycleMood":"não é atalho"}})",
     [](Config& c) { c.shortcuts = {"", "não é atalho"}; }},
    {"HomeIntegers", R"({"home":[10,20]})", [](Config& c) { c.home = Home{10.0f, 20.0f}; }},
    {"HomeFractions", R"({"home":[-0.5,1e2]})", [](Config& c) { c.home = Home{-0.5f, 100.0f}; }},
    {"HomeNull", R"({"home":null})", [](Config&) {}},
    {"Booleans", R"({"accessibilityExplained":true,"firstRunDone":true,"freeRoam":true})",
     [](Config& c) {
       c.accessibility_explained = true;
       c.first_run_done = true;
       c.free_roam = true;
     }},
    {"UnknownKeysOfAnyType",
     R"({"a":[1,[2]],"b":{"c":{"d":null}},"e":"x","f":1.5,"g":-3,"Mood":"nada","h":false})",
     [](Config&) {}},
    // Keys repeat only within one object; equal names in different objects are fine.
    {"SameKeyInDifferentObjects", R"({"a":{"k":1,"mood":2},"mood":"sono","b":[{"k":1},{"k":2}]})",
     [](Config& c) { c.mood = Mood::Sono; }},
    {"EscapedStrings", R"({"shortcuts":{"toggleChase":"a\"b\\c\u00e9\n","cycleMood":"\ud83e\udd86"}})",
     [](Config& c) { c.shortcuts = {"a\"b\\c\xC3\xA9\n", "\xF0\x9F\xA6\x86"}; }},
    {"Everything",
     R"({"version":3,"mood":"triste","shortcuts":{"toggleChase":"Alt+A","cycleMood":"Alt+B"},)"
     R"("accessibilityExplained":true,"firstRunDone":true,"color":"menta",)"
     R"("accessories":["laco","fones","laco"],"freeRoam":true,"home":[512,300.25]})",
     [](Config& c) {
       c.version = 3;
       c.mood = Mood::Triste;
       c.shortcuts = {"Alt+A", "Alt+B"};
       c.accessibility_explained = true;
       c.first_run_done = true;
       c.color = "menta";
       // The text lists laco, fones, laco; the second laco replaces the first and takes its place
       // at the end.
       c.accessories = {"fones", "laco"};
       c.free_roam = true;
       c.home = Home{512.0f, 300.25f};
     }},
};

// Names each test after its row, so a failure shows "VersionMax" instead of an index.
INSTANTIATE_TEST_SUITE_P(Table, DecodeAccepts, ::testing::ValuesIn(kGood),
                         [](const auto& info) { return info.param.name; });

// Carries no expected message: the tests require some error text but leave its wording free.
struct BadCase {
  std::string name;
  std::string json;
};

class DecodeRejects : public ::testing::TestWithParam<BadCase> {};

// A rejected text must not yield a partly filled record, even when the keys before the error were
// valid.
TEST_P(DecodeRejects, FailsWithoutARecord) {
  const DecodeResult r = decode_config(GetParam().json);
  EXPECT_FALSE(r.ok()) << GetParam().json;
  EXPECT_FALSE(r.config.has_value());
  EXPECT_FALSE(r.error.empty());
}

const BadCase kBad[] = {
    {"EmptyText", ""},
    {"OnlySpaces", "   "},
    {"NotJson", "mood=feliz"},
    {"Array", "[]"},
    {"Null", "null"},
    {"String", R"("feliz")"},
    {"Unterminated", R"({"mood":"feliz")"},
    {"TrailingGarbage", R"({}x)"},
    {"TrailingObject", R"({}{})"},
    {"TrailingComma", R"({"mood":"feliz",})"},
    {"Comment", "{} // nada"},
    {"ByteOrderMark", "\xEF\xBB\xBF{}"},
    {"NulAfterObject", std::string("{}\0", 3)},
    {"MoodCapital", R"({"mood":"Sono"})"},
    {"MoodUnknown", R"({"mood":"bravo"})"},
    {"MoodCode", R"({"mood":1})"},
    {"MoodNull", R"({"mood":null})"},
    {"MoodTwice", R"({"mood":"feliz","mood":"feliz"})"},
    {"UnknownKeyTwice", R"({"x":1,"x":2})"},
    {"EmptyKeyTwice", R"({"":1,"":2})"},
    {"EscapedKeyTwice", R"({"mood":"feliz","m\u006fod":"feliz"})"},
    {"VersionNegative", R"({"version":-1})"},
    {"VersionNegativeZero", R"({"version":-0})"},
    {"VersionFraction", R"({"version":1.5})"},
    {"VersionWholeFloat", R"({"version":1.0})"},
    {"VersionExponent", R"({"version":1e0})"},
    {"VersionString", R"({"version":"1"})"},
    {"VersionTooBig", R"({"version":4294967296})"},
    {"VersionHuge", R"({"version":18446744073709551616})"},
    {"VersionBool", R"({"version":true})"},
    {"ShortcutsOnlyToggle", R"({"shortcuts":{"toggleChase":"Alt+A"}})"},
    {"ShortcutsOnlyCycle", R"({"shortcuts":{"cycleMood":"Alt+A"}})"},
    {"ShortcutsEmpty", R"({"shortcuts":{}})"},
    {"ShortcutsNotObject", R"({"shortcuts":["Alt+A","Alt+B"]})"},
    {"ShortcutsNull", R"({"shortcuts":null})"},
    {"ShortcutNotString", R"({"shortcuts":{"toggleChase":1,"cycleMood":"Alt+B"}})"},
    {"ShortcutRepeated",
     R"({"shortcuts":{"toggleChase":"Alt+A","cycleMood":"Alt+B","toggleChase":"Alt+C"}})"},
    {"DuplicateInsideUnknownValue", R"({"x":{"a":1,"a":1}})"},
    {"BoolAsNumber", R"({"freeRoam":1})"},
    {"BoolAsString", R"({"firstRunDone":"true"})"},
    {"AccessibilityNull", R"({"accessibilityExplained":null})"},
    {"ColourNotString", R"({"color":7})"},
    {"ColourNull", R"({"color":null})"},
    {"AccessoriesNotArray", R"({"accessories":"coroa"})"},
    {"AccessoryNotString", R"({"accessories":["coroa",1]})"},
    {"AccessoriesNull", R"({"accessories":null})"},
    {"HomeOneNumber", R"({"home":[10]})"},
    {"HomeThreeNumbers", R"({"home":[10,20,30]})"},
    {"HomeEmpty", R"({"home":[]})"},
    {"HomeStrings", R"({"home":["10","20"]})"},
    {"HomeNullInside", R"({"home":[null,20]})"},
    {"HomeObject", R"({"home":{"x":10,"y":20}})"},
    {"HomeNumber", R"({"home":10})"},
    {"HomeBeyondFloat", R"({"home":[1e39,0]})"},
    {"HomeBeyondDouble", R"({"home":[0,-1e400]})"},
    {"InvalidUtf8InString", "{\"color\":\"\xC3\x28\"}"},
    {"LoneSurrogate", R"({"color":"\ud800"})"},
    {"RawControlInString", "{\"color\":\"a\tb\"}"},
};

INSTANTIATE_TEST_SUITE_P(Table, DecodeRejects, ::testing::ValuesIn(kBad),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Encoding

TEST(ConfigEncode, DefaultsCompact) {
  // The compact form has no spaces and a fixed key order, and an unset home is written as null
  // instead of being left out.
  EXPECT_EQ(encode_config(default_config()),
            R"({"version":1,"mood":"feliz","shortcuts":{"toggleChase":"CommandOrControl+Shift+D",)"
            R"("cycleMood":"CommandOrControl+Shift+M"},"accessibilityExplained":false,)"
            R"("firstRunDone":false,"color":"amarelo","accessories":[],"freeRoam":false,)"
            R"("home":null})");
}

TEST(ConfigEncode, DefaultFileIsTheFourteenLines) {
  const std::string expected =
      "{\n"
      "  \"version\": 1,\n"
      "  \"mood\": \"feliz\",\n"
      "  \"shortcuts\": {\n"
      "    \"toggleChase\": \"CommandOrControl+Shift+D\",\n"
      "    \"cycleMood\": \"CommandOrControl+Shift+M\"\n"
      "  },\n"
      "  \"accessibilityExplained\": false,\n"
      "  \"firstRunDone\": false,\n"
      "  \"color\": \"amarelo\",\n"
      "  \"accessories\": [],\n"
      "  \"freeRoam\": false,\n"
      "  \"home\": null\n"
      "}";
  // Two spaces per level, an empty list kept on one line, and no newline after the last brace.
  EXPECT_EQ(encode_config_indented(default_config()), expected);
}

// Filled lists put each element on its own line in the indented form, unlike the empty list of the
// defaults. Whole coordinates keep a decimal part, so 512 is written as 512.0.
TEST(ConfigEncode, HomeAndAccessoriesLayout) {
  Config c = default_config();
  c.version = 7;
  c.mood = Mood::Raiva;
  c.first_run_done = true;
  c.accessories = {"oculos", "cartola"};
  c.home = Home{512.0f, 300.0f};
  const std::string expected =
      "{\n"
      "  \"version\": 7,\n"
      "  \"mood\": \"raiva\",\n"
      "  \"shortcuts\": {\n"
      "    \"toggleChase\": \"CommandOrControl+Shift+D\",\n"
      "    \"cycleMood\": \"CommandOrControl+Shift+M\"\n"
      "  },\n"
      "  \"accessibilityExplained\": false,\n"
      "  \"firstRunDone\": true,\n"
      "  \"color\": \"amarelo\",\n"
      "  \"accessories\": [\n"
      "    \"oculos\",\n"
      "    \"cartola\"\n"
      "  ],\n"
      "  \"freeRoam\": false,\n"
      "  \"home\": [\n"
      "    512.0,\n"
      "    300.0\n"
      "  ]\n"
      "}";
  EXPECT_EQ(encode_config_indented(c), expected);
  EXPECT_THAT(encode_config(c), ::testing::EndsWith(R"("accessories":["oculos","cartola"],)"
                                                    R"("freeRoam":false,"home":[512.0,300.0]})"));
}

TEST(ConfigEncode, StringEscapes) {
  struct Row {
    std::string in;
    std::string out;
  };
  const Row rows[] = {
      {"plain", R"("plain")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
      {"/\x7f", "\"/\x7f\""},
      {"Ctrl+Ç é 🦆", "\"Ctrl+Ç é 🦆\""},  // raw UTF-8, no \u escapes
      {"a\xC3(b\xFF", "\"a\xEF\xBF\xBD(b\xEF\xBF\xBD\""},  // broken bytes become U+FFFD
  };
  for (const Row& r : rows) {
    Config c = default_config();
    c.shortcuts.cycle_mood = r.in;
    const std::string compact = encode_config(c);
    // cycleMood is the last key of its object, so the closing brace in the search text proves that
    // nothing follows the expected string. For a"b the search is for "cycleMood":"a\"b"}.
    EXPECT_NE(compact.find("\"cycleMood\":" + r.out + "}"), std::string::npos)
        << ::testing::PrintToString(r.in) << " in " << compact;
  }
}

TEST(ConfigEncode, RoundTripsThroughDecode) {
  std::vector<Config> configs{default_config()};
  Config c = default_config();
  c.version = 4294967295u;
  c.mood = Mood::Sono;
  // Decoding keeps shortcut text as it is, so these fields can carry quotes, a backslash, a
  // newline and multi-byte characters through the round trip.
  c.shortcuts = {"Alt+\"Q\"\\\n", "Super+Ç é 🦆"};
  c.accessibility_explained = true;
  c.first_run_done = true;
  c.color = "turquesa";
  // One accessory from each of the six slots: two from the same slot would lose one on decoding,
  // and the records would differ.
  c.accessories = {"varinha", "flor", "laco", "fones", "oculos-escuros", "chapeu-seletor"};
  c.free_roam = true;
  // The second coordinate is the largest finite float, the upper limit of what the text must
  // carry.
  c.home = Home{-0.1f, 3.4028235e38f};
  configs.push_back(c);
  // 1e-45f rounds to the smallest positive float, a subnormal that would turn into zero if digits
  // were lost.
  c.home = Home{1e-45f, 0.0f};
  c.accessories = {"coroa"};
  c.mood = Mood::Sozinho;
  configs.push_back(c);
  for (const Config& cfg : configs) {
    for (const std::string& text : {encode_config(cfg), encode_config_indented(cfg)}) {
      const DecodeResult r = decode_config(text);
      ASSERT_TRUE(r.ok()) << text << " -> " << r.error;
      EXPECT_EQ(*r.config, cfg) << text;
      // Bits are compared because == treats 0.0 and -0.0 as equal. For the record without a home,
      // value_or puts the same default on both sides.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(r.config->home.value_or(Home{}).x),
                std::bit_cast<std::uint32_t>(cfg.home.value_or(Home{}).x))
          << "bit-exact coordinate";
    }
  }
}

TEST(ConfigEncode, NonFiniteHomeIsWrittenAsNull) {
  Config c = default_config();
  // JSON has no number for NaN or infinity, so each coordinate becomes null by itself and the pair
  // keeps its two elements, unlike the single null of an unset home.
  c.home = Home{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
  EXPECT_THAT(encode_config(c), ::testing::EndsWith(R"("home":[null,null]})"));
}

// ---------------------------------------------------------------------------------------
// Coordinates

TEST(FormatCoordinate, Table) {
  // The text is the shortest decimal that reads back as the same float, with no exponent and at
  // least one digit after the point. One third therefore stops at 0.33333334. From 16777216, which
  // is 2 to the power 24, floats are 2 apart, so 16777218 is the next one and must stay distinct.
  // Negative zero keeps its sign.
  const std::vector<std::pair<float, std::string>> cases{
      {512.0f, "512.0"},
      {10.0f, "10.0"},
      {300.0f, "300.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {-7.0f, "-7.0"},
      {0.1f, "0.1"},
      {1.5f, "1.5"},
      {-1919.75f, "-1919.75"},
      {1.0f / 3.0f, "0.33333334"},
      {16777216.0f, "16777216.0"},
      {16777218.0f, "16777218.0"},
      {1e20f, "100000000000000000000.0"},
      {3.4028235e38f, "340282350000000000000000000000000000000.0"},
      {1e-7f, "0.0000001"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(format_coordinate(v), text) << v;
}

// Reads a coordinate the way a decode does: through a double, then to float.
float read_back(const std::string& text) { return static_cast<float>(std::strtod(text.c_str(), nullptr)); }

TEST(FormatCoordinate, RandomFloatsReadBackExactlyWithoutExponent) {
  std::mt19937 rng(7);
  int checked = 0;
  while (checked < 20000) {
    // Any 32-bit pattern can come up, so tiny, huge and negative values are all drawn. The cast
    // matters because the generator's result type may be wider than 32 bits, and bit_cast needs
    // equal sizes.
    const float v = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    // NaN and the infinities print as null and cannot be read back; skipping them before the count
    // leaves 20000 real checks.
    if (!std::isfinite(v)) continue;
    ++checked;
    const std::string text = format_coordinate(v);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    ASSERT_NE(text.find('.'), std::string::npos) << text;
    // Comparing bits instead of values would also reveal a lost sign on zero.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(read_back(text)), std::bit_cast<std::uint32_t>(v))
        << text;
  }
}

TEST(FormatCoordinate, IsTheShortestThatReadsBack) {
  // Dropping the last significant digit of a shortest form must change the value.
  std::mt19937 rng(11);
  for (int i = 0; i < 2000; ++i) {
    // Adds a multiple of 1/64, which a float holds exactly in this range, to a multiple of 0.001,
    // which it mostly cannot, so short and long decimals both occur. The values stay between 0 and
    // about 1563.5. C++ does not fix which rng() call runs first, so the sequence may differ
    // between compilers.
    const float v = static_cast<float>(rng() % 100000) / 64.0f + 0.001f * static_cast<float>(rng() % 1000);
    std::string text = format_coordinate(v);
    // Whole numbers carry the ".0" as a fixed ending, not as a needed digit: cutting "512.0" to
    // "512." would still read back as 512.
    if (text.ends_with(".0")) continue;
    // For example "0.25" becomes "0.2", which reads back as another float, so the last digit was
    // needed.
    text.pop_back();
    EXPECT_NE(read_back(text), v) << format_coordinate(v) << " is not the shortest";
  }
}

}  // namespace
}  // namespace zubi::config
