// The line protocol between the program and its settings helper ("zubi-settings"), over a
// private socket pair: one compact JSON object per line.
//   helper -> program  {"t":"call","id":7,"cmd":"get_settings_view","args":{}}
//                      {"t":"shown"}        the window is on screen (sent once)
//   program -> helper  {"t":"reply","id":7,"ok":true,"value":...}
//                      {"t":"event","event":"settings:changed","payload":...}
//                      {"t":"present"}      bring the window forward
// The helper's exit (or the socket closing) is the settings window's destruction. The
// helper closes its end as soon as its window is closed, before its slower teardown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/platform.h"

namespace zubi::ipc {

inline constexpr std::size_t kMaxLine = 1 << 20;  // longer lines are refused

struct Call {
  std::uint64_t id = 0;
  std::string cmd;
  std::string args_json;  // compact JSON object text
};
struct Reply {
  std::uint64_t id = 0;
  bool ok = true;
  std::string value_json;
};
struct Event {
  std::string event;
  std::string payload_json;
};
struct Present {};
struct Shown {};

// A line that cannot be understood: the text says why; `id` is set when the line carried
// a usable call id, so the program can still answer that call with an error.
struct Malformed {
  std::string why;
  std::optional<std::uint64_t> id;
};

using FromHelper = std::variant<Call, Shown, Malformed>;
using FromProgram = std::variant<Reply, Event, Present, Malformed>;

FromHelper parse_from_helper(std::string_view line);
FromProgram parse_from_program(std::string_view line);

// Each returns one line including its trailing '\n'.
std::string encode_call(const Call& c);
std::string encode_reply(std::uint64_t id, const platform::CommandReply& r);
std::string encode_event(std::string_view event, const std::string& payload_json);
std::string encode_present();
std::string encode_shown();

// How a helper process ended, as the program saw it.
struct HelperExit {
  bool shown = false;     // it reported its window on screen before ending
  bool signaled = false;  // ended by a signal rather than by exiting
  int code = 0;           // the exit status, or the signal's number
  std::string last_error_line;  // the last line it wrote on standard error, if any
};
// Why the settings window never appeared, when its helper ended with a failure before
// showing it; nothing for a helper that showed its window or ended cleanly.
std::optional<std::string> helper_failure(const HelperExit& e);

// Splits a byte stream into lines; drops (and reports) lines longer than kMaxLine.
class LineBuffer {
 public:
  // Appends bytes; complete lines are passed to `on_line`, over-long ones to `on_overflow`.
  template <typename OnLine, typename OnOverflow>
  void feed(std::string_view bytes, OnLine&& on_line, OnOverflow&& on_overflow) {
    for (char ch : bytes) {
      if (ch == '\n') {
        if (overflow_) {
          on_overflow();
        } else {
          on_line(std::string_view(buf_));
        }
        buf_.clear();
        overflow_ = false;
      } else if (!overflow_) {
        if (buf_.size() >= kMaxLine) {
          overflow_ = true;
          buf_.clear();
        } else {
          buf_.push_back(ch);
        }
      }
    }
  }
  bool has_partial() const { return !buf_.empty() || overflow_; }

 private:
  std::string buf_;
  bool overflow_ = false;
};

}  // namespace zubi::ipc
