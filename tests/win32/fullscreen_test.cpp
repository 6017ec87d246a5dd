// The full-screen report beside the event loop. Wine's shell never sends an app bar
// ABN_FULLSCREENAPP and its notification state never says full-screen, so the tests
// deliver the shell's notice to the watch's window themselves, with a real window the
// size of the monitor holding the focus, and check what reaches the hook.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/backend.h"
#include "win32_tools.h"

namespace zubi::win32test {
namespace {

using Reports = std::vector<std::optional<platform::ScreenRect>>;

Reports reports() {
  auto& r = fullscreen_reports();
  std::lock_guard lk(r.mu);
  return r.seen;
}

platform::ScreenRect primary_monitor() {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
  return {mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right - mi.rcMonitor.left,
          mi.rcMonitor.bottom - mi.rcMonitor.top};
}

class Fullscreen : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(win32::fullscreen_window(), nullptr) << "the watch did not start with the loop";
    auto& r = fullscreen_reports();
    std::lock_guard lk(r.mu);
    r.seen.clear();
  }
  void TearDown() override {
    tell(false);
    close_cover();
  }

  // The shell's notice, handled on the loop before this returns.
  static void tell(bool opened) {
    SendMessageW(win32::fullscreen_window(), win32::kAppBarMessage, ABN_FULLSCREENAPP, opened ? TRUE : FALSE);
  }

  // A window covering `r`, in the foreground; owned by the loop, which pumps its messages.
  void open_cover(platform::ScreenRect r) {
    platform::run_on_main_wait([&] {
      win32::register_window_class(L"app.zubi.test.cover", DefWindowProcW);
      cover_ = CreateWindowExW(0, L"app.zubi.test.cover", L"cover", WS_POPUP | WS_VISIBLE, r.x, r.y, r.width, r.height,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
      SetForegroundWindow(cover_);
    });
    ASSERT_NE(cover_, nullptr);
    ASSERT_TRUE(eventually([&] { return GetForegroundWindow() == cover_; })) << "the cover never took the focus";
  }
  void close_cover() {
    if (!cover_) return;
    platform::run_on_main_wait([&] { DestroyWindow(cover_); });
    cover_ = nullptr;
  }

  HWND cover_ = nullptr;
};

TEST_F(Fullscreen, TheShellsNoticeReportsTheFocusedMonitorOnceAndItsEndOnce) {
  const platform::ScreenRect monitor = primary_monitor();
  open_cover(monitor);
  EXPECT_EQ(reports(), Reports{}) << "a window the size of the monitor is not full-screen until the shell says so";

  tell(true);
  tell(true);  // said again: no change
  EXPECT_EQ(reports(), (Reports{monitor}));

  tell(false);
  tell(false);
  EXPECT_EQ(reports(), (Reports{monitor, std::nullopt}));
}

TEST_F(Fullscreen, AFullScreenWindowThatLostTheFocusToASmallOneIsReportedGoneAtTheNextLook) {
  const platform::ScreenRect monitor = primary_monitor();
  open_cover(monitor);
  tell(true);
  ASSERT_EQ(reports(), (Reports{monitor}));

  // Closed before the shell's notice of the end, and a small window takes the focus. Wine
  // sends no EVENT_SYSTEM_FOREGROUND, so the next look comes from a display change, which
  // the watch hears on its own.
  close_cover();
  open_cover({monitor.x + 40, monitor.y + 40, 320, 200});
  SendMessageW(win32::fullscreen_window(), WM_DISPLAYCHANGE, 32, MAKELPARAM(monitor.width, monitor.height));
  EXPECT_EQ(reports(), (Reports{monitor, std::nullopt}));
}

}  // namespace
}  // namespace zubi::win32test
