// The start at login on Windows: the value "Zubi" of the user's Run key, holding the quoted
// path of zubi.exe as the installer writes it. Task Manager's and Settings' "Startup apps"
// switch does not touch that value: it keeps its own record of the same name under
// Explorer\StartupApproved\Run, whose first byte is odd while the entry is turned off
// (2 on, 3 off; the rest is when it was changed). No Microsoft page describes that record;
// what is read here is what the system is seen to write. A thread of its own hears every
// change of either key and tells the core, until the event loop ends.
#include <windows.h>

#include <cstdio>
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
    if (g_autostart_open_key(HKEY_CURRENT_USER, path.c_str(), 0, KEY_NOTIFY, &key) == ERROR_SUCCESS) {
      opened = path;
      return key;
    }
    path = parent_of(path);
  }
  opened.clear();
  return nullptr;
}

// One key the start at login depends on, open to hear of its changes, each with an event
// of its own so that only a notice that fired is armed again (Wine loses one armed anew
// while it waits). `values`: the key meant is heard for its values; otherwise for its
// subkeys coming and going (the parent of a key meant, which hears it deleted: a watch is
// not told of its own key's deletion). A key meant that does not exist yet is waited for
// on the nearest key above it, for its own subkeys only: a watch of the whole subtree
// there (Explorer's key, say) would wake on every key Explorer makes for itself.
struct Watched {
  std::wstring path;    // the key meant
  std::wstring opened;  // the key open: the one meant, or one above it
  HKEY key = nullptr;
  HANDLE event = nullptr;
  bool values = false;
};

void close_watches(std::vector<Watched>& watches) {
  for (Watched& w : watches) {
    RegCloseKey(w.key);
    CloseHandle(w.event);
  }
  watches.clear();
}

bool arm(const Watched& w) {
  const DWORD filter = w.values && w.opened == w.path ? REG_NOTIFY_CHANGE_LAST_SET : REG_NOTIFY_CHANGE_NAME;
  return RegNotifyChangeKeyValue(w.key, FALSE, filter, w.event, TRUE) == ERROR_SUCCESS;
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

// The Run key and Explorer's record, each with its parent while it exists, every one
// armed. False when one could not be opened or armed (it is left out).
bool open_watches(std::vector<Watched>& out) {
  // A key made or taken away between its opening and its arming would go unheard: open
  // again until the keys stand still (a few rounds; a busy registry is heard next time).
  for (int round = 0; round < 3; ++round) {
    close_watches(out);
    bool all = true;
    for (const wchar_t* path : {kRunKey, kStartupApprovedKey}) {
      Watched meant{path, {}, nullptr, nullptr, true};
      meant.key = open_nearest(meant.path, meant.opened);
      const bool exists = meant.key != nullptr && meant.opened == meant.path;
      std::vector<Watched> pair;
      pair.push_back(std::move(meant));
      if (exists) pair.push_back(Watched{parent_of(path), {}, nullptr, nullptr, false});
      for (Watched& w : pair) {
        if (w.key == nullptr && !w.values) w.key = open_nearest(w.path, w.opened);
        if (w.key != nullptr) w.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (w.key == nullptr || w.event == nullptr || !arm(w)) {
          if (w.key != nullptr) RegCloseKey(w.key);
          if (w.event != nullptr) CloseHandle(w.event);
          all = false;
          continue;
        }
        out.push_back(std::move(w));
      }
    }
    if (!all || same_keys(out)) return all;
  }
  return true;
}

void report_change() {
  if (hooks().autostart_changed) hooks().autostart_changed();
}

struct WatchThread {
  HANDLE stop = nullptr;  // manual reset: set once, when the loop ends
  HANDLE done = nullptr;  // manual reset: set by the thread as it ends
};
WatchThread g_watch;

// The watch's thread, until the stop event. A notice of a key's values is reported; one of
// keys coming or going opens every key anew and is reported when the keys meant moved, so
// a change in between is read (the core reads the state again on each report) or heard.
// Keys that cannot be opened are tried again after a pause, said once on standard error.
void watch_loop(std::promise<void>* armed) {
  platform::set_current_thread_name("zubi-autostart");
  std::vector<Watched> watches;
  bool complete = open_watches(watches);
  armed->set_value();
  bool told = false;
  for (;;) {
    if (!complete && !told) {
      std::fputs("[zubi] não consegui acompanhar no registro o início com o Windows; tento de novo daqui a pouco\n",
                 stderr);
      told = true;
    }
    std::vector<HANDLE> events{g_watch.stop};
    for (const Watched& w : watches) events.push_back(w.event);
    const DWORD got = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE,
                                             complete ? INFINITE : g_autostart_retry_ms);
    if (got == WAIT_OBJECT_0) break;
    if (got == WAIT_TIMEOUT || got >= WAIT_OBJECT_0 + events.size()) {
      // The pause after a failed opening, or handles no longer valid: open all again.
      if (got != WAIT_TIMEOUT && WaitForSingleObject(g_watch.stop, g_autostart_retry_ms) == WAIT_OBJECT_0) break;
      complete = open_watches(watches);
      if (complete) report_change();  // what changed while nothing was heard
      continue;
    }
    const Watched& fired = watches[got - WAIT_OBJECT_0 - 1];
    const bool values_changed = fired.values && fired.opened == fired.path;
    if (!same_keys(watches) || !arm(fired)) {
      complete = open_watches(watches);
      report_change();
    } else if (values_changed) {
      report_change();
    }
  }
  close_watches(watches);
  SetEvent(g_watch.done);
}

}  // namespace

RegOpenKeyFn g_autostart_open_key = RegOpenKeyExW;
DWORD g_autostart_retry_ms = 5000;

void watch_autostart() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_watch.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_watch.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_watch.stop == nullptr || g_watch.done == nullptr) return;  // the reads at start and on open stand
    std::promise<void> armed;
    // Ended through the stop event when the loop ends (stop_autostart_watch). Without it
    // there is nothing to hear from; the reads at start and on open stand.
    if (backend::start_detached_thread([&armed] { watch_loop(&armed); })) {
      SetEvent(g_watch.done);
      return;
    }
    armed.get_future().wait();
  });
}

void stop_autostart_watch() {
  if (g_watch.stop == nullptr || g_watch.done == nullptr) return;
  SetEvent(g_watch.stop);
  // It ends at once unless a report is on its way; it must not outlive on_exit's teardown.
  WaitForSingleObject(g_watch.done, 5000);
}

bool autostart_watch_running() {
  return g_watch.done != nullptr && WaitForSingleObject(g_watch.done, 0) == WAIT_TIMEOUT;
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
