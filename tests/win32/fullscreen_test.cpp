// The full-screen report beside the event loop. Wine's shell never sends an app bar
// ABN_FULLSCREENAPP and its notification state never says full-screen, so the tests
// deliver the shell's notice to the watch's window themselves, with a real window of
// another program (a child process) the size of the monitor holding the focus, and check
// what reaches the hook. The desktop's windows and Zubi's own never count.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>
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

  // A window covering `r`, in the foreground: another program's (a child process of
  // ours), of class `cls`; or, with `own`, one of this process on the loop.
  void open_cover(platform::ScreenRect r, const std::string& cls = "app.zubi.test.cover", bool own = false) {
    if (own) {
      platform::run_on_main_wait([&] {
        const std::wstring name = win32::to_wide(cls);
        win32::register_window_class(name.c_str(), DefWindowProcW);
        cover_ = CreateWindowExW(0, name.c_str(), L"cover", WS_POPUP | WS_VISIBLE, r.x, r.y, r.width, r.height, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
        SetForegroundWindow(cover_);
      });
    } else {
      const std::string spec = "cover:" + cls + ":" + std::to_string(r.x) + ":" + std::to_string(r.y) + ":" +
                               std::to_string(r.width) + ":" + std::to_string(r.height);
      other_ = Child::start(L"--child " + win32::to_wide(spec));
      ASSERT_TRUE(other_);
      ASSERT_TRUE(other_->wait_for_output("\n")) << other_->output();
      const std::string out = other_->output();
      const auto at = out.find("cover ");
      ASSERT_NE(at, std::string::npos) << out;
      cover_ = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(out.substr(at + 6))));
    }
    ASSERT_NE(cover_, nullptr);
    ASSERT_TRUE(eventually([&] { return GetForegroundWindow() == cover_; })) << "the cover never took the focus";
  }
  void close_cover() {
    if (other_) {
      other_.reset();  // ends the process and its window
    } else if (cover_) {
      platform::run_on_main_wait([&] { DestroyWindow(cover_); });
    }
    cover_ = nullptr;
  }
  static void clear_reports() {
    auto& r = fullscreen_reports();
    std::lock_guard lk(r.mu);
    r.seen.clear();
  }

  HWND cover_ = nullptr;
  std::unique_ptr<Child> other_;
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

// A click on the desktop gives the focus to the shell's monitor-sized window (Progman, or
// a WorkerW holding the wallpaper); a window of Zubi's own may hold the focus too. Neither
// is a full-screen program, even while the shell says one is shown.
TEST_F(Fullscreen, TheDesktopAndZubisOwnWindowsAreNeverAFullScreenProgram) {
  const platform::ScreenRect monitor = primary_monitor();
  struct Case {
    const char* cls;
    bool own;
    bool counts;
  };
  for (const Case& c : {Case{"Progman", false, false}, Case{"WorkerW", false, false},
                        Case{"app.zubi.test.cover", true, false}, Case{"app.zubi.test.cover", false, true}}) {
    SCOPED_TRACE(std::string(c.cls) + (c.own ? " of Zubi's own" : " of another program"));
    clear_reports();
    open_cover(monitor, c.cls, c.own);
    tell(true);
    EXPECT_EQ(reports(), c.counts ? Reports{monitor} : Reports{});
    tell(false);
    close_cover();
  }
  if (HWND shell = GetShellWindow()) {
    EXPECT_FALSE(win32::may_be_fullscreen(shell));
  }
}

}  // namespace
}  // namespace zubi::win32test
