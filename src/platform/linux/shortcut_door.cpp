// Which door the global shortcuts take on this session, and the platform functions that
// lead to it. X11 sessions keep the key grabs of hotkeys.cpp; a Wayland session asks the
// desktop, by the first door that can bind anything there. The services are asked without
// waiting, after the event loop starts: the duck does not wait on them.
#include "platform/linux/shortcut_door.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/linux/common/backend.h"
#include "platform/linux/common/dbus.h"
#include "platform/linux/common/desktop_shortcuts.h"
#include "platform/linux/gnome/custom_shortcuts.h"
#include "platform/linux/kde/kglobalaccel.h"
#include "platform/linux/portal/global_shortcuts.h"

namespace zubi::lnx {

namespace {

using platform::ShortcutDoor;

std::atomic<ShortcutDoor> g_door{ShortcutDoor::own_keys};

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

// The choice while the services answer. The wishes asked for meanwhile wait for the door.
struct Chooser {
  GDBusConnection* bus = nullptr;
  DoorFacts facts;
  portal::Probe probe;
  bool decided = false;
  bool portal_answered = false;
  bool kglobalaccel_answered = false;
  unsigned probe_generation = 0;
  dbus::Owner portal_name;
  dbus::Owner kglobalaccel_name;
  std::optional<std::vector<platform::DesktopShortcut>> wishes;
};

Chooser g_chooser;

void bind_on(ShortcutDoor door, std::vector<platform::DesktopShortcut> wishes) {
  switch (door) {
    case ShortcutDoor::portal:
      portal::bind(std::move(wishes));
      break;
    case ShortcutDoor::kglobalaccel:
      kglobalaccel::bind(std::move(wishes));
      break;
    case ShortcutDoor::gnome:
      gnome::bind(std::move(wishes));
      break;
    default:
      report_bindings(unbound(wishes,
                              "este sistema não deixa programas usarem atalhos globais; crie o atalho nas "
                              "configurações dele com o comando abaixo"));
      break;
  }
}

void close_door(ShortcutDoor door) {
  if (door == ShortcutDoor::portal) portal::close();
  if (door == ShortcutDoor::kglobalaccel) kglobalaccel::close();
}

// Nothing answered yet, or only GNOME's settings stand in: a service appearing now is taken up.
bool open_to_a_new_service() {
  const ShortcutDoor door = g_door.load();
  return door == ShortcutDoor::none || door == ShortcutDoor::gnome;
}

void decide();

}  // namespace

ShortcutDoor choose_shortcut_door(const DoorFacts& f);

namespace {

// Opens the door the answers point to, once both services have answered; a door it
// replaces lets go of the desktop's bindings first.
void decide() {
  Chooser& c = g_chooser;
  if (!c.portal_answered || !c.kglobalaccel_answered) return;
  const ShortcutDoor door = choose_shortcut_door(c.facts);
  if (c.decided && door == g_door.load()) return;
  if (c.decided) close_door(g_door.load());
  c.decided = true;
  g_door = door;
  std::fprintf(stderr, "[zubi] atalhos globais na sessão Wayland: %s\n", door_text(door));
  if (door == ShortcutDoor::kglobalaccel && c.facts.portal_registry && !c.facts.portal_registered) {
    std::fprintf(stderr, "[zubi] o portal não aceitou o id do Zubi (%s): os atalhos vão pelo serviço do Plasma\n",
                 c.probe.why.c_str());
  }
  if (door == ShortcutDoor::portal) portal::open(c.bus, c.probe);
  if (door == ShortcutDoor::kglobalaccel) kglobalaccel::open(c.bus);
  if (c.wishes) bind_on(door, *c.wishes);
}

void probe_portal() {
  Chooser& c = g_chooser;
  c.portal_answered = false;
  const unsigned gen = ++c.probe_generation;
  portal::probe(c.bus, [gen](const portal::Probe& p) {
    Chooser& c = g_chooser;
    if (gen != c.probe_generation) return;
    c.probe = p;
    c.facts.portal_version = p.version;
    c.facts.portal_registry = p.registry;
    c.facts.portal_registered = p.registered;
    c.portal_answered = true;
    decide();
  });
}

void on_portal_name(const std::string&) {
  Chooser& c = g_chooser;
  // The first report only says whether it runs now; the probe asks it (and starts it) anyway.
  if (c.decided && !c.portal_name.unique.empty() && open_to_a_new_service()) probe_portal();
}

void on_kglobalaccel_name(const std::string&) {
  Chooser& c = g_chooser;
  c.facts.kglobalaccel = !c.kglobalaccel_name.unique.empty();
  const bool first = !c.kglobalaccel_answered;
  c.kglobalaccel_answered = true;
  if (first || (c.facts.kglobalaccel && open_to_a_new_service())) decide();
}

}  // namespace

ShortcutDoor choose_shortcut_door(const DoorFacts& f) {
  if (!f.wayland) return ShortcutDoor::own_keys;
  // Plasma's own service whenever it answers: Plasma's portal binds nothing for a program it
  // cannot name, and for one it can, it hands the keys to kglobalaccel under the id itself,
  // which kglobalaccel takes for a desktop entry's name since it ends in ".desktop"
  // ("app.zubi.desktop"), finds no such entry, and drops while the portal says bound.
  if (desktop_is(f.desktop, "KDE") && f.kglobalaccel) return ShortcutDoor::kglobalaccel;
  if (f.portal_version > 0) return ShortcutDoor::portal;
  if (f.kglobalaccel) return ShortcutDoor::kglobalaccel;
  if (desktop_is(f.desktop, "GNOME") && f.gnome_schema) return ShortcutDoor::gnome;
  return ShortcutDoor::none;
}

void open_shortcut_door() {
  Chooser& c = g_chooser;
  c.facts.wayland = wayland_session();
  if (!c.facts.wayland) return;  // the X11 grabs, as always
  const char* desktop = g_getenv("XDG_CURRENT_DESKTOP");
  c.facts.desktop = desktop ? desktop : "";
  c.facts.gnome_schema = gnome::schema_installed();
  // Until the services answer, no door: the wishes wait (bind_desktop_shortcuts).
  g_door = ShortcutDoor::none;
  GError* error = nullptr;
  c.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  g_clear_error(&error);
  if (!c.bus) {
    c.portal_answered = c.kglobalaccel_answered = true;
    decide();
    return;
  }
  c.kglobalaccel_name.name = kglobalaccel::kService;
  c.kglobalaccel_name.changed = on_kglobalaccel_name;
  dbus::watch_owner(c.bus, c.kglobalaccel_name, false);
  c.portal_name.name = portal::kService;
  c.portal_name.changed = on_portal_name;
  dbus::watch_owner(c.bus, c.portal_name, false);
  probe_portal();
}

void close_shortcut_door() {
  Chooser& c = g_chooser;
  if (!c.facts.wayland || !c.bus) return;
  dbus::unwatch_owner(c.kglobalaccel_name);
  dbus::unwatch_owner(c.portal_name);
  ++c.probe_generation;
  if (c.decided) close_door(g_door.load());
}

}  // namespace zubi::lnx

namespace zubi::platform {

ShortcutDoor shortcut_door() { return lnx::g_door.load(); }

void bind_desktop_shortcuts(std::vector<DesktopShortcut> wishes) {
  if (lnx::g_door.load() == ShortcutDoor::own_keys) return;
  run_on_main([wishes = std::move(wishes)]() mutable {
    lnx::Chooser& c = lnx::g_chooser;
    c.wishes = wishes;
    if (!c.decided) {
      lnx::report_bindings(lnx::unbound(wishes, "o Zubi ainda procura o serviço de atalhos do sistema"));
      return;
    }
    lnx::bind_on(lnx::g_door.load(), std::move(wishes));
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
