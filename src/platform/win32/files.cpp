// File operations on Windows with the system's own calls and UTF-16 paths throughout, so
// a user folder with accents works: CreateFileW/WriteFile/FlushFileBuffers, then
// MoveFileExW with replace and write-through. A file that another program holds for a
// moment is tried again a few times before the failure is reported.
#include "platform/files.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <mutex>
#include <random>
#include <string>
#include <utility>

#include "platform/win32/backend.h"
#include "platform/win32/file_retry.h"

namespace zubi::win32 {

namespace {

std::function<void(int)>& retry_wait() {
  static std::function<void(int)> wait;
  return wait;
}

}  // namespace

void set_file_retry_wait(std::function<void(int failed_attempt)> wait) {
  retry_wait() = std::move(wait);
}

}  // namespace zubi::win32

namespace zubi::platform {

namespace {

using win32::error_text;

bool held_by_another_program(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
         code == ERROR_LOCK_VIOLATION;
}

// Runs `step` (which returns ERROR_SUCCESS or an error code) until it succeeds, fails for
// another reason than a file held open, or has been tried kFileAttempts times.
template <typename Step>
DWORD with_retries(Step&& step) {
  for (int attempt = 1;; ++attempt) {
    const DWORD err = step();
    if (err == ERROR_SUCCESS || !held_by_another_program(err) || attempt >= win32::kFileAttempts) {
      return err;
    }
    if (const auto& wait = win32::retry_wait()) {
      wait(attempt);
    } else {
      Sleep(win32::kRetryWaitMs);
    }
  }
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The folder part of a path ("" when there is none).
std::wstring parent_of(const std::wstring& path) {
  std::size_t end = path.size();
  while (end > 0 && is_separator(path[end - 1])) --end;
  while (end > 0 && !is_separator(path[end - 1])) --end;
  while (end > 1 && is_separator(path[end - 1]) && path[end - 2] != L':') --end;
  return path.substr(0, end);
}

bool is_folder(const std::wstring& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Creates `dir` and whichever of its parents are missing, deepest first, so that existing
// levels (a drive root, a share) are never touched.
DWORD create_folders(const std::wstring& dir) {
  if (dir.empty() || is_folder(dir)) return ERROR_SUCCESS;
  if (CreateDirectoryW(dir.c_str(), nullptr)) return ERROR_SUCCESS;
  DWORD err = GetLastError();
  if (err == ERROR_PATH_NOT_FOUND) {
    const std::wstring parent = parent_of(dir);
    if (parent.empty() || parent.size() >= dir.size()) return err;
    if (const DWORD up = create_folders(parent); up != ERROR_SUCCESS) return up;
    if (CreateDirectoryW(dir.c_str(), nullptr)) return ERROR_SUCCESS;
    err = GetLastError();
  }
  // Made by someone else in the meantime.
  if (err == ERROR_ALREADY_EXISTS && is_folder(dir)) return ERROR_SUCCESS;
  return err;
}

DWORD write_all(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, data.data(), chunk, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;  // a write that accepts nothing will not get better
    data.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

// Creates a temporary file of this save's own beside `path` (a random suffix, CREATE_NEW,
// so two programs saving at once never share one), writes `data` and flushes it to the
// disk before closing, so that the move that follows can never expose an empty or torn
// file after a crash. `tmp` is the name taken, empty when none was created.
DWORD write_durably(const std::wstring& path, std::string_view data, std::wstring& tmp) {
  static std::mutex mu;
  static std::mt19937_64 rng{std::random_device{}() ^ GetCurrentProcessId()};
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD err = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100 && err == ERROR_FILE_EXISTS; ++attempt) {
    std::uint64_t n;
    {
      std::lock_guard lk(mu);
      n = rng();
    }
    wchar_t suffix[24];
    swprintf(suffix, 24, L".tmp-%016llx", static_cast<unsigned long long>(n));
    const std::wstring name = path + suffix;
    file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      tmp = name;
      err = ERROR_SUCCESS;
    } else {
      err = GetLastError();
    }
  }
  if (err != ERROR_SUCCESS) return err;
  err = write_all(file, data);
  if (err == ERROR_SUCCESS && !FlushFileBuffers(file)) err = GetLastError();
  if (!CloseHandle(file) && err == ERROR_SUCCESS) err = GetLastError();
  return err;
}

DWORD move_replacing(const std::wstring& from, const std::wstring& to) {
  return with_retries([&]() -> DWORD {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? ERROR_SUCCESS
               : GetLastError();
  });
}

}  // namespace

std::optional<std::string> roaming_app_data_folder() {
  wchar_t* path = nullptr;
  std::optional<std::string> folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path)) && path) {
    std::string utf8 = win32::to_utf8(path);
    if (!utf8.empty()) folder = std::move(utf8);
  }
  CoTaskMemFree(path);
  return folder;
}

std::optional<std::string> read_file(const std::string& path) {
  const std::wstring wide = win32::to_wide(path);
  if (wide.empty()) return std::nullopt;
  // Others may keep reading, writing or renaming it meanwhile; a folder does not open.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string text;
  char buf[8192];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buf, sizeof buf, &n, nullptr)) {
      CloseHandle(file);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, n);
  }
  CloseHandle(file);
  return text;
}

std::optional<std::string> replace_file(const std::string& path, std::string_view data) {
  // Empty when the text is not UTF-8.
  const std::wstring wide_path = win32::to_wide(path);
  if (wide_path.empty()) return error_text(ERROR_NO_UNICODE_TRANSLATION);
  if (const DWORD err = create_folders(parent_of(wide_path)); err != ERROR_SUCCESS) {
    return error_text(err);
  }
  std::wstring tmp;
  DWORD err = write_durably(wide_path, data, tmp);
  if (err == ERROR_SUCCESS) err = move_replacing(tmp, wide_path);
  if (err == ERROR_SUCCESS) return std::nullopt;
  // Leaves no half-written temporary file behind; the old file is untouched.
  if (!tmp.empty()) DeleteFileW(tmp.c_str());
  return error_text(err);
}

bool rename_file(const std::string& from, const std::string& to) {
  const std::wstring wide_from = win32::to_wide(from);
  const std::wstring wide_to = win32::to_wide(to);
  if (wide_from.empty() || wide_to.empty()) return false;
  return move_replacing(wide_from, wide_to) == ERROR_SUCCESS;
}

std::vector<std::string> files_written_before(const std::string& folder, std::string_view prefix,
                                              std::chrono::system_clock::time_point before) {
  std::vector<std::string> out;
  const std::wstring wide_folder = win32::to_wide(folder);
  const std::wstring wide_prefix = win32::to_wide(std::string(prefix));
  if (wide_folder.empty() || (wide_prefix.empty() && !prefix.empty())) return out;
  // FILETIME counts 100 ns steps from 1601; the system clock counts from 1970.
  constexpr std::uint64_t kFrom1601To1970 = 116444736000000000ull;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW((wide_folder + L"\\" + wide_prefix + L"*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return out;
  do {
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) | found.ftLastWriteTime.dwLowDateTime;
    if (ticks < kFrom1601To1970) continue;
    const auto written = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<std::uint64_t, std::ratio<1, 10000000>>(ticks - kFrom1601To1970)));
    // The pattern also matches short 8.3 names; only the real name counts.
    std::string name = win32::to_utf8(found.cFileName);
    if (written < before && std::string_view(name).starts_with(prefix)) out.push_back(std::move(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return out;
}

bool remove_file(const std::string& path) {
  const std::wstring wide = win32::to_wide(path);
  return !wide.empty() && DeleteFileW(wide.c_str());
}

}  // namespace zubi::platform
