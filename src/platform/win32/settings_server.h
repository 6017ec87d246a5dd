// The loopback HTTP server behind one settings window on Windows. It serves the packed
// pages, the catalogue and the previews under http://127.0.0.1:<port>/<secret>/, takes
// the page's command calls as POSTs (the same JSON as the Linux helper's call lines,
// answered with the same reply JSON) and sends the program's events to the page as
// Server-Sent Events. Refused and served nothing (403): a request without the secret,
// with another Host than 127.0.0.1:<port>, or with another Origin (a POST must carry
// ours). One page holds the event stream at a time; a second is refused (409), and only
// the page that holds it may call commands.
//
//   GET  /<secret>/events  the event stream: first "event: session" with the session's
//                          name, then one "data:" line per event, {"t":"event",...}
//   POST /<secret>/call    body {"t":"call","id":7,"cmd":...,"args":{...}}, headers
//                          X-Zubi-Session and X-Zubi-Order (the call's number in the
//                          session, from 1: calls run one at a time in that order);
//                          answer {"t":"reply","id":7,"ok":...,"value":...} with
//                          X-Zubi-Events: how many events the stream had been given
//                          before it, so the page can keep the program's order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/win32/settings_session.h"

namespace zubi::win32 {

struct PageServer;

struct PageServerOptions {
  std::string secret;  // the address's secret path segment
  // Runs one command call; the server calls it on the worker pool.
  std::function<platform::CommandReply(const std::string& name, const std::string& args_json)> command;
  // Called once, on a thread of the server's (or end_page_server's caller), when the
  // window has gone (see PageLink) and every call it was running has returned; the server
  // has stopped by then. `page_came`: a page ever held the event stream.
  std::function<void(bool page_came)> on_gone;
  PageLinkTimes times;
};

// `bytes` bytes from the system's random source, in hex; nothing when it fails.
std::optional<std::string> random_hex(std::size_t bytes);

// Starts serving on 127.0.0.1 at a port the system picks. An error text on failure.
std::shared_ptr<PageServer> start_page_server(PageServerOptions options, std::string& error);
// The address the browser opens: http://127.0.0.1:<port>/<secret>/settings.html
std::string page_address(const PageServer& server);
int page_port(const PageServer& server);
// The server's listening socket (a SOCKET), for tests.
std::uintptr_t page_listening_socket(const PageServer& server);
// Hands an event to the page that holds the stream, behind those sent before it.
// Dropped when no page holds it.
void page_server_emit(PageServer& server, std::string_view event, const std::string& payload_json);
// How many calls of the page's session came and wait for their turn.
std::size_t page_calls_waiting(PageServer& server);
// The window's phase now.
PageLink::Phase page_phase(PageServer& server);
// Ends the window now: the server stops and on_gone runs (unless it ran already).
void end_page_server(PageServer& server);

}  // namespace zubi::win32
