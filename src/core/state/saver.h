// Saving the configuration off the changing thread. A change hands a snapshot over while
// it still holds the config lock, so snapshots queue in change order; the "zubi-save"
// thread writes them outside that lock, so no reader of the config (the simulation
// publishing its view among them) ever waits for the disk.
#pragma once

#include <optional>
#include <string>

#include "config/config.h"
#include "state/state.h"

namespace zubi::state {

// Queues `c` for writing to `path`. Call it with the config lock held. Only the newest
// snapshot waiting is written, so an older one never lands after a newer one.
void queue_save(config::Config c, std::optional<std::string> path);

// Returns once every snapshot queued before the call is written or has failed (its line
// printed). Quitting calls it so that no change is lost.
void flush_saves();

// Every change of the configuration: `change` runs on it under the config lock and the
// snapshot is queued before the lock is let go, so the last file written is the latest
// change. The disk write itself runs on the saver thread, outside the lock.
template <typename Change>
void change_and_save(Change&& change) {
  AppState& st = app_state();
  st.config.with([&](config::Config& c) {
    change(c);
    queue_save(c, st.config_path);
  });
}

}  // namespace zubi::state
