// Diagnostics of a GUI program. Windows gives such a program no console of its own, so
// the "[zubi] " lines reach one only when the program that started Zubi has a console:
// Zubi attaches to it. A handle the parent handed over (a redirect to a file or a pipe)
// is kept as it is.
#include <windows.h>

#include <cstdio>

#include "platform/platform.h"
#include "platform/win32/backend.h"

namespace zubi::win32 {

namespace {

bool usable(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  SetLastError(NO_ERROR);
  return GetFileType(h) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

// Runs on a thread the system starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // The shell that started Zubi did not wait for it: these keys are meant for the
      // shell's own work, as for a program started in the background on Linux.
      return TRUE;
    case CTRL_CLOSE_EVENT:
      // The console goes away and takes the process with it once this returns: quit
      // and write the last save first.
      platform::run_on_main_wait([] { quit_from_desktop(true); });
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void attach_parent_console() {
  // Each line leaves at once: the system may end the process without a flush (at the
  // session's end), and the C runtime buffers standard error into a pipe or a file.
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  const bool err_ok = usable(GetStdHandle(STD_ERROR_HANDLE));
  const bool out_ok = usable(GetStdHandle(STD_OUTPUT_HANDLE));
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  SetConsoleCtrlHandler(on_console_event, TRUE);
  if (!err_ok && std::freopen("CONOUT$", "w", stderr)) std::setvbuf(stderr, nullptr, _IONBF, 0);
  if (!out_ok) (void)std::freopen("CONOUT$", "w", stdout);
}

}  // namespace zubi::win32
