// Helpers for the Win32 backend's tests, which run under Wine: waiting on other
// processes, starting this test binary again as a child in one of its scenarios (see
// main.cpp), and reading what the child writes.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/backend.h"

namespace zubi::win32test {

// Polls until `pred` holds; waiting on an outside process, not timing behaviour.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

inline std::wstring own_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// A program started with its standard output and error going to one pipe that a thread
// of ours reads. The process is killed when the record goes, should a test fail early.
class Child {
 public:
  // Starts `exe` with `args` (already quoted as needed). An empty exe: this test binary.
  static std::unique_ptr<Child> start(const std::wstring& args, std::wstring exe = {}) {
    if (exe.empty()) exe = own_path();
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return nullptr;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = write_end;
    si.hStdError = write_end;
    std::wstring line = L"\"" + exe + L"\" " + args;
    PROCESS_INFORMATION pi{};
    const BOOL ok = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(write_end);
    if (!ok) {
      CloseHandle(read_end);
      return nullptr;
    }
    CloseHandle(pi.hThread);
    auto child = std::unique_ptr<Child>(new Child(pi.hProcess, pi.dwProcessId));
    Child* self = child.get();
    child->reader_ = std::thread([self, read_end] {
      char buf[512];
      DWORD n = 0;
      while (ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0) {
        std::lock_guard lk(self->mu_);
        self->output_.append(buf, n);
      }
      CloseHandle(read_end);
    });
    return child;
  }

  ~Child() {
    if (!exit_status()) TerminateProcess(process_, 99);
    WaitForSingleObject(process_, 5000);
    if (reader_.joinable()) reader_.join();
    CloseHandle(process_);
  }

  // Everything written so far.
  std::string output() {
    std::lock_guard lk(mu_);
    return output_;
  }
  bool wrote(const std::string& text) { return output().find(text) != std::string::npos; }
  bool wait_for_output(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return eventually([&] { return wrote(text); }, limit);
  }

  // The exit status once it has ended.
  std::optional<DWORD> exit_status() {
    DWORD code = 0;
    if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0 || !GetExitCodeProcess(process_, &code)) return std::nullopt;
    return code;
  }
  std::optional<DWORD> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    WaitForSingleObject(process_, static_cast<DWORD>(limit.count()));
    auto status = exit_status();
    // Everything it wrote is in once it has ended and the pipe is closed.
    if (status && reader_.joinable()) reader_.join();
    return status;
  }
  void kill() { TerminateProcess(process_, 99); }
  DWORD pid() const { return pid_; }

 private:
  Child(HANDLE process, DWORD pid) : process_(process), pid_(pid) {}
  HANDLE process_;
  DWORD pid_;
  std::thread reader_;
  std::mutex mu_;
  std::string output_;
};

// A named event: while it is set, the "autostart-watch" child cannot open registry keys.
inline constexpr const wchar_t* kRefuseRegistryEvent = L"Local\\zubi-test-refuse-registry";
// The window class of the test's Edge (main.cpp's stand-in, started as msedge.exe).
inline constexpr const wchar_t* kEdgeStandInClass = L"ZubiTestEdgeStandIn";

// What the backend reported through the fullscreen_changed hook, in order (main.cpp wires
// the hook here for the tests that run beside the event loop).
struct FullscreenReports {
  std::mutex mu;
  std::vector<std::optional<platform::ScreenRect>> seen;
};
inline FullscreenReports& fullscreen_reports() {
  static auto* r = new FullscreenReports;
  return *r;
}

// How many times the backend beside the tests reported a change of the start at login.
inline std::atomic<int>& autostart_reports() {
  static auto* n = new std::atomic<int>(0);
  return *n;
}

// The hidden window of the Zubi process `pid` (or its top-level window of another class),
// or null.
inline HWND app_window_of(DWORD pid, const wchar_t* window_class = win32::kAppWindowClass) {
  HWND found = nullptr;
  HWND w = nullptr;
  while ((w = FindWindowExW(nullptr, w, window_class, nullptr)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == pid) found = w;
  }
  return found;
}

}  // namespace zubi::win32test
