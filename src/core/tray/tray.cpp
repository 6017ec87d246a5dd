/*
 * Builds the tray menu and keeps its marks and the chase text in step with the shared state.
 * build_tray stores the item ids in AppState, creates the icon and ends with a first refresh_tray.
 * Each refresh reads the state on the calling thread and posts the result to the event loop, where
 * a ticket decides whether it may still be shown.
 */
#include "tray/tray.h"

#include <atomic>
#include <cstdint>
#include <utility>

#include "config/config.h"
#include "keys/accelerator.h"
#include "platform/platform.h"
#include "sim/duck.h"
#include "state/state.h"
#include "tray/icon_png.h"

namespace zubi::tray {

namespace {

using platform::MenuItem;
using Kind = platform::MenuItem::Kind;

MenuItem item(Kind kind, std::string id, std::string text) {
  MenuItem m;
  m.kind = kind;
  m.id = std::move(id);
  m.text = std::move(text);
  return m;
}

}  // namespace

const std::string& icon_png() {
  // The size is passed because PNG data contains zero bytes, at which a plain C string would end.
  static const std::string png(reinterpret_cast<const char*>(kIconPng), sizeof kIconPng);
  return png;
}

std::string chase_item_label() {
  state::AppState& st = state::app_state();
  const std::string text = st.config.with([](config::Config& c) { return c.shortcuts.toggle_chase; });
  // A text in the status means a problem, so its presence alone picks the warning label.
  const bool problem = st.shortcut_status.with([](state::ShortcutStatus& s) { return s.toggle_chase.has_value(); });
  const std::string label = keys::shortcut_label(text);
  if (problem) return "Perseguir o cursor  ⚠ (" + label + " indisponível)";
  return "Perseguir o cursor  (" + label + ")";
}

std::optional<std::string> build_tray(std::function<void(const std::string& item_id)> on_click) {
  state::TrayHandles handles;
  handles.chase = kChaseItem;
  handles.roam = kRoamItem;
  handles.drag = kDragItem;

  MenuItem moods = item(Kind::Submenu, "", "Humor");
  for (size_t i = 0; i < config::kAllMoods.size(); ++i) {
    const config::Mood m = config::kAllMoods[i];
    const std::string id = std::string(kMoodPrefix) + std::string(config::mood_id(m));
    // Pairs each mood with its item id; refresh_tray compares every pair with the current mood,
    // which makes the check items act as one choice.
    handles.moods[i] = {m, id};
    moods.children.push_back(item(Kind::Check, id, std::string(config::mood_label(m))));
  }

  platform::TrayIcon icon;
  icon.id = "main";
  icon.menu = {
      item(Kind::Check, handles.chase, chase_item_label()),
      item(Kind::Check, handles.roam, "Passear pela tela toda"),
      std::move(moods),
      item(Kind::Check, handles.drag, "Arrastar o mouse"),
      item(Kind::Plain, std::string(kReleaseItem), "Soltar o mouse agora"),
      item(Kind::Separator, "", ""),
      item(Kind::Plain, std::string(kSettingsItem), "Configurações…"),
      item(Kind::Plain, std::string(kQuitItem), "Sair"),
  };
  // Must come before refresh_tray below, which gives up when no handles are stored.
  state::app_state().tray.set(handles);
  icon.png = icon_png();
  icon.template_image = true;
  icon.tooltip = "Zubi";
  icon.menu_on_left_click = true;
  icon.on_menu_click = std::move(on_click);
  if (auto err = platform::create_tray(icon)) return err;
  // The items were made without setting any marks; this applies the first ones.
  refresh_tray();
  return std::nullopt;
}

void refresh_tray() {
  if (!state::has_app_state()) return;
  // Refreshes from several threads may reach the event loop out of order; a snapshot taken
  // before one already shown must not overwrite it. The ticket is drawn before the reads,
  // so the refresh that comes after the last change always has the highest one.
  static std::atomic<std::uint64_t> last_ticket{0};
  const std::uint64_t ticket = ++last_ticket;
  state::AppState& st = state::app_state();
  const auto [chasing, drag] = st.view.with([](sim::DuckView& v) { return std::pair{v.chasing, v.drag_enabled}; });
  const auto [roam, mood] = st.config.with([](config::Config& c) { return std::pair{c.free_roam, c.mood}; });
  const std::string label = chase_item_label();
  const std::optional<state::TrayHandles> handles = st.tray.get();
  if (!handles) return;
  // Captures copies, as the work may run after this function has returned.
  platform::run_on_main([h = *handles, chasing, drag, roam, mood, label, ticket] {
    static std::uint64_t shown = 0;  // event loop only
    // With tickets 5 and 6 arriving as 6, 5, the first sets shown to 6 and the second is dropped,
    // since 5 < 6.
    if (ticket < shown) return;
    shown = ticket;
    platform::tray_set_checked(h.chase, chasing);
    platform::tray_set_text(h.chase, label);
    platform::tray_set_checked(h.roam, roam);
    platform::tray_set_checked(h.drag, drag);
    for (const auto& [m, id] : h.moods) platform::tray_set_checked(id, m == mood);
  });
}

}  // namespace zubi::tray
