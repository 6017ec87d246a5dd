// The duck's appearance: the catalogue of moods, body colours and accessories, the
// procedural body poses, and the composition of all of them into a 32 x 32 RGBA picture.
// Static data plus pure functions; the duck window and the settings previews both draw
// from here, so there is exactly one source of the duck's pixels.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "sim/duck.h"

namespace zubi::look {

inline constexpr int kSize = 32;
inline constexpr std::size_t kImageBytes = kSize * kSize * 4;

// Row-major RGBA, byte (y * 32 + x) * 4; all zero (transparent) when fresh.
using Image = std::array<std::uint8_t, kImageBytes>;

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};

// "#rrggbb" or "#rrggbbaa" (alpha 255 without the fourth pair); nothing when malformed.
std::optional<Rgba> parse_color(std::string_view text);

// A letter-to-colour table. Letters it lacks draw nothing.
struct Palette {
  std::array<Rgba, 128> color{};
  std::array<bool, 128> known{};
  void set(char letter, Rgba c);
  const Rgba* find(char letter) const;
};

// A grid is a list of text rows, top row first; "." leaves a pixel untouched.
using Grid = std::vector<std::string_view>;

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// Overwrites every pixel of `grid` that `palette` knows, placed with its top-left at
// (x0, y0); pixels outside the 32 x 32 square are dropped one by one.
void stamp(Image& img, const Grid& grid, int x0, int y0, const Palette& palette);
Rgba pixel_at(const Image& img, int x, int y);

// --- catalogue ------------------------------------------------------------------------

// One letter of a palette given by its text colour.
struct Swatch {
  char letter;
  std::string_view hex;
};

const std::vector<Swatch>& base_palette();

struct ColorEntry {
  std::string_view id;
  std::string_view label;
  std::vector<Swatch> overrides;
};
// Fifteen entries in display order.
const std::vector<ColorEntry>& colors();
// Unknown ids yield the first entry ("amarelo").
const ColorEntry& find_color(std::string_view id);

enum class Layer : std::uint8_t { Back, Front };

struct AccessoryEntry {
  std::string_view id;
  std::string_view label;
  Layer layer = Layer::Back;
  int dx = 0;  // from the pose's eye anchor to the grid's top-left pixel
  int dy = 0;
  std::vector<Swatch> palette;  // used alone, never merged with the body palette
  Grid grid;
};
// Twelve entries in display order.
const std::vector<AccessoryEntry>& accessories();
const AccessoryEntry* find_accessory(std::string_view id);

enum class Effect : std::uint8_t { Sparkle, Steam, Tear, Dots, Zzz };

struct EffectEntry {
  Effect effect;
  std::string_view name;
  int dx = 0;
  int dy = 0;
  double rate = 1;  // frames per second
  std::vector<Grid> frames;
};
const EffectEntry& effect_entry(Effect e);
const std::vector<Swatch>& effect_palette();

enum class Animation : std::uint8_t { Idle, Walk, Run, Grab, Sleep };
std::string_view animation_name(Animation a);

struct Brow {
  Grid grid;
  int dx = 0;
  int dy = 0;
};

struct FrameRates {
  double walk = 6;
  double run = 10;
  double grab = 8;
  double sleep = 2;
};

struct MoodEntry {
  config::Mood mood;
  std::string_view id;
  std::string_view label;
  std::string_view cheek;
  bool cheeks = false;
  Grid eyes_open;
  Grid eyes_closed;
  std::optional<Brow> brow;
  Effect effect;
  FrameRates rates;
};
// Five entries in display (and cycling) order.
const std::vector<MoodEntry>& moods();
const MoodEntry& mood_entry(config::Mood m);
const MoodEntry* find_mood(std::string_view id);

// --- poses ------------------------------------------------------------------------------

// A 32 x 32 grid of letters, "." where empty.
struct CharGrid {
  std::array<char, kSize * kSize> cells;
  CharGrid() { cells.fill('.'); }
  char at(int x, int y) const { return cells[static_cast<std::size_t>(y * kSize + x)]; }
  std::string row(int y) const;
};

void set_pixel(CharGrid& g, int x, int y, char letter);
// Pixels whose centres fall inside the ellipse; centre and radii may be fractional.
void fill_ellipse(CharGrid& g, double cx, double cy, double rx, double ry, char letter);
void fill_rect(CharGrid& g, int x, int y, int width, int height, char letter);
// Empty pixels next to (edge-wise) a filled, non-outline pixel of the grid as it was
// before the pass become "O": one pixel thick, never growing from itself.
void outline(CharGrid& g);

struct PoseParams {
  int bob = 0;  // body, tail, neck, wing and belly shade move up (negative) or down
  int head_dx = 0;
  int head_dy = 0;
  int foot_back = 0;
  int foot_front = 0;
  bool beak_open = false;
  bool tuck = false;
};

struct PoseFrame {
  CharGrid grid;
  Point eye;  // where the top-left of the eye grid goes
};

PoseFrame generate_pose(const PoseParams& p);
// The frames of one animation, generated once and shared.
const std::vector<PoseFrame>& pose_set(Animation a);

// --- composing --------------------------------------------------------------------------

struct Look {
  std::string color = "amarelo";
  std::vector<std::string> accessories;
  bool operator==(const Look&) const = default;
};

// Base palette, the look's body colour on top, then C set to the mood's cheek colour.
Palette duck_palette(const MoodEntry& mood, const Look& look);

Image compose(const MoodEntry& mood, const PoseFrame& frame, bool eyes_closed, const Look& look);

// The picture the duck window shows: the composed duck, mirrored when facing left, with
// the mood's effect overlay (frame `tick` modulo its frame count) mirrored along with it.
Image render(const MoodEntry& mood, const PoseFrame& frame, sim::Facing facing, bool eyes_closed,
             std::uint64_t tick, const Look& look);

}  // namespace zubi::look
