#include <cstdio>

#include "app/app.h"
#include "platform/platform.h"

namespace zubi::app {

namespace {

// The settings page may have paused the shortcuts while recording a key; closing its
// window must not leave them paused. Only a real change is announced.
void end_shortcut_pause() {
  if (!app_state().shortcuts_paused.exchange(false)) return;
  broadcast_settings();
  refresh_tray();
}

}  // namespace

void open_settings() {
  if (platform::window_exists("settings")) {
    platform::window_present("settings");
    return;
  }
  // Two callers racing here both see no window; the backend refuses the second build
  // because the label is taken, so one window results and only that line is printed.
  if (auto err = platform::build_settings_window(end_shortcut_pause)) {
    std::fprintf(stderr, "[zubi] não consegui abrir as configurações: %s\n", err->c_str());
  }
}

}  // namespace zubi::app
