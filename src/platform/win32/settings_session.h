// The life of the settings window on Windows, as the program sees it: the page, shown by
// a browser, holds one event stream open to the program's loopback server. The window
// exists from the moment the browser is asked to show the page until that stream has
// been closed for a short while without being opened again (a reload reconnects within
// it), or until the browser never connected at all. Pure: time is passed in.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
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

// The order of one page session's command calls. The page numbers them 1, 2, 3... in the
// order it sends them (X-Zubi-Order); each POST comes on a connection of its own, so they
// may reach the server in another order, and they run one at a time in the page's order.
// A number that has not come `gap_wait` after the server started waiting for it is given
// up on, so that one lost request never stalls the session; should it come after all, it
// is refused, as is a number that came already.
struct CallOrder {
  std::uint64_t next = 1;            // the number whose turn it is
  std::set<std::uint64_t> arrived;   // came and not yet run
  bool running = false;              // the call numbered `next` runs
  std::optional<SteadyTime> stalled; // since when `next` is missing while later ones wait
  std::chrono::milliseconds gap_wait{std::chrono::seconds(2)};
};

// Call number `n` came. False: refused (its turn has passed, or it came already).
bool call_arrived(CallOrder& order, std::uint64_t n, SteadyTime now);
// Whether call `n` may run now; if so it runs from now on, until call_done.
bool call_may_run(CallOrder& order, std::uint64_t n);
// The running call has ended: the next number's turn.
void call_done(CallOrder& order, SteadyTime now);
// When the missing number is to be given up on; nothing while none is missing.
std::optional<SteadyTime> call_gap_deadline(const CallOrder& order);
// Gives up on the missing numbers before the first call that came, once the deadline has
// passed. True when the turn moved.
bool skip_call_gap(CallOrder& order, SteadyTime now);

}  // namespace zubi::win32
