// The "zubi-hold" watcher: polls Ctrl, the left button and the pointer, lets the duck
// window catch the pointer while Ctrl is held over the duck, and tells the simulation when
// a Ctrl+drag of the duck starts and ends.
#pragma once

#include <optional>
#include <string>

#include "state/state.h"
#include "sim/duck.h"

namespace zubi::hold {

struct HoldWatcher {
  bool prev_down = false;         // left button down at the previous poll
  bool dragging = false;          // a drag this watcher started is in progress
  bool last_interactive = false;  // last click-through request: true = window catches the pointer
};

struct PollInput {
  state::DuckAnchor anchor;
  std::optional<sim::Vec2> pointer;  // nothing when it could not be read
  bool ctrl = false;
  bool down = false;  // left button
};

struct PollResult {
  std::optional<sim::SimMessage> message;  // HoldStart or HoldEnd
  std::optional<bool> click_through;       // set the duck window's click-through to this
};

// The part of the window that shows the duck, edges included.
bool in_hit_box(const state::DuckAnchor& a, sim::Vec2 p);

// One poll's decisions. Does nothing at all while the duck has not been placed.
PollResult poll_step(HoldWatcher& w, const PollInput& in);

// One poll against the platform and AppState. True while the next poll is due in 25 ms
// (Ctrl down or a drag running) rather than at the next key or button change.
bool poll_once(HoldWatcher& w);

// Starts the detached "zubi-hold" thread (polling every 25 ms while it matters); an
// error text when it cannot be created.
std::optional<std::string> start_hold_thread();

}  // namespace zubi::hold
