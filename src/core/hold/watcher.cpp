#include "hold/watcher.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "platform/platform.h"

namespace zubi::hold {

bool in_hit_box(const state::DuckAnchor& a, sim::Vec2 p) {
  const float s = a.scale;
  const float left = a.x - 48 * s;
  const float top = a.y - 100 * s;
  return p.x >= left && p.x <= left + 92 * s && p.y >= top && p.y <= top + 104 * s;
}

PollResult poll_step(HoldWatcher& w, const PollInput& in) {
  PollResult r;
  if (!in.anchor.known) return r;
  const sim::Vec2 p = in.pointer.value_or(sim::Vec2{0, 0});
  const bool inside = in.pointer.has_value() && in_hit_box(in.anchor, p);
  const bool ctrl_hover = in.ctrl && inside;

  // A drag starts only on a fresh press that began on the duck with Ctrl already down;
  // once started, only the button matters.
  if (!w.prev_down && in.down && !w.dragging && ctrl_hover) {
    r.message = sim::HoldStart{p.x, p.y};
    w.dragging = true;
  } else if (w.dragging && !in.down) {
    r.message = sim::HoldEnd{p.x, p.y};
    w.dragging = false;
  }

  const bool interactive = ctrl_hover || w.dragging;
  if (interactive != w.last_interactive) {
    r.click_through = !interactive;
    w.last_interactive = interactive;
  }
  w.prev_down = in.down;
  return r;
}

bool poll_once(HoldWatcher& w) {
  state::AppState& st = state::app_state();
  PollInput in;
  in.anchor = st.duck_anchor.get();
  if (!in.anchor.known) return false;
  const platform::InputState keys = platform::input_state();
  in.ctrl = keys.ctrl;
  in.down = keys.left_button;
  // Without Ctrl and without a drag the step never looks at the pointer, so the resting
  // poll spares the X server that second round trip.
  if (in.ctrl || w.dragging) {
    if (auto p = platform::pointer_position()) {
      in.pointer = sim::Vec2{static_cast<float>(p->x), static_cast<float>(p->y)};
    }
  }

  const PollResult r = poll_step(w, in);
  // No duck window: the change counts as made and is not retried until it changes again.
  if (r.click_through && platform::window_exists("duck")) {
    platform::window_set_click_through("duck", *r.click_through);
  }
  if (r.message) st.sim_tx.send(*r.message);
  return in.ctrl || w.dragging;
}

std::optional<std::string> start_hold_thread() {
  try {
    std::thread([] {
      platform::set_current_thread_name("zubi-hold");
      HoldWatcher w;
      bool busy = false;
      for (;;) {
        // Between presses nothing can start a drag, so the thread sleeps until a key or
        // button changes (or, where such changes can be missed, a second passes); with Ctrl
        // down or a drag running it polls every 25 ms, since then the pointer's moves matter.
        if (busy || !platform::wait_for_input(1000)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        busy = poll_once(w);
      }
    }).detach();
  } catch (const std::system_error& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace zubi::hold
