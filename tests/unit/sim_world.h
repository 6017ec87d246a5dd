// A simulated desktop for tick tests: monitors, a pointer the duck can move, and a clock
// that advances by whatever wait the last tick asked for.
#pragma once

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/duck.h"
#include "sim/tick.h"

namespace zubi::sim::testing {

using namespace std::chrono_literals;

inline float dist(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

inline MonitorInfo screen(float x, float y, float w, float h, float scale = 1, float panel = 0) {
  return MonitorInfo{x, y, w, h, x, y, w, h - panel, scale};
}
inline MonitorInfo primary(MonitorInfo m) {
  m.primary = true;
  return m;
}

struct World {
  std::vector<MonitorInfo> monitors{screen(0, 0, 1280, 800)};
  bool monitors_fail = false;
  std::vector<Instant> monitor_queries;
  std::optional<Vec2> pointer = Vec2{640, 400};
  bool ready = true;
  bool window = true;
  std::optional<std::string> move_error;  // pointer moves fail with this text
  std::chrono::milliseconds window_lookup{0};  // how long finding the duck window takes
};

struct Sim {
  DuckState d;
  World w;
  Instant t0 = Instant{} + 1h;
  Instant t = t0;
  SimLoop loop = make_sim_loop(t0);
  std::vector<std::string> log;       // standard-error lines, in order
  std::vector<TickOutput> outputs;    // every tick's result
  // Runs after each tick has been applied; tests use it to act as the user.
  std::function<void(Sim&)> after_tick;

  explicit Sim(Mood mood = Mood::Feliz, std::uint64_t seed = 1) : d(initial_state(mood, seed)) {}

  double now() const { return seconds_since_start(loop, t); }
  float s() const { return scale_at(w.monitors, d.pos); }

  // The clock as the tick reads it: the wake-up instant plus the time spent since.
  Instant clock_now = t;

  TickInputs inputs() {
    TickInputs in;
    in.instant = t;
    clock_now = t;
    in.duck_ready = w.ready;
    in.window_exists = [this] {
      clock_now += w.window_lookup;
      return w.window;
    };
    in.clock = [this] { return clock_now; };
    in.query_monitors = [this]() -> std::optional<std::vector<MonitorInfo>> {
      w.monitor_queries.push_back(clock_now);
      if (w.monitors_fail) return std::nullopt;
      return w.monitors;
    };
    in.read_pointer = [this] { return w.pointer; };
    return in;
  }

  // One tick at the current instant, applied to the world as the loop would.
  const TickOutput& tick_now() {
    outputs.push_back(tick(d, loop, inputs()));
    const TickOutput& out = outputs.back();
    if (out.move_pointer) {
      if (w.move_error) {
        log.push_back(note_pointer_failure(loop, *w.move_error));
      } else {
        w.pointer = Vec2{static_cast<float>(out.move_pointer->x), static_cast<float>(out.move_pointer->y)};
      }
    }
    if (out.release_line) log.push_back(*out.release_line);
    if (after_tick) after_tick(*this);
    return out;
  }

  // Waits as the loop would, then ticks.
  const TickOutput& step() {
    t += loop.wait;
    return tick_now();
  }

  // Messages arriving `after` the last wake-up, applied with one `now`, then a tick.
  const TickOutput& send(std::initializer_list<SimMessage> msgs, std::chrono::milliseconds after = 1ms) {
    t += after;
    for (const auto& m : msgs) apply_message(d, m, now());
    return tick_now();
  }

  // Steps until `pred` holds or `seconds` of simulated time pass; true when it held.
  bool run_until(double seconds, const std::function<bool(const Sim&)>& pred) {
    const double end = now() + seconds;
    while (now() < end) {
      step();
      if (pred(*this)) return true;
    }
    return false;
  }
  void run_for(double seconds) {
    run_until(seconds, [](const Sim&) { return false; });
  }
};

}  // namespace zubi::sim::testing
