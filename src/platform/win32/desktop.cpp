// Desktop queries and pointer control through Win32: monitors with their work areas and
// scales, the pointer, the keys the Ctrl+drag watcher polls and synthetic pointer moves.
// Every function here may run on any thread. The process is per-monitor DPI aware, so all
// of it is in physical pixels.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/backend.h"
#include "platform/win32/desktop.h"
#include "platform/win32/duck_window.h"

namespace zubi::win32 {

namespace {

// GetDpiForMonitor lives in shcore.dll, which older systems lack; looked up once.
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI

GetDpiForMonitorFn dpi_query() {
  static const GetDpiForMonitorFn fn = [] {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    return shcore ? reinterpret_cast<GetDpiForMonitorFn>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
  }();
  return fn;
}

// The layout as last read, and the count of desktop changes it was read at.
struct MonitorCache {
  std::mutex mu;
  std::optional<std::vector<platform::Monitor>> list;
  std::uint64_t read_at_change = 0;
};

std::atomic<std::uint64_t> g_changes{1};

MonitorCache& cache() {
  static auto* c = new MonitorCache;  // read by worker threads until the process ends
  return *c;
}

BOOL CALLBACK collect_monitor(HMONITOR handle, HDC, LPRECT, LPARAM data) {
  auto* out = reinterpret_cast<std::vector<platform::Monitor>*>(data);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(handle, &info)) return TRUE;  // gone meanwhile: the others still count
  platform::Monitor m;
  m.x = info.rcMonitor.left;
  m.y = info.rcMonitor.top;
  m.width = info.rcMonitor.right - info.rcMonitor.left;
  m.height = info.rcMonitor.bottom - info.rcMonitor.top;
  m.work_x = info.rcWork.left;
  m.work_y = info.rcWork.top;
  m.work_width = info.rcWork.right - info.rcWork.left;
  m.work_height = info.rcWork.bottom - info.rcWork.top;
  m.scale = static_cast<double>(monitor_dpi(handle)) / kDefaultDpi;
  m.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  out->push_back(m);
  return TRUE;
}

// 0..65535 across the virtual screen, as absolute input expects: the system maps a value
// n back to the pixel (n * extent) / 65536, so the smallest n landing on `offset` is taken.
LONG normalised(long long offset, long long extent) {
  offset = std::clamp(offset, 0LL, extent - 1);
  return static_cast<LONG>((offset * 65536 + extent - 1) / extent);
}

// The system's text for the calling thread's last error, or `otherwise` when it set none.
std::string failure_text(const char* otherwise) {
  const DWORD code = GetLastError();
  return code == ERROR_SUCCESS ? std::string(otherwise) : error_text(code);
}

bool close_to(POINT a, platform::PointerPos b) { return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1; }

}  // namespace

unsigned monitor_dpi(HMONITOR monitor) {
  UINT x = 0, y = 0;
  if (auto fn = dpi_query(); fn && monitor && SUCCEEDED(fn(monitor, kEffectiveDpi, &x, &y)) && x > 0) return x;
  return kDefaultDpi;
}

void desktop_changed() { g_changes.fetch_add(1); }

}  // namespace zubi::win32

namespace zubi::platform {

std::optional<std::vector<Monitor>> monitors() {
  auto& c = win32::cache();
  std::lock_guard lk(c.mu);
  // A change reported while reading leaves the count ahead of the copy: read again then.
  const std::uint64_t changes = win32::g_changes.load();
  if (c.list && c.read_at_change == changes) return c.list;
  std::vector<Monitor> list;
  if (!EnumDisplayMonitors(nullptr, nullptr, win32::collect_monitor, reinterpret_cast<LPARAM>(&list)) ||
      list.empty()) {
    return std::nullopt;  // not kept: the next call asks again
  }
  c.list = std::move(list);
  c.read_at_change = changes;
  return c.list;
}

std::optional<PointerPos> pointer_position() {
  POINT p;
  if (!GetCursorPos(&p)) return std::nullopt;
  return PointerPos{p.x, p.y};
}

// GetCursorPos reads what the system already holds, so there is nothing to save by
// remembering it.
std::optional<PointerPos> pointer_position_watched(int) { return pointer_position(); }

InputState input_state() {
  auto down = [](int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; };
  InputState st;
  st.ctrl = down(VK_CONTROL);
  // Key states name the physical buttons; the primary one, which the user drags with, is
  // the right one when the buttons are swapped.
  st.left_button = down(GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON);
  return st;
}

// Windows lets a program move the pointer of its own desktop.
std::optional<std::string> pointer_control_refusal() { return std::nullopt; }

std::optional<std::string> move_pointer(int x, int y) {
  POINT before;
  if (!GetCursorPos(&before)) return win32::failure_text("não consegui ler a posição do ponteiro");
  const long long vx = GetSystemMetrics(SM_XVIRTUALSCREEN), vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const long long vw = GetSystemMetrics(SM_CXVIRTUALSCREEN), vh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (vw <= 0 || vh <= 0) return std::string("não consegui ler o tamanho da área de trabalho");
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = win32::normalised(x - vx, vw);
  in.mi.dy = win32::normalised(y - vy, vh);
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  SetLastError(ERROR_SUCCESS);
  if (SendInput(1, &in, sizeof in) != 1) return win32::failure_text("o sistema recusou o movimento do ponteiro");
  // A refusal the system does not report (another program's window runs with higher
  // rights) leaves the pointer where it was. The user's own hand may move it meanwhile,
  // so only a pointer still in its old place, and not where it was sent, is a failure;
  // a few short looks give the system time to apply the move.
  const PointerPos asked{x, y};
  POINT after = before;
  for (int look = 0; look < 4; ++look) {
    if (look > 0) Sleep(2);
    if (!GetCursorPos(&after)) return win32::failure_text("não consegui ler a posição do ponteiro");
    if (win32::close_to(after, asked) || !win32::close_to(after, PointerPos{before.x, before.y})) return std::nullopt;
  }
  return "o ponteiro não saiu do lugar (pedido em " + std::to_string(x) + ", " + std::to_string(y) +
         "; continua em " + std::to_string(after.x) + ", " + std::to_string(after.y) + ")";
}

}  // namespace zubi::platform
