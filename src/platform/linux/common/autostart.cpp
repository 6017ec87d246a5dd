// Start at login: an XDG autostart entry in the user's configuration folder that starts
// this very executable. The file is the whole state: the session reads it at login; the
// program reads it when asked and watches its folder to hear of any change.
#include <gio/gio.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "config/store.h"
#include "platform/files.h"
#include "platform/linux/common/backend.h"
#include "platform/platform.h"

namespace zubi::platform {

namespace {

namespace fs = std::filesystem;

const std::string kEntryName = std::string(lnx::kAppId) + ".desktop";

// $XDG_CONFIG_HOME/autostart/app.zubi.desktop.desktop: the base folder is the one that
// holds config.json's own folder, so both follow the same rules.
std::optional<std::string> entry_path() {
  const std::optional<std::string> config = config::config_path(config::current_path_env());
  if (!config) return std::nullopt;
  return (fs::path(*config).parent_path().parent_path() / "autostart" / kEntryName).string();
}

const char* const kNoFolder =
    "Não sei onde fica a sua pasta de configuração (faltam XDG_CONFIG_HOME e HOME), então não "
    "dá para mudar o início junto com o sistema.";

struct Located {
  std::optional<std::string> path;
  std::string why;  // when there is no path
};

// The absolute path of the running executable, as the kernel knows it.
Located own_executable() {
  const lnx::ProgramPath self = lnx::program_path();
  if (!self.path) {
    if (self.error == ENAMETOOLONG) {
      return {std::nullopt, "O caminho do programa do Zubi é longo demais para a entrada de início."};
    }
    return {std::nullopt,
            std::string("Não consegui descobrir onde o Zubi está instalado: ") + std::strerror(self.error) + "."};
  }
  const std::string& buf = *self.path;
  // A program replaced on disk while it runs (an upgrade) reads as "<path> (deleted)":
  // an entry naming it would start nothing.
  if (::access(buf.c_str(), X_OK) != 0) {
    return {std::nullopt, "O programa do Zubi não está mais em " + buf +
                              " (foi atualizado ou movido?). Abra o Zubi de novo e tente outra vez."};
  }
  return {buf, {}};
}

// The program path as the Exec value: quoted as a whole, with the characters that stay
// special inside quotes escaped, then the string escaping of the file format on top, which
// doubles every backslash once more. Nothing when the path cannot be written there so that
// every launcher starts it.
std::optional<std::string> exec_value(const std::string& path) {
  if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) return std::nullopt;
  std::string quoted = "\"";
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    // A line break or other control character has no form in a value, and the program's
    // name may not hold '='. A '%' would be written "%%", but GLib (GNOME's session) looks
    // for the program under the name still doubled and then drops the entry: the box would
    // read on while nothing starts.
    if (u < 0x20 || u == 0x7f || c == '=' || c == '%') return std::nullopt;
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (const char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::string entry_text(const std::string& exec) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Zubi\n"
         "Comment=Abre o Zubi, o pato de desktop, quando você entra na sua sessão\n"
         "Exec=" +
         exec +
         "\n"
         "Icon=app.zubi.desktop\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

// Whether the program the entry's Exec names is there to start: the first word of the
// command line, unquoted as the format says, absolute or looked up on PATH as a launcher
// does, an executable file. A build folder deleted or a program moved leaves an entry
// that starts nothing.
bool exec_program_exists(GKeyFile* file) {
  gchar* exec = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
  if (exec == nullptr) return false;
  gint argc = 0;
  gchar** argv = nullptr;
  const gboolean parsed = g_shell_parse_argv(exec, &argc, &argv, nullptr);
  g_free(exec);
  if (!parsed) return false;
  gchar* program = argc > 0 ? g_find_program_in_path(argv[0]) : nullptr;
  g_strfreev(argv);
  const bool found = program != nullptr;
  g_free(program);
  return found;
}

// Whether the session starts the entry: it parses, the user has not hidden it (how
// desktops turn an autostart entry off), GNOME's own switch is not off and its program is
// there.
bool entry_starts(const std::string& path) {
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), g_key_file_free);
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) return false;
  auto flag = [&](const char* key, bool absent) {
    GError* error = nullptr;
    const gboolean v = g_key_file_get_boolean(file.get(), G_KEY_FILE_DESKTOP_GROUP, key, &error);
    if (error == nullptr) return v != FALSE;
    g_error_free(error);
    return absent;
  };
  return !flag(G_KEY_FILE_DESKTOP_KEY_HIDDEN, false) && flag("X-GNOME-Autostart-enabled", true) &&
         exec_program_exists(file.get());
}

}  // namespace

bool autostart_enabled() {
  const std::optional<std::string> path = entry_path();
  return path && entry_starts(*path);
}

std::optional<std::string> set_autostart(bool enabled) {
  const std::optional<std::string> path = entry_path();
  if (!path) return std::string(kNoFolder);
  if (!enabled) {
    if (::unlink(path->c_str()) == 0) return std::nullopt;
    const int err = errno;
    if (err == ENOENT) return std::nullopt;
    return "Não consegui apagar " + *path + ": " + std::strerror(err) + ".";
  }
  const Located exe = own_executable();
  if (!exe.path) return exe.why;
  const std::optional<std::string> exec = exec_value(*exe.path);
  if (!exec) {
    return "O caminho do programa do Zubi (" + *exe.path +
           ") tem caracteres que uma entrada de início não aceita; instale o Zubi numa pasta sem "
           "quebras de linha, \"=\" nem \"%\" no nome.";
  }
  if (auto err = replace_file(*path, entry_text(*exec))) {
    return "Não consegui gravar " + *path + ": " + *err + ".";
  }
  return std::nullopt;
}

}  // namespace zubi::platform

namespace zubi::lnx {

namespace {

// Event loop only. The monitor sits on the entry's folder, or while that does not exist on
// the nearest folder above it that does, to hear it appear (one step of the way at a time).
struct AutostartWatch {
  std::string target;   // the entry's folder
  std::string watched;  // the folder the monitor is on
  GFileMonitor* monitor = nullptr;
};

AutostartWatch& autostart_watch() {
  static auto* w = new AutostartWatch;  // kept for the process's life, like the duck window
  return *w;
}

bool is_folder(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }

std::string nearest_folder(std::string path) {
  while (!path.empty() && !is_folder(path)) {
    const std::size_t cut = path.rfind('/');
    path = cut == std::string::npos || cut == 0 ? std::string(cut == 0 ? "/" : "") : path.substr(0, cut);
  }
  return path;
}

bool has_name(GFile* file, const char* name) {
  if (file == nullptr) return false;
  gchar* base = g_file_get_basename(file);
  const bool same = base != nullptr && std::strcmp(base, name) == 0;
  g_free(base);
  return same;
}

void report() {
  if (hooks().autostart_changed) hooks().autostart_changed();
}

void on_folder_changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent, gpointer);

// Puts the monitor on the deepest folder of the way that exists, checking again once it
// listens, so that a folder made meanwhile is not missed. True when it moved.
bool rewatch() {
  AutostartWatch& w = autostart_watch();
  bool moved = false;
  for (std::string folder = nearest_folder(w.target); folder != w.watched; folder = nearest_folder(w.target)) {
    if (w.monitor) {
      g_file_monitor_cancel(w.monitor);
      g_object_unref(w.monitor);
      w.monitor = nullptr;
    }
    w.watched = folder;
    moved = true;
    if (folder.empty()) break;
    GFile* dir = g_file_new_for_path(folder.c_str());
    w.monitor = g_file_monitor_directory(dir, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(dir);
    if (w.monitor == nullptr) break;  // nothing to hear from; the reads at start and on open stand
    g_signal_connect(w.monitor, "changed", G_CALLBACK(on_folder_changed), nullptr);
  }
  return moved;
}

// In the entry's folder, any change of the entry (written, removed, renamed in or out)
// goes to the core, which reads the state again off the event loop. The way to it
// changing (the watched folder gone, or above the entry's folder the next one made or
// gone) moves the monitor, and the core reads again too.
void on_folder_changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent, gpointer) {
  AutostartWatch& w = autostart_watch();
  if (w.watched == w.target && (has_name(file, platform::kEntryName.c_str()) || has_name(other, platform::kEntryName.c_str()))) {
    report();
    return;
  }
  bool way = !is_folder(w.watched);
  if (!way && w.watched != w.target) {
    const std::string below = w.target.substr(0, w.target.find('/', w.watched.size() + 1));
    const std::string next = below.substr(below.rfind('/') + 1);
    way = has_name(file, next.c_str()) || has_name(other, next.c_str());
  }
  if (way && rewatch()) report();
}

}  // namespace

void watch_autostart() {
  const std::optional<std::string> path = platform::entry_path();
  if (!path) return;
  autostart_watch().target = std::filesystem::path(*path).parent_path().string();
  rewatch();
}

}  // namespace zubi::lnx
