// `zubi --toggle-chase`, `--next-mood` and `--settings`: a registered window message to the
// running Zubi's hidden window, which does what the shortcut or the tray item does. As
// with a second start, the sender is not checked: window messages stay inside the session,
// and any program there can already press the shortcuts.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/backend.h"

namespace zubi::win32 {

bool on_remote_action(WPARAM which) {
  platform::RemoteAction action;
  switch (which) {
    case kRemoteToggleChase:
      action = platform::RemoteAction::toggle_chase;
      break;
    case kRemoteNextMood:
      action = platform::RemoteAction::next_mood;
      break;
    case kRemoteOpenSettings:
      action = platform::RemoteAction::open_settings;
      break;
    default:
      return false;
  }
  // Not on the event loop: the actions save and wait for locks the workers take.
  platform::spawn_task([action, run = hooks().remote_action] {
    if (run) run(action);
  });
  return true;
}

}  // namespace zubi::win32

namespace zubi::platform {

std::optional<std::string> ask_running(RemoteAction action) {
  WPARAM which = win32::kRemoteOpenSettings;
  if (action == RemoteAction::toggle_chase) which = win32::kRemoteToggleChase;
  if (action == RemoteAction::next_mood) which = win32::kRemoteNextMood;
  HWND running = FindWindowW(win32::kAppWindowClass, nullptr);
  if (running == nullptr) return "nenhum Zubi está aberto nesta sessão";
  const UINT message = RegisterWindowMessageW(win32::kRemoteActionMessage);
  if (!win32::hand_to_running(running, message, which, win32::kRunningAnswerMs)) {
    return "um Zubi está aberto nesta sessão, mas não respondeu";
  }
  return std::nullopt;
}

}  // namespace zubi::platform
