#include "platform/win32/duck_window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>

#include "look/animator.h"
#include "platform/common/duck_animation.h"
#include "platform/win32/backend.h"
#include "platform/win32/desktop.h"

namespace zubi::win32 {

namespace {

// Requests from other threads, posted to the duck window so that no caller waits for the
// event loop. They share the thread's posted-message queue, so they run in order.
constexpr UINT kMsgMove = WM_APP + 1;
constexpr UINT kMsgShow = WM_APP + 2;
constexpr UINT kMsgClickThrough = WM_APP + 3;  // wParam: 1 click-through, 0 catches clicks
constexpr UINT kMsgTopmost = WM_APP + 4;
constexpr UINT kMsgHide = WM_APP + 5;

constexpr UINT_PTR kFrameTimer = 1;

constexpr DWORD kExStyle = WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;

std::atomic<HWND> g_hwnd{nullptr};
std::atomic<DWORD> g_loop_thread{0};

// A place for the window: its outer top-left and the block size it is drawn with.
struct Place {
  int x = 0, y = 0;
  int block = 4;
};

// The newest place asked for from another thread, and whether a move message is on its
// way; moves asked faster than the loop runs them collapse into one.
std::mutex g_pending_mu;
Place g_pending;
std::atomic<bool> g_move_posted{false};

// Event-loop thread only.
struct Painter {
  look::Animator anim;
  bool subscribed = false;
  bool timer_armed = false;
  std::uint64_t shown_paints = 0;
  std::optional<look::Image> shown;  // the picture the window shows
  int block = 4;                     // physical pixels per sprite pixel at the window's DPI
  int uploaded_block = 0;            // the block size of the last upload; 0: none yet
  HDC dc = nullptr;                  // memory DC holding the DIB section below
  HBITMAP dib = nullptr;
  HGDIOBJ dc_default_bitmap = nullptr;
  std::uint32_t* bits = nullptr;
  int dib_side = 0;
  bool pressed = false;  // the left button went down on the duck and is still held
  // Where the window's top-left is, as the last WM_WINDOWPOSCHANGED said; unknown before.
  std::optional<POINT> placed;
  HCURSOR open_hand = nullptr;
  HCURSOR closed_hand = nullptr;
  std::mt19937_64 rng{std::random_device{}()};
};

Painter& painter() {
  static auto* p = new Painter;  // lives as long as the process, like the window
  return *p;
}

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

bool on_window_thread() { return GetCurrentThreadId() == g_loop_thread.load(); }

int side_for(int block) { return look::kSize * block; }

// One pixel as UpdateLayeredWindow takes it: premultiplied BGRA in a little-endian word.
std::uint32_t premultiplied_bgra(const look::Rgba& c) {
  auto pm = [&](std::uint8_t v) { return static_cast<std::uint32_t>((v * c.a + 127) / 255); };
  return static_cast<std::uint32_t>(c.a) << 24 | pm(c.r) << 16 | pm(c.g) << 8 | pm(c.b);
}

bool ensure_dib(Painter& p, int side) {
  if (p.dib && p.dib_side == side) return true;
  if (!p.dc) {
    p.dc = CreateCompatibleDC(nullptr);
    if (!p.dc) return false;
  }
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = side;
  bi.bmiHeader.biHeight = -side;  // top-down rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(p.dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib) return false;
  HGDIOBJ old = SelectObject(p.dc, dib);
  if (!p.dc_default_bitmap) p.dc_default_bitmap = old;
  if (p.dib) DeleteObject(p.dib);
  p.dib = dib;
  p.bits = static_cast<std::uint32_t*>(bits);
  p.dib_side = side;
  return true;
}

// Hands the shown picture to the window at the current block size, nearest neighbour.
// `dst`: a new top-left to take in the same step (a DPI change), else the window stays.
void upload(const POINT* dst = nullptr) {
  Painter& p = painter();
  HWND hwnd = g_hwnd.load();
  if (!hwnd || !p.shown) return;
  const int side = side_for(p.block);
  if (!ensure_dib(p, side)) {
    std::fputs("[zubi] não consegui desenhar o pato: sem memória para a imagem\n", stderr);
    return;
  }
  for (int y = 0; y < side; ++y) {
    std::uint32_t* row = p.bits + static_cast<std::size_t>(y) * side;
    for (int sx = 0; sx < look::kSize; ++sx) {
      std::fill_n(row + sx * p.block, p.block, premultiplied_bgra(look::pixel_at(*p.shown, sx, y / p.block)));
    }
  }
  GdiFlush();
  POINT src{0, 0};
  SIZE size{side, side};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  POINT at{};
  if (dst) at = *dst;
  if (UpdateLayeredWindow(hwnd, nullptr, dst ? &at : nullptr, &size, p.dc, &src, 0, &blend, ULW_ALPHA)) {
    p.uploaded_block = p.block;
  }
}

void sync();

void arm_timer() {
  Painter& p = painter();
  HWND hwnd = g_hwnd.load();
  if (auto due = look::next_deadline(p.anim)) {
    const double wait = std::max(0.0, std::ceil(*due - now_ms()));
    // SetTimer on the same id replaces a pending one.
    p.timer_armed = SetTimer(hwnd, kFrameTimer, static_cast<UINT>(std::max(wait, double(USER_TIMER_MINIMUM))), nullptr) != 0;
  } else if (p.timer_armed) {
    KillTimer(hwnd, kFrameTimer);
    p.timer_armed = false;
  }
}

// Shows what the animator painted (uploading only pixels that changed) and sleeps until
// its next deadline.
void sync() {
  Painter& p = painter();
  if (backend::take_new_picture(p.anim, p.shown_paints, p.shown)) upload();
  arm_timer();
}

unsigned window_dpi(HWND hwnd) { return monitor_dpi(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST)); }

// The simulation places the window by the scale of the monitor under the duck's feet and
// says which; the block size comes with the place, in one step, so the feet stand where it
// put them even while most of the window lies on a monitor of another scale.
void apply_move(HWND hwnd, const Place& to) {
  Painter& p = painter();
  constexpr UINT kFlags = SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOOWNERZORDER;
  if (to.block == p.block) {
    // A slow duck rounds to the same pixel on several ticks: the window is already there.
    if (p.placed && p.placed->x == to.x && p.placed->y == to.y) return;
    // Nothing here changes a move on its way (WM_WINDOWPOSCHANGING), so none is asked.
    SetWindowPos(hwnd, nullptr, to.x, to.y, 0, 0, kFlags | SWP_NOSIZE | SWP_NOSENDCHANGING);
    return;
  }
  p.block = to.block;
  p.placed.reset();  // known again once the system reports the new place
  if (p.shown) {
    const POINT at{to.x, to.y};
    upload(&at);  // the new picture, size and place together
  } else {
    const int side = side_for(to.block);  // the first picture comes at this size
    SetWindowPos(hwnd, nullptr, to.x, to.y, side, side, kFlags);
  }
}

void apply_show(HWND hwnd) {
  // A layered window shows nothing before its first UpdateLayeredWindow, so the picture
  // goes first when the painter has one that is not up yet.
  Painter& p = painter();
  if (p.shown && p.uploaded_block != p.block) upload();
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
}

void apply_hide(HWND hwnd) { ShowWindow(hwnd, SW_HIDE); }

void apply_click_through(HWND hwnd, bool click_through) {
  const LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  const LONG_PTR want = click_through ? (ex | WS_EX_TRANSPARENT) : (ex & ~LONG_PTR(WS_EX_TRANSPARENT));
  if (want != ex) SetWindowLongPtrW(hwnd, GWL_EXSTYLE, want);
  if (click_through && painter().pressed) {
    painter().pressed = false;
    if (GetCapture() == hwnd) ReleaseCapture();
  }
}

void apply_topmost(HWND hwnd) {
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

LRESULT CALLBACK duck_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Painter& p = painter();
  switch (msg) {
    case kMsgMove: {
      // Cleared before the read, so a place stored after the read posts anew.
      g_move_posted.store(false);
      Place to;
      {
        std::lock_guard lk(g_pending_mu);
        to = g_pending;
      }
      apply_move(hwnd, to);
      return 0;
    }
    case kMsgShow:
      apply_show(hwnd);
      return 0;
    case kMsgHide:
      apply_hide(hwnd);
      return 0;
    case kMsgClickThrough:
      apply_click_through(hwnd, wp != 0);
      return 0;
    case kMsgTopmost:
      apply_topmost(hwnd);
      return 0;
    case WM_TIMER:
      if (wp == kFrameTimer) {
        // The timer stays armed: arm_timer sets it anew for the next frame or ends it.
        look::advance(p.anim, now_ms());
        sync();
        return 0;
      }
      break;
    case WM_WINDOWPOSCHANGED: {
      // Handled here, so no WM_MOVE and WM_SIZE follow each of the simulation's moves:
      // nothing reads them. The place is kept to leave out a move to where it already is.
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lp);
      if (!(pos->flags & SWP_NOMOVE)) p.placed = POINT{pos->x, pos->y};
      return 0;
    }
    case WM_DPICHANGED:
      // The window's monitor or its scale changed. Only the monitors are read again: the
      // simulation then places the window for the scale under the duck's feet, and the
      // rectangle the system suggests (for the scale under most of the window) is ignored.
      desktop_changed();
      return 0;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;  // a click on the duck never takes the focus
    case WM_SETCURSOR:
      if (LOWORD(lp) == HTCLIENT) {
        SetCursor(p.pressed ? p.closed_hand : p.open_hand);
        return TRUE;
      }
      break;
    case WM_LBUTTONDOWN:
      // Held until the button is let go, like X's implicit grab: the closed hand stays
      // while the duck follows the pointer.
      p.pressed = true;
      SetCapture(hwnd);
      SetCursor(p.closed_hand);
      return 0;
    case WM_LBUTTONUP:
      p.pressed = false;
      if (GetCapture() == hwnd) ReleaseCapture();
      SetCursor(p.open_hand);
      return 0;
    case WM_CAPTURECHANGED:
      p.pressed = false;
      return 0;
    case WM_CLOSE:
      return 0;  // the duck window lives as long as the process
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Posts a request to the window; from the event loop itself it runs at once.
template <typename Fn>
void on_window(UINT msg, WPARAM wp, Fn direct) {
  HWND hwnd = g_hwnd.load();
  if (!hwnd) return;
  if (on_window_thread()) {
    direct(hwnd);
  } else {
    PostMessageW(hwnd, msg, wp, 0);
  }
}

void start_failed(const std::string& why) { std::fprintf(stderr, "[zubi] falha ao iniciar o pato: %s\n", why.c_str()); }

}  // namespace

int duck_block_for_scale(double scale) {
  if (!(scale > 0)) scale = 1.0;
  return std::max(1, static_cast<int>(std::lround(4.0 * scale)));
}

int duck_block_for_dpi(unsigned dpi) {
  if (dpi == 0) dpi = kDefaultDpi;
  return duck_block_for_scale(static_cast<double>(dpi) / kDefaultDpi);
}

bool create_duck_window() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  constexpr const wchar_t* kDuckClass = L"ZubiDuck";
  // The cursor is chosen per message (WM_SETCURSOR): an open hand, closed while held.
  if (!register_window_class(kDuckClass, duck_proc)) {
    std::fprintf(stderr, "[zubi] não consegui criar a janela do pato: %s\n", error_text(GetLastError()).c_str());
    return false;
  }
  Painter& p = painter();
  p.open_hand = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND));
  p.closed_hand = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_SIZEALL));
  // Placed at the origin until the simulation moves it; sized for the primary monitor
  // until it knows its own.
  p.block = duck_block_for_dpi(monitor_dpi(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)));
  const int side = side_for(p.block);
  HWND hwnd = CreateWindowExW(kExStyle, kDuckClass, L"Zubi", WS_POPUP, 0, 0, side, side, nullptr, nullptr, inst,
                              nullptr);
  if (!hwnd) {
    std::fprintf(stderr, "[zubi] não consegui criar a janela do pato: %s\n", error_text(GetLastError()).c_str());
    return false;
  }
  p.block = duck_block_for_dpi(window_dpi(hwnd));
  g_loop_thread.store(GetCurrentThreadId());
  g_hwnd.store(hwnd);
  return true;
}

HWND duck_hwnd() { return g_hwnd.load(); }

void duck_painter_attach(std::function<platform::DuckStart()> ready) {
  Painter& p = painter();
  HWND hwnd = g_hwnd.load();
  if (hwnd && p.timer_armed) KillTimer(hwnd, kFrameTimer);
  p.timer_armed = false;
  p.anim = look::Animator{};
  p.subscribed = false;
  p.shown_paints = 0;
  p.shown.reset();
  p.anim.random = [] {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    return unit(painter().rng);
  };
  // The core answers look and view together and counts the window as ready from here.
  if (!ready) return start_failed("o programa não entregou o pato");
  if (auto err = backend::start_animation(p.anim, ready(), now_ms())) return start_failed(*err);
  sync();
  p.subscribed = true;
}

void duck_painter_on_event(std::string_view event, const std::string& payload_json) {
  Painter& p = painter();
  if (p.subscribed && backend::apply_duck_event(p.anim, event, payload_json, now_ms())) sync();
}

void duck_set_position(int x, int y, double scale) {
  HWND hwnd = g_hwnd.load();
  if (!hwnd) return;
  const Place to{x, y, duck_block_for_scale(scale)};
  if (on_window_thread()) {
    apply_move(hwnd, to);
    return;
  }
  {
    std::lock_guard lk(g_pending_mu);
    g_pending = to;
  }
  if (!g_move_posted.exchange(true)) {
    if (!PostMessageW(hwnd, kMsgMove, 0, 0)) g_move_posted.store(false);
  }
}

void duck_show() { on_window(kMsgShow, 0, apply_show); }

void duck_hide() { on_window(kMsgHide, 0, apply_hide); }

void duck_present() { duck_show(); }

void duck_set_click_through(bool click_through) {
  on_window(kMsgClickThrough, click_through ? 1 : 0, [click_through](HWND h) { apply_click_through(h, click_through); });
}

void duck_set_always_on_top() { on_window(kMsgTopmost, 0, apply_topmost); }

}  // namespace zubi::win32
