#include "platform/win32/settings_browser.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/win32/backend.h"

namespace zubi::win32 {

namespace {

constexpr int kPageWidth = 460;   // the settings window's inner size, in logical pixels
constexpr int kPageHeight = 720;

// `view`: KEY_WOW64_64KEY or KEY_WOW64_32KEY. Edge's installer is a 32-bit program and
// may register it in the 32-bit view only, which a 64-bit program does not see by default.
std::optional<std::wstring> read_app_path(HKEY root, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe", 0,
                    KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // RRF_RT_REG_SZ takes REG_EXPAND_SZ values too, expanded.
  DWORD size = 0;
  LSTATUS status = RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size);
  std::wstring value;
  if (status == ERROR_SUCCESS && size >= sizeof(wchar_t)) {
    value.resize(size / sizeof(wchar_t));
    status = RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &size);
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || size < sizeof(wchar_t)) return std::nullopt;
  value.resize(wcsnlen(value.c_str(), value.size()));
  // Some installers write the path in quotes.
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') value = value.substr(1, value.size() - 2);
  const DWORD attrs = GetFileAttributesW(value.c_str());
  if (value.empty() || attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  return value;
}

// One argument as CreateProcess's parser reads it back: quoted, with the backslashes
// before a quote doubled.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

// Zubi's Edge lives in this job, which ends it (and whatever it started) when the job's
// last handle closes: when end_settings_browser runs, or when Zubi's process ends however
// it ends. Zubi's Edge runs on a profile of its own, so no Edge of the user's is in it.
std::mutex g_job_mu;
HANDLE g_edge_job = nullptr;
bool g_job_failed = false;  // said once on standard error

// The job, made on first use; null when the system refuses one.
HANDLE edge_job_locked() {
  if (g_edge_job != nullptr || g_job_failed) return g_edge_job;
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job != nullptr && SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    g_edge_job = job;
    return job;
  }
  if (job != nullptr) CloseHandle(job);
  return nullptr;
}

std::optional<std::string> start_edge(const std::wstring& edge, const std::string& address) {
  auto profile = edge_profile_folder();
  if (!profile) return "não encontrei a pasta de dados locais";
  std::wstring line = edge_command_line(edge, address, *profile, settings_browser_place());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::lock_guard lk(g_job_mu);
  // Suspended until it is in the job, so that nothing it starts escapes it.
  if (!CreateProcessW(edge.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si,
                      &pi)) {
    return "não consegui iniciar o Microsoft Edge: " + error_text(GetLastError());
  }
  HANDLE job = edge_job_locked();
  if (job == nullptr || !AssignProcessToJobObject(job, pi.hProcess)) {
    if (!g_job_failed) {
      std::fprintf(stderr, "[zubi] o Edge das configurações não vai fechar junto com o Zubi: %s\n",
                   error_text(GetLastError()).c_str());
      g_job_failed = true;
    }
  }
  // Its window comes to the front only with a right to do so that Zubi passes on (when it
  // has one: it was asked from the tray, or by a second start that handed it over).
  AllowSetForegroundWindow(pi.dwProcessId);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return std::nullopt;
}

std::optional<std::string> open_default(const std::string& address) {
  // ShellExecute may hand the address over through COM; this thread may be any thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", to_wide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  const DWORD code = GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  if (result <= 32) return "não consegui abrir o navegador: " + error_text(code ? code : static_cast<DWORD>(result));
  return std::nullopt;
}

}  // namespace

std::optional<std::wstring> find_edge() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
      if (auto found = read_app_path(root, view)) return found;
    }
  }
  return std::nullopt;
}

std::optional<std::wstring> edge_profile_folder() {
  PWSTR base = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base))) return std::nullopt;
  std::wstring folder = std::wstring(base) + L"\\app.zubi.desktop";
  CoTaskMemFree(base);
  CreateDirectoryW(folder.c_str(), nullptr);  // Edge makes its own folder inside
  return folder + L"\\edge";
}

BrowserPlace settings_browser_place() {
  HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  UINT dpi_x = 96, dpi_y = 96;
  if (!GetMonitorInfoW(monitor, &info) || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) ||
      dpi_x == 0) {
    dpi_x = 96;
    info.rcWork = RECT{0, 0, 1024, 768};
  }
  // Edge's window options count pixels at 100 % and it scales them to the monitor, so
  // the page gets its 460 x 720 logical pixels at any scale. Its frame is about the
  // system's standard one.
  RECT frame{0, 0, kPageWidth, kPageHeight};
  AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
  BrowserPlace place;
  place.width = frame.right - frame.left;
  place.height = frame.bottom - frame.top;
  const double scale = dpi_x / 96.0;
  const RECT& work = info.rcWork;
  place.x = static_cast<int>(work.left / scale + ((work.right - work.left) / scale - place.width) / 2);
  place.y = static_cast<int>(work.top / scale + ((work.bottom - work.top) / scale - place.height) / 2);
  if (place.x < work.left / scale) place.x = static_cast<int>(work.left / scale);
  if (place.y < work.top / scale) place.y = static_cast<int>(work.top / scale);
  return place;
}

std::wstring edge_command_line(const std::wstring& edge, const std::string& address, const std::wstring& profile,
                               const BrowserPlace& place) {
  std::wstring line = quoted(edge);
  line += L" " + quoted(L"--app=" + to_wide(address));
  line += L" " + quoted(L"--user-data-dir=" + profile);
  line += L" --window-size=" + std::to_wstring(place.width) + L"," + std::to_wstring(place.height);
  line += L" --window-position=" + std::to_wstring(place.x) + L"," + std::to_wstring(place.y);
  // No welcome pages, questions about the default browser or sign-in in Zubi's profile.
  line += L" --no-first-run --no-default-browser-check --disable-sync --disable-extensions";
  return line;
}

void end_settings_browser() {
  std::lock_guard lk(g_job_mu);
  if (g_edge_job != nullptr) CloseHandle(g_edge_job);
  g_edge_job = nullptr;
  g_job_failed = true;  // Zubi is ending: no Edge is started after this
}

std::optional<std::string> show_in_browser(const std::string& address) {
  if (auto edge = find_edge()) {
    auto err = start_edge(*edge, address);
    if (!err) return std::nullopt;
    std::fprintf(stderr, "[zubi] %s; as configurações abrem no navegador padrão\n", err->c_str());
  } else {
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
      std::fputs("[zubi] o Microsoft Edge não foi encontrado; as configurações abrem no navegador padrão\n", stderr);
    }
  }
  return open_default(address);
}

}  // namespace zubi::win32
