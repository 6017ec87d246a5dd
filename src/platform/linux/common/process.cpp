/*
 * Reads the process's own path from /proc and the session's kind from environment variables,
 * afresh on each call, and turns display names into keys. Nothing is cached or shared between
 * calls.
 */
#include "platform/linux/common/process.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zubi::lnx {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

ProgramPath program_path() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return {std::nullopt, errno};
  // readlink cuts a long path without an error, so a completely filled buffer counts as too long.
  if (static_cast<std::size_t>(n) == buf.size()) return {std::nullopt, ENAMETOOLONG};
  buf.resize(static_cast<std::size_t>(n));
  return {buf, 0};
}

bool desktop_is(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const auto colon = list.find(':');
    const std::string_view part = list.substr(0, colon);
    // Whole names must match; equal sizes also keep std::equal from reading past the end of
    // `name`.
    if (part.size() == name.size() &&
        std::equal(part.begin(), part.end(), name.begin(), [](char a, char b) { return lower(a) == lower(b); })) {
      return true;
    }
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return false;
}

bool session_desktop_is(std::string_view name) {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  return desktop && desktop_is(desktop, name);
}

std::string display_key(std::string name) {
  const auto colon = name.rfind(':');
  const auto dot = name.rfind('.');
  // Only a dot after the last colon starts a screen number: "a.b:1.0" loses ".0" and gives
  // "a_b_1", while the host's own dot stays until the loop replaces it.
  if (colon != std::string::npos && dot != std::string::npos && dot > colon) name.resize(dot);
  std::string key;
  for (const char c : name) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    key += alnum ? c : '_';
  }
  return key;
}

bool wayland_session() {
  const char* wd = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  // An empty WAYLAND_DISPLAY counts as unset, leaving the session type to decide.
  return (wd && *wd) || (type && std::strcmp(type, "wayland") == 0);
}

}  // namespace zubi::lnx
