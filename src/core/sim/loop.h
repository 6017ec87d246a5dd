// The "zubi-sim" thread: waits on the message channel, applies what arrives, runs a tick
// on every wake-up, and carries the tick's results out to the desktop and, through the
// outputs it is given, to whoever keeps the shared state above the simulation.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "config/config.h"
#include "sim/channel.h"
#include "sim/duck.h"
#include "sim/tick.h"

namespace zubi::sim {

using SimReceiver = Channel<SimMessage>::Receiver;

// What the loop hands upward besides the desktop itself. Every member is called on the
// simulation's thread; an empty one does nothing (and an empty `duck_ready` means not yet).
struct SimOutputs {
  // Whether the duck window listens yet (or the start-up fallback gave up waiting).
  std::function<bool()> duck_ready;
  // The simulation may move the pointer from now on: tell the pages.
  std::function<void()> control_taken;
  // The duck window was placed: its anchor and the scale of the monitor under it.
  std::function<void(Vec2 anchor, float scale)> placed;
  // A Ctrl+drag gave the duck a new home: keep it.
  std::function<void(Vec2 home)> home_moved;
  // The published view changed.
  std::function<void(const DuckView& v)> view_changed;
};

// Starts the detached "zubi-sim" thread (never joined); an error text when the thread
// cannot be created.
std::optional<std::string> start_sim_thread(SimReceiver rx, config::Mood mood, SimOutputs outputs);

// The loop on the calling thread. Returns after a drain that held Shutdown (every message
// of that drain applied first) or once every sender is gone.
void run_sim_loop(SimReceiver& rx, DuckState& d, SimLoop& loop, const SimOutputs& outputs);

// One tick at instant `t` against the platform and `outputs`. `clock` times the monitor
// query; without one, `t` stands in (tests that run on made-up instants).
void run_platform_tick(DuckState& d, SimLoop& loop, const SimOutputs& outputs, Instant t,
                       std::function<Instant()> clock = {});

}  // namespace zubi::sim
