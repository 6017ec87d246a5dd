// "config.json" on disk: where it lives, loading with fallbacks, and crash-safe saving.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "config/config.h"

namespace zubi::config {

// Inputs that locate the per-user configuration directory; the platform fills them.
struct PathEnv {
  std::optional<std::string> xdg_config_home;  // $XDG_CONFIG_HOME
  std::optional<std::string> home;             // $HOME
  std::optional<std::string> appdata;          // roaming AppData (Windows)
  bool windows = false;
};
PathEnv current_path_env();

// Full path of "config.json" or nothing when no directory can be found. Touches no disk.
std::optional<std::string> config_path(const PathEnv& env);

// Never fails: missing, unreadable or damaged files yield defaults (a damaged file is
// moved to "config.json.bak").
Config load_config(const std::optional<std::string>& path);

// Removes what saves cut short by a crash left beside "config.json": its temporary files
// ("config.json.tmp-<random>", and "config.json.tmp" of older versions) written more than
// a minute before `now`. Younger ones may belong to a save running right now in another
// Zubi (one runs per display).
void remove_stale_temporaries(const std::optional<std::string>& path,
                              std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Writes through "config.json.tmp"; failures go to standard error as one line.
// Returns whether the file was written (callers in the app ignore it).
bool save_config(const Config& c, const std::optional<std::string>& path);

}  // namespace zubi::config
