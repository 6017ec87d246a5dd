// What the settings page shows of the duck: the catalogue of moods, colours and
// accessories, and preview pictures as PNG files, produced here so that the page shows
// exactly the duck window's pixels.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "look/sprite.h"

namespace zubi::look {

// {"moods":[{"id","label"}...],"colors":[...],"accessories":[...]}, each in display order.
std::string catalogue_json();

// A PNG file (8-bit RGBA, 32 x 32) holding exactly the pixels of `img`.
std::string encode_png(const Image& img);
// A PNG file (8-bit RGBA) of any size from `width` x `height` pixels, row-major RGBA.
std::string encode_png(int width, int height, std::string_view rgba);

// The settings preview: the idle pose, eyes open, facing right, no effect overlay.
Image preview_image(const MoodEntry& mood, const Look& look);

// Cache key of a preview: mood id, "|", colour id, "|", accessory ids joined with ",".
std::string preview_key(const MoodEntry& mood, const Look& look);
// The PNG for a key as above; nothing when the key is malformed or names no mood.
std::optional<std::string> preview_png_for_key(std::string_view key);

}  // namespace zubi::look
