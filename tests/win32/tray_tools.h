// Helpers for the tray's tests: an icon's pixels read back through GetIconInfo and
// GetDIBits, and the user's taskbar colour setting changed for a test and put back after.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace zubi::win32test {

struct IconPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> color;  // 0xAARRGGBB, top row first
  std::vector<bool> mask_clear;      // the mask's bit: the pixel is left out
};

// Both bitmaps of an icon as 32-bit pixels.
inline IconPixels read_icon(HICON icon) {
  IconPixels out;
  ICONINFO ii{};
  if (!GetIconInfo(icon, &ii)) return out;
  BITMAP bm{};
  GetObjectW(ii.hbmColor, sizeof bm, &bm);
  out.width = bm.bmWidth;
  out.height = bm.bmHeight;
  auto read = [&](HBITMAP bitmap) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(out.width) * out.height);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = out.width;
    bi.bmiHeader.biHeight = -out.height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    HDC dc = GetDC(nullptr);
    const int rows = GetDIBits(dc, bitmap, 0, static_cast<UINT>(out.height), px.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(rows, out.height);
    return px;
  };
  out.color = read(ii.hbmColor);
  // A monochrome mask reads back white where its bit is set.
  for (std::uint32_t m : read(ii.hbmMask)) out.mask_clear.push_back((m & 0xFFFFFF) != 0);
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  return out;
}

// The user's SystemUsesLightTheme, set by a test and put back as it was when the record goes.
class ThemeSetting {
 public:
  ThemeSetting() { before_ = read(); }
  ~ThemeSetting() { set(before_); }
  // A value, or none to delete it.
  void set(std::optional<DWORD> value) {
    if (value) {
      RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &*value, sizeof(DWORD));
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue);
    }
  }

 private:
  static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  static constexpr const wchar_t* kValue = L"SystemUsesLightTheme";
  static std::optional<DWORD> read() {
    DWORD v = 0, size = sizeof v;
    if (RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_DWORD, nullptr, &v, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return v;
  }
  std::optional<DWORD> before_;
};

}  // namespace zubi::win32test
