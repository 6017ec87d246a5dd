// What one simulation tick costs in each mode (up to 60 of them a second while the duck
// moves). The desktop is a fixed two-monitor layout; each iteration starts from the same
// state so the duck stays in the mode being measured.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "sim/duck.h"
#include "sim/tick.h"

namespace {

using namespace zubi::sim;
using namespace std::chrono_literals;

const std::vector<MonitorInfo> kMonitors{{0, 0, 1920, 1080, 0, 0, 1920, 1040, 1},
                                         {1920, 0, 2560, 1440, 1920, 0, 2560, 1440, 1.5f}};

DuckState state_in(DuckMode mode) {
  DuckState d = initial_state(mode == DuckMode::Grab ? zubi::config::Mood::Raiva : zubi::config::Mood::Feliz, 7);
  d.initialized = true;
  d.pos = {1000, 900};
  d.last_pointer = {400, 300};
  d.target = {1500, 950};
  d.next_decision = 1e9;
  d.mode = mode;
  d.chasing = mode == DuckMode::Chase || mode == DuckMode::Grab;
  d.drag_enabled = mode == DuckMode::Grab;
  d.grab_dest = {3000, 600};
  d.hold_offset = {-600, -600};
  return d;
}

void run_mode(benchmark::State& state, DuckMode mode) {
  const DuckState start = state_in(mode);
  Instant t = std::chrono::steady_clock::now();
  SimLoop loop = make_sim_loop(t);
  Vec2 pointer{400, 300};
  TickInputs in;
  in.duck_ready = true;
  in.window_exists = [] { return true; };
  in.query_monitors = [] { return std::optional<std::vector<MonitorInfo>>(kMonitors); };
  in.read_pointer = [&pointer] { return std::optional<Vec2>(pointer); };
  DuckState d = start;
  for (auto _ : state) {
    d = start;
    t += 16ms;
    in.instant = t;
    const double now = seconds_since_start(loop, t);
    d.last_activity = now;  // never falls asleep
    if (mode == DuckMode::Sleep) d.last_activity = now - 100;
    d.grab_started = now;  // never times out
    loop.moving_since.reset();
    benchmark::DoNotOptimize(tick(d, loop, in));
  }
  state.SetLabel(mode_word(d.mode));
}

void BM_TickIdle(benchmark::State& s) { run_mode(s, DuckMode::Idle); }
void BM_TickWalk(benchmark::State& s) { run_mode(s, DuckMode::Walk); }
void BM_TickChase(benchmark::State& s) { run_mode(s, DuckMode::Chase); }
void BM_TickGrab(benchmark::State& s) { run_mode(s, DuckMode::Grab); }
void BM_TickSleep(benchmark::State& s) { run_mode(s, DuckMode::Sleep); }
void BM_TickHeld(benchmark::State& s) { run_mode(s, DuckMode::Held); }
BENCHMARK(BM_TickIdle);
BENCHMARK(BM_TickWalk);
BENCHMARK(BM_TickChase);
BENCHMARK(BM_TickGrab);
BENCHMARK(BM_TickSleep);
BENCHMARK(BM_TickHeld);

}  // namespace
