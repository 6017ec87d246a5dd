// Start at login: an XDG autostart entry in the user's configuration folder that starts
// this very executable. The file is the whole state: the session reads it at login, and
// the settings page asks it again each time it shows the box.
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "config/store.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace zubi::platform {

namespace {

namespace fs = std::filesystem;

constexpr const char* kEntryName = "app.zubi.desktop.desktop";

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
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) {
    const int err = errno;
    return {std::nullopt,
            std::string("Não consegui descobrir onde o Zubi está instalado: ") + std::strerror(err) + "."};
  }
  if (static_cast<std::size_t>(n) == buf.size()) {
    return {std::nullopt, "O caminho do programa do Zubi é longo demais para a entrada de início."};
  }
  buf.resize(static_cast<std::size_t>(n));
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

// Whether the session starts the entry: it parses, the user has not hidden it (how
// desktops turn an autostart entry off) and GNOME's own switch is not off.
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
  return !flag(G_KEY_FILE_DESKTOP_KEY_HIDDEN, false) && flag("X-GNOME-Autostart-enabled", true);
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
