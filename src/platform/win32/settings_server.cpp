// The settings pages' loopback server (see settings_server.h). cpp-httplib runs each
// connection on a thread of its pool; the page's event stream keeps one of them, writing
// the queued events as they come and a comment line every second, so that a page that
// has gone is noticed by the write that fails.
// httplib.h brings in winsock2.h, which must come before windows.h.
#include <httplib.h>
#include <windows.h>
#include <bcrypt.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "ipc/protocol.h"
#include "platform/win32/backend.h"
#include "platform/win32/settings_pages.h"
#include "platform/win32/settings_server.h"
#include "served.h"

namespace zubi::win32 {

namespace {

// Events waiting for a page that does not read are capped; past this they are dropped.
constexpr std::size_t kMaxPendingBytes = 8u << 20;
// How often an idle stream writes, to find out whether the page is still there.
constexpr auto kHeartbeat = std::chrono::seconds(1);
// While a second page asks for the stream, the first is tried this often, and the second
// waits this long for it to turn out gone (a reload opens the new stream before the old
// one's end has been noticed).
constexpr auto kProbe = std::chrono::milliseconds(100);
constexpr auto kProbeWait = std::chrono::milliseconds(1500);
// Connections a browser keeps open at once (six per host), the event stream among them,
// plus room for refused ones.
constexpr std::size_t kServerThreads = 12;

struct Stream {
  std::uint64_t id = 0;
  std::deque<std::string> frames;  // waiting to be written
  std::size_t pending = 0;
  std::uint64_t events = 0;        // events queued so far
  SteadyTime probe_until{};        // while a second page waits: write often
  CallOrder order;                 // the session's command calls, in the page's order
  bool overflow_reported = false;
};

}  // namespace

struct PageServer {
  httplib::Server http;
  PageServerOptions options;
  int port = 0;
  std::string host;    // 127.0.0.1:<port>
  std::string origin;  // http://127.0.0.1:<port>
  std::string prefix;  // /<secret>/
  std::atomic<SOCKET> listening{INVALID_SOCKET};

  std::mutex mu;
  std::condition_variable changed;  // the link, a stream's queue or `stopping`
  PageLink link;
  std::shared_ptr<Stream> stream;   // the open one
  std::uint64_t next_stream = 1;
  bool page_came = false;
  bool stopping = false;
  // Calls running now; the window's end is reported once the last has returned, so that
  // what its end starts (a resume of the shortcuts) comes after them (a pause).
  int calls_running = 0;
  bool gone_unreported = false;
};

namespace {

// Compares in time that does not depend on where the texts differ.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return diff == 0;
}

std::string without_newline(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// Stops serving and reports the window gone, once: now, or when the last call running
// returns. Caller does not hold s.mu.
void finish(PageServer& s) {
  bool page_came = false;
  bool report = false;
  {
    std::lock_guard lk(s.mu);
    if (s.stopping) return;
    s.stopping = true;
    page_came = s.page_came;
    end_link(s.link);
    report = s.calls_running == 0;
    s.gone_unreported = !report;
    s.changed.notify_all();
  }
  // stop() only works once the listening loop runs; it starts right after the server.
  for (int i = 0; i < 1000 && !s.http.is_running(); ++i) Sleep(2);
  s.http.stop();
  if (report && s.options.on_gone) s.options.on_gone(page_came);
}

// Who may ask at all: the secret, our Host, and our Origin when there is one (a POST
// must name it). Every request from elsewhere is refused before it is read.
bool admitted(const PageServer& s, const httplib::Request& req) {
  if (req.get_header_value("Host") != s.host) return false;
  if (req.path.size() < s.prefix.size() || !same_secret(std::string_view(req.path).substr(0, s.prefix.size()), s.prefix)) {
    return false;
  }
  const bool has_origin = req.has_header("Origin");
  if (has_origin && req.get_header_value("Origin") != s.origin) return false;
  if (req.method == "POST" && !has_origin) return false;
  return true;
}

void serve_file(const std::string& rest, httplib::Response& res) {
  auto path = settings::plain_path(rest);
  std::optional<std::string> body;
  if (path && settings::is_generated(*path)) {
    body = settings::generated_body(*path);
  } else if (path) {
    if (auto packed = packed_page(*path)) body = std::string(*packed);
  }
  if (!body) {
    res.status = 404;
    return;
  }
  res.set_content(std::move(*body), settings::content_type_for(*path).c_str());
}

// The page's event stream. A second page waits a moment in case the first has gone
// already (a reload), then is refused.
void serve_events(const std::shared_ptr<PageServer>& sp, httplib::Response& res) {
  PageServer& s = *sp;
  auto st = std::make_shared<Stream>();
  // The session's name tells the page that holds the stream from others that know the
  // secret too.
  const std::string session = random_hex(16).value_or("");
  if (session.empty()) {
    res.status = 500;
    return;
  }
  {
    std::unique_lock lk(s.mu);
    st->id = s.next_stream++;
    StreamAnswer answer = open_stream(s.link, st->id, session);
    if (answer == StreamAnswer::busy && s.stream) {
      s.stream->probe_until = std::chrono::steady_clock::now() + kProbeWait;
      s.changed.notify_all();
      s.changed.wait_for(lk, kProbeWait, [&] { return s.link.phase != PageLink::Phase::open || s.stopping; });
      answer = open_stream(s.link, st->id, session);
    }
    if (answer != StreamAnswer::accepted) {
      res.status = answer == StreamAnswer::busy ? 409 : 410;
      return;
    }
    s.stream = st;
    s.page_came = true;
    // Reconnect soon after a hiccup, well within the time a closed stream may stay closed.
    st->frames.push_back("retry: 500\nevent: session\ndata: " + session + "\n\n");
  }
  res.set_header("Cache-Control", "no-store");
  std::weak_ptr<PageServer> weak = sp;
  res.set_chunked_content_provider(
      "text/event-stream",
      [weak, st](std::size_t, httplib::DataSink& sink) {
        auto sp = weak.lock();
        if (!sp) return false;
        PageServer& s = *sp;
        std::deque<std::string> frames;
        bool end = false;
        {
          std::unique_lock lk(s.mu);
          const auto now = std::chrono::steady_clock::now();
          const auto beat = now < st->probe_until ? std::chrono::duration_cast<std::chrono::milliseconds>(kProbe)
                                                  : std::chrono::duration_cast<std::chrono::milliseconds>(kHeartbeat);
          s.changed.wait_for(lk, beat, [&] { return !st->frames.empty() || s.stopping; });
          frames.swap(st->frames);
          st->pending = 0;
          end = s.stopping;
        }
        // A comment line when there is nothing to say: a page that has gone makes the
        // write (or the one after it) fail.
        if (frames.empty()) frames.emplace_back(":\n\n");
        for (const std::string& f : frames) {
          if (!sink.write(f.data(), f.size())) return false;
        }
        if (end) sink.done();
        return true;
      },
      [weak, st](bool) {
        auto sp = weak.lock();
        if (!sp) return;
        std::lock_guard lk(sp->mu);
        close_stream(sp->link, st->id, std::chrono::steady_clock::now());
        if (sp->stream == st) sp->stream.reset();
        sp->changed.notify_all();
      });
}

// The page's number for a call: decimal digits, from 1.
std::optional<std::uint64_t> call_number(const std::string& text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n == 0) return std::nullopt;
  return n;
}

// Waits for call `n` of the stream's session to have its turn (it came already). False when
// the window ends first. Caller holds s.mu through `lk`.
bool wait_for_turn(PageServer& s, Stream& st, std::uint64_t n, std::unique_lock<std::mutex>& lk) {
  while (!call_may_run(st.order, n)) {
    if (s.stopping) return false;
    if (skip_call_gap(st.order, std::chrono::steady_clock::now())) {
      s.changed.notify_all();
      continue;
    }
    if (auto deadline = call_gap_deadline(st.order)) {
      s.changed.wait_until(lk, *deadline);
    } else {
      s.changed.wait(lk);
    }
  }
  return true;
}

platform::CommandReply run_command(PageServer& s, const ipc::Call& call) {
  auto answered = std::make_shared<std::promise<platform::CommandReply>>();
  auto done = answered->get_future();
  platform::spawn_task([&s, call, answered] {
    platform::CommandReply r{false, "\"comando indisponível\""};
    if (s.options.command) r = s.options.command(call.cmd, call.args_json);
    answered->set_value(std::move(r));
  });
  return done.get();
}

std::string json_text(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void serve_call(PageServer& s, const httplib::Request& req, httplib::Response& res) {
  auto msg = ipc::parse_from_helper(req.body);
  std::optional<std::uint64_t> id;
  if (auto* call = std::get_if<ipc::Call>(&msg)) {
    id = call->id;
  } else if (auto* bad = std::get_if<ipc::Malformed>(&msg)) {
    id = bad->id;
  }
  const auto n = call_number(req.get_header_value("X-Zubi-Order"));
  std::shared_ptr<Stream> st;
  bool in_turn = false;
  {
    std::unique_lock lk(s.mu);
    if (!holds_session(s.link, req.get_header_value("X-Zubi-Session"))) {
      res.status = 409;
      return;
    }
    if (!n) {
      res.status = 400;
      return;
    }
    st = s.stream;
    // One session's calls run one at a time in the page's order, whichever connection
    // brought them first; the workers never wait for a turn, only this thread does.
    if (call_arrived(st->order, *n, std::chrono::steady_clock::now())) {
      s.changed.notify_all();  // a missing number may have started a gap's clock
      if (!wait_for_turn(s, *st, *n, lk)) {
        res.status = 410;
        return;
      }
      in_turn = true;
      ++s.calls_running;
    }
  }
  platform::CommandReply reply;
  if (!in_turn) {
    reply = {false, json_text("o pedido chegou tarde demais e foi descartado")};
  } else if (auto* call = std::get_if<ipc::Call>(&msg)) {
    reply = run_command(s, *call);
  } else if (auto* bad = std::get_if<ipc::Malformed>(&msg); bad && bad->id) {
    reply = {false, json_text(bad->why)};
  }
  std::uint64_t events = 0;
  bool report_gone = false;
  bool page_came = false;
  {
    std::lock_guard lk(s.mu);
    if (in_turn) {
      call_done(st->order, std::chrono::steady_clock::now());
      s.changed.notify_all();
      report_gone = --s.calls_running == 0 && std::exchange(s.gone_unreported, false);
      page_came = s.page_came;
    }
    events = st->events;
  }
  if (report_gone && s.options.on_gone) s.options.on_gone(page_came);
  if (!id) {
    res.status = 400;
    return;
  }
  res.set_header("X-Zubi-Events", std::to_string(events));
  res.set_header("Cache-Control", "no-store");
  res.set_content(without_newline(ipc::encode_reply(*id, reply)), "application/json");
}

// Ends the window when its deadline passes: the browser never came, or the page's
// stream stayed closed.
void watch(const std::shared_ptr<PageServer>& sp) {
  PageServer& s = *sp;
  bool gone = false;
  {
    std::unique_lock lk(s.mu);
    while (!s.stopping) {
      if (expire(s.link, std::chrono::steady_clock::now())) {
        gone = true;
        break;
      }
      const bool timed = s.link.phase == PageLink::Phase::waiting || s.link.phase == PageLink::Phase::closed;
      if (timed) {
        s.changed.wait_until(lk, s.link.deadline);
      } else {
        s.changed.wait(lk);
      }
    }
  }
  if (gone) finish(s);
}

}  // namespace

std::shared_ptr<PageServer> start_page_server(PageServerOptions options, std::string& error) {
  auto sp = std::make_shared<PageServer>();
  PageServer& s = *sp;
  s.options = std::move(options);
  s.prefix = "/" + s.options.secret + "/";
  s.link = new_page_link(std::chrono::steady_clock::now(), s.options.times);
  s.http.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  s.http.set_payload_max_length(ipc::kMaxLine);
  s.http.set_default_headers({
      {"Content-Security-Policy", settings::content_security_policy()},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"X-Frame-Options", "DENY"},
  });
  PageServer* raw = sp.get();  // the handlers live inside the server
  // The port is ours alone. The library's default also sets SO_REUSEADDR, which lets
  // another local program bind the same address and port, and with which
  // SO_EXCLUSIVEADDRUSE is refused.
  s.http.set_socket_options([raw](socket_t sock) {
    const int yes = 1;
    if (setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes) != 0) {
      std::fprintf(stderr, "[zubi] o servidor local não pôde reservar a porta só para si: %s\n",
                   error_text(static_cast<DWORD>(WSAGetLastError())).c_str());
    }
    raw->listening = sock;
  });
  s.http.set_pre_routing_handler([raw](const httplib::Request& req, httplib::Response& res) {
    bool stopping;
    {
      std::lock_guard lk(raw->mu);
      stopping = raw->stopping;
    }
    if (!stopping && admitted(*raw, req)) return httplib::Server::HandlerResponse::Unhandled;
    res.status = stopping ? 410 : 403;
    return httplib::Server::HandlerResponse::Handled;
  });
  std::weak_ptr<PageServer> weak = sp;
  s.http.Get(".*", [weak](const httplib::Request& req, httplib::Response& res) {
    auto sp = weak.lock();
    if (!sp) return;
    const std::string rest = req.path.substr(sp->prefix.size() - 1);
    if (rest == "/events") {
      serve_events(sp, res);
    } else {
      serve_file(rest, res);
    }
  });
  s.http.Post(".*", [raw](const httplib::Request& req, httplib::Response& res) {
    if (req.path.substr(raw->prefix.size() - 1) == "/call") {
      serve_call(*raw, req, res);
    } else {
      res.status = 404;
    }
  });

  s.port = s.http.bind_to_any_port("127.0.0.1");
  if (s.port <= 0) {
    error = "não consegui abrir o servidor local: " + error_text(static_cast<DWORD>(WSAGetLastError()));
    return nullptr;
  }
  s.host = "127.0.0.1:" + std::to_string(s.port);
  s.origin = "http://" + s.host;
  // Both threads keep the server alive until they end; nothing joins them.
  std::thread([sp] { sp->http.listen_after_bind(); }).detach();
  std::thread([sp] { watch(sp); }).detach();
  return sp;
}

std::uintptr_t page_listening_socket(const PageServer& server) { return server.listening.load(); }

std::optional<std::string> random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(raw.data()), static_cast<ULONG>(bytes),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return std::nullopt;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string page_address(const PageServer& s) { return s.origin + s.prefix + "settings.html"; }

int page_port(const PageServer& s) { return s.port; }

void page_server_emit(PageServer& s, std::string_view event, const std::string& payload_json) {
  std::lock_guard lk(s.mu);
  Stream* st = s.stream.get();
  if (st == nullptr || s.stopping) return;
  std::string frame = "data: " + without_newline(ipc::encode_event(event, payload_json)) + "\n\n";
  if (st->pending + frame.size() > kMaxPendingBytes) {
    if (!st->overflow_reported) {
      st->overflow_reported = true;
      std::fputs("[zubi] a janela de configurações não está lendo; mensagens descartadas\n", stderr);
    }
    return;
  }
  st->pending += frame.size();
  st->frames.push_back(std::move(frame));
  ++st->events;
  s.changed.notify_all();
}

std::size_t page_calls_waiting(PageServer& s) {
  std::lock_guard lk(s.mu);
  if (!s.stream) return 0;
  const CallOrder& order = s.stream->order;
  return order.arrived.size() - (order.running ? 1 : 0);
}

PageLink::Phase page_phase(PageServer& s) {
  std::lock_guard lk(s.mu);
  return s.link.phase;
}

void end_page_server(PageServer& s) { finish(s); }

}  // namespace zubi::win32
