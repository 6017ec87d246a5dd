/*
 * Turns the text lines the KWin script sends into typed reports, writes that script's text, and
 * maps logical points and rectangles onto the X server's desktop. A line is split into words, the
 * first word picks the report, and the rest must parse completely or the whole line yields
 * nothing. Nothing is kept between calls, so the caller supplies both desktop rectangles for each
 * mapping.
 */
#include "platform/linux/kde/kwin_reports.h"

#include <charconv>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "kwin_pointer_js.h"

namespace zubi::lnx::kwin {

namespace {

// Far beyond any desktop; keeps every sum and product below in range.
constexpr int kLimit = 1 << 20;

// The words of a line split at single spaces; an empty word means a stray space.
std::vector<std::string_view> words(std::string_view line) {
  // Holds at least one word, even for an empty line, so parse_report can read w[0] unchecked.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t space = line.find(' ', start);
    out.push_back(line.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
    if (space == std::string_view::npos) return out;
    start = space + 1;
  }
}

std::optional<int> number(std::string_view w) {
  int v = 0;
  const char* end = w.data() + w.size();
  auto [ptr, ec] = std::from_chars(w.data(), end, v);
  // The ptr test refuses trailing characters, as in "12px"; both limits are themselves refused.
  if (w.empty() || ec != std::errc() || ptr != end || v <= -kLimit || v >= kLimit) return std::nullopt;
  return v;
}

// Four numbers from `at` on: a rectangle with a size.
std::optional<platform::ScreenRect> rect(const std::vector<std::string_view>& w, std::size_t at) {
  // The exact count refuses extra words and keeps the indexing below in bounds: "screen 0 0 1920
  // 1080" is 5 words, with `at` 1.
  if (w.size() != at + 4) return std::nullopt;
  int v[4];
  for (int i = 0; i < 4; ++i) {
    auto n = number(w[at + i]);
    if (!n) return std::nullopt;
    v[i] = *n;
  }
  if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
  return platform::ScreenRect{v[0], v[1], v[2], v[3]};
}

int map_axis(int v, int from, int from_size, int to, int to_size) {
  if (from_size <= 0) return v;
  // Multiplied as double because the int product could overflow. With 1920 mapped to 2880 and both
  // origins 0, 961 gives 1441.5, rounded to 1442.
  return to + static_cast<int>(std::lround(double(v - from) * to_size / from_size));
}

}  // namespace

std::optional<Report> parse_report(std::string_view line) {
  const auto w = words(line);
  if (w[0] == "screen") {
    if (auto r = rect(w, 1)) return ScreenReport{*r};
  } else if (w[0] == "pointer" && w.size() == 3) {
    auto x = number(w[1]), y = number(w[2]);
    if (x && y) return PointerReport{platform::PointerPos{*x, *y}};
  } else if (w[0] == "fullscreen") {
    // A valid report with no rectangle, unlike the nullopt of a bad line, which on_report drops
    // without counting it as a sign of life.
    if (w.size() == 2 && w[1] == "none") return FullscreenReport{};
    if (auto r = rect(w, 1)) return FullscreenReport{*r};
  } else if (w[0] == "alive" && w.size() == 1) {
    return AliveReport{};
  }
  return std::nullopt;
}

std::string script_text(const Callback& to) {
  // dump() quotes and escapes the strings, so the object is also a valid JavaScript literal.
  const nlohmann::json zubi = {{"service", to.service}, {"path", to.path}, {"interface", to.interface}};
  return "var zubi = " + zubi.dump() + ";\n" + kKWinPointerScript;
}

platform::PointerPos to_desktop(platform::PointerPos p, const platform::ScreenRect& logical,
                                const platform::ScreenRect& desktop) {
  return {map_axis(p.x, logical.x, logical.width, desktop.x, desktop.width),
          map_axis(p.y, logical.y, logical.height, desktop.y, desktop.height)};
}

platform::ScreenRect to_desktop(const platform::ScreenRect& r, const platform::ScreenRect& logical,
                                const platform::ScreenRect& desktop) {
  // Corners are mapped rather than the size, so touching rectangles still touch after rounding. At
  // 1.5 times, x 1 with width 1 becomes 2 to 3, width 1; scaling the width alone would give 2.
  const auto top_left = to_desktop(platform::PointerPos{r.x, r.y}, logical, desktop);
  const auto bottom_right = to_desktop(platform::PointerPos{r.x + r.width, r.y + r.height}, logical, desktop);
  return {top_left.x, top_left.y, bottom_right.x - top_left.x, bottom_right.y - top_left.y};
}

}  // namespace zubi::lnx::kwin
