// zubi-settings --ipc-fd=N
// The settings window of Zubi, started by the program with one end of a private socket
// pair. It ends when the window is closed or when the program goes away.
#include <csignal>
#include <cstdio>
#include <string_view>

#include "helper.h"

// The test variant of the helper opens its own page and shows the page's console.
#ifndef ZUBI_SETTINGS_START_PATH
#define ZUBI_SETTINGS_START_PATH "/settings.html"
#define ZUBI_SETTINGS_CONSOLE false
#endif

int main(int argc, char** argv) {
  using namespace zubi::settings;
  if (argc != 2) {
    std::fputs("[zubi] uso: zubi-settings --ipc-fd=N\n", stderr);
    return 2;
  }
  FdCheck fd = parse_ipc_fd(argv[1]);
  if (fd.fd < 0) {
    std::fprintf(stderr, "[zubi] não consegui abrir as configurações: %s\n", fd.error.c_str());
    return 2;
  }
  // A write to a closed socket is reported by send(), never as a signal.
  std::signal(SIGPIPE, SIG_IGN);

  // Window placement and focus need X11; under Wayland this runs through XWayland.
  gdk_set_allowed_backends("x11");
  // The window class (WM_CLASS) names Zubi, so desktops group and label it as Zubi's.
  // GTK derives the class from the program name while it starts, so it is set after.
  g_set_prgname("zubi-settings");
  if (!gtk_init_check(&argc, &argv)) {
    // The program reports this line as the reason its settings window did not open.
    const char* display = g_getenv("DISPLAY");
    std::fprintf(stderr, "[zubi] não consegui abrir a tela X11 (DISPLAY=%s)\n", display ? display : "");
    return 1;
  }
  gdk_set_program_class("Zubi");

  Helper h;
  h.fd = fd.fd;
  build_window(h, ZUBI_SETTINGS_START_PATH, ZUBI_SETTINGS_CONSOLE);
  watch_socket(h);
  if (!h.quitting) gtk_main();
  return h.exit_status;
}
