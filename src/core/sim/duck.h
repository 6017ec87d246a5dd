// The duck's state machine: its data, the messages other threads send it, and the view
// it publishes. Pure code: nothing here touches the screen or the operating system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "config/config.h"

namespace zubi::sim {

using config::Mood;

enum class DuckMode : std::uint8_t { Idle = 0, Walk = 1, Chase = 2, Grab = 3, Sleep = 4, Held = 5 };
enum class Pace : std::uint8_t { Still = 0, Slow = 1, Fast = 2 };
enum class Facing : std::uint8_t { Left = 0, Right = 1 };
enum class ReleaseReason : std::uint8_t { Timeout = 0, Fight = 1, Command = 2, PointerLost = 3 };

const char* mode_word(DuckMode m);
const char* pace_word(Pace p);
const char* facing_word(Facing f);
const char* release_reason_name(ReleaseReason r);

struct Vec2 {
  float x = 0;
  float y = 0;
  bool operator==(const Vec2&) const = default;
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct MoodProfile {
  float chase_speed;
  float chase_accel;
  float grab_speed;
  float keep_distance;
  float walk_speed;
  double sleep_after;
  float jitter;
  bool faces_pointer;
  bool can_grab;
};
const MoodProfile& profile_of(Mood m);

// wyrand, the generator of the wyhash family.
struct Rng {
  std::uint64_t state = 0;
  std::uint64_t next();
  double unit_f64();  // [0, 1)
  float unit_f32();   // [0, 1)
  bool operator==(const Rng&) const = default;
};
// Nanoseconds since the Unix epoch, wrapped to 64 bits; 7 when the clock reads earlier.
std::uint64_t seed_from_wall_clock();

struct DuckState {
  Vec2 pos;
  Vec2 vel;
  Vec2 target;
  double next_decision = 0;
  Vec2 last_pointer;
  double last_activity = 0;
  double grab_started = 0;
  Vec2 grab_dest;
  double grab_cooldown_until = 0;
  Vec2 hold_offset;
  Rng rng;
  std::uint32_t fight_count = 0;
  bool pointer_placed = false;
  Vec2 placed_pointer;
  std::optional<Vec2> home;
  std::optional<Vec2> pending_home_save;
  DuckMode mode = DuckMode::Idle;
  Mood mood = Mood::Feliz;
  std::optional<ReleaseReason> pending_release;
  // The focused window's rectangle while it is full-screen, as the desktop last reported.
  std::optional<Rect> fullscreen;
  // That window covers the duck's monitor: the duck stands aside, hidden (set by the tick).
  bool covered = false;
  Pace pace = Pace::Still;
  bool chasing = false;
  bool drag_enabled = false;
  Facing facing = Facing::Left;
  bool free_roam = false;
  bool initialized = false;
  bool operator==(const DuckState&) const = default;
};

DuckState initial_state(Mood mood, std::uint64_t seed);

// Messages.
struct SetChasing { bool on; };
// Flips the simulation's own flag, so two quick toggles never read the same published view.
struct ToggleChasing {};
struct SetMood { Mood mood; };
struct SetDragEnabled { bool on; };
struct ReleaseMouse {};
struct DuckReady {};
struct Shutdown {};
struct SetFreeRoam { bool on; };
struct SetHome { std::optional<Vec2> home; };
struct HoldStart { float x, y; };
struct HoldEnd { float x, y; };
// The focused window became full-screen with this rectangle, or no longer is (nothing).
struct SetFullscreen { std::optional<Rect> rect; };
using SimMessage = std::variant<SetChasing, ToggleChasing, SetMood, SetDragEnabled, ReleaseMouse,
                                DuckReady, Shutdown, SetFreeRoam, SetHome, HoldStart, HoldEnd,
                                SetFullscreen>;

struct DuckView {
  Facing facing = Facing::Left;
  bool chasing = false;
  bool drag_enabled = false;
  Pace pace = Pace::Still;
  Mood mood = Mood::Feliz;
  DuckMode mode = DuckMode::Idle;
  bool operator==(const DuckView&) const = default;
};

void schedule_decision(DuckState& s, double now);
void release_grab(DuckState& s, ReleaseReason reason, double cooldown, double now);
void apply_message(DuckState& s, const SimMessage& msg, double now);
DuckView view(const DuckState& s);
std::string view_to_json(const DuckView& v);  // compact, keys mode, mood, facing, pace, chasing, dragEnabled

}  // namespace zubi::sim
