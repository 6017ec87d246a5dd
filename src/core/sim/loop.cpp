#include "sim/loop.h"

#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace zubi::sim {

namespace {

constexpr const char* kDuck = "duck";

// One diagnostic line, written in a single call so lines from threads do not interleave.
void print_line(const std::string& line) {
  std::string out = line + "\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
}

// How old a pointer position the tick may use. A held or grabbing duck is placed by the
// pointer itself, so it always asks; otherwise a position the backend heard no move for
// stands for up to a second (a warp by another program sends no motion event).
int pointer_max_age_ms(const DuckState& d) {
  return d.mode == DuckMode::Held || d.mode == DuckMode::Grab ? 0 : 1000;
}

TickInputs platform_inputs(Instant t, std::function<Instant()> clock, int pointer_max_age, bool duck_ready) {
  TickInputs in;
  in.instant = t;
  in.clock = std::move(clock);
  in.duck_ready = duck_ready;
  in.window_exists = [] { return platform::window_exists(kDuck); };
  in.query_monitors = []() -> std::optional<std::vector<MonitorInfo>> {
    auto list = platform::monitors();
    if (!list) return std::nullopt;
    std::vector<MonitorInfo> out;
    out.reserve(list->size());
    for (const auto& m : *list) out.push_back(monitor_info(m));
    return out;
  };
  in.read_pointer = [pointer_max_age]() -> std::optional<Vec2> {
    auto p = platform::pointer_position_watched(pointer_max_age);
    if (!p) return std::nullopt;
    return Vec2{static_cast<float>(p->x), static_cast<float>(p->y)};
  };
  return in;
}

void apply_output(SimLoop& loop, const TickOutput& out, const SimOutputs& outputs) {
  if (out.announce_control && outputs.control_taken) outputs.control_taken();
  if (out.move_pointer) {
    if (auto err = platform::move_pointer(out.move_pointer->x, out.move_pointer->y)) {
      print_line(note_pointer_failure(loop, *err));
    }
  }
  if (out.release_line) print_line(*out.release_line);
  if (out.window_move) {
    const WindowMove& w = *out.window_move;
    platform::window_set_position(kDuck, w.x, w.y, w.scale);
    if (outputs.placed) outputs.placed(w.anchor, w.scale);
  }
  if (out.hide) platform::window_hide(kDuck);
  // Placed above first, so the window comes back where the duck stands.
  if (out.show_again) platform::window_show(kDuck);
  if (out.home_save && outputs.home_moved) outputs.home_moved(*out.home_save);
  if (out.first_show) {
    platform::window_show(kDuck);
    platform::window_set_click_through(kDuck, true);
    platform::window_set_always_on_top(kDuck);
  }
  if (out.publish && outputs.view_changed) outputs.view_changed(*out.publish);
}

}  // namespace

void run_platform_tick(DuckState& d, SimLoop& loop, const SimOutputs& outputs, Instant t,
                       std::function<Instant()> clock) {
  const bool ready = outputs.duck_ready && outputs.duck_ready();
  const TickOutput out = tick(d, loop, platform_inputs(t, std::move(clock), pointer_max_age_ms(d), ready));
  apply_output(loop, out, outputs);
}

void run_sim_loop(SimReceiver& rx, DuckState& d, SimLoop& loop, const SimOutputs& outputs) {
  for (;;) {
    const Instant deadline = std::chrono::steady_clock::now() + loop.wait;
    std::optional<SimMessage> msg;
    const RecvStatus status = rx.recv_until(deadline, msg);
    if (status == RecvStatus::Closed) return;
    const Instant woke = std::chrono::steady_clock::now();
    if (status == RecvStatus::Message) {
      // Everything already queued applies with the same `now` before the tick.
      const double now = seconds_since_start(loop, woke);
      bool shutdown = false;
      do {
        shutdown = shutdown || std::holds_alternative<Shutdown>(*msg);
        apply_message(d, *msg, now);
      } while (rx.try_recv(msg) == RecvStatus::Message);
      if (shutdown) return;
    }
    run_platform_tick(d, loop, outputs, woke, [] { return std::chrono::steady_clock::now(); });
  }
}

std::optional<std::string> start_sim_thread(SimReceiver rx, config::Mood mood, SimOutputs outputs) {
  try {
    std::thread([rx = std::move(rx), mood, outputs = std::move(outputs)]() mutable {
      platform::set_current_thread_name("zubi-sim");
      SimLoop loop = make_sim_loop(std::chrono::steady_clock::now());
      DuckState d = initial_state(mood, seed_from_wall_clock());
      run_sim_loop(rx, d, loop, outputs);
    }).detach();
  } catch (const std::system_error& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace zubi::sim
