// The user's persistent choices, their catalogue and their JSON form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zubi::config {

enum class Mood : std::uint8_t { Feliz = 0, Raiva = 1, Triste = 2, Sozinho = 3, Sono = 4 };
inline constexpr int kMoodCount = 5;
inline constexpr std::array<Mood, kMoodCount> kAllMoods{Mood::Feliz, Mood::Raiva, Mood::Triste,
                                                        Mood::Sozinho, Mood::Sono};

// Member defaults equal default_shortcuts(), so a plain Config{} equals default_config().
struct ShortcutsConfig {
  std::string toggle_chase = "CommandOrControl+Shift+D";  // JSON "toggleChase"
  std::string cycle_mood = "CommandOrControl+Shift+M";    // JSON "cycleMood"
  bool operator==(const ShortcutsConfig&) const = default;
};

struct Home {
  float x = 0;
  float y = 0;
  bool operator==(const Home&) const = default;
};

struct Config {
  std::uint32_t version = 1;
  Mood mood = Mood::Feliz;
  ShortcutsConfig shortcuts;
  bool accessibility_explained = false;
  bool first_run_done = false;
  std::string color = "amarelo";
  std::vector<std::string> accessories;
  bool free_roam = false;
  std::optional<Home> home;
  bool operator==(const Config&) const = default;
};

// Catalogue, in display order.
extern const std::array<std::string_view, 15> kColorIds;
struct AccessorySlot {
  std::string_view id;
  std::string_view slot;
};
extern const std::array<AccessorySlot, 12> kAccessorySlots;

Config default_config();
ShortcutsConfig default_shortcuts();

std::string normalize_color(std::string_view id);
std::optional<std::string_view> slot_of(std::string_view accessory_id);
std::vector<std::string> normalize_accessories(const std::vector<std::string>& ids);
Mood next_mood(Mood m);

std::string_view mood_id(Mood m);                       // "feliz"
std::string_view mood_label(Mood m);                    // "Feliz", "Com raiva", ...
std::optional<Mood> mood_from_id(std::string_view id);  // exact match only

// A decode either yields a record or an error text (never shown to the user).
struct DecodeResult {
  std::optional<Config> config;
  std::string error;
  bool ok() const { return config.has_value(); }
};
DecodeResult decode_config(std::string_view json_text);

// Compact JSON (no whitespace) and the indented file layout.
std::string encode_config(const Config& c);
std::string encode_config_indented(const Config& c);

// Shortest decimal text that reads back as the same float, "512.0" for whole values,
// "null" for NaN or infinities; never exponent form.
std::string format_coordinate(float v);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace zubi::config
