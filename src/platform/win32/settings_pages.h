// The settings pages (everything shipped under ui/), packed into zubi.exe at build time
// by settings_window.cmake, so nothing is read from disk at run time.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace zubi::win32 {

struct PackedPage {
  std::string_view path;   // "/settings.html", "/assets/bridge.js"
  std::string_view bytes;
};

extern const PackedPage kPackedPages[];
extern const std::size_t kPackedPageCount;

// The packed file at `path`, or nothing.
inline std::optional<std::string_view> packed_page(std::string_view path) {
  for (std::size_t i = 0; i < kPackedPageCount; ++i) {
    if (kPackedPages[i].path == path) return kPackedPages[i].bytes;
  }
  return std::nullopt;
}

}  // namespace zubi::win32
