/*
 * Turns the shared state and the platform's answers into the JSON texts the pages read, and emits
 * them. The builders take snapshots and return strings; the two broadcasts emit.
 * broadcast_settings rebuilds the whole view on each call and compares it as text with the last
 * one sent, so it can follow a change of any kind. The GNOME extension goes a longer way:
 * read_gnome_extension stores the answer in AppState, and the view builder takes it from there
 * instead of asking the platform again.
 */
#include "state/views.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace zubi::state {

namespace {

using Json = nlohmann::ordered_json;

// An absent text becomes null rather than a missing key; a present but empty one stays "".
Json text_or_null(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

const char* door_name(platform::ShortcutDoor door) {
  switch (door) {
    case platform::ShortcutDoor::own_keys:
      return "keys";
    case platform::ShortcutDoor::portal:
      return "portal";
    case platform::ShortcutDoor::kglobalaccel:
      return "kglobalaccel";
    case platform::ShortcutDoor::gnome:
      return "gnome";
    // Shares the return below, which also covers a value outside the enumerators.
    case platform::ShortcutDoor::none:
      break;
  }
  return "none";
}

const char* extension_state_name(platform::GnomeExtensionState state) {
  switch (state) {
    case platform::GnomeExtensionState::off:
      return "off";
    case platform::GnomeExtensionState::on:
      return "on";
    case platform::GnomeExtensionState::needs_login:
      return "needs-login";
    case platform::GnomeExtensionState::user_extensions_off:
      return "user-extensions-off";
    case platform::GnomeExtensionState::error:
      return "error";
    case platform::GnomeExtensionState::not_installed:
      break;
  }
  return "not-installed";
}

}  // namespace

std::string gnome_extension_json(const platform::GnomeExtensionInfo& info) {
  Json j;
  j["offered"] = info.offered;
  j["state"] = extension_state_name(info.state);
  j["turnedOn"] = info.turned_on;
  j["problem"] = text_or_null(info.problem);
  // The replace handler turns bytes that are not valid UTF-8 into U+FFFD; the default one would
  // throw from dump. The -1 keeps the text on one line.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool read_gnome_extension() {
  // Two reads racing must not leave the older answer stored last.
  static std::mutex order;
  std::lock_guard lk(order);
  platform::GnomeExtensionInfo info = platform::gnome_extension_info();
  // The platform is asked before the state's lock is taken, so a slow answer does not hold up
  // readers of the stored one. Comparing and storing under one lock makes true mean that this very
  // read changed the value.
  return app_state().gnome_extension.with([&](platform::GnomeExtensionInfo& kept) {
    if (kept == info) return false;
    kept = std::move(info);
    return true;
  });
}

void refresh_gnome_extension() {
  if (read_gnome_extension()) broadcast_settings();
}

std::string desktop_shortcuts_json() {
  const platform::DesktopShortcutsInfo info = platform::desktop_shortcuts_info();
  Json j;
  j["door"] = door_name(platform::shortcut_door());
  j["canConfigure"] = info.can_configure;
  j["gnomeAdded"] = info.gnome_added;
  j["commands"] = {{"toggleChase", info.toggle_chase_command}, {"cycleMood", info.next_mood_command}};
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string accessibility_status_json() { return R"({"required":false,"trusted":true})"; }

std::string shortcut_status_json(const ShortcutStatus& s) {
  Json j;
  j["toggleChase"] = text_or_null(s.toggle_chase);
  j["cycleMood"] = text_or_null(s.cycle_mood);
  return j.dump();
}

std::string look_json() {
  Json j;
  // One lock for both fields, so the colour and the accessories belong to the same config.
  app_state().config.with([&](config::Config& c) {
    j["color"] = c.color;
    j["accessories"] = c.accessories;
  });
  return j.dump();
}

std::string build_settings_view_json() {
  AppState& st = app_state();
  // Separate snapshots, one lock at a time.
  const bool drag_enabled = st.view.with([](sim::DuckView& v) { return v.drag_enabled; });
  const config::Config cfg = st.config.get();
  const ShortcutStatus status = st.shortcut_status.get();
  const bool paused = st.shortcuts_paused.load();
  const bool autostart = st.autostart.load();
  const platform::GnomeExtensionInfo extension = st.gnome_extension.get();

  const config::ShortcutsConfig d = config::default_shortcuts();
  Json defaults;
  defaults["toggleChase"] = d.toggle_chase;
  defaults["cycleMood"] = d.cycle_mood;

  // The config keeps its own encoding (coordinates are formatted by the config module), so
  // the record is assembled as text rather than re-serialised.
  std::string out = "{\"config\":";
  out += config::encode_config(cfg);
  out += ",\"dragEnabled\":";
  out += drag_enabled ? "true" : "false";
  out += ",\"shortcutStatus\":";
  out += shortcut_status_json(status);
  out += ",\"shortcutsPaused\":";
  out += paused ? "true" : "false";
#ifdef _WIN32
  out += ",\"platform\":\"windows\",\"accessibility\":";
#else
  out += ",\"platform\":\"linux\",\"accessibility\":";
#endif
  out += accessibility_status_json();
  out += ",\"defaults\":";
  out += defaults.dump();
  out += ",\"autostart\":";
  out += autostart ? "true" : "false";
  out += ",\"desktopShortcuts\":";
  // Asked of the platform at this point, unlike the extension, which comes from the snapshot
  // above.
  out += desktop_shortcuts_json();
  out += ",\"gnomeExtension\":";
  out += gnome_extension_json(extension);
  out += "}";
  return out;
}

void broadcast_settings() {
  // Building the view takes state locks of its own, so the caller must hold none.
  detail::expect_no_held_lock();
  SentSettings& sent = app_state().sent_settings;
  // Held from the build to the emit: otherwise a thread with an older view could send it after a
  // newer one and leave the page outdated.
  std::lock_guard lk(sent.mu);
  std::string view = build_settings_view_json();
  // A view the page already shows is not sent again: the simulation announces many duck
  // views that change nothing here, and every broadcast is work for the page.
  if (sent.view == view) return;
  platform::emit("settings:changed", view);
  sent.view = std::move(view);
}

// The look goes out on each call, even when unchanged; the settings follow only if their text
// differs.
void broadcast_look() {
  platform::emit("duck:look", look_json());
  broadcast_settings();
}

}  // namespace zubi::state
