// Zubi's GNOME Shell extension, offered on GNOME's Wayland sessions only: there the
// compositor tells programs nothing of the pointer or other windows, and the extension does.
// The reading and the changes (gnome/extension_install.cpp) wait on D-Bus and the disk, so
// they run on the caller's thread, a worker; the watch lives on the event loop.
#include <gio/gio.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/common/backend.h"
#include "platform/linux/common/process.h"
#include "platform/linux/gnome/extension_install.h"
#include "platform/platform.h"

namespace zubi::lnx {

namespace {

bool gnome_wayland_session() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return session_desktop_is("GNOME") && wayland && *wayland;
}

struct Door {
  std::once_flag started;
  // One reading or change at a time, so a reading never sees a copy half written.
  std::mutex mu;
  gnome::ExtensionPlaces places;  // set once, under `started`
  // This run wrote the extension's files: the shell runs them only after the next login.
  std::atomic<bool> pending_login{false};
};

Door& door() {
  static auto* d = new Door;  // leaked: workers may use it until the process ends
  return *d;
}

// GLib's shared session connection, or null without a session bus.
GDBusConnection* session_bus() {
  static GDBusConnection* bus = [] {
    GError* error = nullptr;
    GDBusConnection* b = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    return b;
  }();
  return bus;
}

void report_change() {
  if (hooks().gnome_extension_changed) hooks().gnome_extension_changed();
}

// The first use of a run: a copy the user had turned on is brought up to this Zubi's
// version, and the watch starts.
void start(GDBusConnection* bus) {
  Door& d = door();
  std::call_once(d.started, [&] {
    d.places = gnome::extension_places(program_path().path.value_or(""));
    std::lock_guard lk(d.mu);
    const gnome::Update update = gnome::update_outdated_copy(bus, d.places);
    if (update.replaced) {
      d.pending_login = true;
      std::fputs("[zubi] a extensão do Zubi para o GNOME foi atualizada para esta versão do Zubi; a nova passa a "
                 "valer na próxima vez que você entrar na sessão\n",
                 stderr);
    }
    if (update.error) {
      std::fprintf(stderr, "[zubi] não consegui atualizar a extensão do Zubi para o GNOME: %s\n", update.error->c_str());
    }
    platform::run_on_main([bus] { gnome::watch_extension(bus, report_change); });
  });
}

}  // namespace

}  // namespace zubi::lnx

namespace zubi::platform {

GnomeExtensionInfo gnome_extension_info() {
  if (!lnx::gnome_wayland_session()) return {};
  GDBusConnection* bus = lnx::session_bus();
  lnx::start(bus);
  lnx::Door& d = lnx::door();
  std::lock_guard lk(d.mu);
  return lnx::gnome::info_of(lnx::gnome::read_extension(bus, d.places), d.pending_login.load());
}

std::optional<std::string> set_gnome_extension(bool on) {
  if (!lnx::gnome_wayland_session()) return std::string("esta sessão não é do GNOME no Wayland");
  GDBusConnection* bus = lnx::session_bus();
  lnx::start(bus);
  lnx::Door& d = lnx::door();
  std::lock_guard lk(d.mu);
  if (!on) return lnx::gnome::turn_off(bus);
  const lnx::gnome::TurnedOn turned = lnx::gnome::turn_on(bus, d.places);
  if (turned.copied) d.pending_login = true;
  return turned.error;
}

}  // namespace zubi::platform
