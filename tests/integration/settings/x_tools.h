// Small tools the settings tests share: running a command for its output, and closing a
// window the way a window manager's close button does.
#pragma once

#include <cstdio>
#include <string>

// Last: Xlib's macros (None, Status, ...) would break headers included after it.
#include <X11/Xlib.h>

namespace zubi::testing_x {

// Runs `cmd` in a shell; its standard output without trailing newlines and spaces.
inline std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// What a window manager's close button does: ask the client to close its window.
inline bool ask_to_close(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &ev);
  XFlush(d);
  XCloseDisplay(d);
  return true;
}

}  // namespace zubi::testing_x
