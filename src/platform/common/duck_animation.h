// What every backend's duck painter does with the core's payloads: the start (look, then
// view) and the "duck:view" / "duck:look" events, applied to the shared animator. Showing
// the picture and arming the timer stay with each backend.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "look/animator.h"
#include "platform/platform.h"

namespace zubi::backend {

// Applies the look, then the view. A payload that cannot be read stops there, leaving
// what was applied in place, and is the error.
inline std::optional<std::string> start_animation(look::Animator& a, const platform::DuckStart& start, double now_ms) {
  auto look = look::look_from_json(start.look_json);
  if (!look.value) return look.error;
  look::receive_look(a, std::move(*look.value));
  auto view = look::view_from_json(start.view_json);
  if (!view.value) return view.error;
  look::receive_view(a, *view.value, now_ms);
  return std::nullopt;
}

// Applies one emitted event. False for other events and for payloads that cannot be read
// (the core only sends what it built itself, so such a payload is dropped).
inline bool apply_duck_event(look::Animator& a, std::string_view event, const std::string& payload_json, double now_ms) {
  if (event == "duck:view") {
    auto v = look::view_from_json(payload_json);
    if (!v.value) return false;
    look::receive_view(a, *v.value, now_ms);
    return true;
  }
  if (event == "duck:look") {
    auto l = look::look_from_json(payload_json);
    if (!l.value) return false;
    look::receive_look(a, std::move(*l.value));
    return true;
  }
  return false;
}

// Takes the animator's picture into `shown` when it painted since `shown_paints` and the
// pixels differ; true when they did. A step that shows the same pixels (the idle pose
// between effect frames, a view that changed nothing drawn) costs no upload.
inline bool take_new_picture(const look::Animator& a, std::uint64_t& shown_paints, std::optional<look::Image>& shown) {
  if (a.paints == shown_paints) return false;
  shown_paints = a.paints;
  std::optional<look::Image> next = look::picture(a);
  if (next == shown) return false;
  shown = std::move(next);
  return true;
}

}  // namespace zubi::backend
