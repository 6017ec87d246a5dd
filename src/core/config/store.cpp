#include "config/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace zubi::config {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAppId = "app.zubi.desktop";
constexpr const char* kFileName = "config.json";

std::optional<std::string> env_var(const char* name) {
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
  env.appdata = env_var("APPDATA");
#ifdef _WIN32
  env.windows = true;
#endif
  return env;
}

std::optional<std::string> config_path(const PathEnv& env) {
  if (env.windows) {
    // The roaming application-data folder.
    if (!usable(env.appdata)) return std::nullopt;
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

namespace {

// The whole content of a file, or nothing when it cannot be opened or read (a directory
// opens but does not read).
std::optional<std::string> read_file(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

Config load_config(const std::optional<std::string>& path) {
  if (!path) return default_config();
  const std::optional<std::string> text = read_file(*path);
  if (!text || !is_valid_utf8(*text)) return default_config();
  DecodeResult decoded = decode_config(*text);
  if (decoded.ok()) return std::move(*decoded.config);
  std::error_code ignored;
  fs::rename(*path, *path + ".bak", ignored);
  return default_config();
}

namespace {

bool report_save_failure(int err) {
  const std::string line =
      std::string("[zubi] não consegui salvar a config: ") + std::strerror(err) + "\n";
  // One write so that concurrent diagnostics cannot split the line.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return false;
}

// Writes all of `data`, retrying interrupted and short writes. Returns 0 or an errno value.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // a write that accepts nothing will not get better
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int fsync_retrying(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Creates or truncates `tmp`, writes `text` and flushes it to the disk before closing, so
// that the rename that follows can never expose an empty or torn file after a crash.
int write_durably(const std::string& tmp, std::string_view text) {
  int fd;
  do {
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  int err = write_all(fd, text);
  if (err == 0) err = fsync_retrying(fd);
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  return err;
}

// Makes the rename itself durable. Best effort: some file systems refuse fsync on a
// directory, and the new file is already in place either way.
void sync_directory(const fs::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync_retrying(fd);
  ::close(fd);
}

}  // namespace

bool save_config(const Config& c, const std::optional<std::string>& path) {
  if (!path) return false;
  const fs::path file(*path);
  const fs::path dir = file.parent_path();
  std::error_code ec;
  if (!dir.empty()) {
    fs::create_directories(dir, ec);
    if (ec) return report_save_failure(ec.value());
  }
  const std::string tmp = *path + ".tmp";
  if (const int err = write_durably(tmp, encode_config_indented(c)); err != 0) {
    return report_save_failure(err);
  }
  if (std::rename(tmp.c_str(), path->c_str()) != 0) return report_save_failure(errno);
  sync_directory(dir);
  return true;
}

}  // namespace zubi::config
