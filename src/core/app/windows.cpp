// The two windows: the settings window opened or raised, the duck window's painter started.
#include <cstdio>

#include "app/app.h"
#include "platform/platform.h"
#include "shortcuts/registry.h"
#include "state/state.h"
#include "state/views.h"

namespace zubi::app {

void open_settings() {
  if (platform::window_exists("settings")) {
    platform::window_present("settings");
    return;
  }
  // Two callers racing here both see no window; the backend refuses the second build
  // because the label is taken, so one window results and only that line is printed.
  // The page may have paused the shortcuts while recording a key; closing its window must
  // not leave them paused. The backend runs this after the window's own calls, a pause
  // among them; the resume waits its turn behind a replacement in progress, so it runs on
  // a worker, never on the event loop that registration itself needs.
  auto on_destroyed = [] { platform::spawn_task([] { shortcuts::set_shortcuts_paused(false); }); };
  // The new page shows the start at login as the system says it is now, whatever changed
  // it while no one was told.
  read_autostart();
  if (auto err = platform::build_settings_window(on_destroyed)) {
    std::fprintf(stderr, "[zubi] não consegui abrir as configurações: %s\n", err->c_str());
  }
}

platform::DuckStart duck_painter_ready() {
  platform::DuckStart start{state::look_json(), sim::view_to_json(state::app_state().view.get())};
  mark_duck_ready();
  return start;
}

}  // namespace zubi::app
