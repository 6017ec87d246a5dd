// The "zubi-sim" thread: waits on the message channel, applies what arrives, runs a tick
// on every wake-up, and carries the tick's results out to the desktop and the shared state.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/state.h"
#include "config/config.h"
#include "sim/duck.h"
#include "sim/tick.h"

namespace zubi::sim {

// Starts the detached "zubi-sim" thread (never joined); an error text when the thread
// cannot be created.
std::optional<std::string> start_sim_thread(app::SimReceiver rx, config::Mood mood);

// The loop on the calling thread. Returns after a drain that held Shutdown (every message
// of that drain applied first) or once every sender is gone.
void run_sim_loop(app::SimReceiver& rx, DuckState& d, SimLoop& loop);

// One tick at instant `t` against the platform and AppState. `clock` times the monitor
// query; without one, `t` stands in (tests that run on made-up instants).
void run_platform_tick(DuckState& d, SimLoop& loop, Instant t, std::function<Instant()> clock = {});

}  // namespace zubi::sim
