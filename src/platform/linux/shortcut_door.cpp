// Which door the global shortcuts take on this session, and the platform functions that
// lead to it. X11 sessions keep the key grabs of hotkeys.cpp; a Wayland session asks the
// desktop, by the first door that can bind anything there.
#include "platform/linux/shortcut_door.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/linux/common/backend.h"
#include "platform/linux/common/desktop_shortcuts.h"
#include "platform/linux/gnome/custom_shortcuts.h"
#include "platform/linux/kde/kglobalaccel.h"
#include "platform/linux/portal/global_shortcuts.h"

namespace zubi::lnx {

namespace {

using platform::ShortcutDoor;

std::atomic<ShortcutDoor> g_door{ShortcutDoor::own_keys};

// One of the colon-separated names of XDG_CURRENT_DESKTOP, case as given ("KDE", "GNOME").
bool desktop_is(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const auto colon = list.find(':');
    if (list.substr(0, colon) == name) return true;
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return false;
}

const char* door_text(ShortcutDoor door) {
  switch (door) {
    case ShortcutDoor::own_keys:
      return "teclas do X11";
    case ShortcutDoor::portal:
      return "portal GlobalShortcuts";
    case ShortcutDoor::kglobalaccel:
      return "serviço de atalhos do Plasma (kglobalaccel)";
    case ShortcutDoor::gnome:
      return "atalhos personalizados do GNOME";
    case ShortcutDoor::none:
      break;
  }
  return "nenhuma: ligue os comandos nas configurações do sistema";
}

}  // namespace

ShortcutDoor choose_shortcut_door(const DoorFacts& f) {
  if (!f.wayland) return ShortcutDoor::own_keys;
  // Plasma's portal binds nothing for a program it cannot name; its own service can.
  const bool portal_names_us = f.portal_version > 0 && f.portal_registry;
  if (desktop_is(f.desktop, "KDE") && f.kglobalaccel && !portal_names_us) return ShortcutDoor::kglobalaccel;
  if (f.portal_version > 0) return ShortcutDoor::portal;
  if (f.kglobalaccel) return ShortcutDoor::kglobalaccel;
  if (desktop_is(f.desktop, "GNOME") && f.gnome_schema) return ShortcutDoor::gnome;
  return ShortcutDoor::none;
}

void open_shortcut_door() {
  DoorFacts facts;
  facts.wayland = wayland_session();
  if (!facts.wayland) return;  // the X11 grabs, as always
  const char* desktop = g_getenv("XDG_CURRENT_DESKTOP");
  facts.desktop = desktop ? desktop : "";
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  g_clear_error(&error);
  if (bus) {
    facts.portal_version = portal::probe(bus, facts.portal_registry);
    facts.kglobalaccel = kglobalaccel::present(bus);
  }
  facts.gnome_schema = gnome::schema_installed();
  const ShortcutDoor door = choose_shortcut_door(facts);
  g_door = door;
  std::fprintf(stderr, "[zubi] atalhos globais na sessão Wayland: %s\n", door_text(door));
  if (door == ShortcutDoor::portal) portal::open(bus, facts.portal_version, facts.portal_registry);
  if (door == ShortcutDoor::kglobalaccel) kglobalaccel::open(bus);
}

}  // namespace zubi::lnx

namespace zubi::platform {

ShortcutDoor shortcut_door() { return lnx::g_door.load(); }

void bind_desktop_shortcuts(std::vector<DesktopShortcut> wishes) {
  const ShortcutDoor door = lnx::g_door.load();
  if (door == ShortcutDoor::own_keys) return;
  run_on_main([door, wishes = std::move(wishes)]() mutable {
    switch (door) {
      case ShortcutDoor::portal:
        lnx::portal::bind(std::move(wishes));
        break;
      case ShortcutDoor::kglobalaccel:
        lnx::kglobalaccel::bind(std::move(wishes));
        break;
      case ShortcutDoor::gnome:
        lnx::gnome::bind(std::move(wishes));
        break;
      default:
        lnx::report_bindings(lnx::unbound(
            wishes, "este sistema não deixa programas usarem atalhos globais; crie o atalho nas "
                    "configurações dele com o comando abaixo"));
        break;
    }
  });
}

DesktopShortcutsInfo desktop_shortcuts_info() {
  DesktopShortcutsInfo info;
  const ShortcutDoor door = lnx::g_door.load();
  if (door == ShortcutDoor::own_keys) return info;
  info.can_configure = door == ShortcutDoor::portal && lnx::portal::can_configure();
  info.gnome_added = door == ShortcutDoor::gnome && lnx::gnome::added();
  info.toggle_chase_command = lnx::action_command("--toggle-chase");
  info.next_mood_command = lnx::action_command("--next-mood");
  return info;
}

std::optional<std::string> configure_desktop_shortcuts() {
  if (lnx::g_door.load() != ShortcutDoor::portal) {
    return std::string("este sistema não tem uma tela própria para os atalhos do Zubi");
  }
  return lnx::portal::configure();
}

std::optional<std::string> set_gnome_shortcuts(bool add, std::vector<DesktopShortcut> wishes) {
  if (lnx::g_door.load() != ShortcutDoor::gnome) return std::string("esta sessão não é do GNOME");
  return lnx::gnome::set(add, wishes);
}

}  // namespace zubi::platform
