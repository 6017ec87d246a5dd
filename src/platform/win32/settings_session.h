// The life of the settings window on Windows, as the program sees it: the page, shown by
// a browser, holds one event stream open to the program's loopback server. The window
// exists from the moment the browser is asked to show the page until that stream has
// been closed for a short while without being opened again (a reload reconnects within
// it), or until the browser never connected at all. Pure: time is passed in.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zubi::win32 {

using SteadyTime = std::chrono::steady_clock::time_point;

struct PageLinkTimes {
  // How long the browser may take to open the page's event stream the first time.
  std::chrono::milliseconds first_connect{std::chrono::seconds(60)};
  // How long a closed stream may stay closed before the window counts as gone.
  std::chrono::milliseconds reopen{std::chrono::seconds(2)};
};

struct PageLink {
  enum class Phase { waiting, open, closed, gone };
  Phase phase = Phase::waiting;
  std::uint64_t stream = 0;  // the open stream's number
  std::string session;       // what the page that holds it sends with its commands
  SteadyTime deadline{};     // waiting and closed: when the window counts as gone
  PageLinkTimes times;
};

PageLink new_page_link(SteadyTime now, PageLinkTimes times = {});

enum class StreamAnswer {
  accepted,  // the stream is the page's session from now on
  busy,      // another page holds the session
  gone,      // the window is gone; nothing is served any more
};
// A page asks to open the event stream `stream`, to be known by `session`.
StreamAnswer open_stream(PageLink& link, std::uint64_t stream, std::string session);
// The stream `stream` ended (the page closed or reloaded, the browser ended). Another
// stream's end changes nothing.
void close_stream(PageLink& link, std::uint64_t stream, SteadyTime now);
// True exactly once: when the window turns gone at `now` (a deadline passed).
bool expire(PageLink& link, SteadyTime now);
// The window goes now, whatever its phase. True when it was not gone already.
bool end_link(PageLink& link);
// Whether `session` is the one the open stream was given.
bool holds_session(const PageLink& link, std::string_view session);

}  // namespace zubi::win32
