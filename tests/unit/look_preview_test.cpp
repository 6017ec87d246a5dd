/*
 * Checks the PNG encoder, the preview keys and the JSON catalogue of the look module. Images go
 * through encode_png and are read back without the encoder's code: small ones by the strict reader
 * decode, other sizes by zlib. Both paths share be32 and crc_bitwise for the chunk fields. The
 * remaining tests tie key text to preview images and compare the catalogue with the program's
 * tables and with the copy used by the page tests.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <zlib.h>

#include "look/preview.h"

namespace zubi::look {
namespace {

using config::Mood;

// PNG stores its numbers with the highest byte first, so 00 00 00 20 reads as 32. The cast stops
// bytes from 0x80 up from being sign-extended, and at() throws on a truncated file instead of
// reading past its end.
std::uint32_t be32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s.at(at + i));
  return v;
}

// A plain bit-by-bit CRC-32, written independently of the encoder's table.
std::uint32_t crc_bitwise(const std::string& bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied exactly when a 1 is shifted out.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// A minimal PNG reader for what a 32 x 32 RGBA file with stored deflate blocks holds: it
// checks every CRC, the zlib header and checksum, and accepts only filter type 0 rows.
// Fails the test (and returns nothing) on anything else.
std::optional<Image> decode(const std::string& png) {
  if (png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) {
    ADD_FAILURE() << "bad signature";
    return std::nullopt;
  }
  std::map<std::string, int> seen;
  std::string ihdr, idat;
  std::size_t at = 8;
  bool ended = false;
  // A chunk has 12 bytes around its data: length, type and CRC, four each.
  while (at + 12 <= png.size() && !ended) {
    const std::uint32_t len = be32(png, at);
    const std::string type = png.substr(at + 4, 4);
    const std::string data = png.substr(at + 8, len);
    // The CRC covers the type and the data but not the length.
    EXPECT_EQ(be32(png, at + 8 + len), crc_bitwise(type + data)) << type;
    ++seen[type];
    if (type == "IHDR") ihdr = data;
    // Chunks of this type form one zlib stream, so they are joined before any of it is read.
    if (type == "IDAT") idat += data;
    ended = type == "IEND";
    at += 12 + len;
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(at, png.size()) << "bytes after IEND";
  EXPECT_EQ(seen["IHDR"], 1);
  if (ihdr.size() != 13) {
    ADD_FAILURE() << "IHDR size";
    return std::nullopt;
  }
  EXPECT_EQ(be32(ihdr, 0), 32u);
  EXPECT_EQ(be32(ihdr, 4), 32u);
  // Bit depth 8, colour type 6 (RGBA), then zero for compression, filter and interlace. The
  // explicit length is needed because the literal contains zero bytes.
  EXPECT_EQ(ihdr.substr(8), std::string("\x08\x06\0\0\0", 5));

  // zlib: CMF/FLG, then deflate blocks (stored only), then Adler-32 of the raw data.
  if (idat.size() < 6) return std::nullopt;
  const auto cmf = static_cast<unsigned char>(idat[0]), flg = static_cast<unsigned char>(idat[1]);
  // The low four bits name deflate, the two bytes read as one number must divide by 31 (0x7801 =
  // 30721 = 31 * 991), and bit 0x20 would announce a preset dictionary.
  EXPECT_EQ(cmf & 0x0F, 8);
  EXPECT_EQ((cmf * 256 + flg) % 31, 0);
  EXPECT_EQ(flg & 0x20, 0);
  std::string raw;
  std::size_t p = 2;
  for (bool final = false; !final;) {
    if (p + 5 > idat.size()) {
      ADD_FAILURE() << "truncated deflate";
      return std::nullopt;
    }
    // Bit 0 marks the last block and the next two bits give its type, 0 for stored. Stored data
    // starts on a byte boundary, so whole bytes can be read here.
    const auto head = static_cast<unsigned char>(idat[p]);
    final = head & 1;
    if (((head >> 1) & 3) != 0) {
      ADD_FAILURE() << "not a stored block";
      return std::nullopt;
    }
    // The length and its complement have the low byte first, unlike the PNG fields. A block holds
    // at most 65535 bytes.
    const unsigned len = static_cast<unsigned char>(idat[p + 1]) | static_cast<unsigned char>(idat[p + 2]) << 8;
    const unsigned nlen = static_cast<unsigned char>(idat[p + 3]) | static_cast<unsigned char>(idat[p + 4]) << 8;
    EXPECT_EQ(len ^ 0xFFFFu, nlen);
    raw += idat.substr(p + 5, len);
    p += 5 + len;
  }
  // Adler-32: `a` starts at 1 and sums the bytes, `b` sums the successive values of `a`, and `b`
  // goes in the upper half.
  std::uint32_t a = 1, b = 0;
  for (unsigned char ch : raw) {
    a = (a + ch) % 65521;
    b = (b + a) % 65521;
  }
  EXPECT_EQ(be32(idat, p), (b << 16) | a);
  EXPECT_EQ(p + 4, idat.size());
  // 32 rows of one filter byte and 32 * 4 colour bytes make 4128.
  if (raw.size() != 32 * 129) {
    ADD_FAILURE() << "raw size " << raw.size();
    return std::nullopt;
  }
  Image img{};
  for (int y = 0; y < 32; ++y) {
    EXPECT_EQ(raw[y * 129], '\0') << "row " << y;
    for (int i = 0; i < 128; ++i) img[y * 128 + i] = static_cast<std::uint8_t>(raw[y * 129 + 1 + i]);
  }
  return img;
}

TEST(LookPreview, PngDecodesToTheComposedPixels) {
  struct Case {
    Mood mood;
    Look look;
  };
  const Case cases[] = {
      {Mood::Feliz, Look{}},
      {Mood::Raiva, Look{"preto", {"cartola", "oculos-escuros"}}},
      {Mood::Sono, Look{"marrom", {"peruca-ruiva", "flor", "varinha"}}},
  };
  for (const Case& c : cases) {
    const MoodEntry& m = mood_entry(c.mood);
    const Image want = compose(m, pose_set(Animation::Idle)[0], false, c.look);
    // A preview is the first idle pose with open eyes, without the mood's moving effect or any
    // mirroring.
    EXPECT_EQ(preview_image(m, c.look), want);
    auto got = decode(encode_png(want));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, want) << m.id;
  }
  // Every byte value survives, including half-transparent ones.
  Image all{};
  // 7 is odd, so each run of 256 bytes holds every value once. Adding i / 256 shifts each run, so
  // swapped rows would show.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  auto got = decode(encode_png(all));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, all);
}

// Any size (the application icons go up to 512 x 512): checked with zlib, independently of
// the reader above. The sizes put the raw data just under, at and over one stored block
// (65535 bytes: 255 rows of 1 + 64 * 4) and over several.
TEST(LookPreview, PngOfAnySizeInflatesToItsPixels) {
  struct Case {
    int w, h;
  };
  // With 257 bytes a row, the three middle sizes give 65278, 65535 and 65792 bytes; 512 x 512
  // gives 1,049,088, which needs 17 stored blocks.
  for (const Case c : {Case{1, 1}, Case{64, 254}, Case{64, 255}, Case{64, 256}, Case{512, 512}}) {
    std::string rgba(static_cast<std::size_t>(c.w) * c.h * 4, '\0');
    // Rows of 64 pixels are 256 bytes long, so i * 31 alone would make them all alike; i / 997
    // tells distant rows apart.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<char>(i * 31 + i / 997);
    const std::string png = encode_png(c.w, c.h, rgba);
    ASSERT_EQ(png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)), 0);
    std::string idat;
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
      const std::uint32_t len = be32(png, at);
      const std::string type = png.substr(at + 4, 4);
      EXPECT_EQ(be32(png, at + 8 + len), crc_bitwise(png.substr(at + 4, 4 + len))) << type;
      if (type == "IHDR") {
        EXPECT_EQ(be32(png, at + 8), static_cast<std::uint32_t>(c.w));
        EXPECT_EQ(be32(png, at + 12), static_cast<std::uint32_t>(c.h));
      }
      if (type == "IDAT") idat += png.substr(at + 8, len);
      at += 12 + len;
    }
    EXPECT_EQ(at, png.size());
    const std::size_t row = 1 + static_cast<std::size_t>(c.w) * 4;
    std::string raw(row * c.h + 1, '\x7f');  // one spare byte: more output would show
    // Holds the room available going in and the number of bytes written coming out.
    uLongf raw_len = raw.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_len, reinterpret_cast<const Bytef*>(idat.data()),
                         idat.size()),
              Z_OK)
        << c.w << "x" << c.h;
    ASSERT_EQ(raw_len, row * c.h) << c.w << "x" << c.h;
    for (int y = 0; y < c.h; ++y) {
      ASSERT_EQ(raw[y * row], '\0') << "row " << y << " uses a filter";
      // Source rows lack the filter byte, so they are one byte shorter and the two offsets differ.
      ASSERT_EQ(raw.compare(y * row + 1, row - 1, rgba, y * (row - 1), row - 1), 0) << c.w << "x" << c.h << " row " << y;
    }
  }
}

TEST(LookPreview, KeysNameTheLook) {
  const Look look{"cinza", {"coroa", "oculos"}};
  const std::string key = preview_key(mood_entry(Mood::Triste), look);
  EXPECT_EQ(key, "triste|cinza|coroa,oculos");
  // An empty accessory list still leaves the second bar in place.
  EXPECT_EQ(preview_key(mood_entry(Mood::Feliz), Look{}), "feliz|amarelo|");
  auto png = preview_png_for_key(key);
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(decode(*png), preview_image(mood_entry(Mood::Triste), look));
  auto plain = preview_png_for_key("sono|azul|");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(decode(*plain), preview_image(mood_entry(Mood::Sono), Look{"azul", {}}));
  // A key needs a known mood and exactly two bars: one bar is too few, and the last entry has
  // three.
  for (std::string_view bad : {"", "feliz", "feliz|amarelo", "alegre|amarelo|", "feliz|amarelo||x"}) {
    EXPECT_FALSE(preview_png_for_key(bad).has_value()) << bad;
  }
}

TEST(LookPreview, CatalogueListsEverythingInOrder) {
  const auto doc = nlohmann::json::parse(catalogue_json());
  // A failed ASSERT leaves just this lambda, so the other lists are still checked.
  const auto check = [&](const char* key, const auto& entries) {
    ASSERT_TRUE(doc.at(key).is_array());
    ASSERT_EQ(doc.at(key).size(), entries.size()) << key;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(doc[key][i].at("id"), std::string(entries[i].id));
      EXPECT_EQ(doc[key][i].at("label"), std::string(entries[i].label));
    }
  };
  check("moods", moods());
  check("colors", colors());
  check("accessories", accessories());
  // The loop compares with the same tables the JSON is built from; these literals pin some actual
  // texts and positions, including a non-ASCII label.
  EXPECT_EQ(doc["moods"][1]["label"], "Com raiva");
  EXPECT_EQ(doc["accessories"][5]["label"], "Chapéu seletor");
  EXPECT_EQ(doc["colors"][14]["id"], "turquesa");
}

// The page tests serve a copy of the catalogue; it must not drift from the program's.
TEST(LookPreview, ThePageTestsCatalogueIsTheProgramsOwn) {
  std::ifstream in(ZUBI_SOURCE_DIR "/tests/page/catalogue.json");
  ASSERT_TRUE(in) << "tests/page/catalogue.json is missing";
  // With exceptions off, broken JSON gives a discarded value and the comparison fails normally.
  // Comparing parsed values ignores spacing and key order, but list order counts.
  const auto copy = nlohmann::json::parse(in, nullptr, false);
  EXPECT_EQ(copy, nlohmann::json::parse(catalogue_json()));
}

}  // namespace
}  // namespace zubi::look
