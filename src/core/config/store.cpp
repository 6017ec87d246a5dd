/*
 * Finds the per-user settings file, loads it with defaults as the fallback, and saves it through a
 * replacing write. The environment is read into a PathEnv, config_path turns that into an optional
 * path, and loading, saving and cleanup all accept that optional, so a missing directory needs no
 * separate handling by callers.
 */
#include "config/store.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/files.h"

namespace zubi::config {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAppId = "app.zubi.desktop";
constexpr const char* kFileName = "config.json";

std::optional<std::string> env_var(const char* name) {
  // A variable set to nothing stays an empty string here; usable() later treats it like an unset
  // one.
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

bool usable(const std::optional<std::string>& dir) { return dir && !dir->empty(); }

}  // namespace

PathEnv current_path_env() {
  PathEnv env;
  env.xdg_config_home = env_var("XDG_CONFIG_HOME");
  env.home = env_var("HOME");
  env.appdata = platform::roaming_app_data_folder();
#ifdef _WIN32
  env.windows = true;
#endif
  return env;
}

std::optional<std::string> config_path(const PathEnv& env) {
  if (env.windows) {
    // The roaming application-data folder.
    if (!usable(env.appdata)) return std::nullopt;
    // Joined by hand because env.windows is a runtime flag and fs::path would use the building
    // system's separator: "D:\cfg" gives "D:\cfg\app.zubi.desktop\config.json". The back() call
    // relies on usable() having ruled out an empty string.
    std::string dir = *env.appdata;
    if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir + kAppId + '\\' + kFileName;
  }
  // A relative XDG_CONFIG_HOME is invalid by its own definition and is ignored.
  if (usable(env.xdg_config_home) && env.xdg_config_home->front() == '/') {
    return (fs::path(*env.xdg_config_home) / kAppId / kFileName).string();
  }
  if (usable(env.home)) return (fs::path(*env.home) / ".config" / kAppId / kFileName).string();
  return std::nullopt;
}

Config load_config(const std::optional<std::string>& path) {
  if (!path) return default_config();
  const std::optional<std::string> text = platform::read_file(*path);
  if (!text || !is_valid_utf8(*text)) return default_config();
  DecodeResult decoded = decode_config(*text);
  if (decoded.ok()) return std::move(*decoded.config);
  // Moved aside so that the next save does not overwrite what the user had; only text that
  // decode_config refused gets here.
  platform::rename_file(*path, *path + ".bak");
  return default_config();
}

void remove_stale_temporaries(const std::optional<std::string>& path, std::chrono::system_clock::time_point now) {
  if (!path) return;
  const std::size_t cut = path->find_last_of("/\\");
  if (cut == std::string::npos) return;
  const std::string folder = path->substr(0, cut);
  const std::string tmp = path->substr(cut + 1) + ".tmp";
  for (const std::string& name : platform::files_written_before(folder, tmp, now - std::chrono::minutes(1))) {
    // The exact name or the "-" is required: "config.json.tmp-a1" goes, "config.json.tmpl" stays.
    if (name == tmp || name.starts_with(tmp + "-")) platform::remove_file(path->substr(0, cut + 1) + name);
  }
}

namespace {

bool report_save_failure(const std::string& why) {
  const std::string line = "[zubi] não consegui salvar a config: " + why + "\n";
  // One write so that concurrent diagnostics cannot split the line.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return false;
}

}  // namespace

bool save_config(const Config& c, const std::optional<std::string>& path) {
  if (!path) return false;
  // A value returned here is the error text, so an empty optional means success.
  if (auto err = platform::replace_file(*path, encode_config_indented(c))) {
    return report_save_failure(*err);
  }
  return true;
}

}  // namespace zubi::config
