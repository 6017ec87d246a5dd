/*
 * Applies messages to the duck's state and turns a snapshot of that state into JSON. apply_message
 * hands each message to a handler in Apply, which edits the caller's DuckState in place. A grab
 * ended by a message passes through release_if_grabbing to release_grab, which picks the next mode
 * and records the reason and the cooldown. Random waits draw from the generator kept inside the
 * state, so the same seed, messages and times give the same result. Nothing here locks, so a state
 * must be used by one thread at a time.
 */
#include "sim/duck.h"

#include <array>
#include <chrono>

namespace zubi::sim {

const char* mode_word(DuckMode m) {
  switch (m) {
    case DuckMode::Idle: return "idle";
    case DuckMode::Walk: return "walk";
    case DuckMode::Chase: return "chase";
    case DuckMode::Grab: return "grab";
    case DuckMode::Sleep: return "sleep";
    case DuckMode::Held: return "held";
  }
  return "idle";
}

const char* pace_word(Pace p) {
  switch (p) {
    case Pace::Still: return "still";
    case Pace::Slow: return "slow";
    case Pace::Fast: return "fast";
  }
  return "still";
}

const char* facing_word(Facing f) { return f == Facing::Right ? "right" : "left"; }

const char* release_reason_name(ReleaseReason r) {
  switch (r) {
    case ReleaseReason::Timeout: return "Timeout";
    case ReleaseReason::Fight: return "Fight";
    case ReleaseReason::Command: return "Command";
    case ReleaseReason::PointerLost: return "PointerLost";
  }
  return "Command";
}

namespace {
// Indexed by the mood's stored value: feliz, raiva, triste, sozinho, sono.
constexpr std::array<MoodProfile, config::kMoodCount> kProfiles{{
    {420, 1800, 260, 0, 70, 30, 0, false, true},
    {700, 4000, 420, 0, 110, 60, 2, false, true},
    {140, 600, 0, 220, 40, 20, 0, false, false},
    {220, 900, 0, 120, 50, 30, 0, true, false},
    {90, 400, 0, 60, 30, 8, 0, false, false},
}};
}  // namespace

// A mood value beyond the table gets the first row instead of reading out of bounds.
const MoodProfile& profile_of(Mood m) {
  auto i = static_cast<std::size_t>(m);
  return kProfiles[i < kProfiles.size() ? i : 0];
}

// The step is odd and the addition wraps at 64 bits, so the state passes through all 2^64 values
// before repeating. The output folds the high half of a 128-bit product into the low half.
std::uint64_t Rng::next() {
  state += 0x2d358dccaa6c78a5ULL;
  unsigned __int128 t = static_cast<unsigned __int128>(state) * (state ^ 0x8bb84b93962eacc9ULL);
  return static_cast<std::uint64_t>(t) ^ static_cast<std::uint64_t>(t >> 64);
}

// Scales the top 63 bits of a draw, so 2^62 gives 0.5. Values just under 2^63 round up to 1.0 as a
// double and are drawn again, which keeps the upper bound exclusive.
double Rng::unit_f64() {
  constexpr double kScale = 1.0 / 9223372036854775808.0;  // 2^-63
  for (;;) {
    double v = static_cast<double>(next() >> 1) * kScale;
    if (v < 1.0) return v;
  }
}

float Rng::unit_f32() {
  constexpr float kScale = 1.0f / 9223372036854775808.0f;  // 2^-63, exact in f32
  for (;;) {
    // The conversion rounds to nearest, so values close to 2^63 land on 1.0: draw again.
    float v = static_cast<float>(next() >> 1) * kScale;
    if (v < 1.0f) return v;
  }
}

std::uint64_t seed_from_wall_clock() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  if (ns < 0) return 7;
  return static_cast<std::uint64_t>(ns);
}

DuckState initial_state(Mood mood, std::uint64_t seed) {
  DuckState s;
  s.mood = mood;
  s.rng.state = seed;
  return s;
}

// Waits 2 to 7 seconds in free roam, otherwise 8 to 20. With now = 100 and a draw of 0.5, the
// decision falls at 104.5 or 114.
void schedule_decision(DuckState& s, double now) {
  double base = s.free_roam ? 2.0 : 8.0;
  double span = s.free_roam ? 5.0 : 12.0;
  s.next_decision = now + base + span * s.rng.unit_f64();
}

// Does not check the mode itself. The chasing flag must already hold its new value, since it
// selects the mode that follows.
void release_grab(DuckState& s, ReleaseReason reason, double cooldown, double now) {
  s.mode = s.chasing ? DuckMode::Chase : DuckMode::Idle;
  s.grab_cooldown_until = now + cooldown;
  s.pending_release = reason;
  s.fight_count = 0;
  s.pointer_placed = false;
  s.last_activity = now;
  // A released duck always rests the home interval first, even in free roam.
  s.next_decision = now + 8.0 + 12.0 * s.rng.unit_f64();
}

namespace {

// Without the mode check, a command outside a grab would start a cooldown and report a release
// that never happened.
void release_if_grabbing(DuckState& s, double cooldown, double now) {
  if (s.mode == DuckMode::Grab) release_grab(s, ReleaseReason::Command, cooldown, now);
}

// A new roaming rule or home makes a wandering duck decide again at once.
void redecide_if_wandering(DuckState& s, double now) {
  if (s.mode == DuckMode::Idle || s.mode == DuckMode::Walk) {
    s.mode = DuckMode::Idle;
    s.next_decision = now;
  }
}

// std::visit needs an overload for each SimMessage alternative, so a new message type without one
// does not compile.
struct Apply {
  DuckState& s;
  double now;

  void operator()(const SetChasing& m) {
    s.chasing = m.on;
    if (m.on && s.mode == DuckMode::Sleep) s.mode = DuckMode::Chase;
    // Runs after the flag is cleared, so a grabbing duck goes to Idle; in the other order it would
    // return to Chase.
    if (!m.on) release_if_grabbing(s, 4.0, now);
    s.last_activity = now;
  }
  void operator()(const ToggleChasing&) { (*this)(SetChasing{!s.chasing}); }
  void operator()(const SetMood& m) { s.mood = m.mood; }
  void operator()(const SetDragEnabled& m) {
    s.drag_enabled = m.on;
    if (!m.on) release_if_grabbing(s, 4.0, now);
  }
  void operator()(const ReleaseMouse&) { release_if_grabbing(s, 10.0, now); }
  void operator()(const DuckReady&) {
    s.last_activity = now;
    if (s.mode == DuckMode::Sleep) s.mode = s.chasing ? DuckMode::Chase : DuckMode::Idle;
  }
  void operator()(const Shutdown&) { release_if_grabbing(s, 10.0, now); }
  void operator()(const SetFreeRoam& m) {
    s.free_roam = m.on;
    redecide_if_wandering(s, now);
  }
  void operator()(const SetHome& m) {
    s.home = m.home;
    redecide_if_wandering(s, now);
  }
  void operator()(const HoldStart& m) {
    // Must come before Held is set, or the grab would no longer be recognised and would end
    // without a reason or cooldown.
    release_if_grabbing(s, 10.0, now);
    s.mode = DuckMode::Held;
    s.hold_offset = {m.x - s.pos.x, m.y - s.pos.y};
    s.vel = {};
    s.last_activity = now;
  }
  void operator()(const HoldEnd&) {
    // A stray HoldEnd must not overwrite the home with the current position.
    if (s.mode != DuckMode::Held) return;
    // The new home is where the duck stands, not where the pointer was let go.
    s.mode = s.chasing ? DuckMode::Chase : DuckMode::Idle;
    s.home = s.pos;
    s.pending_home_save = s.pos;
    s.grab_cooldown_until = now + 4.0;
    s.last_activity = now;
    schedule_decision(s, now);
  }
  // Whether the rectangle covers the duck's monitor is the tick's call: it knows the monitors.
  void operator()(const SetFullscreen& m) { s.fullscreen = m.rect; }
};

}  // namespace

void apply_message(DuckState& s, const SimMessage& msg, double now) {
  std::visit(Apply{s, now}, msg);
}

// The values are matched by position to DuckView's fields, so swapping the two neighbouring bools
// would still compile.
DuckView view(const DuckState& s) {
  return DuckView{s.facing, s.chasing, s.drag_enabled, s.pace, s.mood, s.mode};
}

std::string view_to_json(const DuckView& v) {
  // Every value is a fixed word, so the object is put together directly.
  std::string out;
  out.reserve(112);
  out += "{\"mode\":\"";
  out += mode_word(v.mode);
  out += "\",\"mood\":\"";
  out += config::mood_id(v.mood);
  out += "\",\"facing\":\"";
  out += facing_word(v.facing);
  out += "\",\"pace\":\"";
  out += pace_word(v.pace);
  out += "\",\"chasing\":";
  out += v.chasing ? "true" : "false";
  out += ",\"dragEnabled\":";
  out += v.drag_enabled ? "true" : "false";
  out += '}';
  return out;
}

}  // namespace zubi::sim
