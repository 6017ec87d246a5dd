// Keeps the duck window's picture moving: picks the animation from the latest view,
// advances pose and effect frames at the mood's frame rate and blinks every 3 to 6
// seconds. Time and randomness come from the caller; pending timers are plain deadlines
// (milliseconds on the caller's monotonic clock) that `advance` runs when they are due, so
// the event loop and the tests drive the same code.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "look/sprite.h"
#include "sim/duck.h"

namespace zubi::look {

inline constexpr double kBlinkMs = 150;
inline constexpr double kBlinkMinGapMs = 3000;
inline constexpr double kBlinkSpreadMs = 3000;
// After a longer stall (a suspended machine, a stopped process) the frame timer restarts
// from the present instead of replaying every missed frame.
inline constexpr double kMaxLagMs = 1000;

struct Animator {
  std::optional<sim::DuckView> view;  // nothing drawn until the first one arrives
  Look look;
  std::uint64_t frame = 0;  // pose index; restarts on a new animation or mood
  std::uint64_t tick = 0;   // effect index; never restarts
  bool blinking = false;
  std::optional<double> frame_due;
  std::optional<double> blink_due;
  std::optional<double> blink_end_due;  // a blink in progress; never cancelled
  std::uint64_t paints = 0;             // bumped on every repaint, for whoever shows it
  std::function<double()> random;       // uniform in [0, 1)
};

Animation animation_for(const sim::DuckView& v);
// Frames per second: the mood's rate for a moving animation; for idle the slower of the
// effect's own rate and 4.
double frame_rate(const MoodEntry& mood, Animation a);

void receive_view(Animator& a, const sim::DuckView& v, double now_ms);
void receive_look(Animator& a, Look look);
// Runs every timer step due at or before `now_ms`, oldest first.
void advance(Animator& a, double now_ms);
// The earliest pending deadline, if any.
std::optional<double> next_deadline(const Animator& a);
// What the window shows now; nothing before the first view.
std::optional<Image> picture(const Animator& a);

// Event payloads. On failure `value` is empty and `error` says why.
template <typename T>
struct Parsed {
  std::optional<T> value;
  std::string error;
};
// A "duck:view" payload: {"mode","mood","facing","pace",...}.
Parsed<sim::DuckView> view_from_json(std::string_view json);
// A "duck:look" payload: {"color": "...", "accessories": ["...", ...]}.
Parsed<Look> look_from_json(std::string_view json);

}  // namespace zubi::look
