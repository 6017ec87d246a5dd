/*
 * Supplies the catalogue as JSON and renders previews into PNG bytes without an image library. A
 * preview starts as a key: it is split into mood, colour and accessories, composed into an image,
 * and wrapped in PNG chunks around an uncompressed zlib stream. preview_key and
 * preview_png_for_key must agree on the separators, as one writes what the other reads.
 */
#include "look/preview.h"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace zubi::look {

namespace {

template <typename Entries>
nlohmann::json id_label_list(const Entries& entries) {
  // Starting from an explicit array makes an empty catalogue come out as [] rather than null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& e : entries) {
    list.push_back({{"id", std::string(e.id)}, {"label", std::string(e.label)}});
  }
  return list;
}

// The CRC that PNG chunks carry, computed bytewise from a table built on first use. The register
// starts as all ones and is inverted at the end; for the bytes "IEND" the result is 0xAE426082.
std::uint32_t crc32(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(std::string_view bytes) {
  std::uint32_t a = 1, b = 0;
  // Bytes are read as unsigned, otherwise values above 127 would be subtracted. For the single
  // byte 97 both sums become 98, giving 0x00620062.
  for (unsigned char ch : bytes) {
    a = (a + ch) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void put_u32be(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts the data alone, while the CRC covers type and data together. The type must be
// four characters.
void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_u32be(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body.append(data);
  out.append(body);
  put_u32be(out, crc32(body));
}

// Empty parts are kept: "a||b" gives three parts and an empty text gives one empty part. The parts
// are views into the given text.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = text.find(sep);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::string catalogue_json() {
  nlohmann::json doc{{"moods", id_label_list(moods())},
                     {"colors", id_label_list(colors())},
                     {"accessories", id_label_list(accessories())}};
  return doc.dump();
}

std::string encode_png(int width, int height, std::string_view rgba) {
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  // Scanlines, each led by filter type 0 (none).
  std::string raw;
  raw.reserve(static_cast<std::size_t>(height) * (1 + row_bytes));
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');
    // Expects width * height * 4 bytes in rgba; a shorter buffer gives short rows or makes substr
    // throw.
    raw.append(rgba.substr(static_cast<std::size_t>(y) * row_bytes, row_bytes));
  }
  // A zlib stream of stored (uncompressed) deflate blocks of at most 65535 bytes each:
  // pixel art this small needs no compressor.
  std::string z;
  // The two header bytes read as 0x7801, a multiple of 31 as zlib requires.
  z.push_back(static_cast<char>(0x78));
  z.push_back(static_cast<char>(0x01));
  std::size_t at = 0;
  // The body runs at least once, so even empty input gets its final block. A 32 x 32 image has 32
  // * 129 = 4128 raw bytes and fits in one block.
  do {
    const std::size_t left = raw.size() - at;
    const auto len = static_cast<std::uint16_t>(left < 0xFFFF ? left : 0xFFFF);
    const auto nlen = static_cast<std::uint16_t>(~len);
    z.push_back(static_cast<char>(at + len == raw.size() ? 0x01 : 0x00));  // final?, stored
    // Block lengths are little-endian and followed by their complement, unlike the big-endian PNG
    // fields.
    z.push_back(static_cast<char>(len & 0xFF));
    z.push_back(static_cast<char>(len >> 8));
    z.push_back(static_cast<char>(nlen & 0xFF));
    z.push_back(static_cast<char>(nlen >> 8));
    z.append(raw, at, len);
    at += len;
  } while (at < raw.size());
  put_u32be(z, adler32(raw));

  std::string ihdr;
  put_u32be(ihdr, static_cast<std::uint32_t>(width));
  put_u32be(ihdr, static_cast<std::uint32_t>(height));
  ihdr.append({'\x08', '\x06', '\0', '\0', '\0'});  // 8 bits, RGBA, deflate, filter 0, no interlace

  // The length is explicit so that exactly the eight signature bytes are taken.
  std::string png("\x89PNG\r\n\x1a\n", 8);
  put_chunk(png, "IHDR", ihdr);
  put_chunk(png, "IDAT", z);
  put_chunk(png, "IEND", "");
  return png;
}

std::string encode_png(const Image& img) {
  return encode_png(kSize, kSize, std::string_view(reinterpret_cast<const char*>(img.data()), img.size()));
}

Image preview_image(const MoodEntry& mood, const Look& look) {
  // Uses compose rather than render, which would add the effect overlay.
  return compose(mood, pose_set(Animation::Idle).front(), false, look);
}

// For example "feliz|amarelo|coroa,oculos"; without accessories the key ends in "|". Accessory
// order is kept because it decides which one is drawn on top.
std::string preview_key(const MoodEntry& mood, const Look& look) {
  std::string key(mood.id);
  key += '|';
  key += look.color;
  key += '|';
  for (std::size_t i = 0; i < look.accessories.size(); ++i) {
    if (i) key += ',';
    key += look.accessories[i];
  }
  return key;
}

std::optional<std::string> preview_png_for_key(std::string_view key) {
  const auto parts = split(key, '|');
  if (parts.size() != 3) return std::nullopt;
  const MoodEntry* mood = find_mood(parts[0]);
  if (!mood) return std::nullopt;
  Look look;
  look.color = std::string(parts[1]);
  // Splitting an empty part would yield one empty id, so it is skipped.
  if (!parts[2].empty()) {
    for (std::string_view id : split(parts[2], ',')) look.accessories.emplace_back(id);
  }
  return encode_png(preview_image(*mood, look));
}

}  // namespace zubi::look
