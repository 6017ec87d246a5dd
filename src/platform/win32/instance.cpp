// One Zubi per user session. Two ducks would be two processes saving the same config.json,
// so a second start asks the running Zubi to open its settings window and ends.
//
// The request is a registered window message without data. Whoever sends it is not
// checked: window messages do not cross sessions, the lock's name lives in this
// session's namespace, and any program of the session that can reach the window can
// already do anything the user can; the worst it can do with this message is open the
// settings window.
#include <windows.h>

#include <cstdio>

#include "platform/platform.h"
#include "platform/win32/backend.h"

namespace zubi::win32 {

namespace {

constexpr const wchar_t* kInstanceLock = L"Local\\app.zubi.desktop";
constexpr DWORD kRetryMs = 50;

// Takes the session's lock: true when this process is the first to hold it. The handle
// is never closed, so the lock lasts as long as the process however it ends.
bool take_lock(DWORD& error) {
  HANDLE lock = g_create_mutex(nullptr, FALSE, kInstanceLock);
  error = GetLastError();
  if (lock == nullptr) return false;
  if (error != ERROR_ALREADY_EXISTS) return true;
  CloseHandle(lock);
  return false;
}

}  // namespace

CreateMutexFn g_create_mutex = CreateMutexW;
AllowSetForegroundFn g_allow_set_foreground = AllowSetForegroundWindow;

bool hand_to_running(HWND running, UINT message, WPARAM which, UINT timeout_ms) {
  DWORD running_pid = 0;
  if (GetWindowThreadProcessId(running, &running_pid) && running_pid != 0) g_allow_set_foreground(running_pid);
  DWORD_PTR answer = 0;
  return SendMessageTimeoutW(running, message, which, 0, SMTO_ABORTIFHUNG, timeout_ms, &answer) &&
         answer == static_cast<DWORD_PTR>(kOpenSettingsTaken);
}

InstanceClaim claim_instance() {
  const UINT request = RegisterWindowMessageW(kOpenSettingsMessage);
  const ULONGLONG start = GetTickCount64();
  // The running Zubi holds the lock a moment before its window exists, and one that is
  // ending has a window that no longer answers: keep trying for a while, and take over
  // once it has gone.
  for (;;) {
    DWORD error = 0;
    if (take_lock(error)) return InstanceClaim::ours;
    // The lock exists but was made by a Zubi with more rights (run as administrator):
    // another Zubi runs, and a second duck would save into the same config.json.
    if (error == ERROR_ACCESS_DENIED) return InstanceClaim::other_rights;
    if (error != ERROR_ALREADY_EXISTS) {
      // Without the lock nothing can tell two Zubis apart; run rather than refuse to.
      std::fprintf(stderr, "[zubi] instância única: %s\n", error_text(error).c_str());
      return InstanceClaim::ours;
    }
    const ULONGLONG waited = GetTickCount64() - start;
    if (waited >= kRunningAnswerMs) return InstanceClaim::no_answer;
    if (HWND running = FindWindowW(kAppWindowClass, nullptr)) {
      if (hand_to_running(running, request, 0, static_cast<UINT>(kRunningAnswerMs - waited))) {
        return InstanceClaim::handed_over;
      }
    }
    Sleep(kRetryMs);
  }
}

void on_second_start() {
  // Not on the event loop: opening the window waits for locks the workers take.
  if (const auto& open = hooks().open_settings) platform::spawn_task(open);
}

}  // namespace zubi::win32

namespace zubi::platform {

std::optional<std::string> quit_running() {
  HWND running = FindWindowW(win32::kAppWindowClass, nullptr);
  if (running == nullptr) return "nenhum Zubi está aberto nesta sessão";
  DWORD pid = 0;
  GetWindowThreadProcessId(running, &pid);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  // The hidden window takes WM_CLOSE as "Sair"; quitting flushes the last save.
  if (!PostMessageW(running, WM_CLOSE, 0, 0)) {
    const DWORD error = GetLastError();
    if (process != nullptr) CloseHandle(process);
    return win32::error_text(error);
  }
  if (process == nullptr) return std::nullopt;  // asked, but it cannot be watched
  const DWORD waited = WaitForSingleObject(process, 10000);
  CloseHandle(process);
  if (waited == WAIT_OBJECT_0) return std::nullopt;
  return "o Zubi desta sessão não terminou em 10 s";
}

}  // namespace zubi::platform
