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

}  // namespace zubi::win32
