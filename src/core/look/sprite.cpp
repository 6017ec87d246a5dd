/*
 * Holds the duck's artwork as letter grids and palettes and turns it into RGBA pixels. Poses are
 * generated once as grids of letters, and a palette built from base colours, the chosen colour and
 * the mood decides what each letter looks like. compose stacks body, accessories and face around
 * the pose's eye point; render adds the effect overlay and mirrors the result for a duck facing
 * left. Tables and poses are function-level statics built on first use, so references and pointers
 * into them stay valid while the program runs.
 */
#include "look/sprite.h"

#include <cmath>

namespace zubi::look {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The caller must make sure that both at and at + 1 lie inside the text.
std::optional<std::uint8_t> hex_pair(std::string_view s, std::size_t at) {
  int hi = hex_digit(s[at]);
  int lo = hex_digit(s[at + 1]);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<std::uint8_t>(hi * 16 + lo);
}

// Callers have already checked that (x, y) lies inside the square.
void put_pixel(Image& img, int x, int y, Rgba c) {
  auto at = static_cast<std::size_t>((y * kSize + x) * 4);
  img[at] = c.r;
  img[at + 1] = c.g;
  img[at + 2] = c.b;
  img[at + 3] = c.a;
}

// Later swatches replace earlier ones with the same letter, which is how a colour overrides the
// base palette. A swatch whose hex text does not parse is skipped and leaves the earlier colour in
// place.
void add_swatches(Palette& p, const std::vector<Swatch>& swatches) {
  for (const Swatch& s : swatches) {
    if (auto c = parse_color(s.hex)) p.set(s.letter, *c);
  }
}

Palette palette_of(const std::vector<Swatch>& swatches) {
  Palette p;
  add_swatches(p, swatches);
  return p;
}

}  // namespace

// Accepts "#rrggbb" and "#rrggbbaa" in either letter case. "#ffd84d" gives 255, 216, 77 with alpha
// 255, since six digits mean opaque.
std::optional<Rgba> parse_color(std::string_view text) {
  if (text.empty() || text.front() != '#') return std::nullopt;
  text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  auto r = hex_pair(text, 0), g = hex_pair(text, 2), b = hex_pair(text, 4);
  if (!r || !g || !b) return std::nullopt;
  std::uint8_t a = 255;
  if (text.size() == 8) {
    auto pa = hex_pair(text, 6);
    if (!pa) return std::nullopt;
    a = *pa;
  }
  return Rgba{*r, *g, *b, a};
}

void Palette::set(char letter, Rgba c) {
  // Going through unsigned char keeps a negative char from becoming a huge or negative index;
  // letters beyond the table are ignored.
  auto i = static_cast<unsigned char>(letter);
  if (i >= color.size()) return;
  color[i] = c;
  known[i] = true;
}

// Returns null for a letter that was never set, which callers treat as "leave this pixel alone".
// The pointer refers into this palette and must not outlive it.
const Rgba* Palette::find(char letter) const {
  auto i = static_cast<unsigned char>(letter);
  if (i >= color.size() || !known[i]) return nullptr;
  return &color[i];
}

// Places a grid with its top left corner at (x0, y0), clipping what falls outside: with y0 = -2
// the first two rows are dropped. Pixels are replaced, not blended, alpha included. A dot or a
// letter missing from the palette leaves what is already there, so rows may differ in length and
// stamps can be layered.
void stamp(Image& img, const Grid& grid, int x0, int y0, const Palette& palette) {
  for (std::size_t r = 0; r < grid.size(); ++r) {
    const int y = y0 + static_cast<int>(r);
    if (y < 0 || y >= kSize) continue;
    const std::string_view row = grid[r];
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (row[c] == '.') continue;
      const int x = x0 + static_cast<int>(c);
      if (x < 0 || x >= kSize) continue;
      const Rgba* col = palette.find(row[c]);
      if (!col) continue;
      put_pixel(img, x, y, *col);
    }
  }
}

Rgba pixel_at(const Image& img, int x, int y) {
  // No bounds check: x and y must both lie in 0 to kSize - 1.
  auto at = static_cast<std::size_t>((y * kSize + x) * 4);
  return Rgba{img[at], img[at + 1], img[at + 2], img[at + 3]};
}

// --- catalogue ------------------------------------------------------------------------

const std::vector<Swatch>& base_palette() {
  // Letters tie the art to its colours: generate_pose paints body and head with 'B', shading with
  // 'b', the feet with 'F' and the beak with 'K' and 'k', and outline adds 'O'. A letter used in
  // the duck's grids needs an entry here, or its pixels stay transparent unless an override
  // supplies it.
  static const std::vector<Swatch> p{
      {'O', "#4a3320"}, {'B', "#ffd84d"}, {'b', "#f2b92b"}, {'K', "#ff9d1c"}, {'k', "#e07a10"},
      {'F', "#ff9d1c"}, {'E', "#1d1612"}, {'W', "#ffffff"}, {'C', "#ff9bb0"}, {'S', "#4a3320"},
  };
  return p;
}

const std::vector<ColorEntry>& colors() {
  // An entry lists just the letters it changes; the others keep their base colour. "preto", for
  // instance, also changes 'E' and 'W', so that the eyes stay visible on a dark body. The first
  // entry doubles as the fallback of find_color.
  static const std::vector<ColorEntry> list{
      {"amarelo", "Amarelo", {{'B', "#ffd84d"}, {'b', "#f2b92b"}}},
      {"laranja", "Laranja",
       {{'B', "#ffb347"}, {'b', "#e0892a"}, {'K', "#e8632a"}, {'k', "#c24a14"}, {'F', "#e8632a"}}},
      {"branco", "Branco", {{'B', "#fbfbf8"}, {'b', "#dcdcd6"}}},
      {"cinza", "Cinza",
       {{'B', "#cfd8e3"}, {'b', "#a9b6c6"}, {'K', "#e0a04a"}, {'k', "#c18530"}, {'F', "#e0a04a"}}},
      {"creme", "Creme", {{'B', "#e9e1b5"}, {'b', "#c9bf8c"}}},
      {"rosa", "Rosa", {{'B', "#ffb6cf"}, {'b', "#f08fb0"}}},
      {"menta", "Menta", {{'B', "#a8e6c8"}, {'b', "#7fcaa5"}}},
      {"azul", "Azul", {{'B', "#86cdfb"}, {'b', "#5aaee8"}}},
      {"marrom", "Marrom", {{'B', "#b98760"}, {'b', "#9a6b45"}, {'O', "#3a2412"}, {'S', "#3a2412"}}},
      {"lavanda", "Lavanda", {{'B', "#cbb6ff"}, {'b', "#a98ee8"}}},
      {"preto", "Preto",
       {{'B', "#2e2e38"},
        {'b', "#1f1f27"},
        {'O', "#0e0e13"},
        {'E', "#f5f5f5"},
        {'W', "#1a1a1f"},
        {'S', "#d9dbe8"}}},
      {"vermelho", "Vermelho", {{'B', "#ff7b72"}, {'b', "#e0564e"}}},
      {"verde", "Verde", {{'B', "#8fd36a"}, {'b', "#6bb847"}}},
      {"roxo", "Roxo", {{'B', "#a77be0"}, {'b', "#8657c4"}}},
      {"turquesa", "Turquesa", {{'B', "#5fd9d0"}, {'b', "#3cbab1"}}},
  };
  return list;
}

// An unknown id falls back to the first colour, so a look with a stale or empty colour can still
// be drawn.
const ColorEntry& find_color(std::string_view id) {
  for (const ColorEntry& c : colors()) {
    if (c.id == id) return c;
  }
  return colors().front();
}

const std::vector<AccessoryEntry>& accessories() {
  static const std::vector<Swatch> wig{{'R', "#d9531e"}, {'r', "#b03a10"}, {'h', "#f08040"}};
  // The two numbers after the layer are offsets from the eye point to the grid's top left corner,
  // so accessories follow the head from pose to pose. Each entry has its own palette: 'B' in a hat
  // has nothing to do with the duck's body colour. The ids appear in looks and preview keys, so
  // renaming one makes existing references to it be ignored.
  static const std::vector<AccessoryEntry> list{
      {"peruca-ruiva", "Peruca ruiva", Layer::Back, -10, -5, wig,
       {".....RRRR....", "...RRhhRRRR..", "..RRRRhRRRRRR", ".RRRRRRRRRRRR", ".RRRrRRRRRR..",
        "RRRRrRRR.....", "RRRrRRRR.....", "RRRrRRR......", "RRrRRRR......", "RRrRRR.......",
        "RRRrRR.......", "RRrRRR.......", ".RRrRR.......", ".RRRRR.......", ".rRRRR.......",
        "..RRR........"}},
      {"peruca-curta", "Peruca ruiva curta", Layer::Back, -10, -5, wig,
       {".....RRRR....", "...RRhhRRRR..", "..RRRRhRRRRRR", ".RRRRRRRRRRRR", ".RRRrRRRRRR..",
        "RRRRrRRR.....", "RRRrRRRR.....", ".RRRRRR......", "..rRRr......."}},
      {"chapeu-festa", "Chapéu de festa", Layer::Back, -5, -9,
       {{'P', "#ff5c8a"}, {'Y', "#ffe14a"}, {'W', "#ffffff"}},
       {"...W...", "...P...", "..PYP..", "..PPP..", ".PYPPP.", ".PPPPY.", "YYYYYYY"}},
      {"coroa", "Coroa", Layer::Back, -6, -7, {{'G', "#ffd23f"}, {'g', "#d9a000"}, {'J', "#e63946"}},
       {"G...G...G", "GG.GGG.GG", "GGGGGGGGG", "gJgGgJgGg", "ggggggggg"}},
      {"cartola", "Cartola", Layer::Back, -7, -8, {{'H', "#2a2a33"}, {'h', "#4a4a58"}, {'B', "#c0392b"}},
       {"..hHHHHH..", "..hHHHHH..", "..hHHHHH..", "..BBBBBB..", "..hHHHHH..", "HHHHHHHHHH"}},
      {"chapeu-seletor", "Chapéu seletor", Layer::Back, -9, -9,
       {{'B', "#8a5a2e"}, {'b', "#6a4120"}, {'L', "#b07c45"}, {'D', "#3d2410"}},
       {"..BBB.........", ".BBBBB........", "..BBLBBB......", "...BBBDBBB....", "...BBLBBBBB...",
        "..BBBBDBBBBB..", ".bBBBBBBBBBBb.", "bbbbbbbbbbbbbb"}},
      {"oculos", "Óculos", Layer::Front, -8, -1, {{'F', "#2b2b36"}},
       {".......FFFF", "FFFFFFFF..F", ".......F..F", ".......FFFF"}},
      {"oculos-escuros", "Óculos escuros", Layer::Front, -8, -1, {{'F', "#15151c"}, {'W', "#7a7f99"}},
       {".......FFFF", "FFFFFFFFWFF", ".......FFFF", ".......FFF."}},
      {"fones", "Fones de ouvido", Layer::Front, -6, -4,
       {{'D', "#2c2f3a"}, {'d', "#4a4e5e"}, {'A', "#ff4d6d"}},
       {"..DDDDDD", "..D.....", "..D.....", "..D.....", ".dDDd...", ".DAAD...", ".DAAD...",
        ".DAAD...", ".DDDD...", "..dd...."}},
      {"laco", "Laço", Layer::Front, -3, 6, {{'B', "#ff6f9c"}, {'b', "#d94a78"}, {'K', "#ffb3cc"}},
       {"BB...BB", "bBBKBBb", "BB...BB"}},
      {"flor", "Flor", Layer::Front, -9, -6, {{'O', "#4a3320"}, {'P', "#ff7eb6"}, {'Y', "#ffd23f"}},
       {"..OOO..", ".OPPPO.", "OPPYPPO", ".OPPPO.", "..OOO.."}},
      {"varinha", "Varinha de bruxo", Layer::Front, -7, 6,
       {{'H', "#4a2e16"}, {'h', "#d9a05b"}, {'Y', "#ffe680"}, {'W', "#ffffff"}},
       {".........Y.", "........YWY", ".......HhY.", "......Hh...", ".....Hh....", "....Hh.....",
        "...Hh......", "..Hh.......", ".Hh........", "Hh........."}},
  };
  return list;
}

const AccessoryEntry* find_accessory(std::string_view id) {
  for (const AccessoryEntry& a : accessories()) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

const std::vector<Swatch>& effect_palette() {
  static const std::vector<Swatch> p{
      {'Y', "#fff7b0"}, {'R', "#ff5a4a"}, {'T', "#6ec1ff"}, {'G', "#8a8a99"}, {'Z', "#6a7fd6"},
  };
  return p;
}

const EffectEntry& effect_entry(Effect e) {
  // Indexed directly by the enum value, so the rows must stay in the order of Effect. Frames
  // within one effect may differ in size, since each is stamped on its own from the same corner.
  static const std::array<EffectEntry, 5> table{{
      {Effect::Sparkle, "sparkle", -9, -7, 3,
       {{".Y.", "YYY", ".Y."}, {"...", ".Y.", "..."}, {"Y.Y", ".Y.", "Y.Y"}}},
      {Effect::Steam, "steam", -2, -8, 6, {{"R.R", ".R.", "R.R"}, {".R.", "R.R", ".R."}}},
      {Effect::Tear, "tear", 2, 3, 2, {{"T", "."}, {"T", "T"}, {".", "T"}, {".", "."}}},
      {Effect::Dots, "dots", -4, -7, 2, {{"G..", "..."}, {"G.G", "..."}, {"G.G", "..G"}, {"...", "..."}}},
      {Effect::Zzz, "zzz", 2, -9, 1.5,
       {{"ZZZ", ".Z.", "ZZZ"}, {"..ZZ", "...Z", "..ZZ"}, {".....", ".....", "....."}}},
  }};
  return table[static_cast<std::size_t>(e)];
}

std::string_view animation_name(Animation a) {
  switch (a) {
    case Animation::Idle: return "idle";
    case Animation::Walk: return "walk";
    case Animation::Run: return "run";
    case Animation::Grab: return "grab";
    case Animation::Sleep: return "sleep";
  }
  return "idle";
}

const std::vector<MoodEntry>& moods() {
  using config::Mood;
  // The order is the display order, and the first entry is what mood_entry returns for a value
  // that is not listed. A mood without a brow holds nullopt there.
  static const std::vector<MoodEntry> list{
      {Mood::Feliz, "feliz", "Feliz", "#ff9bb0", true, {"WE", "EE"}, {".E.", "E.E"}, std::nullopt,
       Effect::Sparkle, {6, 10, 8, 2}},
      {Mood::Raiva, "raiva", "Com raiva", "#e8423f", true, {"EE", "EE"}, {"EE"},
       Brow{{"SS.", ".SS"}, -1, -2}, Effect::Steam, {6, 14, 8, 2}},
      {Mood::Triste, "triste", "Triste", "#b9c7e6", false, {"EE", "EW", ".E"}, {"EE"},
       Brow{{".SS", "SS."}, -1, -2}, Effect::Tear, {4, 6, 8, 2}},
      {Mood::Sozinho, "sozinho", "Sozinho", "#d9b6a6", false, {"EW", "EE"}, {"EE"}, std::nullopt,
       Effect::Dots, {5, 10, 8, 2}},
      {Mood::Sono, "sono", "Com sono", "#e9b9a0", true, {"EE", ".."}, {"EE"}, std::nullopt,
       Effect::Zzz, {4, 6, 8, 1.5}},
  };
  return list;
}

const MoodEntry& mood_entry(config::Mood m) {
  for (const MoodEntry& e : moods()) {
    if (e.mood == m) return e;
  }
  return moods().front();
}

// Unlike mood_entry there is no fallback: null lets the payload and key parsers reject an unknown
// mood.
const MoodEntry* find_mood(std::string_view id) {
  for (const MoodEntry& e : moods()) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

// --- poses ------------------------------------------------------------------------------

std::string CharGrid::row(int y) const {
  return std::string(cells.begin() + y * kSize, cells.begin() + (y + 1) * kSize);
}

// Writes outside the square are dropped, so the shape functions below can run past an edge without
// checks of their own.
void set_pixel(CharGrid& g, int x, int y, char letter) {
  if (x < 0 || x >= kSize || y < 0 || y >= kSize) return;
  g.cells[static_cast<std::size_t>(y * kSize + x)] = letter;
}

// A cell is filled when its centre, not its corner, lies inside the ellipse. With cx = 4.5 and rx
// = 3.5 the scan covers columns 1 to 8; column 1 has its centre at 1.5 and is filled near the
// middle rows, while column 8 at 8.5 is 4 away and stays empty. Both radii must be above zero
// because they are divisors.
void fill_ellipse(CharGrid& g, double cx, double cy, double rx, double ry, char letter) {
  const int y_lo = static_cast<int>(std::floor(cy - ry));
  const int y_hi = static_cast<int>(std::ceil(cy + ry));
  const int x_lo = static_cast<int>(std::floor(cx - rx));
  const int x_hi = static_cast<int>(std::ceil(cx + rx));
  for (int y = y_lo; y <= y_hi; ++y) {
    const double v = (y + 0.5 - cy) / ry;
    for (int x = x_lo; x <= x_hi; ++x) {
      const double u = (x + 0.5 - cx) / rx;
      if (u * u + v * v <= 1.0) set_pixel(g, x, y, letter);
    }
  }
}

void fill_rect(CharGrid& g, int x, int y, int width, int height, char letter) {
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) set_pixel(g, x + i, y + j, letter);
  }
}

void outline(CharGrid& g) {
  // Decisions are taken on a copy, so cells written during the scan cannot influence their
  // neighbours.
  const CharGrid before = g;
  auto solid = [&](int x, int y) {
    if (x < 0 || x >= kSize || y < 0 || y >= kSize) return false;
    const char c = before.at(x, y);
    // Existing outline does not count as solid, otherwise a second line would grow around it.
    // Cells beyond the square count as empty too.
    return c != '.' && c != 'O';
  };
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      if (before.at(x, y) != '.') continue;
      // Only the four direct neighbours are tested, which leaves diagonal corners open and keeps
      // the line one pixel thin. The outline takes empty cells around the figure and never eats
      // into it.
      if (solid(x, y - 1) || solid(x, y + 1) || solid(x - 1, y) || solid(x + 1, y)) {
        set_pixel(g, x, y, 'O');
      }
    }
  }
}

// Builds one pose by painting parts over each other: feet first so the body can cover them, then
// body, neck and head, then shading and beak, and the outline last so it surrounds the joined
// shape. y grows downwards, so bob = -1 raises the body by a pixel. The feet ignore bob and stay
// on the ground unless lifted by their own parameters.
PoseFrame generate_pose(const PoseParams& p) {
  PoseFrame f;
  CharGrid& g = f.grid;
  // A resting foot fills rows 29 and 30, which leaves row 31 for the outline below it.
  fill_rect(g, 9, 29 - p.foot_back, 5, 2, 'F');
  // A lifted front foot also steps one pixel forward.
  fill_rect(g, 17 + (p.foot_front != 0 ? 1 : 0), 29 - p.foot_front, 5, 2, 'F');
  fill_ellipse(g, 14, 21 + p.bob, 11, 7, 'B');
  fill_ellipse(g, 4.5, 18 + p.bob, 3.5, 2.5, 'B');
  // This part follows the head sideways but the body up and down, bridging the two when they move
  // differently.
  fill_ellipse(g, 19 + p.head_dx, 16 + p.bob, 5, 5, 'B');
  fill_ellipse(g, 20 + p.head_dx, 11.5 + p.head_dy, 6.2, 6, 'B');
  fill_ellipse(g, 11.5, 21 + p.bob, 5.5, 3.2, 'b');
  // Darkens the underside by recolouring body cells alone; feet and empty cells in the same band
  // keep their letters. The rows move with bob, from 25 to 28 at rest.
  for (int y = 25 + p.bob; y <= 28 + p.bob; ++y) {
    if (y < 0 || y >= kSize) continue;
    for (int x = 6; x <= 21; ++x) {
      char& c = g.cells[static_cast<std::size_t>(y * kSize + x)];
      if (c == 'B') c = 'b';
    }
  }
  // Top row and left column of the closed beak, both tied to the head. At rest they are 12 and 25,
  // one column inside the head's edge, so beak and head join without a gap.
  const int s = 12 + p.head_dy;
  const int c = 25 + p.head_dx;
  if (p.beak_open) {
    // Opening moves the upper half up a row and makes the lower half two rows high. At rest
    // position the upper part fills rows 11 and 12, the lower rows 14 and 15, and outline later
    // darkens the empty cells of row 13 between them.
    fill_rect(g, c, s - 1, 5, 2, 'K');
    fill_rect(g, c, s + 2, 4, 2, 'k');  // row s + 1 stays open as the mouth
  } else {
    fill_rect(g, c, s, 5, 2, 'K');
    fill_rect(g, c, s + 2, 4, 1, 'k');
  }
  outline(g);
  // The anchor for eyes, brow, cheek, accessories and effects. It is (22, 9) at rest; the first
  // sleeping pose, with the head shifted by -4 and 4 and tucked, puts it at (18, 14).
  f.eye = Point{22 + p.head_dx, 9 + p.head_dy + (p.tuck ? 1 : 0)};
  return f;
}

const std::vector<PoseFrame>& pose_set(Animation a) {
  struct Sets {
    std::array<std::vector<PoseFrame>, 5> by_animation;
  };
  static const Sets sets = [] {
    Sets s;
    auto gen = [](PoseParams p) { return generate_pose(p); };
    // The indexes are the numeric values of Animation, so this order and the enum must change
    // together. Idle has a single pose, so while idle the movement comes from the effect overlay
    // and blinking; the other animations alternate between two poses. Every set needs at least one
    // pose, because picture takes a remainder by its size.
    s.by_animation[0] = {gen({})};
    s.by_animation[1] = {gen({.foot_back = 1}), gen({.bob = -1, .foot_front = 1})};
    s.by_animation[2] = {gen({.bob = -1, .head_dx = 1, .foot_back = 2}),
                         gen({.head_dx = 1, .foot_front = 2})};
    s.by_animation[3] = {gen({.head_dx = 1, .foot_back = 1, .beak_open = true}),
                         gen({.bob = -1, .head_dx = 1, .foot_front = 1, .beak_open = true})};
    s.by_animation[4] = {gen({.head_dx = -4, .head_dy = 4, .tuck = true}),
                         gen({.bob = 1, .head_dx = -4, .head_dy = 5, .tuck = true})};
    return s;
  }();
  return sets.by_animation[static_cast<std::size_t>(a)];
}

// --- composing --------------------------------------------------------------------------

Palette duck_palette(const MoodEntry& mood, const Look& look) {
  // The order sets the priority: base colours, then the chosen colour's overrides, then the mood's
  // cheek. If the cheek text did not parse, 'C' would keep its earlier colour.
  Palette p = palette_of(base_palette());
  add_swatches(p, find_color(look.color).overrides);
  if (auto c = parse_color(mood.cheek)) p.set('C', *c);
  return p;
}

namespace {

// Pairs an accessory with its parsed palette. The entry is borrowed from the static list in
// accessories().
struct AccessoryPaint {
  const AccessoryEntry* entry;
  Palette palette;
};

// Parses the accessory colours once, so that drawing a frame does not repeat the hex parsing for
// each worn item.
const std::vector<AccessoryPaint>& accessory_paints() {
  static const std::vector<AccessoryPaint> list = [] {
    std::vector<AccessoryPaint> out;
    for (const AccessoryEntry& a : accessories()) out.push_back({&a, palette_of(a.palette)});
    return out;
  }();
  return list;
}

const AccessoryPaint* find_paint(std::string_view id) {
  for (const AccessoryPaint& p : accessory_paints()) {
    if (p.entry->id == id) return &p;
  }
  return nullptr;
}

void stamp_frame(Image& img, const CharGrid& g, const Palette& palette) {
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Empty cells hold '.', which has no palette entry, so the background stays transparent.
      if (const Rgba* c = palette.find(g.at(x, y))) put_pixel(img, x, y, *c);
    }
  }
}

}  // namespace

Image compose(const MoodEntry& mood, const PoseFrame& frame, bool eyes_closed, const Look& look) {
  Image img{};
  const Palette palette = duck_palette(mood, look);
  std::vector<const AccessoryPaint*> worn;
  worn.reserve(look.accessories.size());
  // Ids that are not in the catalogue are dropped here. The rest keep the order of the look, so
  // within a layer a later accessory covers an earlier one.
  for (const std::string& id : look.accessories) {
    if (const AccessoryPaint* p = find_paint(id)) worn.push_back(p);
  }
  const Point eye = frame.eye;
  auto stamp_layer = [&](Layer layer) {
    for (const AccessoryPaint* p : worn) {
      if (p->entry->layer != layer) continue;
      stamp(img, p->entry->grid, eye.x + p->entry->dx, eye.y + p->entry->dy, p->palette);
    }
  };

  stamp_frame(img, frame.grid, palette);
  // Despite its name this layer goes over the finished body; it is behind the face only. A wig or
  // hat thus covers the head while cheeks, eyes and brow remain visible on top.
  stamp_layer(Layer::Back);
  if (mood.cheeks) {
    static const Grid cheek{"CC", "CC"};
    // With the eye at (22, 9) the 2 x 2 cheek starts at (19, 13), behind and below the eye.
    stamp(img, cheek, eye.x - 3, eye.y + 4, palette);
  }
  stamp(img, eyes_closed ? mood.eyes_closed : mood.eyes_open, eye.x, eye.y, palette);
  // The brow belongs to the open eye and disappears during a blink or sleep.
  if (mood.brow && !eyes_closed) {
    stamp(img, mood.brow->grid, eye.x + mood.brow->dx, eye.y + mood.brow->dy, palette);
  }
  // Comes last so that glasses cover the eyes and brow.
  stamp_layer(Layer::Front);
  return img;
}

Image render(const MoodEntry& mood, const PoseFrame& frame, sim::Facing facing, bool eyes_closed,
             std::uint64_t tick, const Look& look) {
  Image sprite = compose(mood, frame, eyes_closed, look);
  // The overlay goes on before mirroring, so it turns with the duck.
  static const Palette effects = palette_of(effect_palette());
  const EffectEntry& fx = effect_entry(mood.effect);
  // The tick runs on across pose changes, and the remainder loops the overlay through its own
  // frames: with four frames, tick 6 shows the third.
  stamp(sprite, fx.frames[tick % fx.frames.size()], frame.eye.x + fx.dx, frame.eye.y + fx.dy, effects);
  // The artwork faces right, so only a left-facing duck needs the mirrored copy.
  if (facing != sim::Facing::Left) return sprite;
  Image out{};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Column 0 takes its pixel from column kSize - 1 and so on. The four channel bytes are
      // copied in order, so pixels swap places but their colours stay intact.
      auto from = static_cast<std::size_t>((y * kSize + (kSize - 1 - x)) * 4);
      auto to = static_cast<std::size_t>((y * kSize + x) * 4);
      for (int k = 0; k < 4; ++k) out[to + k] = sprite[from + k];
    }
  }
  return out;
}

}  // namespace zubi::look
