#include "config/config.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

namespace zubi::config {

using nlohmann::json;

const std::array<std::string_view, 15> kColorIds{
    "amarelo", "laranja", "branco", "cinza", "creme",    "rosa",  "menta",    "azul",
    "marrom",  "lavanda", "preto",  "vermelho", "verde", "roxo", "turquesa",
};

const std::array<AccessorySlot, 12> kAccessorySlots{{
    {"peruca-ruiva", "cabeca"},
    {"peruca-curta", "cabeca"},
    {"chapeu-festa", "cabeca"},
    {"coroa", "cabeca"},
    {"cartola", "cabeca"},
    {"chapeu-seletor", "cabeca"},
    {"oculos", "rosto"},
    {"oculos-escuros", "rosto"},
    {"fones", "orelha"},
    {"laco", "pescoco"},
    {"flor", "enfeite"},
    {"varinha", "mao"},
}};

namespace {

struct MoodNames {
  std::string_view id;
  std::string_view label;
};

// Indexed by the mood's code.
constexpr std::array<MoodNames, kMoodCount> kMoodNames{{
    {"feliz", "Feliz"},
    {"raiva", "Com raiva"},
    {"triste", "Triste"},
    {"sozinho", "Sozinho"},
    {"sono", "Com sono"},
}};

}  // namespace

// The defaults are the member initialisers of the records in config.h.
ShortcutsConfig default_shortcuts() { return ShortcutsConfig{}; }

Config default_config() { return Config{}; }

std::string normalize_color(std::string_view id) {
  for (std::string_view known : kColorIds) {
    if (known == id) return std::string(id);
  }
  return std::string(kColorIds[0]);
}

std::optional<std::string_view> slot_of(std::string_view accessory_id) {
  for (const AccessorySlot& a : kAccessorySlots) {
    if (a.id == accessory_id) return a.slot;
  }
  return std::nullopt;
}

std::vector<std::string> normalize_accessories(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (const std::string& id : ids) {
    const std::optional<std::string_view> slot = slot_of(id);
    if (!slot) continue;
    // The later choice in a slot replaces the earlier one and moves to the end.
    std::erase_if(out, [&](const std::string& kept) { return slot_of(kept) == slot; });
    out.push_back(id);
  }
  return out;
}

Mood next_mood(Mood m) {
  return static_cast<Mood>((static_cast<int>(m) + 1) % kMoodCount);
}

std::string_view mood_id(Mood m) { return kMoodNames[static_cast<std::size_t>(m)].id; }

std::string_view mood_label(Mood m) { return kMoodNames[static_cast<std::size_t>(m)].label; }

std::optional<Mood> mood_from_id(std::string_view id) {
  for (Mood m : kAllMoods) {
    if (mood_id(m) == id) return m;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Decoding

namespace {

DecodeResult fail(std::string why) { return DecodeResult{std::nullopt, std::move(why)}; }

// Parses strictly: nlohmann silently keeps the last of two equal keys, so every object's
// keys are tracked while parsing and any repeat marks the whole text as invalid.
std::optional<json> parse_strict(std::string_view text, std::string& error) {
  // nlohmann skips a byte-order mark; for us it is neither whitespace nor a value.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    error = "byte-order mark before the value";
    return std::nullopt;
  }
  // nlohmann takes a NUL byte for the end of the input; JSON allows none anywhere.
  if (text.find('\0') != std::string_view::npos) {
    error = "NUL byte in the text";
    return std::nullopt;
  }
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> duplicate;  // the empty text is a key too
  json::parser_callback_t track = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second &&
            !duplicate) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    return true;
  };
  json value = json::parse(text.begin(), text.end(), track, /*allow_exceptions=*/false,
                           /*ignore_comments=*/false);
  if (value.is_discarded()) {
    error = "not a JSON text";
    return std::nullopt;
  }
  if (duplicate) {
    error = "key \"" + *duplicate + "\" occurs twice";
    return std::nullopt;
  }
  return value;
}

std::optional<float> read_coordinate(const json& v) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  // A value that rounds beyond the float range would be written back as null, which no
  // later load accepts; refusing it here keeps every decoded record writable. The bound is
  // checked on the double, since converting an out-of-range double to float is undefined.
  constexpr double kFloatOverflow = 0x1p128 - 0x1p103;  // rounds to infinity from here on
  if (!std::isfinite(d) || std::fabs(d) >= kFloatOverflow) return std::nullopt;
  return static_cast<float>(d);
}

}  // namespace

DecodeResult decode_config(std::string_view json_text) {
  std::string error;
  std::optional<json> parsed = parse_strict(json_text, error);
  if (!parsed) return fail(error);
  const json& root = *parsed;
  if (!root.is_object()) return fail("the value is not an object");

  Config c = default_config();
  for (const auto& [key, v] : root.items()) {
    if (key == "version") {
      // Only a plain unsigned integer: nlohmann reads "1.5" and "1e0" as floats and "-1"
      // (or "-0") as a signed integer.
      if (!v.is_number_unsigned()) return fail("version is not a non-negative integer");
      const auto n = v.get<std::uint64_t>();
      if (n > std::numeric_limits<std::uint32_t>::max()) return fail("version exceeds 32 bits");
      c.version = static_cast<std::uint32_t>(n);
    } else if (key == "mood") {
      if (!v.is_string()) return fail("mood is not a string");
      const std::optional<Mood> m = mood_from_id(v.get_ref<const std::string&>());
      if (!m) return fail("unknown mood");
      c.mood = *m;
    } else if (key == "shortcuts") {
      if (!v.is_object()) return fail("shortcuts is not an object");
      const auto chase = v.find("toggleChase");
      const auto cycle = v.find("cycleMood");
      if (chase == v.end() || cycle == v.end()) return fail("shortcuts is incomplete");
      if (!chase->is_string() || !cycle->is_string()) return fail("a shortcut is not a string");
      c.shortcuts.toggle_chase = chase->get<std::string>();
      c.shortcuts.cycle_mood = cycle->get<std::string>();
    } else if (key == "accessibilityExplained" || key == "firstRunDone" || key == "freeRoam") {
      if (!v.is_boolean()) return fail(key + " is not a boolean");
      const bool b = v.get<bool>();
      if (key == "accessibilityExplained") c.accessibility_explained = b;
      else if (key == "firstRunDone") c.first_run_done = b;
      else c.free_roam = b;
    } else if (key == "color") {
      if (!v.is_string()) return fail("color is not a string");
      c.color = v.get<std::string>();
    } else if (key == "accessories") {
      if (!v.is_array()) return fail("accessories is not an array");
      c.accessories.clear();
      for (const json& item : v) {
        if (!item.is_string()) return fail("an accessory is not a string");
        c.accessories.push_back(item.get<std::string>());
      }
    } else if (key == "home") {
      if (v.is_null()) {
        c.home.reset();
      } else {
        if (!v.is_array() || v.size() != 2) return fail("home is not null or a pair");
        const std::optional<float> x = read_coordinate(v[0]);
        const std::optional<float> y = read_coordinate(v[1]);
        if (!x || !y) return fail("a home coordinate is not a finite number");
        c.home = Home{*x, *y};
      }
    }
    // Any other key is skipped with its value.
  }
  c.color = normalize_color(c.color);
  c.accessories = normalize_accessories(c.accessories);
  return DecodeResult{std::move(c), {}};
}

// ---------------------------------------------------------------------------------------
// Encoding

std::string format_coordinate(float v) {
  if (!std::isfinite(v)) return "null";
  // The shortest round-trip digits come from the scientific form; they are then spelled
  // out without an exponent. (Fixed notation alone would print every digit of the exact
  // value of large floats, 100000002004087734272 for 1e20f.)
  char buf[32];
  const std::to_chars_result r =
      std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (r.ec != std::errc{}) return "null";  // cannot happen with this buffer size
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));  // -d.ddde+XX
  const std::size_t e = sci.find('e');
  int exponent = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  std::string out;
  std::string digits;
  for (char ch : sci.substr(0, e)) {
    if (ch == '-') out += '-';
    else if (ch != '.') digits += ch;
  }
  // Position of the decimal point counted from the first digit.
  const int point = exponent + 1;
  const int n = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c == 0xE0) len = 3, lo = 0xA0;
  else if (c >= 0xE1 && c <= 0xEC) len = 3;
  else if (c == 0xED) len = 3, hi = 0x9F;  // no surrogates
  else if (c >= 0xEE && c <= 0xEF) len = 3;
  else if (c == 0xF0) len = 4, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) len = 4;
  else if (c == 0xF4) len = 4, hi = 0x8F;  // nothing above U+10FFFF
  else return 0;
  if (i + len > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  }
  return len;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = utf8_sequence_length(text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

namespace {

void append_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      default: break;
    }
    if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      ++i;
      continue;
    }
    const std::size_t len = utf8_sequence_length(s, i);
    if (len == 0) {
      // Broken bytes would make the whole file unreadable; write U+FFFD in their place.
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(s.substr(i, len));
    i += len;
  }
  out += '"';
}

// Writes the record either compactly or in the two-space file layout.
class Writer {
 public:
  explicit Writer(bool indented) : indented_(indented) {}

  void open(char bracket) {
    out_ += bracket;
    ++depth_;
    first_ = true;
  }
  void close(char bracket) {
    --depth_;
    if (!first_) newline();  // an empty container stays on its key's line: []
    out_ += bracket;
    first_ = false;
  }
  void key(std::string_view k) {
    element();
    append_string(out_, k);
    out_ += indented_ ? ": " : ":";
  }
  // Starts an array element (a key starts an object member).
  void element() {
    if (!first_) out_ += ',';
    newline();
    first_ = false;
  }
  void raw(std::string_view text) { out_ += text; }
  void string(std::string_view s) { append_string(out_, s); }
  std::string take() { return std::move(out_); }

 private:
  void newline() {
    if (!indented_) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
  }

  bool indented_;
  int depth_ = 0;
  bool first_ = true;
  std::string out_;
};

std::string encode(const Config& c, bool indented) {
  Writer w(indented);
  w.open('{');
  w.key("version");
  w.raw(std::to_string(c.version));
  w.key("mood");
  w.string(mood_id(c.mood));
  w.key("shortcuts");
  w.open('{');
  w.key("toggleChase");
  w.string(c.shortcuts.toggle_chase);
  w.key("cycleMood");
  w.string(c.shortcuts.cycle_mood);
  w.close('}');
  w.key("accessibilityExplained");
  w.raw(c.accessibility_explained ? "true" : "false");
  w.key("firstRunDone");
  w.raw(c.first_run_done ? "true" : "false");
  w.key("color");
  w.string(c.color);
  w.key("accessories");
  w.open('[');
  for (const std::string& a : c.accessories) {
    w.element();
    w.string(a);
  }
  w.close(']');
  w.key("freeRoam");
  w.raw(c.free_roam ? "true" : "false");
  w.key("home");
  if (c.home) {
    w.open('[');
    w.element();
    w.raw(format_coordinate(c.home->x));
    w.element();
    w.raw(format_coordinate(c.home->y));
    w.close(']');
  } else {
    w.raw("null");
  }
  w.close('}');
  return w.take();
}

}  // namespace

std::string encode_config(const Config& c) { return encode(c, false); }

std::string encode_config_indented(const Config& c) { return encode(c, true); }

}  // namespace zubi::config
