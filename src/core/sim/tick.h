// One simulation tick as plain functions over DuckState and the loop's own record. The
// tick reads the desktop only through the callbacks in TickInputs and returns what the
// loop has to do (move the window, move the pointer, log, persist, publish), so tests can
// run minutes of simulated time without a display.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/duck.h"

namespace zubi::sim {

using Instant = std::chrono::steady_clock::time_point;

// One monitor in physical pixels, as 32-bit floats.
struct MonitorInfo {
  float x = 0, y = 0, width = 0, height = 0;
  float work_x = 0, work_y = 0, work_width = 0, work_height = 0;
  float scale = 1;
  bool primary = false;
};
MonitorInfo monitor_info(const platform::Monitor& m);

// The monitor the desktop flags as primary; without a flag the one at the desktop origin,
// else the first. The list must not be empty.
std::size_t primary_monitor(const std::vector<MonitorInfo>& monitors);
// Bounding box of every monitor's full rectangle. The list must not be empty.
Rect desktop_box(const std::vector<MonitorInfo>& monitors);
// Scale of the first monitor containing `p` (edges included), else 1.
float scale_at(const std::vector<MonitorInfo>& monitors, Vec2 p);
// The monitor under `p`: the first containing it (edges included), else the nearest one.
// The list must not be empty.
std::size_t monitor_at(const std::vector<MonitorInfo>& monitors, Vec2 p);
// Whether a full-screen window's rectangle covers the whole of monitor `m`.
bool covers(const Rect& window, const MonitorInfo& m);
Rect roam_rect(const Rect& desktop, float s);
Vec2 default_home_of(const MonitorInfo& primary, float s);
// Each coordinate separately; a box of negative size pins to its left/top edge.
Vec2 clamp_into(Vec2 p, const Rect& r);

float length(Vec2 v);
// d / |d|, or (0, 0) for a vector shorter than 1e-6.
Vec2 direction(Vec2 d);
// Moves `vel` towards `desired` by at most `step`.
void steer(Vec2& vel, Vec2 desired, float step);
// Half away from zero, saturating to the 32-bit range, NaN to 0.
std::int32_t round_to_i32(float v);

// What one tick computes before moving the duck.
struct TickContext {
  double now = 0;
  float dt = 0;
  Vec2 cursor;
  float s = 1;
  Rect roam;
  Vec2 default_home;
  bool control_ok = false;
};

// A random point of `roam`: the first of up to eight draws at least 300·s from `from`,
// else the eighth; used for free-roam walks and as grab destinations.
Vec2 far_point(Rng& rng, const Rect& roam, Vec2 from, float s);
Vec2 choose_walk_target(DuckState& d, const TickContext& c);

// Mode transitions of a tick; `moved` is whether the pointer counted as moving.
void transition(DuckState& d, const TickContext& c, bool moved);
// Motion of the current mode. Returns the point the grab wants the pointer moved to.
std::optional<Vec2> motion(DuckState& d, const TickContext& c);
void update_facing_and_pace(DuckState& d, const TickContext& c);

// The simulation thread's own variables besides DuckState.
struct SimLoop {
  std::chrono::milliseconds wait{500};
  Instant last_wake;
  Instant started;
  std::vector<MonitorInfo> monitor_cache;
  Instant monitors_refreshed_at;
  Vec2 last_window_pos{-9999, -9999};
  float last_window_scale = 0;  // the scale at the last window move
  bool window_shown = false;
  bool window_hidden = false;  // taken off the screen while a full-screen window covers the duck
  std::optional<DuckView> last_sent_view;
  // Pointer control: a failed pointer move switches grabbing off until restart.
  bool pointer_failed = false;
  Instant control_polled_at;
  bool control_cached = false;
  std::optional<Instant> moving_since;
};
SimLoop make_sim_loop(Instant start);

// Seconds since the loop started, the simulation's `now`.
double seconds_since_start(const SimLoop& loop, Instant t);

struct TickInputs {
  Instant instant;  // monotonic time of this wake-up
  bool duck_ready = false;
  std::function<bool()> window_exists;
  // Called only when the cached list is stale or empty.
  std::function<std::optional<std::vector<MonitorInfo>>()> query_monitors;
  std::function<std::optional<Vec2>()> read_pointer;
  // The monotonic clock, read just before a monitor query so the 2 s between queries count
  // from the query itself, not from the wake-up. Absent: `instant` stands in.
  std::function<Instant()> clock;
};

struct WindowMove {
  int x = 0, y = 0;  // outer top-left of the duck window
  Vec2 anchor;
  float scale = 1;
};

// What the loop does after a tick, in this order.
struct TickOutput {
  bool announce_control = false;  // "accessibility:changed", then the settings broadcast
  std::optional<platform::PointerPos> move_pointer;
  std::optional<std::string> release_line;
  std::optional<WindowMove> window_move;
  std::optional<Vec2> home_save;
  bool first_show = false;  // show, click-through, always on top
  bool hide = false;        // a full-screen window covers the duck: off the screen
  bool show_again = false;  // no longer covered: back on the screen (after window_move)
  std::optional<DuckView> publish;
};

TickOutput tick(DuckState& d, SimLoop& loop, const TickInputs& in);

// Records a failed pointer move (grabs stay off for the rest of the run) and returns the
// diagnostic line.
std::string note_pointer_failure(SimLoop& loop, const std::string& error);

}  // namespace zubi::sim
