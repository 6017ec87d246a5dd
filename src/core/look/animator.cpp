/*
 * Drives the duck's picture from outside events: a new view or look is stored in the Animator, and
 * the timers decide when the pose, the effect overlay and the blink move on. Receiving a view arms
 * the frame and blink timers; the caller then sleeps until next_deadline, calls advance, and
 * fetches the result with picture when the paint counter has moved. Before the first view no timer
 * is armed and there is no picture. The lower half turns JSON payloads into the views and looks
 * fed in above.
 */
#include "look/animator.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace zubi::look {

// Mode outranks pace: a sleeping or held duck keeps its pose even if the pace says Fast. The
// remaining modes are judged by pace alone, so mode Walk with pace Still gives Idle.
Animation animation_for(const sim::DuckView& v) {
  if (v.mode == sim::DuckMode::Sleep) return Animation::Sleep;
  if (v.mode == sim::DuckMode::Grab || v.mode == sim::DuckMode::Held) return Animation::Grab;
  if (v.pace == sim::Pace::Fast) return Animation::Run;
  if (v.pace == sim::Pace::Slow) return Animation::Walk;
  return Animation::Idle;
}

// Idle is capped at 4, so an effect rate of 6 becomes 4 while 1.5 stays 1.5. The final return
// gives a value outside the enum a non-zero rate, because current_period_ms divides by the result.
double frame_rate(const MoodEntry& mood, Animation a) {
  switch (a) {
    case Animation::Idle: return std::min(effect_entry(mood.effect).rate, 4.0);
    case Animation::Walk: return mood.rates.walk;
    case Animation::Run: return mood.rates.run;
    case Animation::Grab: return mood.rates.grab;
    case Animation::Sleep: return mood.rates.sleep;
  }
  return 1;
}

namespace {

// Needs a view. A rate of 4 gives a period of 250 ms.
double current_period_ms(const Animator& a) {
  return 1000.0 / frame_rate(mood_entry(a.view->mood), animation_for(*a.view));
}

void paint(Animator& a) {
  if (a.view) ++a.paints;
}

// The base for the next frame: the tick's own due time keeps the cadence steady when the
// loop wakes a little late; after a long stall it restarts from the present.
double base_time(double due, double now) { return now - due > kMaxLagMs ? now : due; }

// Without a random source the gap is the minimum of 3000 ms; a draw of 0.5 gives 4500 ms. A
// sleeping duck gets no blink timer because its eyes are drawn shut anyway.
void arm_blink(Animator& a, double now) {
  a.blink_due.reset();
  if (!a.view || a.view->mode == sim::DuckMode::Sleep) return;
  double r = a.random ? a.random() : 0.0;
  r = std::clamp(r, 0.0, 1.0);
  a.blink_due = now + kBlinkMinGapMs + r * kBlinkSpreadMs;
}

void restart_frame_timer(Animator& a, double now) {
  a.frame_due.reset();
  paint(a);
  if (a.view) a.frame_due = now + current_period_ms(a);
}

}  // namespace

void receive_view(Animator& a, const sim::DuckView& v, double now_ms) {
  // The comparison has to run before the view is overwritten. A change of facing alone keeps the
  // pose index, so turning round does not restart the step.
  const bool changed = !a.view || a.view->mood != v.mood || animation_for(*a.view) != animation_for(v);
  a.view = v;
  if (changed) a.frame = 0;
  restart_frame_timer(a, now_ms);
  arm_blink(a, now_ms);
}

void receive_look(Animator& a, Look look) {
  a.look = std::move(look);
  paint(a);
}

// Runs one step per pass and looks again, since a step can arm a deadline that is itself already
// due. With a 250 ms period, a frame due at 1000 and now at 1600, frames run for 1000, 1250 and
// 1500 and the next is due at 1750. With now at 2500 the lag exceeds kMaxLagMs, so one frame runs
// and the next is due at 2750.
void advance(Animator& a, double now_ms) {
  for (;;) {
    // Pick the oldest step that is due.
    std::optional<double>* next = nullptr;
    // Pointers to the slots let the chosen one be cleared below. On a tie the strict comparison
    // keeps the earlier slot in this list.
    for (std::optional<double>* t : {&a.frame_due, &a.blink_due, &a.blink_end_due}) {
      if (*t && **t <= now_ms && (!next || **t < **next)) next = t;
    }
    if (!next) return;
    const double due = **next;
    // Cleared before the step runs, so that a deadline set by the step survives and a spent one is
    // not picked again.
    next->reset();
    if (next == &a.frame_due) {
      ++a.tick;
      ++a.frame;
      paint(a);
      a.frame_due = base_time(due, now_ms) + current_period_ms(a);
    } else if (next == &a.blink_due) {
      // Counted from when the eyes are drawn shut, so a late wake never swallows a blink.
      a.blinking = true;
      paint(a);
      a.blink_end_due = now_ms + kBlinkMs;
    } else {
      a.blinking = false;
      paint(a);
      // The next gap counts from the end of this blink.
      arm_blink(a, now_ms);
    }
  }
}

std::optional<double> next_deadline(const Animator& a) {
  std::optional<double> best;
  for (const std::optional<double>& t : {a.frame_due, a.blink_due, a.blink_end_due}) {
    if (t && (!best || *t < *best)) best = t;
  }
  return best;
}

std::optional<Image> picture(const Animator& a) {
  if (!a.view) return std::nullopt;
  const sim::DuckView& v = *a.view;
  const std::vector<PoseFrame>& frames = pose_set(animation_for(v));
  // The frame counter grows without wrapping to the set, so the remainder picks the pose.
  const PoseFrame& f = frames[a.frame % frames.size()];
  const bool closed = v.mode == sim::DuckMode::Sleep || a.blinking;
  return render(mood_entry(v.mood), f, v.facing, closed, a.tick, a.look);
}

// --- payloads ------------------------------------------------------------------------------

namespace {

using nlohmann::json;

// Finds the enum value whose word (as the simulation writes it) equals `text`.
template <typename E, std::size_t N>
std::optional<E> from_word(const json& obj, const char* key, const std::array<E, N>& all,
                           const char* (*word)(E), std::string& error) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) {
    error = std::string("campo \"") + key + "\" ausente";
    return std::nullopt;
  }
  // A reference into the parsed object, valid while the caller keeps that object.
  const std::string& text = it->get_ref<const std::string&>();
  for (E e : all) {
    if (text == word(e)) return e;
  }
  error = std::string("valor inválido em \"") + key + "\"";
  return std::nullopt;
}

std::optional<json> parse_object(std::string_view text, std::string& error) {
  // With exceptions off, a syntax error yields a discarded value instead of a throw.
  json j = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) {
    error = "JSON inválido";
    return std::nullopt;
  }
  return j;
}

}  // namespace

Parsed<sim::DuckView> view_from_json(std::string_view text) {
  using namespace sim;
  Parsed<DuckView> out;
  auto j = parse_object(text, out.error);
  if (!j) return out;
  static constexpr std::array<DuckMode, 6> kModes{DuckMode::Idle, DuckMode::Walk, DuckMode::Chase,
                                                 DuckMode::Grab, DuckMode::Sleep, DuckMode::Held};
  static constexpr std::array<Pace, 3> kPaces{Pace::Still, Pace::Slow, Pace::Fast};
  static constexpr std::array<Facing, 2> kFacings{Facing::Left, Facing::Right};
  auto mode = from_word(*j, "mode", kModes, mode_word, out.error);
  if (!mode) return out;
  auto pace = from_word(*j, "pace", kPaces, pace_word, out.error);
  if (!pace) return out;
  auto facing = from_word(*j, "facing", kFacings, facing_word, out.error);
  if (!facing) return out;
  auto mood = j->find("mood");
  // The type test comes first because get_ref throws on a value that is not a string.
  const MoodEntry* m = mood != j->end() && mood->is_string() ? find_mood(mood->get_ref<const std::string&>()) : nullptr;
  if (!m) {
    out.error = "valor inválido em \"mood\"";
    return out;
  }
  DuckView v;
  v.mode = *mode;
  v.pace = *pace;
  v.facing = *facing;
  v.mood = m->mood;
  // These two flags are optional: if absent or of another type, the view keeps its default.
  if (auto c = j->find("chasing"); c != j->end() && c->is_boolean()) v.chasing = c->get<bool>();
  if (auto d = j->find("dragEnabled"); d != j->end() && d->is_boolean()) v.drag_enabled = d->get<bool>();
  out.value = v;
  return out;
}

Parsed<Look> look_from_json(std::string_view text) {
  Parsed<Look> out;
  auto j = parse_object(text, out.error);
  if (!j) return out;
  auto color = j->find("color");
  auto acc = j->find("accessories");
  if (color == j->end() || !color->is_string()) {
    out.error = "campo \"color\" ausente";
    return out;
  }
  if (acc == j->end() || !acc->is_array()) {
    out.error = "campo \"accessories\" ausente";
    return out;
  }
  Look look;
  look.color = color->get<std::string>();
  // Ids are not matched against the catalogue here; compose ignores accessories it does not know.
  // One entry that is not a string rejects the whole payload.
  for (const json& item : *acc) {
    if (!item.is_string()) {
      out.error = "valor inválido em \"accessories\"";
      return out;
    }
    look.accessories.push_back(item.get<std::string>());
  }
  out.value = std::move(look);
  return out;
}

}  // namespace zubi::look
