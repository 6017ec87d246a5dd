// The Win32 duck window beside the backend's event loop: its styles, clicks passing
// through it to a window of ours below, moves from another thread, the block size the
// simulation's scale gives it on monitors of mixed scales, and its pixels read back from
// the X server, equal to the sprite code's picture in whole blocks at the monitor's scale
// (and again, in a child process, at twice the DPI).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "look/sprite.h"
#include "platform/platform.h"
#include "sim/tick.h"
#include "platform/win32/desktop.h"
#include "platform/win32/duck_window.h"
#include "win32_tools.h"

namespace zubi::win32test {
namespace {

// A sleeping duck facing left: closed eyes and no blinks, mirrored, with accessories.
const char* kLook = R"({"color":"menta","accessories":["coroa","oculos"]})";
const char* kView =
    R"({"mode":"sleep","mood":"sono","facing":"left","pace":"still","chasing":false,"dragEnabled":false})";

// The DPI this run's desktop has: 96 unless the parent process set another for a child.
unsigned expected_dpi() {
  const char* v = std::getenv("ZUBI_TEST_DPI");
  return v ? static_cast<unsigned>(std::atoi(v)) : win32::kDefaultDpi;
}

int block_now() { return win32::duck_block_for_dpi(expected_dpi()); }
double scale_of(unsigned dpi) { return static_cast<double>(dpi) / win32::kDefaultDpi; }

// Every picture the painter may show for kView and kLook: each sleep pose and effect
// frame, eyes closed.
std::vector<look::Image> sleeping_pictures() {
  const look::MoodEntry* mood = look::find_mood("sono");
  look::Look l;
  l.color = "menta";
  l.accessories = {"coroa", "oculos"};
  std::vector<look::Image> out;
  const auto& frames = look::pose_set(look::Animation::Sleep);
  for (const auto& f : frames) {
    for (std::size_t fx = 0; fx < look::effect_entry(mood->effect).frames.size(); ++fx) {
      out.push_back(look::render(*mood, f, sim::Facing::Left, true, fx, l));
    }
  }
  return out;
}

void start_painter() {
  platform::run_on_main_wait([] {
    win32::duck_painter_attach([] { return platform::DuckStart{kLook, kView}; });
  });
}

RECT window_rect() {
  RECT r{};
  GetWindowRect(win32::duck_hwnd(), &r);
  return r;
}

// The screen's pixels in a rectangle, as the X server holds them: ImageMagick's import
// of the root window, started as a Unix program (Wine runs those too).
struct Shot {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

std::optional<Shot> read_ppm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  Shot s;
  int maxval = 0;
  if (!(in >> magic >> s.width >> s.height >> maxval) || magic != "P6" || maxval != 255) return std::nullopt;
  in.get();
  s.rgb.resize(static_cast<std::size_t>(s.width) * s.height * 3);
  in.read(reinterpret_cast<char*>(s.rgb.data()), static_cast<std::streamsize>(s.rgb.size()));
  if (static_cast<std::size_t>(in.gcount()) != s.rgb.size()) return std::nullopt;
  return s;
}

std::optional<Shot> screenshot(int x, int y, int w, int h) {
  static int count = 0;
  const std::string unix_path =
      "/tmp/zubi-duck-shot-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count) + ".ppm";
  const std::string done = unix_path + ".done";
  const std::string cmd = "/bin/sh -c \"import -window root -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                          std::to_string(x) + "+" + std::to_string(y) + " +repage -depth 8 " + unix_path + " && touch " +
                          done + "\"";
  std::wstring line(cmd.begin(), cmd.end());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return std::nullopt;
  // A Unix program gives no process handle to wait on: its mark file says it is done.
  auto windows_path = [](const std::string& p) {
    std::string w = "Z:" + p;
    for (char& c : w) c = c == '/' ? '\\' : c;
    return w;
  };
  if (!eventually([&] { return GetFileAttributesA(windows_path(done).c_str()) != INVALID_FILE_ATTRIBUTES; })) {
    return std::nullopt;
  }
  auto shot = read_ppm(windows_path(unix_path));
  DeleteFileA(windows_path(unix_path).c_str());
  DeleteFileA(windows_path(done).c_str());
  return shot;
}

// Screen pixels that differ from `img` drawn in blocks of `block`: a transparent sprite
// pixel must leave the bare server's black.
int mismatches(const Shot& shot, const look::Image& img, int block) {
  int bad = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const look::Rgba want = look::pixel_at(img, x / block, y / block);
      const unsigned char* got = &shot.rgb[(static_cast<std::size_t>(y) * shot.width + x) * 3];
      const bool ok = want.a == 0 ? (got[0] == 0 && got[1] == 0 && got[2] == 0)
                                  : (got[0] == want.r && got[1] == want.g && got[2] == want.b);
      bad += !ok;
    }
  }
  return bad;
}

// Takes screenshots of the window's square at (x, y) until one shows a sleeping duck in
// blocks of `block`; the closest miss in pixels otherwise.
int shows_duck_at(int x, int y, int block) {
  const auto pictures = sleeping_pictures();
  int best = -1;
  eventually(
      [&] {
        auto shot = screenshot(x, y, 32 * block, 32 * block);
        if (!shot) return false;
        for (const auto& img : pictures) {
          const int bad = mismatches(*shot, img, block);
          if (best < 0 || bad < best) best = bad;
        }
        return best == 0;
      },
      std::chrono::seconds(15));
  return best;
}

// A move as the simulation asks for it, by default for the scale of this run's desktop.
void move_from_worker(int x, int y, double scale = scale_of(expected_dpi())) {
  std::thread([x, y, scale] { win32::duck_set_position(x, y, scale); }).join();
}

bool lands_at(int x, int y) {
  return eventually([&] {
    const RECT r = window_rect();
    return r.left == x && r.top == y;
  });
}

// A plain window of ours on the event loop, counting the left presses it receives.
std::atomic<int> g_presses{0};

LRESULT CALLBACK below_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_LBUTTONDOWN) ++g_presses;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND make_window_below(int x, int y, int w, int h) {
  HWND made = nullptr;
  platform::run_on_main_wait([&] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = below_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = L"ZubiTestBelow";
    RegisterClassExW(&wc);
    made = CreateWindowExW(0, wc.lpszClassName, L"abaixo", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                           wc.hInstance, nullptr);
    SetForegroundWindow(made);
  });
  return made;
}

void click_at(int x, int y) {
  ASSERT_FALSE(platform::move_pointer(x, y).has_value());
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ASSERT_EQ(SendInput(2, in, sizeof in[0]), 2u);
}

// A screen point over an opaque pixel of the duck placed at (x, y).
POINT opaque_point(int x, int y, int block) {
  const look::Image img = sleeping_pictures().front();
  for (int sy = 16; sy < look::kSize; ++sy) {
    for (int sx = 8; sx < look::kSize; ++sx) {
      if (look::pixel_at(img, sx, sy).a == 255) return POINT{x + sx * block + block / 2, y + sy * block + block / 2};
    }
  }
  return POINT{x, y};
}

TEST(DuckWindow, IsATopmostToolPopupThatLetsClicksThroughAndNeverTakesTheFocus) {
  HWND duck = win32::duck_hwnd();
  ASSERT_NE(duck, nullptr);
  const LONG_PTR style = GetWindowLongPtrW(duck, GWL_STYLE);
  const LONG_PTR ex = GetWindowLongPtrW(duck, GWL_EXSTYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU));
  for (LONG_PTR bit : {LONG_PTR(WS_EX_LAYERED), LONG_PTR(WS_EX_TRANSPARENT), LONG_PTR(WS_EX_TOPMOST), LONG_PTR(WS_EX_TOOLWINDOW), LONG_PTR(WS_EX_NOACTIVATE)}) {
    EXPECT_TRUE(ex & bit) << std::hex << bit;
  }
  EXPECT_EQ(GetWindow(duck, GW_OWNER), nullptr);  // an owned window would follow its owner

  const int block = block_now();
  const int x = 400, y = 300;
  start_painter();
  move_from_worker(x, y);
  std::thread([] {
    win32::duck_show();
    win32::duck_set_click_through(true);
    win32::duck_set_always_on_top();
  }).join();
  ASSERT_TRUE(eventually([&] { return IsWindowVisible(duck) != FALSE; }));
  ASSERT_EQ(shows_duck_at(x, y, block), 0);
  // Our window below the duck, holding the focus.
  HWND below = make_window_below(x - 50, y - 50, 32 * block + 100, 32 * block + 100);
  ASSERT_NE(below, nullptr);
  ASSERT_TRUE(eventually([&] { return GetForegroundWindow() == below; }));

  // Over an opaque pixel of the duck: the click reaches our window below it...
  const POINT on_duck = opaque_point(x, y, block);
  const int before = g_presses.load();
  click_at(on_duck.x, on_duck.y);
  EXPECT_TRUE(eventually([&] { return g_presses.load() == before + 1; })) << "the click did not pass through";

  // ...until the duck catches clicks, and then it keeps them without taking the focus.
  std::thread([] { win32::duck_set_click_through(false); }).join();
  ASSERT_TRUE(eventually([&] { return (GetWindowLongPtrW(duck, GWL_EXSTYLE) & WS_EX_TRANSPARENT) == 0; }));
  click_at(on_duck.x, on_duck.y);
  // The press reaches a window of this thread's loop in order; one queued behind it shows
  // that it has been handled.
  platform::run_on_main_wait([] {});
  EXPECT_EQ(g_presses.load(), before + 1) << "the click went through a duck that catches clicks";
  EXPECT_EQ(GetForegroundWindow(), below);

  std::thread([] { win32::duck_set_click_through(true); }).join();
  ASSERT_TRUE(eventually([&] { return (GetWindowLongPtrW(duck, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0; }));
  platform::run_on_main_wait([&] { DestroyWindow(below); });
}

TEST(DuckWindow, MovesFromAnotherThreadLandAtThePhysicalPixelsAsked) {
  const int block = block_now();
  // Partly off the screen's left and top edges too: the simulation places the window by
  // the duck's feet, whatever its edges.
  const POINT targets[] = {{0, 0}, {1000, 600}, {-40, -100}, {1920 - 32 * block, 1080 - 32 * block}};
  for (const POINT& t : targets) {
    move_from_worker(t.x, t.y);
    EXPECT_TRUE(lands_at(t.x, t.y)) << t.x << "," << t.y;
  }
  // A burst faster than the loop takes them ends where the last one asked.
  std::thread([] {
    for (int i = 0; i <= 300; ++i) win32::duck_set_position(100 + i, 200 + i / 2, scale_of(expected_dpi()));
  }).join();
  EXPECT_TRUE(lands_at(400, 350));
  EXPECT_EQ(window_rect().right - window_rect().left, 32 * block);
}

TEST(DuckPixels, TheSpriteInWholeBlocksAtTheMonitorScale) {
  ASSERT_EQ(win32::monitor_dpi(MonitorFromWindow(win32::duck_hwnd(), MONITOR_DEFAULTTONEAREST)), expected_dpi());
  const int block = block_now();
  start_painter();
  move_from_worker(700, 400);
  std::thread([] { win32::duck_show(); }).join();
  ASSERT_TRUE(lands_at(700, 400));
  const RECT r = window_rect();
  EXPECT_EQ(r.right - r.left, 32 * block);
  EXPECT_EQ(r.bottom - r.top, 32 * block);
  EXPECT_EQ(shows_duck_at(700, 400, block), 0);
}

// The system's DPI notice alone moves and resizes nothing (it speaks of the monitor under
// most of the window, not of the one under the feet); the simulation's next place for the
// new scale redraws the duck in the new blocks around the same feet.
TEST(DuckPixels, ADpiChangeWaitsForTheSimulationsPlaceAndRedrawsAroundTheSameFeet) {
  const unsigned dpi = expected_dpi();
  const unsigned other = dpi == 96 ? 192 : 96;
  start_painter();
  move_from_worker(600, 500);
  std::thread([] { win32::duck_show(); }).join();
  ASSERT_TRUE(lands_at(600, 500));

  auto change_dpi = [](unsigned to) {
    platform::run_on_main_wait([to] {
      // What the system suggests for a window that keeps its logical size.
      RECT suggested{};
      GetWindowRect(win32::duck_hwnd(), &suggested);
      suggested.right = suggested.left + 128 * static_cast<int>(to) / 96;
      suggested.bottom = suggested.top + 128 * static_cast<int>(to) / 96;
      SendMessageW(win32::duck_hwnd(), WM_DPICHANGED, MAKEWPARAM(to, to), reinterpret_cast<LPARAM>(&suggested));
    });
  };
  auto rect_is = [](int x, int y, int block) {
    const RECT r = window_rect();
    return r.left == x && r.top == y && r.right - r.left == 32 * block && r.bottom - r.top == 32 * block;
  };
  // The feet stand 16 sprite pixels from the left edge and 30 from the top.
  const int old_block = win32::duck_block_for_dpi(dpi), new_block = win32::duck_block_for_dpi(other);
  const int nx = 600 + 16 * (old_block - new_block), ny = 500 + 30 * (old_block - new_block);
  change_dpi(other);
  EXPECT_TRUE(rect_is(600, 500, old_block)) << "the DPI notice moved or resized the duck by itself";

  move_from_worker(nx, ny, scale_of(other));
  EXPECT_TRUE(eventually([&] { return rect_is(nx, ny, new_block); }));
  // Only what lies on the screen can be read back.
  if (nx >= 0 && ny >= 0) {
    EXPECT_EQ(shows_duck_at(nx, ny, new_block), 0);
  }

  // And back: a picture left at the other size would show here.
  change_dpi(dpi);
  EXPECT_TRUE(rect_is(nx, ny, new_block)) << "the DPI notice moved or resized the duck by itself";
  move_from_worker(600, 500, scale_of(dpi));
  EXPECT_TRUE(eventually([&] { return rect_is(600, 500, old_block); }));
  EXPECT_EQ(shows_duck_at(600, 500, old_block), 0);
}

// A 100 % and a 150 % monitor side by side, and the duck's feet just before their shared
// edge, on it and just past it: the simulation places the window by the scale of the
// monitor under the feet (the first one holding them, edges included), and the window
// is drawn in that scale's blocks around those feet, whatever monitor holds most of it.
TEST(DuckWindow, OnMonitorsOfMixedScalesTheBlocksAreThoseOfTheMonitorUnderTheFeet) {
  const std::vector<sim::MonitorInfo> layout = {
      {0, 0, 1920, 1080, 0, 0, 1920, 1040, 1.0f, true},
      {1920, 0, 2880, 1620, 1920, 0, 2880, 1620, 1.5f, false},
  };
  struct Case {
    float feet_x;
    int block;
  };
  const float feet_y = 900;
  start_painter();
  for (const Case& c : {Case{1919, 4}, Case{1920, 4}, Case{1921, 6}}) {
    SCOPED_TRACE(c.feet_x);
    sim::DuckState d = sim::initial_state(config::Mood::Feliz, 1);
    d.home = sim::Vec2{c.feet_x, feet_y};
    sim::Instant t = sim::Instant{} + std::chrono::hours(1);
    sim::SimLoop loop = sim::make_sim_loop(t);
    sim::TickInputs in;
    in.duck_ready = true;
    in.window_exists = [] { return true; };
    in.query_monitors = [&] { return std::optional(layout); };
    in.read_pointer = [] { return std::optional(sim::Vec2{100, 100}); };
    // The first tick measures the scale before the duck stands at home; the second at home.
    std::optional<sim::WindowMove> move;
    for (int i = 0; i < 2; ++i) {
      t += std::chrono::milliseconds(500);
      in.instant = t;
      if (auto out = sim::tick(d, loop, in); out.window_move) move = out.window_move;
    }
    ASSERT_TRUE(move.has_value());
    ASSERT_EQ(move->anchor.x, c.feet_x);
    move_from_worker(move->x, move->y, move->scale);
    ASSERT_TRUE(lands_at(move->x, move->y));
    const RECT r = window_rect();
    EXPECT_EQ(r.right - r.left, 32 * c.block);
    EXPECT_EQ(r.bottom - r.top, 32 * c.block);
    // The feet: 16 blocks from the left edge, 30 from the top.
    EXPECT_EQ(r.left + 16 * c.block, static_cast<int>(c.feet_x));
    EXPECT_EQ(r.top + 30 * c.block, static_cast<int>(feet_y));
  }
}

TEST(DuckPixels, BlocksAreWholePixelsAtEveryUsualScale) {
  // 100 % to 300 % in the steps Windows offers: the window stays 128 logical pixels.
  for (unsigned percent = 100; percent <= 300; percent += 25) {
    const unsigned dpi = percent * 96 / 100;
    EXPECT_EQ(32 * win32::duck_block_for_dpi(dpi), static_cast<int>(128 * percent / 100)) << percent << " %";
  }
}

// Without a loop of its own here: the child below runs the tests above at 192 DPI.
TEST(Process, TheDuckAndTheMonitorsAtTwiceTheDpi) {
  HKEY desktop = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &desktop, nullptr),
            ERROR_SUCCESS);
  DWORD old = 0, size = sizeof old, type = 0;
  const bool had = RegQueryValueExW(desktop, L"LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&old), &size) ==
                   ERROR_SUCCESS;
  const DWORD dpi = 192;
  ASSERT_EQ(RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi),
            ERROR_SUCCESS);
  SetEnvironmentVariableW(L"ZUBI_TEST_DPI", L"192");
  auto child = Child::start(L"--gtest_filter=DuckPixels.*:Desktop.*");
  SetEnvironmentVariableW(L"ZUBI_TEST_DPI", nullptr);
  std::optional<DWORD> status;
  if (child) status = child->wait_exit(std::chrono::seconds(120));
  if (had) {
    RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old), sizeof old);
  } else {
    RegDeleteValueW(desktop, L"LogPixels");
  }
  RegCloseKey(desktop);
  ASSERT_TRUE(child);
  ASSERT_TRUE(status.has_value()) << child->output();
  EXPECT_EQ(*status, 0u) << child->output();
  // It ran the tests, rather than ending early.
  EXPECT_NE(child->output().find("[  PASSED  ]"), std::string::npos) << child->output();
  EXPECT_EQ(child->output().find("[  PASSED  ] 0 tests"), std::string::npos) << child->output();
}

}  // namespace
}  // namespace zubi::win32test
