// Build-time tool: writes the application icon at the hicolor sizes from the duck's own
// pixels (the idle pose, default colour, eyes open), so the icon is never drawn twice.
// Usage: zubi_render_icons OUTDIR SIZE...  ->  OUTDIR/<n>x<n>/apps/app.zubi.desktop.png
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "look/preview.h"
#include "look/sprite.h"

namespace {

using zubi::look::Image;
using zubi::look::kSize;

struct Box {
  int x = 0, y = 0, side = 0;
};

// The smallest square around the opaque pixels, centred on them (may reach past the edge).
Box opaque_square(const Image& img) {
  int x0 = kSize, y0 = kSize, x1 = -1, y1 = -1;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      if (zubi::look::pixel_at(img, x, y).a == 0) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return {0, 0, kSize};
  const int side = std::max(x1 - x0, y1 - y0) + 1;
  return {x0 - (side - (x1 - x0 + 1)) / 2, y0 - (side - (y1 - y0 + 1)) / 2, side};
}

// An n x n RGBA picture of the duck: blown up by the largest whole factor that fits (sharp,
// even pixels), centred; where that would leave more than a quarter empty (48 px) or no
// factor fits (16, 24 px), nearest-neighbour sampling over the whole icon.
std::string icon_pixels(const Image& img, const Box& box, int n) {
  std::string out(static_cast<std::size_t>(n) * n * 4, '\0');
  int k = n / box.side;
  if (k * box.side * 4 < n * 3) k = 0;
  const int drawn = k > 0 ? k * box.side : n;
  const int offset = (n - drawn) / 2;
  for (int y = 0; y < drawn; ++y) {
    for (int x = 0; x < drawn; ++x) {
      const int sx = box.x + (k > 0 ? x / k : x * box.side / n);
      const int sy = box.y + (k > 0 ? y / k : y * box.side / n);
      if (sx < 0 || sy < 0 || sx >= kSize || sy >= kSize) continue;
      const auto p = zubi::look::pixel_at(img, sx, sy);
      char* d = &out[(static_cast<std::size_t>(y + offset) * n + (x + offset)) * 4];
      d[0] = static_cast<char>(p.r), d[1] = static_cast<char>(p.g), d[2] = static_cast<char>(p.b),
      d[3] = static_cast<char>(p.a);
    }
  }
  return out;
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.append(type);
  out.append(data);
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
  put_u32(out, static_cast<std::uint32_t>(crc32(0L, bytes, static_cast<uInt>(out.size() - start))));
}

// An n x n RGBA picture as a deflated PNG. The settings previews are small enough for the
// core's stored blocks; installed icons go up to 512 px (a megabyte stored). Nothing when
// zlib fails.
std::optional<std::string> deflated_png(int n, const std::string& rgba) {
  const std::size_t row = static_cast<std::size_t>(n) * 4;
  std::string raw;
  raw.reserve((row + 1) * n);
  for (int y = 0; y < n; ++y) {
    raw += '\0';  // no filter: the duck's flat runs of colour deflate well as they are
    raw.append(rgba, y * row, row);
  }
  std::string packed(compressBound(static_cast<uLong>(raw.size())), '\0');
  auto packed_size = static_cast<uLongf>(packed.size());
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    return std::nullopt;
  }
  packed.resize(packed_size);

  std::string header;
  put_u32(header, static_cast<std::uint32_t>(n));
  put_u32(header, static_cast<std::uint32_t>(n));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, adaptive, no interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", "");
  return png;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "[zubi] uso: %s PASTA TAMANHO...\n", argv[0]);
    return 2;
  }
  const auto defaults = zubi::config::default_config();
  const Image duck = zubi::look::preview_image(zubi::look::mood_entry(defaults.mood), zubi::look::Look{});
  const Box box = opaque_square(duck);
  for (int i = 2; i < argc; ++i) {
    const int n = std::atoi(argv[i]);
    if (n <= 0) {
      std::fprintf(stderr, "[zubi] tamanho inválido: %s\n", argv[i]);
      return 2;
    }
    const auto dir = std::filesystem::path(argv[1]) / (std::to_string(n) + "x" + std::to_string(n)) / "apps";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const auto png = deflated_png(n, icon_pixels(duck, box, n));
    if (!png) {
      std::fprintf(stderr, "[zubi] não consegui comprimir o ícone de %d px\n", n);
      return 1;
    }
    std::ofstream f(dir / "app.zubi.desktop.png", std::ios::binary | std::ios::trunc);
    f << *png;
    if (!f.flush()) {
      std::fprintf(stderr, "[zubi] não consegui escrever o ícone em %s\n", dir.c_str());
      return 1;
    }
  }
  return 0;
}
