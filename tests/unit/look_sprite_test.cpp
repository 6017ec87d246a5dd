#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "look/sprite.h"

namespace zubi::look {
namespace {

using config::Mood;

Rgba hex(std::string_view s) { return *parse_color(s); }

const PoseFrame& idle() { return pose_set(Animation::Idle)[0]; }

TEST(LookColor, ParsesSixAndEightDigits) {
  EXPECT_EQ(parse_color("#4a3320"), (Rgba{0x4a, 0x33, 0x20, 255}));
  EXPECT_EQ(parse_color("#FFd84d80"), (Rgba{0xff, 0xd8, 0x4d, 0x80}));
  for (std::string_view bad : {"", "4a3320", "#4a332", "#4a3320a", "#zz3320", "#4a3320ff00"}) {
    EXPECT_FALSE(parse_color(bad).has_value()) << bad;
  }
}

TEST(LookPose, EllipseTestsPixelCentres) {
  // Radius 1 around (2, 2): only the four pixels whose centres are at distance sqrt(0.5)
  // from the centre qualify, and nothing at the outer ring of the scanned box.
  CharGrid g;
  fill_ellipse(g, 2, 2, 1, 1, 'B');
  std::set<std::pair<int, int>> set;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      if (g.at(x, y) == 'B') set.insert({x, y});
  EXPECT_EQ(set, (std::set<std::pair<int, int>>{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
}

TEST(LookPose, OutlineIsOnePixelAndReadsTheSnapshot) {
  CharGrid g;
  fill_rect(g, 30, 0, 5, 1, 'B');  // clipped at the right edge
  set_pixel(g, 10, 10, 'B');
  set_pixel(g, 20, 20, 'O');  // an existing outline pixel never grows
  outline(g);
  EXPECT_EQ(g.row(0), std::string(29, '.') + "OBB");
  EXPECT_EQ(g.row(1), std::string(30, '.') + "OO");
  EXPECT_EQ(g.row(9).substr(9, 3), ".O.");
  EXPECT_EQ(g.row(10).substr(9, 3), "OBO");
  EXPECT_EQ(g.row(11).substr(9, 3), ".O.");
  EXPECT_EQ(g.row(20).substr(19, 3), ".O.");
  EXPECT_EQ(g.row(21).substr(19, 3), "...");
}

TEST(LookPose, IdleFrameMatchesReference) {
  const std::vector<std::string> want{
      "................................", "................................",
      "................................", "................................",
      "................................", ".................OOOOOO.........",
      "...............OOBBBBBBOO.......", "..............OBBBBBBBBBBO......",
      "..............OBBBBBBBBBBO......", ".............OBBBBBBBBBBBBO.....",
      ".............OBBBBBBBBBBBBO.....", ".............OBBBBBBBBBBBBOOOO..",
      ".............OBBBBBBBBBBBKKKKKO.", "..........OOOOBBBBBBBBBBBKKKKKO.",
      "....O..OOOBBBBBBBBBBBBBBBkkkkO..", "..OOBOOBBBBBBBBBBBBBBBBBBOOOO...",
      ".OBBBBBBBBBBBBBBBBBBBBBBO.......", "OBBBBBBBBBBBBBBBBBBBBBBBO.......",
      "OBBBBBBBbbbbbbbBBBBBBBBBO.......", ".OBBBBBbbbbbbbbbBBBBBBBBBO......",
      "..OBBBbbbbbbbbbbbBBBBBBBBO......", "..OBBBbbbbbbbbbbbBBBBBBBBO......",
      "..OBBBBbbbbbbbbbBBBBBBBBBO......", "...OBBBBbbbbbbbBBBBBBBBBO.......",
      "...OBBBBBBBBBBBBBBBBBBBBO.......", "....OObbbbbbbbbbbbbbbbOO........",
      "......ObbbbbbbbbbbbbbO..........", ".......OOObbbbbbbbOOO...........",
      ".........OOOOOOOOOOOOO..........", "........OFFFFFO.OFFFFFO.........",
      "........OFFFFFO.OFFFFFO.........", ".........OOOOO...OOOOO..........",
  };
  ASSERT_EQ(pose_set(Animation::Idle).size(), 1u);
  for (int y = 0; y < kSize; ++y) EXPECT_EQ(idle().grid.row(y), want[y]) << "row " << y;
  EXPECT_EQ(idle().eye, (Point{22, 9}));
}

TEST(LookPose, EyeAnchorsOfAllFrames) {
  struct Case {
    Animation anim;
    std::vector<Point> eyes;
  };
  const Case cases[] = {
      {Animation::Idle, {{22, 9}}},
      {Animation::Walk, {{22, 9}, {22, 9}}},
      {Animation::Run, {{23, 9}, {23, 9}}},
      {Animation::Grab, {{23, 9}, {23, 9}}},
      {Animation::Sleep, {{18, 14}, {18, 15}}},
  };
  for (const Case& c : cases) {
    const auto& frames = pose_set(c.anim);
    ASSERT_EQ(frames.size(), c.eyes.size()) << animation_name(c.anim);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].eye, c.eyes[i]) << animation_name(c.anim) << " frame " << i;
    }
  }
}

TEST(LookPose, FramesAreBuiltOnceAndDiffer) {
  EXPECT_EQ(&pose_set(Animation::Walk), &pose_set(Animation::Walk));
  // Walk frame 2 bobs the body up one row and lifts the front foot a step forward.
  const PoseFrame& w2 = pose_set(Animation::Walk)[1];
  EXPECT_EQ(w2.grid.row(28).find('F'), 18u);
  EXPECT_NE(w2.grid.row(16), idle().grid.row(16));
  // The grab frames open the beak: the row under the upper beak holds no beak letter.
  const PoseFrame& g1 = pose_set(Animation::Grab)[0];
  EXPECT_EQ(g1.grid.row(11).substr(26, 5), "KKKKK");
  EXPECT_EQ(g1.grid.row(13).find_first_of("Kk"), std::string::npos);
  EXPECT_EQ(g1.grid.row(14).substr(26, 4), "kkkk");
}

// --- compose ------------------------------------------------------------------------------

TEST(LookCatalogue, OrdersAndLookups) {
  ASSERT_EQ(colors().size(), 15u);
  ASSERT_EQ(accessories().size(), 12u);
  ASSERT_EQ(moods().size(), 5u);
  for (std::size_t i = 0; i < config::kAllMoods.size(); ++i) {
    EXPECT_EQ(moods()[i].mood, config::kAllMoods[i]);
    EXPECT_EQ(&mood_entry(config::kAllMoods[i]), &moods()[i]);
    EXPECT_EQ(find_mood(moods()[i].id), &moods()[i]);
  }
  EXPECT_EQ(find_mood("Feliz"), nullptr);
  // The configuration validates against the same ids, in the same order.
  for (std::size_t i = 0; i < colors().size(); ++i) EXPECT_EQ(colors()[i].id, config::kColorIds[i]);
  for (std::size_t i = 0; i < accessories().size(); ++i) {
    EXPECT_EQ(accessories()[i].id, config::kAccessorySlots[i].id);
  }
  for (const MoodEntry& m : moods()) {
    EXPECT_EQ(m.id, config::mood_id(m.mood));
    EXPECT_EQ(m.label, config::mood_label(m.mood));
  }
  EXPECT_EQ(find_color("roxo").label, "Roxo");
  EXPECT_EQ(find_color("magenta").id, "amarelo");
  EXPECT_EQ(find_accessory("oculos")->layer, Layer::Front);
  EXPECT_EQ(find_accessory("OCULOS"), nullptr);
  // Every catalogue colour is a well-formed opaque colour.
  auto check = [](const std::vector<Swatch>& sw) {
    for (const Swatch& s : sw) {
      ASSERT_TRUE(parse_color(s.hex)) << s.hex;
      EXPECT_EQ(parse_color(s.hex)->a, 255);
    }
  };
  check(base_palette());
  check(effect_palette());
  for (const ColorEntry& c : colors()) check(c.overrides);
  for (const AccessoryEntry& a : accessories()) check(a.palette);
}

// Where each letter of the idle frame's first B, O, K, k and F pixels lie.
struct BodyProbe {
  char letter;
  int x, y;
};
const BodyProbe kProbes[] = {{'B', 15, 7}, {'b', 8, 18}, {'O', 17, 5}, {'K', 26, 12}, {'k', 26, 14},
                             {'F', 10, 29}};

TEST(LookCompose, BodyColoursOverrideOnlyTheirLetters) {
  struct Case {
    std::string color;
    std::string want_palette;  // colour whose palette the duck must show
    std::vector<Swatch> expect;
  };
  const Case cases[] = {
      {"amarelo", "amarelo", {{'B', "#ffd84d"}, {'O', "#4a3320"}, {'K', "#ff9d1c"}, {'F', "#ff9d1c"}}},
      {"preto", "preto", {{'B', "#2e2e38"}, {'b', "#1f1f27"}, {'O', "#0e0e13"}, {'K', "#ff9d1c"}}},
      {"marrom", "marrom", {{'B', "#b98760"}, {'O', "#3a2412"}, {'k', "#e07a10"}}},
      {"laranja", "laranja", {{'B', "#ffb347"}, {'K', "#e8632a"}, {'k', "#c24a14"}, {'F', "#e8632a"}}},
      {"cinza", "cinza", {{'B', "#cfd8e3"}, {'K', "#e0a04a"}, {'k', "#c18530"}, {'F', "#e0a04a"}}},
      {"verde", "verde", {{'b', "#6bb847"}, {'O', "#4a3320"}, {'F', "#ff9d1c"}}},
      {"nao-existe", "amarelo", {{'B', "#ffd84d"}, {'b', "#f2b92b"}}},
      {"", "amarelo", {{'B', "#ffd84d"}}},
  };
  const MoodEntry& feliz = mood_entry(Mood::Feliz);
  for (const Case& c : cases) {
    const Image img = compose(feliz, idle(), false, Look{c.color, {}});
    for (const Swatch& s : c.expect) {
      for (const BodyProbe& p : kProbes) {
        if (p.letter != s.letter) continue;
        ASSERT_EQ(idle().grid.at(p.x, p.y), p.letter);
        EXPECT_EQ(pixel_at(img, p.x, p.y), hex(s.hex)) << c.color << " letter " << s.letter;
      }
    }
    EXPECT_EQ(img, compose(feliz, idle(), false, Look{c.want_palette, {}})) << c.color;
  }
}

TEST(LookCompose, PretoLightensEyesAndBrowsMarromDarkensBrows) {
  const Point e = idle().eye;  // (22, 9)
  const MoodEntry& raiva = mood_entry(Mood::Raiva);
  const Image preto = compose(raiva, idle(), false, Look{"preto", {}});
  EXPECT_EQ(pixel_at(preto, e.x, e.y + 1), hex("#f5f5f5"));    // eye E
  EXPECT_EQ(pixel_at(preto, e.x - 1, e.y - 2), hex("#d9dbe8"));  // brow S
  const Image marrom = compose(raiva, idle(), false, Look{"marrom", {}});
  EXPECT_EQ(pixel_at(marrom, e.x - 1, e.y - 2), hex("#3a2412"));
  EXPECT_EQ(pixel_at(marrom, e.x, e.y), hex("#1d1612"));
  // The feliz highlight W turns dark on a black duck.
  const Image feliz = compose(mood_entry(Mood::Feliz), idle(), false, Look{"preto", {}});
  EXPECT_EQ(pixel_at(feliz, e.x, e.y), hex("#1a1a1f"));
  EXPECT_EQ(pixel_at(feliz, e.x + 1, e.y), hex("#f5f5f5"));
}

// The face of each mood on the idle frame: eye grid, cheeks and brow pixels.
TEST(LookCompose, FacesPerMood) {
  const Point e = idle().eye;
  const Rgba body = hex("#ffd84d");
  struct Case {
    Mood mood;
    bool closed;
    std::vector<std::string> eyes;  // expected 3 x 3 block at the eye anchor (. = body)
    bool cheeks;
    bool brow;
  };
  const Case cases[] = {
      {Mood::Feliz, false, {"WE.", "EE.", "..."}, true, false},
      {Mood::Feliz, true, {".E.", "E.E", "..."}, true, false},
      {Mood::Raiva, false, {"EE.", "EE.", "..."}, true, true},
      {Mood::Raiva, true, {"EE.", "...", "..."}, true, false},
      {Mood::Triste, false, {"EE.", "EW.", ".E."}, false, true},
      {Mood::Triste, true, {"EE.", "...", "..."}, false, false},
      {Mood::Sozinho, false, {"EW.", "EE.", "..."}, false, false},
      {Mood::Sozinho, true, {"EE.", "...", "..."}, false, false},
      {Mood::Sono, false, {"EE.", "...", "..."}, true, false},
      {Mood::Sono, true, {"EE.", "...", "..."}, true, false},
  };
  for (const Case& c : cases) {
    const MoodEntry& m = mood_entry(c.mood);
    const Image img = compose(m, idle(), c.closed, Look{});
    const std::string what = std::string(m.id) + (c.closed ? " closed" : " open");
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 3; ++k) {
        const char want = c.eyes[r][k];
        const Rgba got = pixel_at(img, e.x + k, e.y + r);
        const Rgba expect = want == 'E' ? hex("#1d1612") : want == 'W' ? hex("#ffffff") : body;
        EXPECT_EQ(got, expect) << what << " at " << k << "," << r;
      }
    }
    const Rgba cheek = hex(m.cheek);
    for (auto [dx, dy] : {std::pair{-3, 4}, {-2, 4}, {-3, 5}, {-2, 5}}) {
      EXPECT_EQ(pixel_at(img, e.x + dx, e.y + dy), c.cheeks ? cheek : body) << what;
    }
    // The brow's top-left pixel sits at (-1, -2) for raiva and one to the right for triste.
    const int brow_x = c.mood == Mood::Triste ? e.x : e.x - 1;
    EXPECT_EQ(pixel_at(img, brow_x, e.y - 2), c.brow ? hex("#4a3320") : body) << what;
  }
}

TEST(LookCompose, CheeksReplaceTheBaseCheekColour) {
  const Image img = compose(mood_entry(Mood::Raiva), idle(), false, Look{});
  EXPECT_EQ(pixel_at(img, 19, 13), hex("#e8423f"));
}

TEST(LookCompose, LayersAndListOrder) {
  const MoodEntry& raiva = mood_entry(Mood::Raiva);
  const Point e = idle().eye;
  // A back accessory lies under the face: the wig covers (e.x-1, e.y-2) where the brow
  // is drawn, yet the brow wins; the eye pixel stays an eye.
  const Image wig = compose(raiva, idle(), false, Look{"amarelo", {"peruca-ruiva"}});
  EXPECT_EQ(pixel_at(wig, e.x - 1, e.y - 2), hex("#4a3320"));
  EXPECT_EQ(pixel_at(wig, e.x - 10 + 5, e.y - 5), hex("#d9531e"));
  // Front accessories cover the eyes, the brows and the cheeks.
  const Image dark = compose(raiva, idle(), false, Look{"amarelo", {"oculos-escuros"}});
  EXPECT_EQ(pixel_at(dark, e.x, e.y), hex("#7a7f99"));
  EXPECT_EQ(pixel_at(dark, e.x, e.y - 1), hex("#15151c"));
  const Image phones = compose(raiva, idle(), false, Look{"amarelo", {"fones"}});
  EXPECT_EQ(pixel_at(phones, e.x - 3, e.y + 4), hex("#2c2f3a"));
  // Within a layer, the later one in the list wins where they overlap; front always over
  // back regardless of list order.
  const Image a = compose(raiva, idle(), false, Look{"amarelo", {"oculos", "oculos-escuros"}});
  const Image b = compose(raiva, idle(), false, Look{"amarelo", {"oculos-escuros", "oculos"}});
  EXPECT_EQ(pixel_at(a, e.x - 1, e.y - 1), hex("#15151c"));
  EXPECT_EQ(pixel_at(b, e.x - 1, e.y - 1), hex("#2b2b36"));
  const Image front_first = compose(raiva, idle(), false, Look{"amarelo", {"flor", "peruca-ruiva"}});
  EXPECT_EQ(pixel_at(front_first, e.x - 9 + 3, e.y - 6 + 2), hex("#ffd23f"));  // flower centre
  const Image hats = compose(raiva, idle(), false, Look{"amarelo", {"coroa", "cartola"}});
  const Image hats2 = compose(raiva, idle(), false, Look{"amarelo", {"cartola", "coroa"}});
  EXPECT_NE(hats, hats2);
  EXPECT_EQ(pixel_at(hats, e.x - 7 + 2, e.y - 8 + 3), hex("#c0392b"));  // hat band over crown
  EXPECT_EQ(pixel_at(hats2, e.x - 6 + 1, e.y - 7 + 3), hex("#e63946"));  // crown jewel over hat
}

TEST(LookCompose, AccessoryPalettesStandAlone) {
  // The flower's outline keeps its own colour on a dark-outlined duck.
  for (std::string col : {"marrom", "preto"}) {
    const Image img = compose(mood_entry(Mood::Feliz), idle(), false, Look{col, {"flor"}});
    EXPECT_EQ(pixel_at(img, 22 - 9 + 2, 9 - 6), hex("#4a3320")) << col;
  }
  // An accessory's B is its own colour, not the body's.
  const Image bow = compose(mood_entry(Mood::Feliz), idle(), false, Look{"azul", {"laco"}});
  EXPECT_EQ(pixel_at(bow, 22 - 3, 9 + 6), hex("#ff6f9c"));
}

TEST(LookCompose, UnknownAccessoriesVanish) {
  const MoodEntry& m = mood_entry(Mood::Sozinho);
  const Image want = compose(m, idle(), false, Look{"rosa", {"coroa", "fones"}});
  EXPECT_EQ(compose(m, idle(), false, Look{"rosa", {"bone", "coroa", "", "fones", "Coroa"}}), want);
  EXPECT_EQ(compose(m, idle(), false, Look{"rosa", {"bone"}}), compose(m, idle(), false, Look{"rosa", {}}));
}

TEST(LookCompose, EveryAccessoryFitsOnEveryFrame) {
  // Each accessory is wholly inside the square on all nine frames: its opaque pixel count
  // on a blank image equals its letter count.
  for (const AccessoryEntry& a : accessories()) {
    int letters = 0;
    for (auto row : a.grid)
      for (char ch : row) letters += ch != '.';
    for (Animation anim : {Animation::Idle, Animation::Walk, Animation::Run, Animation::Grab, Animation::Sleep}) {
      for (const PoseFrame& f : pose_set(anim)) {
        Image img{};
        Palette p;
        for (const Swatch& s : a.palette) p.set(s.letter, hex(s.hex));
        stamp(img, a.grid, f.eye.x + a.dx, f.eye.y + a.dy, p);
        int drawn = 0;
        for (std::size_t i = 3; i < img.size(); i += 4) drawn += img[i] != 0;
        EXPECT_EQ(drawn, letters) << a.id << " on " << animation_name(anim);
      }
    }
  }
  // The sorting hat reaches the top row on the idle frame.
  const Image img = compose(mood_entry(Mood::Feliz), idle(), false, Look{"amarelo", {"chapeu-seletor"}});
  EXPECT_EQ(pixel_at(img, 22 - 9 + 2, 0), hex("#8a5a2e"));
}

TEST(LookCompose, StampClipsPixelByPixel) {
  Palette p;
  p.set('X', Rgba{1, 2, 3, 255});
  const Grid g{"XXX", "X.X", "XXX"};
  struct Case {
    int x0, y0;
    int drawn;
  };
  const Case cases[] = {{0, 0, 8}, {-1, 0, 5}, {30, 30, 3}, {31, -2, 1}, {-3, 0, 0}, {32, 5, 0}, {5, 31, 3}};
  for (const Case& c : cases) {
    Image img{};
    stamp(img, g, c.x0, c.y0, p);
    int drawn = 0;
    for (std::size_t i = 3; i < img.size(); i += 4) drawn += img[i] != 0;
    EXPECT_EQ(drawn, c.drawn) << c.x0 << "," << c.y0;
  }
  // Letters the palette lacks draw nothing; ragged rows are fine; later stamps replace.
  Image img{};
  stamp(img, Grid{"XQ", "X"}, 0, 0, p);
  EXPECT_EQ(pixel_at(img, 1, 0).a, 0);
  EXPECT_EQ(pixel_at(img, 0, 1), (Rgba{1, 2, 3, 255}));
  Palette q;
  q.set('X', Rgba{9, 9, 9, 128});
  stamp(img, Grid{"X"}, 0, 0, q);
  EXPECT_EQ(pixel_at(img, 0, 0), (Rgba{9, 9, 9, 128}));
}

// --- render -------------------------------------------------------------------------------

TEST(LookRender, RightFacingIsComposePlusOverlay) {
  const MoodEntry& triste = mood_entry(Mood::Triste);
  const Image composed = compose(triste, idle(), false, Look{});
  const Image r = render(triste, idle(), sim::Facing::Right, false, 1, Look{});
  // tear frame 2: T at (eye + (2, 3)) and one row below.
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const bool tear = x == 24 && (y == 12 || y == 13);
      EXPECT_EQ(pixel_at(r, x, y), tear ? hex("#6ec1ff") : pixel_at(composed, x, y)) << x << "," << y;
    }
  }
  // The pause frame draws no overlay.
  EXPECT_EQ(render(triste, idle(), sim::Facing::Right, false, 3, Look{}), composed);
  EXPECT_EQ(render(triste, idle(), sim::Facing::Right, false, 7, Look{}), composed);
}

TEST(LookRender, LeftFacingMirrorsDuckAndOverlayTogether) {
  for (const MoodEntry& m : moods()) {
    for (std::uint64_t tick = 0; tick < 4; ++tick) {
      const Look look{"lavanda", {"cartola", "varinha"}};
      const PoseFrame& f = pose_set(Animation::Run)[tick % 2];
      const Image right = render(m, f, sim::Facing::Right, false, tick, look);
      const Image left = render(m, f, sim::Facing::Left, false, tick, look);
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
          ASSERT_EQ(pixel_at(left, x, y), pixel_at(right, kSize - 1 - x, y)) << m.id << " " << x << "," << y;
    }
  }
  // The tear moves from the right of the eye to the left of the mirrored eye.
  const Image left = render(mood_entry(Mood::Triste), idle(), sim::Facing::Left, false, 0, Look{});
  EXPECT_EQ(pixel_at(left, 31 - 24, 12), hex("#6ec1ff"));
  EXPECT_EQ(pixel_at(left, 31 - 22, 9), hex("#1d1612"));
}

TEST(LookRender, OverlayCyclesWithTheTickAndClips) {
  // zzz sits at (eye + (2, -9)); on the sleep frame it starts at (20, 5).
  const MoodEntry& sono = mood_entry(Mood::Sono);
  const PoseFrame& s1 = pose_set(Animation::Sleep)[0];
  const Image z0 = render(sono, s1, sim::Facing::Right, true, 0, Look{});
  const Image z2 = render(sono, s1, sim::Facing::Right, true, 5, Look{});  // 5 % 3 = 2: pause
  EXPECT_EQ(pixel_at(z0, 20, 5), hex("#6a7fd6"));
  EXPECT_EQ(z2, compose(sono, s1, true, Look{}));
  // A frame near the edge keeps what lies inside and drops the rest, in both facings.
  PoseFrame edge = idle();
  edge.eye = Point{32, 9};  // steam origin (30, 1): "R.R" reaches column 32
  const MoodEntry& raiva = mood_entry(Mood::Raiva);
  const Image right = render(raiva, edge, sim::Facing::Right, false, 0, Look{});
  EXPECT_EQ(pixel_at(right, 30, 1), hex("#ff5a4a"));
  EXPECT_EQ(pixel_at(right, 31, 2), hex("#ff5a4a"));
  const Image left = render(raiva, edge, sim::Facing::Left, false, 0, Look{});
  EXPECT_EQ(pixel_at(left, 1, 1), hex("#ff5a4a"));
  EXPECT_EQ(pixel_at(left, 0, 2), hex("#ff5a4a"));
}

}  // namespace
}  // namespace zubi::look
