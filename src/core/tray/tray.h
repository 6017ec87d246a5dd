// The tray icon and its menu: built once at start-up, its marks and texts re-applied from
// the shared state on every change. What a click does is the caller's (app/dispatch.cpp).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zubi::tray {

// What the menu's items report when clicked. A mood item reports kMoodPrefix followed by
// the mood's id ("mood:raiva").
inline constexpr std::string_view kChaseItem = "chase";
inline constexpr std::string_view kRoamItem = "roam";
inline constexpr std::string_view kDragItem = "drag";
inline constexpr std::string_view kReleaseItem = "release";
inline constexpr std::string_view kSettingsItem = "settings";
inline constexpr std::string_view kQuitItem = "quit";
inline constexpr std::string_view kMoodPrefix = "mood:";

// Builds the menu and the icon and stores the item handles; an error ends start-up.
// `on_click` gets the clicked item's id on the event loop. Event-loop thread.
std::optional<std::string> build_tray(std::function<void(const std::string& item_id)> on_click);
// The chase item's text for the current shortcut and its status.
std::string chase_item_label();
// Puts the current state on the menu (any thread; a no-op before build_tray). Failures are
// ignored.
void refresh_tray();

// The 44 × 44 silhouette shown in the tray, as PNG bytes.
const std::string& icon_png();

}  // namespace zubi::tray
