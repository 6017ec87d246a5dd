// The few things the unit tests need of the system that POSIX and Windows spell
// differently: a fresh scratch folder, environment variables, paths as UTF-8 text.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zubi::portable {

// A new, empty folder named <prefix>-XXXXXX in the system's temporary folder.
inline std::filesystem::path make_temp_dir(const char* prefix) {
#ifdef _WIN32
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (unsigned n = GetTickCount() ^ (GetCurrentProcessId() << 16);; ++n) {
    const auto dir = base / (std::string(prefix) + "-" + std::to_string(n % 1000000));
    if (CreateDirectoryW(dir.c_str(), nullptr)) return dir;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
#else
  std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) return {};
  return tmpl;
#endif
}

inline void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

inline void unset_env(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");  // an empty value removes the variable
#else
  ::unsetenv(name);
#endif
}

// UTF-8 text as a path (on Windows, path(std::string) reads the ANSI code page instead).
inline std::filesystem::path u8path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A path as the UTF-8 text the core takes (on Windows, string() would give the ANSI
// code page instead).
inline std::string utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace zubi::portable
