// The notification-area icon's picture: the core's silhouette decoded with the system's
// imaging component, shrunk with each new pixel the coverage it spans, made a 32-bit icon
// white for a dark taskbar and black for a light one (read back from the icon itself),
// at the small-icon size of the DPI; and the taskbar's colour read from the user's setting.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/tray_icon.h"
#include "tray/tray.h"
#include "tray_tools.h"

namespace zubi::win32test {
namespace {

using win32::AlphaImage;

AlphaImage silhouette() {
  AlphaImage img;
  const auto err = win32::decode_png_alpha(tray::icon_png(), img);
  EXPECT_EQ(err, std::nullopt);
  return img;
}

AlphaImage from_rows(const std::vector<std::string>& rows) {
  AlphaImage img{static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), {}};
  for (const auto& r : rows) {
    for (char c : r) img.alpha.push_back(c == '#' ? 255 : 0);
  }
  return img;
}

long total(const AlphaImage& img) { return std::accumulate(img.alpha.begin(), img.alpha.end(), 0L); }

TEST(TrayPicture, TheCoreSilhouetteDecodesToItsOpaqueAndClearPixels) {
  const AlphaImage img = silhouette();
  ASSERT_EQ(img.width, 44);
  ASSERT_EQ(img.height, 44);
  auto at = [&](int x, int y) { return img.alpha[static_cast<std::size_t>(y) * 44 + x]; };
  for (std::uint8_t a : img.alpha) ASSERT_TRUE(a == 0 || a == 255) << "alpha " << int(a);
  // The top of the head, the widest row of the body, the empty rows under the feet.
  for (int x = 0; x < 44; ++x) EXPECT_EQ(at(x, 0), x >= 25 && x < 33 ? 255 : 0) << "row 0, x " << x;
  for (int x = 0; x < 44; ++x) EXPECT_EQ(at(x, 18), x < 36 ? 255 : 0) << "row 18, x " << x;
  for (int y = 39; y < 44; ++y) {
    for (int x = 0; x < 44; ++x) EXPECT_EQ(at(x, y), 0) << x << "," << y;
  }
}

TEST(TrayPicture, NoPictureIsNoIcon) {
  AlphaImage img;
  EXPECT_NE(win32::decode_png_alpha("not a png", img), std::nullopt);
  EXPECT_NE(win32::decode_png_alpha(tray::icon_png().substr(0, 60), img), std::nullopt);
}

TEST(TrayPicture, ShrinkingAveragesTheCoverageEachNewPixelSpans) {
  const struct {
    const char* name;
    std::vector<std::string> rows;
    int size;
    std::vector<std::uint8_t> want;
  } cases[] = {
      {"same size", {"#.", ".#"}, 2, {255, 0, 0, 255}},
      {"whole blocks", {"##..", "##..", "#...", "...."}, 2, {255, 0, 64, 0}},
      // Each new pixel spans 1.5 x 1.5 old ones: a quarter of the centre pixel each.
      {"a third of a pixel", {"...", ".#.", "..."}, 2, {28, 28, 28, 28}},
      // The middle column spans two thirds of two columns, one of them opaque.
      {"an edge across a pixel", {"##..", "##..", "##..", "##.."}, 3, {255, 128, 0, 255, 128, 0, 255, 128, 0}},
  };
  for (const auto& c : cases) {
    const AlphaImage out = win32::scale_alpha(from_rows(c.rows), c.size);
    EXPECT_EQ(out.width, c.size) << c.name;
    EXPECT_EQ(out.alpha, c.want) << c.name;
  }
}

TEST(TrayPicture, TheSilhouetteKeepsItsCoverageAtEverySize) {
  const AlphaImage src = silhouette();
  for (int size : {16, 20, 24, 32, 40, 48, 64}) {
    const AlphaImage out = win32::scale_alpha(src, size);
    const double area = (44.0 / size) * (44.0 / size);
    // Rounding moves each pixel by at most half a step.
    EXPECT_NEAR(total(out) * area, double(total(src)), 0.5 * size * size * area) << size << " px";
    std::size_t soft = 0;
    for (std::uint8_t a : out.alpha) soft += a != 0 && a != 255;
    if (size != 44) {
      EXPECT_GT(soft, 0u) << size << " px: hard edges only";
    }
  }
}

TEST(TrayPicture, TheIconIsWhiteOnADarkTaskbarAndBlackOnALightOne) {
  const AlphaImage img = win32::scale_alpha(silhouette(), 16);
  for (bool light : {false, true}) {
    SCOPED_TRACE(light ? "light taskbar" : "dark taskbar");
    HICON icon = win32::make_silhouette_icon(img, light);
    ASSERT_NE(icon, nullptr);
    const IconPixels px = read_icon(icon);
    DestroyIcon(icon);
    ASSERT_EQ(px.width, 16);
    ASSERT_EQ(px.height, 16);
    const std::uint32_t rgb = light ? 0x000000 : 0xFFFFFF;
    int wrong_colour = 0, wrong_alpha = 0, wrong_mask = 0;
    for (std::size_t i = 0; i < img.alpha.size(); ++i) {
      const std::uint32_t a = img.alpha[i];
      wrong_alpha += (px.color[i] >> 24) != a;
      if (a) wrong_colour += (px.color[i] & 0xFFFFFF) != rgb;
      wrong_mask += px.mask_clear[i] != (a == 0);
    }
    EXPECT_EQ(wrong_alpha, 0);
    EXPECT_EQ(wrong_colour, 0);
    EXPECT_EQ(wrong_mask, 0) << "the mask must leave out exactly the clear pixels";
  }
}

TEST(TrayPicture, TheSmallIconSizeFollowsTheScale) {
  EXPECT_EQ(win32::small_icon_size(96), 16);
  EXPECT_EQ(win32::small_icon_size(192), 32);
}

TEST(TrayPicture, TheTaskbarIsDarkUnlessTheUserChoseLight) {
  ThemeSetting theme;  // puts the user's setting back when the test ends
  const struct {
    std::optional<DWORD> value;
    bool light;
  } cases[] = {{std::nullopt, false}, {0, false}, {1, true}};
  for (const auto& c : cases) {
    theme.set(c.value);
    EXPECT_EQ(win32::taskbar_is_light(), c.light) << (c.value ? std::to_string(*c.value) : "absent");
  }
}

}  // namespace
}  // namespace zubi::win32test
