// The tray icon and its menu: built once at start-up, its marks and texts re-applied from
// the current state on every change, its clicks turned into actions.
#pragma once

#include <optional>
#include <string>

namespace zubi::tray {

// Builds the menu and the icon and stores the item handles; an error ends start-up.
// Event-loop thread.
std::optional<std::string> build_tray();
// The chase item's text for the current shortcut and its status.
std::string chase_item_label();
// Puts the current state on the menu (any thread; a no-op before build_tray). Failures are
// ignored.
void refresh_tray();
// What a click on the item `id` does; runs on its own short-lived thread.
void handle_menu_event(const std::string& id);

// The 44 × 44 silhouette shown in the tray, as PNG bytes.
const std::string& icon_png();

}  // namespace zubi::tray
