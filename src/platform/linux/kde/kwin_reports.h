// What Zubi's KWin script says and how it reaches the core's coordinates: the report
// lines (see kwin_pointer.js), the script text Zubi writes for KWin, and the map from
// KWin's logical coordinates to the X server's. Pure: no bus, no display.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/platform.h"

namespace zubi::lnx::kwin {

// "screen X Y W H": the whole desktop in KWin's logical coordinates.
struct ScreenReport {
  platform::ScreenRect rect;
};
// "pointer X Y", logical.
struct PointerReport {
  platform::PointerPos pos;
};
// "fullscreen X Y W H" or "fullscreen none": the active window's state, logical.
struct FullscreenReport {
  std::optional<platform::ScreenRect> rect;
};
// "alive": the script still runs (sent every 2 s).
struct AliveReport {};
using Report = std::variant<ScreenReport, PointerReport, FullscreenReport, AliveReport>;

// One report line, or nothing when it is not one (unknown word, missing or extra numbers,
// numbers out of range, an empty or negative size).
std::optional<Report> parse_report(std::string_view line);

// Where the script calls back: Zubi's bus name, object path and interface.
struct Callback {
  std::string service;
  std::string path;
  std::string interface;
};
// The script as Zubi writes it for KWin: a first line defining `zubi`, then the body.
std::string script_text(const Callback& to);

// KWin places every window, Wayland or X11, in logical coordinates, and XWayland's root
// is that same desktop, either as it is or scaled as a whole (Plasma's "let X11
// applications scale themselves" multiplies it by one factor). So a point maps linearly
// from KWin's desktop rectangle onto the X server's: `logical` as KWin reports it,
// `desktop` the union of the X server's monitors. An empty `logical` maps nothing over.
platform::PointerPos to_desktop(platform::PointerPos p, const platform::ScreenRect& logical,
                                const platform::ScreenRect& desktop);
platform::ScreenRect to_desktop(const platform::ScreenRect& r, const platform::ScreenRect& logical,
                                const platform::ScreenRect& desktop);

}  // namespace zubi::lnx::kwin
