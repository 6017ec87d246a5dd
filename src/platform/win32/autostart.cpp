// The start at login on Windows: the value "Zubi" of the user's Run key, holding the quoted
// path of zubi.exe as the installer writes it. Task Manager's and Settings' "Startup apps"
// switch does not touch that value: it keeps its own record of the same name under
// Explorer\StartupApproved\Run, whose first byte is odd while the entry is turned off
// (2 on, 3 off; the rest is when it was changed). No Microsoft page describes that record;
// what is read here is what the system is seen to write. A thread of its own hears every
// change of either key and tells the core.
#include <windows.h>

#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/common/worker_pool.h"
#include "platform/platform.h"
#include "platform/win32/backend.h"

namespace zubi::win32 {

namespace {

// A value of HKCU\`key`: its type and bytes, nothing when it is absent; `error` holds why
// it could not be read otherwise.
struct RegValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};

std::optional<RegValue> read_value(const wchar_t* key, const wchar_t* name, LSTATUS& error) {
  error = ERROR_SUCCESS;
  for (;;) {
    RegValue v;
    DWORD size = 0;
    LSTATUS st = RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &v.type, nullptr, &size);
    if (st == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (st != ERROR_SUCCESS) {
      error = st;
      return std::nullopt;
    }
    v.bytes.resize(size);
    st = RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &v.type, v.bytes.data(), &size);
    if (st == ERROR_MORE_DATA) continue;  // it grew in between
    if (st == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (st != ERROR_SUCCESS) {
      error = st;
      return std::nullopt;
    }
    v.bytes.resize(size);
    return v;
  }
}

// The text of a string value, without its terminating nulls; nothing for other types.
std::optional<std::wstring> value_text(const RegValue& v) {
  if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) return std::nullopt;
  std::wstring text(v.bytes.size() / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(text.data(), v.bytes.data(), text.size() * sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  if (v.type == REG_EXPAND_SZ) {
    const DWORD n = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring expanded(n, L'\0');
    if (ExpandEnvironmentStringsW(text.c_str(), expanded.data(), n) == 0) return std::nullopt;
    while (!expanded.empty() && expanded.back() == L'\0') expanded.pop_back();
    return expanded;
  }
  return text;
}

bool is_file(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::string failed(const char* what, DWORD code) { return std::string(what) + ": " + error_text(code); }

std::wstring parent_of(const std::wstring& path) {
  const std::size_t cut = path.rfind(L'\\');
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// HKCU\`path` opened to hear of changes, or the nearest key above it that exists; `opened`
// says which. Null when not even HKCU\Software opens.
HKEY open_nearest(std::wstring path, std::wstring& opened) {
  while (!path.empty()) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_NOTIFY, &key) == ERROR_SUCCESS) {
      opened = path;
      return key;
    }
    path = parent_of(path);
  }
  opened.clear();
  return nullptr;
}

// One key the start at login depends on, open to hear of its changes: its values, or (`what`
// REG_NOTIFY_CHANGE_NAME) its subkeys coming and going. A key that does not exist yet is
// waited for on the nearest one above it that does, subkeys at any depth, since one call
// may create the whole chain. Each has an event of its own, so that only a notice that
// fired is armed again (Wine loses one armed anew while it waits).
struct Watched {
  std::wstring path;    // the key meant
  std::wstring opened;  // the key open: the one meant, or one above it
  HKEY key = nullptr;
  HANDLE event = nullptr;
  DWORD what = 0;
};

void close_watches(std::vector<Watched>& watches) {
  for (Watched& w : watches) {
    RegCloseKey(w.key);
    CloseHandle(w.event);
  }
  watches.clear();
}

bool arm(const Watched& w) {
  const bool exact = w.opened == w.path;
  const DWORD filter = exact ? w.what : REG_NOTIFY_CHANGE_NAME;
  return RegNotifyChangeKeyValue(w.key, exact ? FALSE : TRUE, filter, w.event, TRUE) == ERROR_SUCCESS;
}

// The Run key and Explorer's record, each with its parent, where the key itself coming or
// going is heard; every one armed. Those that cannot be opened or armed are left out.
std::vector<Watched> open_watches() {
  std::vector<Watched> out;
  for (const wchar_t* path : {kRunKey, kStartupApprovedKey}) {
    for (auto [meant, what] : {std::pair{std::wstring(path), DWORD{REG_NOTIFY_CHANGE_LAST_SET}},
                               std::pair{parent_of(path), DWORD{REG_NOTIFY_CHANGE_NAME}}}) {
      Watched w{meant, {}, nullptr, CreateEventW(nullptr, FALSE, FALSE, nullptr), what};
      w.key = open_nearest(meant, w.opened);
      if (w.key == nullptr || w.event == nullptr || !arm(w)) {
        if (w.key != nullptr) RegCloseKey(w.key);
        if (w.event != nullptr) CloseHandle(w.event);
        continue;
      }
      out.push_back(std::move(w));
    }
  }
  return out;
}

// Whether each key meant still opens as it did: none came or went since.
bool same_keys(const std::vector<Watched>& watches) {
  for (const Watched& w : watches) {
    std::wstring opened;
    HKEY key = open_nearest(w.path, opened);
    if (key != nullptr) RegCloseKey(key);
    if (opened != w.opened) return false;
  }
  return true;
}

// The watch's thread. A notice that fired is armed again, or, when a key came or went,
// every key is opened anew; then the core is told and reads the state again, so a change
// in between is read or heard.
void watch_loop(std::promise<void>* armed) {
  platform::set_current_thread_name("zubi-autostart");
  std::vector<Watched> watches = open_watches();
  armed->set_value();
  while (!watches.empty()) {
    std::vector<HANDLE> events;
    for (const Watched& w : watches) events.push_back(w.event);
    const DWORD got = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, INFINITE);
    if (got >= WAIT_OBJECT_0 + events.size()) break;  // the handles are no longer valid: nothing more to hear
    if (!same_keys(watches) || !arm(watches[got - WAIT_OBJECT_0])) {
      close_watches(watches);
      watches = open_watches();
    }
    if (hooks().autostart_changed) hooks().autostart_changed();
  }
}

}  // namespace

void watch_autostart() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::promise<void> armed;
    // Lives as long as the process, like the other watches. Without it there is nothing to
    // hear from; the reads at start and on open stand.
    if (backend::start_detached_thread([&armed] { watch_loop(&armed); })) return;
    armed.get_future().wait();
  });
}

std::wstring run_command_program(std::wstring_view command) {
  std::size_t start = 0;
  while (start < command.size() && (command[start] == L' ' || command[start] == L'\t')) ++start;
  command.remove_prefix(start);
  if (command.empty()) return {};
  if (command.front() == L'"') {
    const std::size_t close = command.find(L'"', 1);
    if (close == std::wstring_view::npos) return {};
    return std::wstring(command.substr(1, close - 1));
  }
  // Unquoted: the system reads up to the first ".exe" that ends a word, else to the
  // first blank.
  for (std::size_t at = command.find(L'.'); at != std::wstring_view::npos; at = command.find(L'.', at + 1)) {
    if (command.size() - at < 4) break;
    const std::wstring_view ext = command.substr(at, 4);
    const bool exe = CompareStringOrdinal(ext.data(), 4, L".exe", 4, TRUE) == CSTR_EQUAL;
    if (exe && (at + 4 == command.size() || command[at + 4] == L' ' || command[at + 4] == L'\t')) {
      return std::wstring(command.substr(0, at + 4));
    }
  }
  return std::wstring(command.substr(0, command.find_first_of(L" \t")));
}

bool startup_record_disabled(const std::vector<unsigned char>& record) {
  return !record.empty() && (record.front() & 1) != 0;
}

std::optional<std::wstring> module_path() {
  // Long paths go past MAX_PATH: grow until the whole path fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::nullopt;
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return std::nullopt;
    path.resize(path.size() * 2);
  }
}

}  // namespace zubi::win32

namespace zubi::platform {

bool autostart_enabled() {
  using namespace win32;
  LSTATUS error = ERROR_SUCCESS;
  const auto run = read_value(kRunKey, kRunValueName, error);
  if (!run) return false;
  const auto command = value_text(*run);
  if (!command || !is_file(run_command_program(*command))) return false;
  const auto record = read_value(kStartupApprovedKey, kRunValueName, error);
  if (!record || record->type != REG_BINARY) return true;
  return !startup_record_disabled(record->bytes);
}

std::optional<std::string> set_autostart(bool enabled) {
  using namespace win32;
  if (!enabled) {
    const LSTATUS st = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kRunValueName);
    // No value, or no Run key at all: nothing starts, which is what was asked.
    if (st == ERROR_SUCCESS || st == ERROR_FILE_NOT_FOUND) return std::nullopt;
    return failed("não consegui desligar o início com o Windows", static_cast<DWORD>(st));
  }
  const auto path = module_path();
  if (!path) return failed("não consegui saber onde está o zubi.exe", GetLastError());
  // Quoted: the path may hold blanks, and the installer writes it the same way.
  const std::wstring command = L"\"" + *path + L"\"";
  HKEY key = nullptr;
  LSTATUS st = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (st == ERROR_SUCCESS) {
    st = RegSetValueExW(key, kRunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                        static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  if (st != ERROR_SUCCESS) return failed("não consegui ligar o início com o Windows", static_cast<DWORD>(st));
  // A record from Task Manager's "Disable" would keep it off: without one the entry runs.
  LSTATUS read_error = ERROR_SUCCESS;
  const auto record = read_value(kStartupApprovedKey, kRunValueName, read_error);
  if (record && record->type == REG_BINARY && startup_record_disabled(record->bytes)) {
    st = RegDeleteKeyValueW(HKEY_CURRENT_USER, kStartupApprovedKey, kRunValueName);
    if (st != ERROR_SUCCESS && st != ERROR_FILE_NOT_FOUND) {
      return failed("o início com o Windows continua desativado no Gerenciador de Tarefas", static_cast<DWORD>(st));
    }
  }
  return std::nullopt;
}

}  // namespace zubi::platform
