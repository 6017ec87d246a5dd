// Zubi's GNOME Shell extension in the user's session: where its copies are, GNOME's
// settings for it (org.gnome.shell), what the running shell says of it
// (org.gnome.Shell.Extensions), and turning it on and off. Nothing here is called before
// the user asks, except the reading and the update of a copy the user had turned on.
// Everything may wait on the session bus and the disk (a worker's job) unless it says
// otherwise.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace zubi::lnx::gnome {

inline constexpr const char* kExtensionUuid = "zubi@app.zubi.desktop";

struct ExtensionPlaces {
  std::string data_home;                    // $XDG_DATA_HOME (~/.local/share)
  std::vector<std::string> system_folders;  // each $XDG_DATA_DIRS entry + /gnome-shell/extensions
  // Zubi's own folder holding legacy/<uuid> and esm/<uuid>; empty when none was found.
  std::string builds;
};
// The user's extensions folder: <data_home>/gnome-shell/extensions.
std::string user_folder(const ExtensionPlaces& places);
// GLib's XDG folders, and Zubi's builds found from the running executable's path only:
// beside a build tree (<exe dir>/../gnome-shell-extension) or an installation
// (<exe dir>/../share/zubi/gnome-shell-extension).
ExtensionPlaces extension_places(const std::string& exe_path);

// The major number of a ShellVersion text ("46.2", "47.rc"); nothing when it has none.
std::optional<int> shell_major(std::string_view shell_version);
// The build a shell needs: "legacy" for 43 and 44, "esm" for 45 and every later major
// (the module format is GNOME's from 45 on); nothing before 43.
std::optional<std::string> build_for_shell(int major);

// What the state is told from.
struct ExtensionReading {
  bool schema = false;               // GNOME Shell's settings (org.gnome.shell) are installed
  bool user_extensions_off = false;  // disable-user-extensions
  bool listed = false;               // in enabled-extensions and not in disabled-extensions
  bool user_copy = false;            // <user folder>/<uuid>/metadata.json
  bool system_copy = false;          // the same under a system folder
  // GetExtensionInfo's "state" (1 enabled, 2 disabled, 3 error, 4 out of date, ...); nothing
  // when the shell does not know the extension or did not answer.
  std::optional<int> shell_state;
  std::string shell_error;    // its "error"
  std::string shell_version;  // ShellVersion; empty when the shell did not answer
};
ExtensionReading read_extension(GDBusConnection* bus, const ExtensionPlaces& places);
// The settings' view of a reading (offered once GNOME Shell's settings are there).
// `pending_login`: this run copied a version in that the shell runs only after a login.
platform::GnomeExtensionInfo info_of(const ExtensionReading& reading, bool pending_login);

// Copies the build for the running shell into the user's folder unless a copy is installed
// system-wide or the user's is the same already, lists the extension in enabled-extensions
// (and takes it off disabled-extensions), and where the shell knows the extension and no
// new files came, enables it at once (EnableExtension). `copied`: files were written, which
// the shell loads only at the next login.
struct TurnedOn {
  std::optional<std::string> error;
  bool copied = false;
};
TurnedOn turn_on(GDBusConnection* bus, const ExtensionPlaces& places);
// DisableExtension where the shell knows it, and off enabled-extensions. The files stay.
std::optional<std::string> turn_off(GDBusConnection* bus);

// At start: a user's copy that differs from this Zubi's build for the running shell is
// replaced, only when the user had turned the extension on.
struct Update {
  bool replaced = false;
  std::optional<std::string> error;
};
Update update_outdated_copy(GDBusConnection* bus, const ExtensionPlaces& places);

// Calls `on_change` on the calling thread's default main context when GNOME's settings for
// extensions change, the shell reports a new state of this extension, or the shell leaves
// or comes back. Lives until the process ends.
void watch_extension(GDBusConnection* bus, std::function<void()> on_change);

}  // namespace zubi::lnx::gnome
