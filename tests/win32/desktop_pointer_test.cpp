// The Win32 desktop queries under Wine: the monitor with its work area, scale and primary
// flag; the real pointer moved with SendInput and read back, across the whole screen; a
// move the system refuses, reported; the keys and the primary button the Ctrl+drag
// watcher polls, with swapped buttons too.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/win32/desktop.h"
#include "platform/win32/duck_window.h"
#include "win32_tools.h"

namespace zubi::win32test {
namespace {

unsigned expected_dpi() {
  const char* v = std::getenv("ZUBI_TEST_DPI");
  return v ? static_cast<unsigned>(std::atoi(v)) : win32::kDefaultDpi;
}

TEST(Desktop, TheMonitorWithItsWorkAreaScaleAndPrimaryFlag) {
  auto list = platform::monitors();
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 1u);  // Xvfb's one screen
  const platform::Monitor& m = list->front();
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.y, 0);
  EXPECT_EQ(m.width, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(m.height, GetSystemMetrics(SM_CYSCREEN));
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(m.work_x, work.left);
  EXPECT_EQ(m.work_y, work.top);
  EXPECT_EQ(m.work_width, work.right - work.left);
  EXPECT_EQ(m.work_height, work.bottom - work.top);
  EXPECT_TRUE(m.primary);
  EXPECT_DOUBLE_EQ(m.scale, expected_dpi() / 96.0);
  // Read again once the desktop says it changed.
  EXPECT_EQ(platform::monitors(), list);
  win32::desktop_changed();
  EXPECT_EQ(platform::monitors(), list);
}

TEST(Pointer, MovesLandExactlyWhereAskedAcrossTheScreen) {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  // The corners and their neighbours catch an off-by-one in the 0..65535 scaling.
  const POINT targets[] = {{0, 0}, {1, 1}, {w - 1, h - 1}, {w - 2, h - 2}, {w / 2, h / 2}, {w / 3, 2 * h / 3}, {7, h - 1}};
  for (const POINT& t : targets) {
    const auto err = platform::move_pointer(t.x, t.y);
    EXPECT_FALSE(err.has_value()) << *err;
    const auto at = platform::pointer_position();
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->x, t.x);
    EXPECT_EQ(at->y, t.y);
    EXPECT_EQ(platform::pointer_position_watched(1000)->x, t.x);
  }
}

TEST(Pointer, AMoveTheSystemRefusesIsAnError) {
  ASSERT_FALSE(platform::move_pointer(300, 300).has_value());
  // The pointer confined to where it is: the system takes the input and does not move it.
  const RECT here{300, 300, 301, 301};
  ASSERT_TRUE(ClipCursor(&here));
  const auto err = platform::move_pointer(900, 700);
  ClipCursor(nullptr);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(*err, "o ponteiro não saiu do lugar (pedido em 900, 700; continua em 300, 300)");
  // Free again, it moves.
  EXPECT_FALSE(platform::move_pointer(900, 700).has_value());
}

void send_mouse(DWORD flags) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  ASSERT_EQ(SendInput(1, &in, sizeof in), 1u);
}

void send_key(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  ASSERT_EQ(SendInput(1, &in, sizeof in), 1u);
}

TEST(Input, CtrlAndThePrimaryButtonAsTheWatcherPollsThem) {
  // Presses land on a window of ours, not on whatever else lies there.
  HWND pad = nullptr;
  platform::run_on_main_wait([&] {
    pad = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 100, 100, 200, 200, nullptr, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  });
  ASSERT_NE(pad, nullptr);
  ASSERT_FALSE(platform::move_pointer(200, 200).has_value());

  EXPECT_FALSE(platform::input_state().ctrl);
  for (WORD ctrl : {WORD(VK_LCONTROL), WORD(VK_RCONTROL)}) {
    send_key(ctrl, false);
    EXPECT_TRUE(platform::input_state().ctrl) << ctrl;
    send_key(ctrl, true);
    EXPECT_FALSE(platform::input_state().ctrl) << ctrl;
  }

  // Key states name the physical buttons; the watcher wants the one the user drags with.
  struct Case {
    BOOL swapped;
    DWORD down, up;
    bool primary;
  };
  const Case cases[] = {
      {FALSE, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, true},
      {FALSE, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, false},
      {TRUE, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, true},
      {TRUE, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, false},
  };
  for (const Case& c : cases) {
    SwapMouseButton(c.swapped);
    send_mouse(c.down);
    EXPECT_EQ(platform::input_state().left_button, c.primary) << "swapped " << c.swapped << " flags " << c.down;
    send_mouse(c.up);
    EXPECT_FALSE(platform::input_state().left_button);
  }
  SwapMouseButton(FALSE);
  platform::run_on_main_wait([&] { DestroyWindow(pad); });
}

}  // namespace
}  // namespace zubi::win32test
