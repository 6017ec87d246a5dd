// Internals shared by the files of the Win32 backend (and its tests). The core never
// includes this; it sees only platform/platform.h.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace zubi::win32 {

// The start at login: the user's Run value, and the record Explorer keeps of whether the
// user turned that entry off (Task Manager's or Settings' "Startup apps").
inline constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* kStartupApprovedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
inline constexpr const wchar_t* kRunValueName = L"Zubi";

// The class of the program's hidden top-level window. A second start finds the running
// Zubi by it; the desktop's broadcasts (display and work-area changes, the session's end)
// reach it, since only top-level windows receive them.
inline constexpr const wchar_t* kAppWindowClass = L"app.zubi.desktop";
// The registered message a second start sends the running Zubi to open its settings.
inline constexpr const wchar_t* kOpenSettingsMessage = L"app.zubi.desktop.open-settings";
// The registered message `zubi --toggle-chase`, `--next-mood` and `--settings` send the
// running Zubi; wParam is one of the kRemote* values below. Answered like a second start.
inline constexpr const wchar_t* kRemoteActionMessage = L"app.zubi.desktop.remote-action";
inline constexpr WPARAM kRemoteToggleChase = 1;
inline constexpr WPARAM kRemoteNextMood = 2;
inline constexpr WPARAM kRemoteOpenSettings = 3;
// What the running Zubi answers that message with, so the second start knows it was taken.
inline constexpr LRESULT kOpenSettingsTaken = 0x5a756269;  // "Zubi"

// The hooks given to platform::run; empty callables before it was called.
const platform::AppHooks& hooks();

// The hidden top-level window, or null before run() created it.
HWND app_window();

// Whether the caller runs on the event loop's thread.
bool on_loop_thread();

// Text between UTF-8 (the core's) and UTF-16 (Windows'). Invalid input gives "".
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);
// The system's description of an error code, in UTF-8 without the trailing newline or
// period; the code in figures when the system has none.
std::string error_text(DWORD code);

// The program a Run command line starts: the quoted part, else up to the first ".exe"
// that ends a word, else up to the first blank. Empty for a blank or unclosed command.
std::wstring run_command_program(std::wstring_view command);
// Whether a StartupApproved record marks its entry turned off (its first byte odd).
bool startup_record_disabled(const std::vector<unsigned char>& record);
// The full path of this program's executable, however long; nothing on failure
// (GetLastError says why).
std::optional<std::wstring> module_path();
// Starts the thread that hears changes of the Run key and of Explorer's record (keys that
// do not exist yet included) and reports each through hooks().autostart_changed. Once,
// after setup; later calls do nothing. Returns once it listens.
void watch_autostart();
// Ends that thread and waits (a few seconds at most) until it has let go of its keys and
// events. When the loop ends, before on_exit.
void stop_autostart_watch();
// Whether the thread runs. For tests.
bool autostart_watch_running();
// How the watch opens the keys it listens to: RegOpenKeyExW, replaced only by tests (a key
// that cannot be opened cannot be had under Wine otherwise). Set before watch_autostart.
using RegOpenKeyFn = LSTATUS(WINAPI*)(HKEY root, LPCWSTR path, DWORD options, REGSAM rights, PHKEY key);
extern RegOpenKeyFn g_autostart_open_key;
// How long the watch waits before it tries again to open keys it could not open.
extern DWORD g_autostart_retry_ms;

// The full-screen watch (fullscreen.cpp): an app bar on a hidden window of its own, told
// by the shell with kAppBarMessage (wParam ABN_FULLSCREENAPP, lParam whether a full-screen
// window opened), plus the system's notification state on foreground changes. Reports
// changes through hooks().fullscreen_changed. Started after setup and stopped (the app bar
// removed) when the loop ends, both on the event loop.
inline constexpr UINT kAppBarMessage = WM_APP + 1;
void start_fullscreen_watch();
void stop_fullscreen_watch();
// The watch's window, or null when it is not running.
HWND fullscreen_window();
// Whether a SHQueryUserNotificationState answer means something full-screen is shown: a
// full-screen program, an exclusive Direct3D one, or presentation mode.
bool notification_state_fullscreen(int state);
// Whether the foreground window `w` may be a full-screen program. The desktop is not: the
// shell's window (GetShellWindow, class Progman) and the WorkerW windows that hold the
// wallpaper are monitor-sized and take the focus on a click on the desktop. Nor are Zubi's
// own windows.
bool may_be_fullscreen(HWND w);

// Registers the window class `name` of this program with `proc`; true also when a window
// of that kind was registered before. On false, GetLastError says why.
bool register_window_class(const wchar_t* name, WNDPROC proc);

// Makes standard error (and output) reach the console of the program that started this
// one, when there is one and the parent did not hand over a handle of its own already;
// and turns that console's Ctrl+C, Ctrl+Break and closing into a quit. Once, first thing.
void attach_parent_console();

// Whether this start is the one Zubi of its user session. `handed_over`: a Zubi already
// running there took the request to open its settings window, so this start ends with
// status 0; `no_answer`: one runs but did not answer within about 2 s; `other_rights`: one
// runs with other rights (elevated), whose lock this start may not open and whose window
// it may not ask. Call once, before the hidden window exists.
enum class InstanceClaim { ours, handed_over, no_answer, other_rights };
InstanceClaim claim_instance();
// How claim_instance makes the session's lock: CreateMutexW, replaced only by tests (an
// elevated Zubi cannot be had under Wine).
using CreateMutexFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES attributes, BOOL owned, LPCWSTR name);
extern CreateMutexFn g_create_mutex;

// The desktop asked the program to end (the session ends, a close request): quit as
// SIGTERM does on Linux. `ends_on_return`: the system may end the process as soon as the
// caller returns, so the last save is written before this returns. Event-loop thread.
void quit_from_desktop(bool ends_on_return);

// Called by the hidden window on the registered message of a second start: opens the
// settings window on a worker. Event-loop thread.
void on_second_start();

// Called by the hidden window on kRemoteActionMessage: runs the action on a worker. False
// for a wParam that names no action. Event-loop thread.
bool on_remote_action(WPARAM which);

// How long a second start or a command-line action waits for the running Zubi's answer.
inline constexpr UINT kRunningAnswerMs = 2000;
// Sends a registered `message` (with `which`) to the running Zubi's hidden window `running`,
// having first given that process the right to bring a window to the front: this start
// (from the Start menu or a terminal) may have it, the running Zubi may not, and the
// request may open its settings window. Whether it answered kOpenSettingsTaken within
// `timeout_ms`.
bool hand_to_running(HWND running, UINT message, WPARAM which, UINT timeout_ms);
// How hand_to_running passes that right on: AllowSetForegroundWindow, replaced only by
// tests (Wine does not enforce the foreground rules, so only the call can be seen).
using AllowSetForegroundFn = BOOL(WINAPI*)(DWORD process_id);
extern AllowSetForegroundFn g_allow_set_foreground;

}  // namespace zubi::win32
