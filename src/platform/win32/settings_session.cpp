/*
 * Two state machines that act only when called: one takes the window's link from waiting through
 * open and closed to gone, which is final; the other lets numbered calls run one at a time.
 * Nothing here locks or sleeps, so callers must serialise access and call expire and skip_call_gap
 * themselves. A call passes through call_arrived, call_may_run and call_done, in that order.
 */
#include "platform/win32/settings_session.h"

namespace zubi::win32 {

PageLink new_page_link(SteadyTime now, PageLinkTimes times) {
  PageLink link;
  link.times = times;
  link.deadline = now + times.first_connect;
  return link;
}

StreamAnswer open_stream(PageLink& link, std::uint64_t stream, std::string session) {
  switch (link.phase) {
    case PageLink::Phase::gone:
      return StreamAnswer::gone;
    case PageLink::Phase::open:
      return StreamAnswer::busy;
    case PageLink::Phase::waiting:
    case PageLink::Phase::closed:
      break;
  }
  link.phase = PageLink::Phase::open;
  link.stream = stream;
  link.session = std::move(session);
  return StreamAnswer::accepted;
}

void close_stream(PageLink& link, std::uint64_t stream, SteadyTime now) {
  // A repeated close of stream 1 after stream 2 has opened stops here, leaving the new session
  // alone.
  if (link.phase != PageLink::Phase::open || link.stream != stream) return;
  link.phase = PageLink::Phase::closed;
  link.session.clear();
  link.deadline = now + link.times.reopen;
}

bool expire(PageLink& link, SteadyTime now) {
  const bool timed = link.phase == PageLink::Phase::waiting || link.phase == PageLink::Phase::closed;
  if (!timed || now < link.deadline) return false;
  return end_link(link);
}

bool end_link(PageLink& link) {
  if (link.phase == PageLink::Phase::gone) return false;
  link.phase = PageLink::Phase::gone;
  link.session.clear();
  return true;
}

bool holds_session(const PageLink& link, std::string_view session) {
  return link.phase == PageLink::Phase::open && !session.empty() && session == link.session;
}

namespace {

// The clock of a gap runs while no call runs, the next one is missing and a later one waits.
void note_stall(CallOrder& order, SteadyTime now) {
  const bool stalled = !order.running && !order.arrived.empty() && !order.arrived.contains(order.next);
  if (!stalled) {
    order.stalled.reset();
  } else if (!order.stalled) {
    // Set only once per gap, so later arrivals don't push the deadline back.
    order.stalled = now;
  }
}

}  // namespace

bool call_arrived(CallOrder& order, std::uint64_t n, SteadyTime now) {
  if (n < order.next || !order.arrived.insert(n).second) return false;
  note_stall(order, now);
  return true;
}

bool call_may_run(CallOrder& order, std::uint64_t n) {
  if (order.running || n != order.next || !order.arrived.contains(n)) return false;
  order.running = true;
  order.stalled.reset();
  return true;
}

void call_done(CallOrder& order, SteadyTime now) {
  if (!order.running) return;
  order.running = false;
  // The number stays in the set while its call runs, so a duplicate arriving meanwhile is refused.
  order.arrived.erase(order.next);
  ++order.next;
  note_stall(order, now);
}

std::optional<SteadyTime> call_gap_deadline(const CallOrder& order) {
  if (!order.stalled) return std::nullopt;
  return *order.stalled + order.gap_wait;
}

bool skip_call_gap(CallOrder& order, SteadyTime now) {
  const auto deadline = call_gap_deadline(order);
  if (!deadline || now < *deadline) return false;
  // With next 3 and 5 and 6 arrived, the turn moves to 5; 3 and 4 are refused from then on. The
  // set can't be empty while stalled is set.
  order.next = *order.arrived.begin();
  order.stalled.reset();
  return true;
}

}  // namespace zubi::win32
