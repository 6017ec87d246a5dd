// Tells which picture of the duck a screenshot of the duck window shows.
//
//   zubi_look_match [--scale N] [--at X,Y] SHOT.ppm MOOD COLOR ACCESSORIES FACING [ANIMATION...]
//
// SHOT.ppm is a binary PPM of the window as far as it lies on the screen; its top-left
// pixel is the window's pixel (X, Y) (default 0,0), so a window reaching past a screen
// edge is compared where it is visible. ACCESSORIES is
// a comma-separated list ("-" for none), FACING "left" or "right", ANIMATION one or more
// of idle, walk, run, grab, sleep (default: all), each optionally suffixed ":open" or
// ":closed" to allow only those eyes. Every pose frame, eyes open and closed (unless
// restricted), and every effect frame is tried; a match needs each sprite pixel to be a 4 x 4 block
// (4N x 4N at desktop scale N, in a window of 128N) of
// exactly its colour, and every transparent pixel to be left black (nothing painted: the
// test display has no compositor, so a cleared window reads as black). Prints the match,
// e.g. "sleep 1 closed fx 2", and exits 0; else prints the closest miss and exits 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "look/sprite.h"

using namespace zubi::look;

namespace {

struct Shot {
  int width = 0, height = 0;
  int at_x = 0, at_y = 0;  // window pixel of the shot's top-left
  int scale = 1;           // the desktop's scale factor: physical pixels per logical one
  std::vector<unsigned char> rgb;
  const unsigned char* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

bool read_ppm(const std::string& path, Shot& shot) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(in >> magic >> shot.width >> shot.height >> maxval) || magic != "P6" || maxval != 255) return false;
  in.get();
  shot.rgb.resize(static_cast<std::size_t>(shot.width) * shot.height * 3);
  in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
  return static_cast<std::size_t>(in.gcount()) == shot.rgb.size() && shot.width > 0 && shot.height > 0;
}

// Screen pixels that differ from the picture scaled by 4 times the desktop's scale.
int mismatches(const Shot& shot, const Image& img) {
  int bad = 0;
  const int block = 4 * shot.scale, size = 128 * shot.scale;
  for (int y = 0; y < shot.height && shot.at_y + y < size; ++y) {
    for (int x = 0; x < shot.width && shot.at_x + x < size; ++x) {
      const Rgba want = pixel_at(img, (shot.at_x + x) / block, (shot.at_y + y) / block);
      const unsigned char* got = shot.at(x, y);
      const bool ok = want.a == 0 ? (got[0] == 0 && got[1] == 0 && got[2] == 0)
                                  : (got[0] == want.r && got[1] == want.g && got[2] == want.b);
      bad += !ok;
    }
  }
  return bad;
}

}  // namespace

int main(int argc, char** argv) {
  Shot shot;
  if (argc > 2 && std::string(argv[1]) == "--scale") {
    if (std::sscanf(argv[2], "%d", &shot.scale) != 1 || shot.scale < 1 || shot.scale > 8) {
      std::cerr << "--scale N inválido\n";
      return 2;
    }
    argc -= 2;
    argv += 2;
  }
  if (argc > 2 && std::string(argv[1]) == "--at") {
    if (std::sscanf(argv[2], "%d,%d", &shot.at_x, &shot.at_y) != 2 || shot.at_x < 0 || shot.at_y < 0 ||
        shot.at_x >= 128 * shot.scale || shot.at_y >= 128 * shot.scale) {
      std::cerr << "--at X,Y inválido\n";
      return 2;
    }
    argc -= 2;
    argv += 2;
  }
  if (argc < 6) {
    std::cerr << "uso: zubi_look_match [--scale N] [--at X,Y] SHOT.ppm MOOD COLOR ACCESSORIES FACING [ANIMATION...]\n";
    return 2;
  }
  if (!read_ppm(argv[1], shot)) {
    std::cerr << "não consegui ler " << argv[1] << "\n";
    return 2;
  }
  const MoodEntry* mood = find_mood(argv[2]);
  if (!mood) {
    std::cerr << "humor desconhecido: " << argv[2] << "\n";
    return 2;
  }
  Look look;
  look.color = argv[3];
  if (std::string(argv[4]) != "-") {
    std::stringstream list(argv[4]);
    for (std::string id; std::getline(list, id, ',');) look.accessories.push_back(id);
  }
  const std::string facing_word = argv[5];
  const auto facing = facing_word == "left" ? zubi::sim::Facing::Left : zubi::sim::Facing::Right;
  struct Wanted {
    Animation anim;
    std::vector<bool> eyes_closed;
  };
  std::vector<Wanted> wanted;
  const Animation all[] = {Animation::Idle, Animation::Walk, Animation::Run, Animation::Grab, Animation::Sleep};
  for (int i = 6; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::string name = arg.substr(0, arg.find(':'));
    const std::string eyes = arg.find(':') == std::string::npos ? "" : arg.substr(arg.find(':') + 1);
    std::vector<bool> closed = eyes == "open" ? std::vector<bool>{false}
                               : eyes == "closed" ? std::vector<bool>{true}
                                                  : std::vector<bool>{false, true};
    bool known = false;
    for (Animation a : all) {
      if (animation_name(a) == name) {
        wanted.push_back({a, closed});
        known = true;
      }
    }
    if (!known || (!eyes.empty() && eyes != "open" && eyes != "closed")) {
      std::cerr << "animação desconhecida: " << arg << "\n";
      return 2;
    }
  }
  if (wanted.empty()) {
    for (Animation a : all) wanted.push_back({a, {false, true}});
  }

  const std::size_t effect_frames = effect_entry(mood->effect).frames.size();
  int best = std::numeric_limits<int>::max();
  std::string best_name;
  for (const Wanted& w : wanted) {
    const Animation a = w.anim;
    const auto& frames = pose_set(a);
    for (std::size_t f = 0; f < frames.size(); ++f) {
      for (bool closed : w.eyes_closed) {
        for (std::size_t fx = 0; fx < effect_frames; ++fx) {
          const int bad = mismatches(shot, render(*mood, frames[f], facing, closed, fx, look));
          std::string name = std::string(animation_name(a)) + " " + std::to_string(f) + (closed ? " closed" : " open") +
                             " fx " + std::to_string(fx);
          if (bad == 0) {
            std::cout << name << "\n";
            return 0;
          }
          if (bad < best) {
            best = bad;
            best_name = name;
          }
        }
      }
    }
  }
  std::cout << "nenhum: mais perto " << best_name << " com " << best << " pixels diferentes\n";
  return 1;
}
