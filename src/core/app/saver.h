// Saving the configuration off the changing thread. A change hands a snapshot over while
// it still holds the config lock, so snapshots queue in change order; the "zubi-save"
// thread writes them outside that lock, so no reader of the config (the simulation
// publishing its view among them) ever waits for the disk.
#pragma once

#include <optional>
#include <string>

#include "config/config.h"

namespace zubi::app {

// Queues `c` for writing to `path`. Call it with the config lock held. Only the newest
// snapshot waiting is written, so an older one never lands after a newer one.
void queue_save(config::Config c, std::optional<std::string> path);

// Returns once every snapshot queued before the call is written or has failed (its line
// printed). Quitting calls it so that no change is lost.
void flush_saves();

}  // namespace zubi::app
