#include "sim/tick.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace zubi::sim {

using namespace std::chrono_literals;

namespace {
Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 operator*(Vec2 a, float k) { return {a.x * k, a.y * k}; }
float facing_sign(Facing f) { return f == Facing::Right ? 1.0f : -1.0f; }
double seconds(Instant::duration d) { return std::chrono::duration<double>(d).count(); }
}  // namespace

MonitorInfo monitor_info(const platform::Monitor& m) {
  return MonitorInfo{static_cast<float>(m.x),          static_cast<float>(m.y),
                     static_cast<float>(m.width),      static_cast<float>(m.height),
                     static_cast<float>(m.work_x),     static_cast<float>(m.work_y),
                     static_cast<float>(m.work_width), static_cast<float>(m.work_height),
                     static_cast<float>(m.scale),      m.primary};
}

std::size_t primary_monitor(const std::vector<MonitorInfo>& monitors) {
  // On X11 the monitor at (0, 0) is merely the top-left one; RandR says which is primary.
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (monitors[i].primary) return i;
  }
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const auto& m = monitors[i];
    if (m.x > -1 && m.x < 1 && m.y > -1 && m.y < 1) return i;
  }
  return 0;
}

Rect desktop_box(const std::vector<MonitorInfo>& monitors) {
  float left = monitors.front().x, top = monitors.front().y;
  float right = left + monitors.front().width, bottom = top + monitors.front().height;
  for (const auto& m : monitors) {
    left = std::min(left, m.x);
    top = std::min(top, m.y);
    right = std::max(right, m.x + m.width);
    bottom = std::max(bottom, m.y + m.height);
  }
  return {left, top, right - left, bottom - top};
}

float scale_at(const std::vector<MonitorInfo>& monitors, Vec2 p) {
  for (const auto& m : monitors) {
    if (p.x >= m.x && p.x <= m.x + m.width && p.y >= m.y && p.y <= m.y + m.height) return m.scale;
  }
  return 1.0f;
}

std::size_t monitor_at(const std::vector<MonitorInfo>& monitors, Vec2 p) {
  std::size_t nearest = 0;
  float best = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const auto& m = monitors[i];
    // Distance from p to the monitor's rectangle; 0 inside and on its edges.
    const float dx = std::max({m.x - p.x, 0.0f, p.x - (m.x + m.width)});
    const float dy = std::max({m.y - p.y, 0.0f, p.y - (m.y + m.height)});
    const float d = length({dx, dy});
    if (d == 0) return i;
    if (d < best) {
      best = d;
      nearest = i;
    }
  }
  return nearest;
}

bool covers(const Rect& w, const MonitorInfo& m) {
  // A window full-screen on one monitor has exactly its rectangle; one spread over several
  // monitors holds each of them whole. A pixel of slack absorbs rounding in the report.
  constexpr float kSlack = 1;
  return w.width > 0 && w.height > 0 && w.x <= m.x + kSlack && w.y <= m.y + kSlack &&
         w.x + w.width >= m.x + m.width - kSlack && w.y + w.height >= m.y + m.height - kSlack;
}

Rect roam_rect(const Rect& desk, float s) {
  return {desk.x + 20 * s, desk.y + 120 * s, desk.width - 40 * s, desk.height - 120 * s};
}

Vec2 default_home_of(const MonitorInfo& p, float s) {
  return {p.work_x + p.work_width - 80 * s, p.work_y + p.work_height - 6 * s};
}

Vec2 clamp_into(Vec2 p, const Rect& r) {
  // max of min rather than std::clamp: a box of negative size must not be undefined.
  return {std::max(r.x, std::min(p.x, r.x + r.width)), std::max(r.y, std::min(p.y, r.y + r.height))};
}

float length(Vec2 v) { return std::hypot(v.x, v.y); }

Vec2 direction(Vec2 d) {
  float l = length(d);
  if (l < 0.000001f) return {};
  return {d.x / l, d.y / l};
}

void steer(Vec2& vel, Vec2 desired, float step) {
  Vec2 delta = desired - vel;
  float l = length(delta);
  if (step >= l || l < 0.000001f) {
    vel = desired;
  } else {
    vel = vel + delta * (step / l);
  }
}

std::int32_t round_to_i32(float v) {
  if (std::isnan(v)) return 0;
  float r = std::round(v);
  if (r >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

Vec2 far_point(Rng& rng, const Rect& roam, Vec2 from, float s) {
  Vec2 candidate;
  for (int i = 0; i < 8; ++i) {
    float u1 = rng.unit_f32();
    float u2 = rng.unit_f32();
    candidate = {roam.x + u1 * roam.width, roam.y + u2 * roam.height};
    if (length(candidate - from) >= 300 * s) break;
  }
  return clamp_into(candidate, roam);
}

Vec2 choose_walk_target(DuckState& d, const TickContext& c) {
  if (d.free_roam) return far_point(d.rng, c.roam, d.pos, c.s);
  Vec2 base = d.home ? *d.home : c.default_home;
  float u1 = d.rng.unit_f32();
  float u2 = d.rng.unit_f32();
  Vec2 t{base.x + (2 * u1 - 1) * 150 * c.s, base.y + (2 * u2 - 1) * 60 * c.s};
  return clamp_into(t, c.roam);
}

namespace {

void wake_check(DuckState& d, const TickContext& c, bool moved) {
  if (moved && d.mode == DuckMode::Sleep && !d.chasing) {
    d.mode = DuckMode::Idle;
    schedule_decision(d, c.now);
  }
}

void sleep_check(DuckState& d, const TickContext& c, bool moved) {
  if (c.now - d.last_activity >= profile_of(d.mood).sleep_after) {
    d.mode = DuckMode::Sleep;
    d.vel = {};
  }
  wake_check(d, c, moved);
}

void start_grab(DuckState& d, const TickContext& c) {
  d.mode = DuckMode::Grab;
  d.grab_started = c.now;
  d.fight_count = 0;
  d.pointer_placed = false;
  d.grab_dest = far_point(d.rng, c.roam, d.pos, c.s);
}

void chase_motion(DuckState& d, const TickContext& c, const MoodProfile& p) {
  const float s = c.s;
  const float f = facing_sign(d.facing);
  // Aim so that the grab point (14 ahead, 18 up) lands on the pointer.
  Vec2 aim{c.cursor.x - 14 * s * f, c.cursor.y + 18 * s};
  Vec2 to_aim = aim - d.pos;
  float dist = length(to_aim);
  if (p.can_grab && c.control_ok && d.drag_enabled && c.now >= d.grab_cooldown_until &&
      dist < 12 * s) {
    start_grab(d, c);
    return;
  }
  float stop = std::max(3 * s, p.keep_distance * s);
  Vec2 desired = dist > stop ? direction(to_aim) * (p.chase_speed * s) : Vec2{};
  steer(d.vel, desired, p.chase_accel * s * c.dt);
  d.pos = d.pos + d.vel * c.dt;
  if (p.jitter > 0 && length(d.vel) > 10 * s) {
    float u1 = d.rng.unit_f32();
    float u2 = d.rng.unit_f32();
    d.pos = d.pos + Vec2{(2 * u1 - 1) * p.jitter * s, (2 * u2 - 1) * p.jitter * s};
  }
}

std::optional<Vec2> grab_motion(DuckState& d, const TickContext& c, const MoodProfile& p) {
  const float s = c.s;
  if (!c.control_ok) {
    release_grab(d, ReleaseReason::PointerLost, 4, c.now);
    return std::nullopt;
  }
  if (c.now - d.grab_started >= 10) {
    release_grab(d, ReleaseReason::Timeout, 4, c.now);
    return std::nullopt;
  }
  if (d.pointer_placed) {
    if (length(c.cursor - d.placed_pointer) > 40 * s) {
      ++d.fight_count;
    } else {
      d.fight_count = 0;
    }
    if (d.fight_count > 2) {
      release_grab(d, ReleaseReason::Fight, 4, c.now);
      return std::nullopt;
    }
  }
  Vec2 e = d.grab_dest - d.pos;
  // Close to the destination: pick the next one now, keep heading along e this tick.
  if (length(e) < 8 * s) d.grab_dest = far_point(d.rng, c.roam, d.pos, c.s);
  d.vel = direction(e) * (std::max(p.grab_speed, 160.0f) * s);
  d.pos = d.pos + d.vel * c.dt;
  Vec2 grab_point{d.pos.x + 14 * s * facing_sign(d.facing), d.pos.y - 18 * s};
  d.placed_pointer = grab_point;
  d.pointer_placed = true;
  return grab_point;
}

// Standing aside for a full-screen window: a grab lets go of the pointer, a Ctrl+drag is
// dropped where it is (no new home: the user did not let go), and the duck stands still so
// it comes back where it was. Chasing, mood and the mode's plans stay.
void step_aside(DuckState& d, double now) {
  if (d.mode == DuckMode::Grab) {
    release_grab(d, ReleaseReason::Command, 4, now);
  } else if (d.mode == DuckMode::Held) {
    d.mode = d.chasing ? DuckMode::Chase : DuckMode::Idle;
    d.last_activity = now;
    schedule_decision(d, now);
  }
  d.vel = {};
  d.pace = Pace::Still;
}

}  // namespace

void transition(DuckState& d, const TickContext& c, bool moved) {
  if (d.chasing) {
    switch (d.mode) {
      case DuckMode::Idle:
      case DuckMode::Walk: d.mode = DuckMode::Chase; break;
      case DuckMode::Sleep:
        // A sleepy duck keeps dozing while chasing until the pointer moves.
        if (d.mood == Mood::Sono && !moved) return;
        d.mode = DuckMode::Chase;
        break;
      default: break;
    }
    if (d.mode == DuckMode::Chase && d.mood == Mood::Sono) {
      sleep_check(d, c, moved);
    } else {
      wake_check(d, c, moved);
    }
    return;
  }
  switch (d.mode) {
    case DuckMode::Chase:
      d.mode = DuckMode::Idle;
      schedule_decision(d, c.now);
      sleep_check(d, c, moved);
      break;
    case DuckMode::Idle:
    case DuckMode::Walk: sleep_check(d, c, moved); break;
    default: wake_check(d, c, moved); break;
  }
}

std::optional<Vec2> motion(DuckState& d, const TickContext& c) {
  const MoodProfile& p = profile_of(d.mood);
  const float s = c.s;
  switch (d.mode) {
    case DuckMode::Idle:
      steer(d.vel, {}, 2000 * s * c.dt);
      if (c.now >= d.next_decision) {
        d.target = choose_walk_target(d, c);
        d.mode = DuckMode::Walk;
      }
      return std::nullopt;
    case DuckMode::Walk: {
      Vec2 to_target = d.target - d.pos;
      if (length(to_target) < 4 * s) {
        d.mode = DuckMode::Idle;
        d.vel = {};
        schedule_decision(d, c.now);
        return std::nullopt;
      }
      float speed = d.free_roam ? std::max(p.walk_speed, 60.0f) * 1.5f : p.walk_speed;
      steer(d.vel, direction(to_target) * (speed * s), 1500 * s * c.dt);
      d.pos = d.pos + d.vel * c.dt;
      return std::nullopt;
    }
    case DuckMode::Chase: chase_motion(d, c, p); return std::nullopt;
    case DuckMode::Grab: return grab_motion(d, c, p);
    case DuckMode::Sleep: d.vel = {}; return std::nullopt;
    case DuckMode::Held:
      d.pos = c.cursor - d.hold_offset;
      d.vel = {};
      d.last_activity = c.now;
      return std::nullopt;
  }
  return std::nullopt;
}

void update_facing_and_pace(DuckState& d, const TickContext& c) {
  const float s = c.s;
  const MoodProfile& p = profile_of(d.mood);
  if (d.vel.x > 20 * s) {
    d.facing = Facing::Right;
  } else if (d.vel.x < -20 * s) {
    d.facing = Facing::Left;
  } else if (p.faces_pointer &&
             (d.mode == DuckMode::Idle || d.mode == DuckMode::Chase || d.mode == DuckMode::Sleep)) {
    d.facing = c.cursor.x >= d.pos.x ? Facing::Right : Facing::Left;
  }
  float v = length(d.vel) / s;
  if (v < 5 || d.mode == DuckMode::Sleep) {
    d.pace = Pace::Still;
  } else if (v <= 260) {
    d.pace = Pace::Slow;
  } else {
    d.pace = Pace::Fast;
  }
}

SimLoop make_sim_loop(Instant start) {
  SimLoop l;
  l.last_wake = start;
  l.started = start;
  l.monitors_refreshed_at = start - 10s;
  l.control_polled_at = start - 10s;
  return l;
}

double seconds_since_start(const SimLoop& loop, Instant t) { return seconds(t - loop.started); }

namespace {

// Moving the pointer needs no permission here: the status is announced once as permitted
// and withdrawn for good after a failed move.
bool evaluate_control(SimLoop& l, Instant t, bool& announce) {
  if (l.pointer_failed) return false;
  if (t - l.control_polled_at > 1s) {
    if (!l.control_cached) announce = true;
    l.control_polled_at = t;
    l.control_cached = true;
  }
  return l.control_cached;
}

}  // namespace

TickOutput tick(DuckState& d, SimLoop& l, const TickInputs& in) {
  TickOutput out;
  const Instant t = in.instant;

  const float dt = static_cast<float>(std::clamp(seconds(t - l.last_wake), 0.0, 0.05));
  l.last_wake = t;
  const double now = seconds_since_start(l, t);
  l.wait = 500ms;

  if (!in.duck_ready) return out;
  if (!in.window_exists()) return out;

  if (t - l.monitors_refreshed_at > 2s || l.monitor_cache.empty()) {
    const Instant asked = in.clock ? in.clock() : t;
    auto fresh = in.query_monitors();
    l.monitor_cache = fresh ? std::move(*fresh) : std::vector<MonitorInfo>{};
    l.monitors_refreshed_at = asked;
    if (l.monitor_cache.empty()) return out;
  }
  const auto& monitors = l.monitor_cache;
  const MonitorInfo& primary = monitors[primary_monitor(monitors)];
  const Rect desk = desktop_box(monitors);

  auto cursor = in.read_pointer();
  if (!cursor) return out;

  TickContext c;
  c.now = now;
  c.dt = dt;
  c.cursor = *cursor;
  c.s = scale_at(monitors, d.pos);
  c.roam = roam_rect(desk, c.s);
  c.default_home = default_home_of(primary, c.s);
  c.control_ok = evaluate_control(l, t, out.announce_control);

  if (!d.initialized) {
    d.initialized = true;
    d.pos = d.home ? *d.home : c.default_home;
    d.last_pointer = c.cursor;
    d.last_activity = now;
    schedule_decision(d, now);
  }

  d.covered = d.fullscreen && covers(*d.fullscreen, monitors[monitor_at(monitors, d.pos)]);
  std::optional<Vec2> pointer_request;
  if (d.covered) {
    step_aside(d, now);
  } else {
    // Movement counts from the last counted position, so a slow drift adds up; the duck's
    // own pointer moves during a grab are not the user's activity.
    const bool moved = length(c.cursor - d.last_pointer) > 5 * c.s;
    if (moved && d.mode != DuckMode::Grab) {
      d.last_pointer = c.cursor;
      d.last_activity = now;
    }
    transition(d, c, moved);
    pointer_request = motion(d, c);
    d.pos = clamp_into(d.pos, c.roam);
    update_facing_and_pace(d, c);
  }

  const std::optional<Vec2> home_save = std::exchange(d.pending_home_save, std::nullopt);
  const std::optional<ReleaseReason> released = std::exchange(d.pending_release, std::nullopt);
  const DuckView v = view(d);
  const bool animating = !d.covered && (d.mode == DuckMode::Walk || d.mode == DuckMode::Chase ||
                         d.mode == DuckMode::Grab || d.mode == DuckMode::Held);
  const bool standing_chase = !d.covered && d.mode == DuckMode::Chase && length(d.vel) < 1;

  if (!pointer_request) {
    l.moving_since.reset();
  } else {
    if (!l.moving_since) l.moving_since = t;
    if (t - *l.moving_since > 10500ms) {
      // Safety net on the monotonic clock, independent of the grab's own 10 s timer.
      apply_message(d, ReleaseMouse{}, now);
      l.moving_since.reset();
    } else {
      out.move_pointer = platform::PointerPos{round_to_i32(pointer_request->x),
                                              round_to_i32(pointer_request->y)};
    }
  }
  if (released) {
    out.release_line = std::string("[zubi] mouse solto: Some(") + release_reason_name(*released) + ")";
  }

  if (d.covered) {
    // A window never shown yet stays hidden; its first show waits for the cover to end.
    if (l.window_shown && !l.window_hidden) {
      out.hide = true;
      l.window_hidden = true;
    }
  } else {
    // Coming back, the window is placed again where the duck stands, so a backend whose
    // toolkit never heard of the moves made on the server directly maps it there too.
    // A new scale (the desktop's factor changed) resizes the window around the same anchor,
    // so it is placed again even if the duck stands still.
    if (length(d.pos - l.last_window_pos) > 0.4f || c.s != l.last_window_scale || !l.window_shown ||
        l.window_hidden) {
      out.window_move = WindowMove{round_to_i32(d.pos.x - 64 * c.s),
                                   round_to_i32(d.pos.y - 120 * c.s), d.pos, c.s};
      l.last_window_pos = d.pos;
      l.last_window_scale = c.s;
    }
    if (l.window_hidden) {
      out.show_again = true;
      l.window_hidden = false;
    }
    if (!l.window_shown) {
      out.first_show = true;
      l.window_shown = true;
    }
  }
  out.home_save = home_save;
  if (!l.last_sent_view || *l.last_sent_view != v) {
    l.last_sent_view = v;
    out.publish = v;
  }

  if (animating && !standing_chase) {
    l.wait = 16ms;
  } else if (standing_chase) {
    l.wait = 50ms;
  }
  return out;
}

std::string note_pointer_failure(SimLoop& loop, const std::string& error) {
  loop.pointer_failed = true;
  return "[zubi] erro ao mover o mouse: " + error;
}

}  // namespace zubi::sim
