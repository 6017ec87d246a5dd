// The served paths, their bodies and headers, shared by both servers of the pages.
#include "served.h"

#include <algorithm>
#include <ranges>
#include <vector>

#include "look/preview.h"

namespace zubi::settings {
namespace {

bool is_path_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_' || c == '.' || c == '/' || c == ',';
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (auto part : std::views::split(s, sep)) out.emplace_back(part.begin(), part.end());
  return out;
}

constexpr std::string_view kCatalogue = "/catalogue.json";
constexpr std::string_view kPreview = "/preview/";

// "<mood>/<colour>.png" or "<mood>/<colour>/<accessory>,<accessory>....png": a picture of
// the duck as the settings page previews it. Every id must be in the catalogue.
std::optional<std::string> preview_png(std::string_view name) {
  constexpr std::string_view kExt = ".png";
  if (name.size() <= kExt.size() || name.substr(name.size() - kExt.size()) != kExt) {
    return std::nullopt;
  }
  auto parts = split(name.substr(0, name.size() - kExt.size()), '/');
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  const look::MoodEntry* mood = look::find_mood(parts[0]);
  if (mood == nullptr) return std::nullopt;
  const auto& colors = look::colors();
  if (std::none_of(colors.begin(), colors.end(), [&](const auto& c) { return c.id == parts[1]; })) {
    return std::nullopt;
  }
  look::Look chosen;
  chosen.color = std::string(parts[1]);
  if (parts.size() == 3) {
    for (std::string_view id : split(parts[2], ',')) {
      bool repeated = std::find(chosen.accessories.begin(), chosen.accessories.end(), id) !=
                      chosen.accessories.end();
      if (look::find_accessory(id) == nullptr || repeated) return std::nullopt;
      chosen.accessories.emplace_back(id);
    }
  }
  return look::encode_png(look::preview_image(*mood, chosen));
}

}  // namespace

const char* content_security_policy() {
  return "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
#ifdef ZUBI_DEV_SERVER
         // Development builds also reach the local page server and its live-reload socket.
         "connect-src 'self' http://localhost:1420 ws://localhost:1420"
#else
         "connect-src 'self'"
#endif
      ;
}

std::optional<std::string> plain_path(std::string_view path) {
  // The query and fragment never choose a file.
  path = path.substr(0, path.find_first_of("?#"));
  if (path.size() < 2 || path.front() != '/' || path.back() == '/') return std::nullopt;
  for (char c : path) {
    if (!is_path_char(c)) return std::nullopt;
  }
  if (path.find("//") != std::string_view::npos || path.find("/.") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(path);
}

std::string content_type_for(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      // Bare types: with nosniff, a stylesheet must be exactly "text/css". The files are
      // UTF-8, which pages declare and scripts and styles inherit.
      {".html", "text/html"}, {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"}, {".png", "image/png"}, {".svg", "image/svg+xml"},
  };
  for (const Type& t : kTypes) {
    if (path.size() >= t.ext.size() && path.substr(path.size() - t.ext.size()) == t.ext) {
      return std::string(t.type);
    }
  }
  return "application/octet-stream";
}

bool is_generated(std::string_view path) {
  return path == kCatalogue || path.substr(0, kPreview.size()) == kPreview;
}

std::optional<std::string> generated_body(std::string_view path) {
  if (path == kCatalogue) return look::catalogue_json();
  if (path.substr(0, kPreview.size()) == kPreview) return preview_png(path.substr(kPreview.size()));
  return std::nullopt;
}

}  // namespace zubi::settings
