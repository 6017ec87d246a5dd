#include "tray/tray.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <chrono>

#include "app/app.h"
#include "app/seams.h"
#include "app/state.h"
#include "config/config.h"
#include "platform/platform.h"
#include "shortcuts/accelerator.h"
#include "sim/duck.h"
#include "tray/icon_png.h"

namespace zubi::tray {

namespace {

using platform::MenuItem;
using Kind = platform::MenuItem::Kind;

constexpr const char* kMoodPrefix = "mood:";

MenuItem item(Kind kind, std::string id, std::string text) {
  MenuItem m;
  m.kind = kind;
  m.id = std::move(id);
  m.text = std::move(text);
  return m;
}

// Each click gets its own thread so the event loop never waits for an action, a save or
// the pause before quitting.
void on_menu_click(const std::string& id) {
  if (auto err = app::seams::start_oneshot([id] { handle_menu_event(id); })) {
    std::fprintf(stderr, "[zubi] não consegui iniciar uma thread: %s\n", err->c_str());
    std::abort();
  }
}

}  // namespace

const std::string& icon_png() {
  static const std::string png(reinterpret_cast<const char*>(kIconPng), sizeof kIconPng);
  return png;
}

std::string chase_item_label() {
  app::AppState& st = app::app_state();
  const std::string text = st.config.with([](config::Config& c) { return c.shortcuts.toggle_chase; });
  const bool problem = st.shortcut_status.with([](app::ShortcutStatus& s) { return s.toggle_chase.has_value(); });
  const std::string label = shortcuts::shortcut_label(text);
  if (problem) return "Perseguir o cursor  ⚠ (" + label + " indisponível)";
  return "Perseguir o cursor  (" + label + ")";
}

std::optional<std::string> build_tray() {
  app::TrayHandles handles;
  handles.chase = "chase";
  handles.roam = "roam";
  handles.drag = "drag";

  MenuItem moods = item(Kind::Submenu, "", "Humor");
  for (size_t i = 0; i < config::kAllMoods.size(); ++i) {
    const config::Mood m = config::kAllMoods[i];
    const std::string id = kMoodPrefix + std::string(config::mood_id(m));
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
      item(Kind::Plain, "release", "Soltar o mouse agora"),
      item(Kind::Separator, "", ""),
      item(Kind::Plain, "settings", "Configurações…"),
      item(Kind::Plain, "quit", "Sair"),
  };
  app::app_state().tray.set(handles);
  icon.png = icon_png();
  icon.template_image = true;
  icon.tooltip = "Zubi";
  icon.menu_on_left_click = true;
  icon.on_menu_click = on_menu_click;
  if (auto err = platform::create_tray(icon)) return err;
  refresh_tray();
  return std::nullopt;
}

void refresh_tray() {
  if (!app::has_app_state()) return;
  // Refreshes from several threads may reach the event loop out of order; a snapshot taken
  // before one already shown must not overwrite it. The ticket is drawn before the reads,
  // so the refresh that comes after the last change always has the highest one.
  static std::atomic<std::uint64_t> last_ticket{0};
  const std::uint64_t ticket = ++last_ticket;
  app::AppState& st = app::app_state();
  const auto [chasing, drag] = st.view.with([](sim::DuckView& v) { return std::pair{v.chasing, v.drag_enabled}; });
  const auto [roam, mood] = st.config.with([](config::Config& c) { return std::pair{c.free_roam, c.mood}; });
  const std::string label = chase_item_label();
  const std::optional<app::TrayHandles> handles = st.tray.get();
  if (!handles) return;
  platform::run_on_main([h = *handles, chasing, drag, roam, mood, label, ticket] {
    static std::uint64_t shown = 0;  // event loop only
    if (ticket < shown) return;
    shown = ticket;
    platform::tray_set_checked(h.chase, chasing);
    platform::tray_set_text(h.chase, label);
    platform::tray_set_checked(h.roam, roam);
    platform::tray_set_checked(h.drag, drag);
    for (const auto& [m, id] : h.moods) platform::tray_set_checked(id, m == mood);
  });
}

void handle_menu_event(const std::string& id) {
  using namespace std::chrono_literals;
  app::AppState& st = app::app_state();
  if (id == "chase") {
    app::toggle_chase();
  } else if (id == "roam") {
    const bool roam = st.config.with([](config::Config& c) { return c.free_roam; });
    app::apply_free_roam(!roam);
  } else if (id.starts_with(kMoodPrefix)) {
    if (auto m = config::mood_from_id(id.substr(std::string_view(kMoodPrefix).size()))) app::apply_mood(*m);
  } else if (id == "drag") {
    const bool drag = st.view.with([](sim::DuckView& v) { return v.drag_enabled; });
    st.sim_tx.send(sim::SetDragEnabled{!drag});
  } else if (id == "release") {
    st.sim_tx.send(sim::ReleaseMouse{});
  } else if (id == "settings") {
    app::open_settings();
  } else if (id == "quit") {
    st.sim_tx.send(sim::Shutdown{});
    app::seams::sleep_for(100ms);
    platform::exit_app(0);
  }
  refresh_tray();
}

}  // namespace zubi::tray
