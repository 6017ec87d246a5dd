// The settings window on Windows: the page link's life with injected time, the loopback
// server's refusals, its one page session, commands and event order, the window ending
// once when its page stays away, and Edge found through App Paths.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "look/preview.h"
#include "platform/platform.h"
#include "platform/win32/backend.h"
#include "platform/win32/settings_browser.h"
#include "platform/win32/settings_server.h"
#include "platform/win32/settings_session.h"
#include "platform/win32/settings_window.h"
#include "win32_tools.h"

namespace zubi::win32test {
namespace {

using namespace std::chrono_literals;
using win32::PageLink;
using win32::StreamAnswer;

// --- the page link, with injected time ----------------------------------------------------

TEST(SettingsLink, TheWindowLivesWhileAPageHoldsOrRetakesItsStream) {
  // Time is passed in, so no step sleeps: each `at` is an offset from this zero point, and 600 s
  // of window life takes no real time. Of the two limits, 60 s is how long the link waits for its
  // first page and 2 s how long a closed stream may stay unreplaced.
  const win32::SteadyTime t0{};
  const win32::PageLinkTimes times{60s, 2s};
  struct Step {
    const char* what;
    std::chrono::milliseconds at;
    enum { open, close, tick } op;
    std::uint64_t stream;
    // What expire returns on a tick. It is true just on the tick that moves the link to gone, so
    // the caller can act on the end once; the 800 s row finds the link already gone and gets
    // false.
    bool expect_gone_now;
    PageLink::Phase expect_phase;
  };
  // The rows share one link, so their order matters. The close at 601 s sets an end at 603 s:
  // 602.9 s is still inside it, and stream 3 cancels it. The close at 700 s is not followed by a
  // new stream, so the tick at 702 s, exactly on the limit, ends the window.
  const std::vector<Step> steps = {
      {"the browser is still starting", 59s, Step::tick, 0, false, PageLink::Phase::waiting},
      {"the page opens its stream", 59s, Step::open, 1, false, PageLink::Phase::open},
      {"an open stream has no deadline", 600s, Step::tick, 0, false, PageLink::Phase::open},
      {"another stream's end changes nothing", 600s, Step::close, 2, false, PageLink::Phase::open},
      {"the page reloads", 601s, Step::close, 1, false, PageLink::Phase::closed},
      {"1.9 s later it is still the same window", 602900ms, Step::tick, 0, false, PageLink::Phase::closed},
      {"the reloaded page takes the stream", 602900ms, Step::open, 3, false, PageLink::Phase::open},
      {"the page closes", 700s, Step::close, 3, false, PageLink::Phase::closed},
      {"2 s later the window is gone", 702s, Step::tick, 0, true, PageLink::Phase::gone},
      {"and goes only once", 800s, Step::tick, 0, false, PageLink::Phase::gone},
  };
  PageLink link = win32::new_page_link(t0, times);
  for (const Step& s : steps) {
    bool gone_now = false;
    switch (s.op) {
      case Step::open:
        EXPECT_EQ(win32::open_stream(link, s.stream, "sessão"), StreamAnswer::accepted) << s.what;
        break;
      case Step::close:
        // Closing names the stream, because the end of an old connection may be noticed after a
        // new one has taken over. Closing stream 2 while 1 is open must leave the phase at open.
        win32::close_stream(link, s.stream, t0 + s.at);
        break;
      case Step::tick:
        gone_now = win32::expire(link, t0 + s.at);
        break;
    }
    EXPECT_EQ(gone_now, s.expect_gone_now) << s.what;
    EXPECT_EQ(link.phase, s.expect_phase) << s.what;
  }
}

// Follows one link through its refusals: busy while another stream is open, gone once the link has
// ended. A refused stream must not displace the holder, so after "b" is turned away "a" still
// holds the session.
TEST(SettingsLink, OneStreamAtATimeAndOnlyItsSessionCallsCommands) {
  PageLink link = win32::new_page_link(win32::SteadyTime{});
  EXPECT_FALSE(win32::holds_session(link, ""));
  ASSERT_EQ(win32::open_stream(link, 1, "a"), StreamAnswer::accepted);
  EXPECT_EQ(win32::open_stream(link, 2, "b"), StreamAnswer::busy);
  EXPECT_TRUE(win32::holds_session(link, "a"));
  EXPECT_FALSE(win32::holds_session(link, "b"));
  EXPECT_FALSE(win32::holds_session(link, ""));
  win32::close_stream(link, 1, win32::SteadyTime{});
  EXPECT_FALSE(win32::holds_session(link, "a")) << "a closed stream's session calls nothing";
  // Like expire, end_link reports the transition and not the state: the first call gets true, the
  // repeat false. Whoever gets true is the one to report the end.
  EXPECT_TRUE(win32::end_link(link));
  EXPECT_FALSE(win32::end_link(link));
  EXPECT_EQ(win32::open_stream(link, 3, "c"), StreamAnswer::gone);
}

TEST(SettingsLink, ABrowserThatNeverComesEndsTheWindow) {
  const win32::SteadyTime t0{};
  // The first limit applies because no stream has ever opened; the 2 s one plays no part. The
  // limit itself counts as expired: 9 s is too early, 10 s is enough.
  PageLink link = win32::new_page_link(t0, {10s, 2s});
  EXPECT_FALSE(win32::expire(link, t0 + 9s));
  EXPECT_TRUE(win32::expire(link, t0 + 10s));
  EXPECT_EQ(link.phase, PageLink::Phase::gone);
}

// Calls travel on separate connections and may arrive out of order, so each carries a number and
// waits for its turn. The steps check three rules: one call runs at a time, a number is accepted
// once and only while its turn has not passed, and a missing number holds the others up for a
// limited time.
TEST(SettingsCalls, OneSessionsCallsRunOneAtATimeInThePagesOrder) {
  const win32::SteadyTime t0{};
  struct Step {
    const char* what;
    std::chrono::milliseconds at;
    enum { arrive, run, done, skip } op;
    std::uint64_t n;
    bool expect;                                        // arrive: taken; run: may run; skip: the turn moved
    // Empty when nothing is being waited for: either a call is running or the next number in turn
    // is already here.
    std::optional<std::chrono::milliseconds> deadline;  // of the gap afterwards, from t0
  };
  // The wait for a missing number is 2 s and starts only when nothing runs. Call 5 arrives at 10 s
  // with nothing running, so 4 is given up on at 12 s. Call 7 arrives at 13 s while 5 runs, so no
  // wait starts until 5 ends at 20 s, and 6 then has until 22 s.
  const std::vector<Step> steps = {
      {"call 2 overtakes call 1", 0ms, Step::arrive, 2, true, 2s},
      {"and waits for it", 0ms, Step::run, 2, false, 2s},
      {"call 1 comes", 500ms, Step::arrive, 1, true, std::nullopt},
      {"and runs", 500ms, Step::run, 1, true, std::nullopt},
      {"nothing else runs beside it", 500ms, Step::run, 2, false, std::nullopt},
      {"call 3 comes while 1 runs", 600ms, Step::arrive, 3, true, std::nullopt},
      {"call 1 ends", 5s, Step::done, 0, true, std::nullopt},
      {"call 2's turn", 5s, Step::run, 2, true, std::nullopt},
      {"a number that came already", 5s, Step::arrive, 2, false, std::nullopt},
      {"call 2 ends", 6s, Step::done, 0, true, std::nullopt},
      {"call 3 never waited for a gap", 6s, Step::run, 3, true, std::nullopt},
      {"a number whose turn has passed", 6s, Step::arrive, 1, false, std::nullopt},
      {"call 3 ends", 7s, Step::done, 0, true, std::nullopt},
      {"call 5 comes, 4 is missing", 10s, Step::arrive, 5, true, 12s},
      {"4 may still come", 11900ms, Step::skip, 0, false, 12s},
      {"given up on after the wait", 12s, Step::skip, 0, true, std::nullopt},
      {"call 5 runs", 12s, Step::run, 5, true, std::nullopt},
      {"call 4 comes too late", 12s, Step::arrive, 4, false, std::nullopt},
      {"call 7 comes while 5 runs", 13s, Step::arrive, 7, true, std::nullopt},
      {"6 is missing once 5 ends", 20s, Step::done, 0, true, 22s},
  };
  win32::CallOrder order;
  for (const Step& s : steps) {
    const win32::SteadyTime now = t0 + s.at;
    // call_done returns nothing, so its rows keep this true and expect true; what they really
    // check is the deadline afterwards.
    bool got = true;
    switch (s.op) {
      case Step::arrive:
        got = win32::call_arrived(order, s.n, now);
        break;
      case Step::run:
        got = win32::call_may_run(order, s.n);
        break;
      case Step::done:
        win32::call_done(order, now);
        break;
      case Step::skip:
        // Before the deadline this changes nothing and returns false, as at 11.9 s. At 12 s it
        // moves the turn past the missing 4 to the waiting 5, and a late 4 is then refused like
        // any number whose turn has gone.
        got = win32::skip_call_gap(order, now);
        break;
    }
    EXPECT_EQ(got, s.expect) << s.what;
    const auto deadline = win32::call_gap_deadline(order);
    // Presence is compared first and the value only when both sides have one, so a missing
    // deadline is a reported failure and not a read of an empty optional.
    EXPECT_EQ(deadline.has_value(), s.deadline.has_value()) << s.what;
    if (deadline && s.deadline) {
      EXPECT_EQ(*deadline, t0 + *s.deadline) << s.what;
    }
  }
}

// --- a small HTTP client over Winsock ----------------------------------------------------

struct WinsockOnce {
  // Winsock refuses socket calls until the process has called WSAStartup. It is never undone here,
  // so it stays usable until the test process ends.
  WinsockOnce() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};

// Returns a connected socket that the caller must close, or INVALID_SOCKET with nothing left open,
// which is how a server that has stopped listening shows up.
SOCKET connect_to(int port) {
  // A function-local static is initialised once even when several threads arrive together, which
  // matters because tests also send requests from threads of their own.
  static WinsockOnce once;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

struct Answer {
  int status = 0;  // 0: no answer
  std::string head, body;
  // Looks a header up by its exact spelling, case included; an absent one gives an empty string.
  // The key starts with the line break before the name, so the name cannot match in the middle of
  // another header's value.
  std::string header(const std::string& name) const {
    const std::string key = "\r\n" + name + ": ";
    const auto at = head.find(key);
    if (at == std::string::npos) return "";
    const auto start = at + key.size();
    return head.substr(start, head.find("\r\n", start) - start);
  }
};

// One request on a connection of its own; `headers` each end with \r\n.
Answer request(int port, const std::string& method, const std::string& path, const std::string& headers,
               const std::string& body = "") {
  // Returned as it is, with status 0, when the connection fails or the reply has no complete head.
  // Tests use that 0 to tell that the server no longer answers.
  Answer a;
  SOCKET s = connect_to(port);
  if (s == INVALID_SOCKET) return a;
  // Asking for the connection to be closed lets the read loop below use its end as the end of the
  // reply, so no Content-Length has to be parsed.
  std::string text = method + " " + path + " HTTP/1.1\r\n" + headers + "Connection: close\r\n";
  if (method == "POST") text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n" + body;
  send(s, text.data(), static_cast<int>(text.size()), 0);
  std::string got;
  char buf[4096];
  int n;
  while ((n = recv(s, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<std::size_t>(n));
  closesocket(s);
  const auto end = got.find("\r\n\r\n");
  // "HTTP/1.1 200" is 12 characters long: the version and a space fill positions 0 to 8, the
  // status stands at 9 to 11. Anything shorter has no status to parse.
  if (got.size() < 12 || end == std::string::npos) return a;
  a.status = std::stoi(got.substr(9, 3));
  // Keeps the line break that ends the last header, so Answer::header finds an end for that one
  // too. The body starts after all four characters of the blank line.
  a.head = got.substr(0, end + 2);
  a.body = got.substr(end + 4);
  return a;
}

// The page's event stream, read on a thread until closed.
class EventStream {
 public:
  // Sends no "Connection: close", since this reply is meant to stay open. The constructor does not
  // wait for an answer: a refused stream looks like an accepted one until session() or text() is
  // asked.
  EventStream(int port, const std::string& path, const std::string& headers) {
    sock_ = connect_to(port);
    const std::string text = "GET " + path + " HTTP/1.1\r\n" + headers + "\r\n";
    send(sock_, text.data(), static_cast<int>(text.size()), 0);
    // Started in the constructor's body, when the members declared after reader_ (the mutex, the
    // text and the flag) have been constructed; the thread uses the first two at once.
    reader_ = std::thread([this] {
      char buf[4096];
      int n;
      while ((n = recv(sock_, buf, sizeof buf, 0)) > 0) {
        // Locked only for the append and not across recv, so text() never has to wait for the
        // server to send something.
        std::lock_guard lk(mu_);
        got_.append(buf, static_cast<std::size_t>(n));
      }
    });
  }
  // The order matters: closing the socket makes the blocked recv return, which ends the reader's
  // loop. Joining first would wait for as long as the server keeps the stream open.
  ~EventStream() {
    close();
    reader_.join();
  }
  void close() {
    // A test may close the stream and the destructor closes it again. The exchange lets only the
    // first through, because a socket's value can be reused and a second closesocket might then
    // hit another connection.
    if (!closed_.exchange(true)) closesocket(sock_);
  }
  std::string text() {
    std::lock_guard lk(mu_);
    return got_;
  }
  // The session's name once the stream has sent it.
  std::string session() {
    // Stays empty if the stream was refused or the name did not come in time, so callers check it
    // before going on. The marker searched for is 21 characters long, and the 32 after it are the
    // name.
    std::string name;
    eventually([&] {
      const std::string t = text();
      const auto at = t.find("event: session\ndata: ");
      if (at == std::string::npos) return false;
      name = t.substr(at + 21, 32);
      return true;
    });
    return name;
  }
  // The "data:" lines of events, in order.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    const std::string t = text();
    // The brace in the pattern leaves out the session's own data line, which carries a bare name.
    // From a match the JSON starts 6 characters on: for `data: {"n":1}` at 0 the line break is at
    // 13, so 13 - 0 - 6 = 7 characters are taken.
    for (std::size_t at = 0; (at = t.find("data: {", at)) != std::string::npos; ++at) {
      out.push_back(t.substr(at + 6, t.find('\n', at) - at - 6));
    }
    return out;
  }

 private:
  SOCKET sock_;
  std::thread reader_;
  std::mutex mu_;
  std::string got_;
  std::atomic<bool> closed_{false};
};

// --- the server ---------------------------------------------------------------------------

struct ServerFixture : testing::Test {
  // Counts the calls of on_gone instead of noting that one came, so that a second report of the
  // same end is caught. These members are atomic because the server's callbacks write them while
  // the test polls.
  std::atomic<int> gone{0};
  std::atomic<bool> page_came{false};
  // The command "slow" runs until release_slow is set.
  std::promise<void> release_slow_promise;
  // Shared, because a plain future can be waited on and taken by one owner only, while the command
  // handler may run for several calls.
  std::shared_future<void> release_slow = release_slow_promise.get_future().share();
  // slow_done_when_gone is slow_done as it stood when the end was reported; reading slow_done
  // later could not tell which of the two came first.
  std::atomic<bool> slow_running{false}, slow_done{false}, slow_done_when_gone{false};
  std::atomic<bool> slow_released{false};
  // May be called by the test, by its clean-up and by TearDown. Setting a promise twice throws, so
  // only the first call sets it.
  void release() {
    if (!slow_released.exchange(true)) release_slow_promise.set_value();
  }
  std::shared_ptr<win32::PageServer> server;
  std::string secret = "0123456789abcdef0123456789abcdef";
  int port = 0;
  std::string host, own;

  // The ASSERT inside leaves only this function, not the test that called it; `server` is then
  // null, which TearDown allows for.
  void start(win32::PageLinkTimes times = {}) {
    win32::PageServerOptions o;
    o.secret = secret;
    o.times = times;
    // Stands in for the program's commands: it answers with its own arguments, as a success unless
    // the command is called "fails", so a test can predict the whole reply.
    o.command = [this](const std::string& name, const std::string& args) {
      // A command that broadcasts, as actions do, before it answers.
      if (server) win32::page_server_emit(*server, "test:before", "{\"cmd\":\"" + name + "\"}");
      if (name == "slow") {
        slow_running = true;
        release_slow.wait();
        slow_done = true;
      }
      return platform::CommandReply{name != "fails", args};
    };
    // The counter is raised last. A test that has seen it above 0 can then rely on page_came and
    // slow_done_when_gone being set.
    o.on_gone = [this](bool came) {
      page_came = came;
      slow_done_when_gone = slow_done.load();
      ++gone;
    };
    std::string error;
    server = win32::start_page_server(std::move(o), error);
    ASSERT_TRUE(server) << error;
    port = win32::page_port(*server);
    // Both lines name the port the server was given, so they can only be built after the start.
    // Each ends with its line break, which lets tests join them freely.
    host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    own = "Origin: http://127.0.0.1:" + std::to_string(port) + "\r\n";
  }
  // Releases first, so that no "slow" command is left blocked in its wait while the server is
  // being ended. This also runs after a failed assertion.
  void TearDown() override {
    release();
    if (server) win32::end_page_server(*server);
  }
  std::string at(const std::string& rest) { return "/" + secret + rest; }
  // Nothing is escaped: `cmd` must be a plain name and `args` must already be valid JSON.
  static std::string call(int id, const std::string& cmd, const std::string& args = "{}") {
    return "{\"t\":\"call\",\"id\":" + std::to_string(id) + ",\"cmd\":\"" + cmd + "\",\"args\":" + args + "}";
  }
};

// Another local program may not bind the server's address and port beside it: the
// listening socket holds them alone, without the SO_REUSEADDR that would let it.
TEST_F(ServerFixture, TheListeningSocketHoldsItsPortAlone) {
  start();
  const auto sock = static_cast<SOCKET>(win32::page_listening_socket(*server));
  ASSERT_NE(sock, INVALID_SOCKET);
  // Each starts as the opposite of what is expected, so an option that was never written fails the
  // test instead of passing it.
  BOOL exclusive = FALSE, reuse = TRUE;
  int size = sizeof exclusive;
  ASSERT_EQ(getsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<char*>(&exclusive), &size), 0)
      << WSAGetLastError();
  // getsockopt uses the size both ways: it now holds the length written by the first call and has
  // to be set again.
  size = sizeof reuse;
  ASSERT_EQ(getsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&reuse), &size), 0)
      << WSAGetLastError();
  EXPECT_TRUE(exclusive);
  EXPECT_FALSE(reuse);
}

TEST_F(ServerFixture, RequestsWithoutTheSecretOrFromElsewhereAreRefusedAndServedNothing) {
  start();
  ASSERT_EQ(win32::page_address(*server), "http://127.0.0.1:" + std::to_string(port) + "/" + secret + "/settings.html");
  // As long as the real secret and different only in its last digit, so comparing just the length
  // or a prefix would let it through.
  const std::string wrong = "/0123456789abcdef0123456789abcdee/settings.html";
  const std::string body = call(1, "echo");
  struct Case {
    const char* what;
    std::string method, path, headers;
    int status;
  };
  // Each row breaks one condition of a request that would otherwise be in order. The statuses keep
  // the cases apart: 403 for a wrong secret, Host or Origin, 404 for a path that is not served,
  // 409 for a call that meets all of those but has no open session.
  const std::vector<Case> cases = {
      {"the page", "GET", at("/settings.html"), host, 200},
      {"no secret", "GET", "/settings.html", host, 403},
      {"the secret's last digit wrong", "GET", wrong, host, 403},
      {"the secret as a query", "GET", "/settings.html?" + secret, host, 403},
      {"a foreign Host (DNS rebinding)", "GET", at("/settings.html"), "Host: zubi.example:" + std::to_string(port) + "\r\n", 403},
      {"Host localhost", "GET", at("/settings.html"), "Host: localhost:" + std::to_string(port) + "\r\n", 403},
      {"no Host", "GET", at("/settings.html"), "", 403},
      {"a foreign Origin on a GET", "GET", at("/settings.html"), host + "Origin: http://zubi.example\r\n", 403},
      {"a POST with a foreign Origin", "POST", at("/call"), host + "Origin: http://zubi.example\r\n", 403},
      {"a POST without Origin", "POST", at("/call"), host, 403},
      {"a POST without the secret", "POST", "/call", host + own, 403},
      {"a POST of ours without the session", "POST", at("/call"), host + own, 409},
      {"a path out of the folder", "GET", at("/../settings.html"), host, 404},
      {"a file that is not there", "GET", at("/nada.html"), host, 404},
  };
  for (const Case& c : cases) {
    const Answer a = request(port, c.method, c.path, c.headers, body);
    EXPECT_EQ(a.status, c.status) << c.what;
    if (c.status != 200) {
      // A refusal must carry no text at all, so that it tells the caller nothing beyond its
      // status.
      EXPECT_EQ(a.body, "") << c.what;
    }
  }
}

TEST_F(ServerFixture, ServesThePackedPagesTheCatalogueAndPreviewsWithTheirPolicy) {
  start();
  const look::Look plain{std::string(look::colors()[3].id), {}};
  // The address names the mood and the look. The expected bytes are drawn and encoded here by the
  // same functions, so the picture must come out the same each time it is made.
  const std::string preview = "/preview/" + std::string(look::moods()[0].id) + "/" + plain.color + ".png";
  struct Case {
    std::string path, type, body;  // body "": only checked not empty
  };
  const std::vector<Case> cases = {
      {"/settings.html", "text/html", ""},
      {"/assets/bridge.js", "text/javascript", ""},
      {"/assets/settings.css", "text/css", ""},
      {"/catalogue.json", "application/json", look::catalogue_json()},
      {preview, "image/png", look::encode_png(look::preview_image(look::moods()[0], plain))},
  };
  for (const Case& c : cases) {
    const Answer a = request(port, "GET", at(c.path), host);
    ASSERT_EQ(a.status, 200) << c.path;
    EXPECT_EQ(a.header("Content-Type"), c.type) << c.path;
    EXPECT_EQ(a.header("Content-Security-Policy"),
              "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self'")
        << c.path;
    EXPECT_EQ(a.header("X-Content-Type-Options"), "nosniff") << c.path;
    if (c.body.empty()) {
      EXPECT_FALSE(a.body.empty()) << c.path;
    } else {
      // Compared as a truth value, because EXPECT_EQ would print both bodies on a mismatch and one
      // of them is a binary image.
      EXPECT_TRUE(a.body == c.body) << c.path;
    }
  }
  EXPECT_NE(request(port, "GET", at("/settings.html"), host).body.find("<title>Zubi — Configurações</title>"),
            std::string::npos);
}

TEST_F(ServerFixture, OnePageHoldsTheSessionAndItsAnswersComeAfterTheEventsBeforeThem) {
  start();
  EventStream first(port, at("/events"), host);
  // Waiting for the name also proves that the stream is established; without it the second page's
  // request below could arrive first and be the one accepted.
  const std::string session = first.session();
  ASSERT_EQ(session.size(), 32u);

  // A second page is refused while the first holds the stream.
  EXPECT_EQ(request(port, "GET", at("/events"), host).status, 409);

  win32::page_server_emit(*server, "settings:changed", "{\"n\":1}");
  const std::string with_session = host + own + "X-Zubi-Session: " + session + "\r\n";
  // The numbers start at 1 and belong to the session. Each call below uses the next one, the
  // failing and the malformed too, as a skipped number would hold up the call after it.
  auto numbered = [&](int n) { return with_session + "X-Zubi-Order: " + std::to_string(n) + "\r\n"; };
  Answer a = request(port, "POST", at("/call"), numbered(1), call(7, "echo", "{\"a\":[1,\"ç\"]}"));
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{\"t\":\"reply\",\"id\":7,\"ok\":true,\"value\":{\"a\":[1,\"ç\"]}}");
  // One event before the call, one the command sent while it ran.
  EXPECT_EQ(a.header("X-Zubi-Events"), "2");
  a = request(port, "POST", at("/call"), numbered(2), call(8, "fails", R"({"m":"não"})"));
  EXPECT_EQ(a.body, R"({"t":"reply","id":8,"ok":false,"value":{"m":"não"}})");
  // Valid JSON whose command is a number. Its id can still be read, so the page gets a failed
  // reply it can match to its call; text that is not JSON has no id and gets a bare 400.
  a = request(port, "POST", at("/call"), numbered(3), "{\"t\":\"call\",\"id\":9,\"cmd\":7}");
  EXPECT_NE(a.body.find("\"id\":9,\"ok\":false"), std::string::npos) << a.body;
  EXPECT_EQ(request(port, "POST", at("/call"), numbered(4), "não é json").status, 400);

  ASSERT_TRUE(eventually([&] { return first.events().size() == 3; })) << first.text();
  const std::vector<std::string> expected = {
      R"({"t":"event","event":"settings:changed","payload":{"n":1}})",
      R"({"t":"event","event":"test:before","payload":{"cmd":"echo"}})",
      R"({"t":"event","event":"test:before","payload":{"cmd":"fails"}})",
  };
  EXPECT_EQ(first.events(), expected) << "the malformed call never reaches a command";
}

TEST_F(ServerFixture, OneSessionsCallsRunInTheOrderThePageSentThemWhicheverComesFirst) {
  start();
  EventStream page(port, at("/events"), host);
  const std::string session = page.session();
  ASSERT_FALSE(session.empty());
  const std::string with_session = host + own + "X-Zubi-Session: " + session + "\r\n";
  auto numbered = [&](int n) { return with_session + "X-Zubi-Order: " + std::to_string(n) + "\r\n"; };
  // Each command announces itself on the stream as it runs, so the events tell the order.
  auto ran = [](const std::string& cmd) {
    return R"({"t":"event","event":"test:before","payload":{"cmd":")" + cmd + "\"}}";
  };

  // The page's second call reaches the server first, on a connection of its own.
  Answer second;
  // Runs on a thread because the request does not return until call 1 has been served, and call 1
  // is sent from here.
  std::thread overtaking([&] { second = request(port, "POST", at("/call"), numbered(2), call(2, "second")); });
  // Normally ends when call 2 is held back. The second condition ends the wait early if call 2 ran
  // at once; the comparison of events at the end then fails.
  ASSERT_TRUE(eventually([&] { return win32::page_calls_waiting(*server) == 1 || !page.events().empty(); }));
  const Answer first = request(port, "POST", at("/call"), numbered(1), call(1, "first"));
  // `second` is written by that thread, so it may be read only after the join.
  overtaking.join();
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(second.status, 200);

  // A number whose turn has passed, and a call without one, run nothing.
  const Answer again = request(port, "POST", at("/call"), numbered(2), call(3, "again"));
  EXPECT_NE(again.body.find(R"("id":3,"ok":false)"), std::string::npos) << again.body;
  EXPECT_EQ(request(port, "POST", at("/call"), with_session, call(4, "unnumbered")).status, 400);
  // Turn 3 is still free: neither the repeated number 2 nor the call without a number used it up.
  EXPECT_EQ(request(port, "POST", at("/call"), numbered(3), call(5, "third")).status, 200);

  ASSERT_TRUE(eventually([&] { return page.events().size() >= 3; })) << page.text();
  EXPECT_EQ(page.events(), (std::vector<std::string>{ran("first"), ran("second"), ran("third")}));
}

TEST_F(ServerFixture, AReloadKeepsTheWindowAndAPageThatStaysAwayEndsItOnce) {
  start({60s, 1500ms});
  {
    // The block's end destroys this stream, which closes its connection just as the old page does
    // on a reload.
    EventStream first(port, at("/events"), host);
    ASSERT_FALSE(first.session().empty());
  }
  // The reloaded page asks at once, before the server has noticed the old one's end.
  EventStream second(port, at("/events"), host);
  const std::string session = second.session();
  ASSERT_FALSE(session.empty()) << "the reload was refused: " << second.text();
  EXPECT_EQ(win32::page_phase(*server), PageLink::Phase::open);
  // The first page's session is over.
  EXPECT_EQ(gone.load(), 0);

  // This time no page follows, so the 1.5 s given to start() run out and the window ends.
  second.close();
  ASSERT_TRUE(eventually([&] { return gone.load() > 0; }));
  EXPECT_TRUE(page_came.load());
  EXPECT_EQ(win32::page_phase(*server), PageLink::Phase::gone);
  EXPECT_EQ(request(port, "GET", at("/settings.html"), host).status, 0) << "the server still answers";
  // Ending a server whose window has already gone must not report the end again, so the count
  // stays at 1.
  win32::end_page_server(*server);
  EXPECT_EQ(gone.load(), 1);
}

// The page goes while one of its calls still runs: the window is gone at once, but its end
// is reported (and the destroy handler run) only once that call has returned, so that what
// the end starts, the shortcuts' resume, comes after the page's own pause.
TEST_F(ServerFixture, TheWindowsEndIsReportedAfterTheCallItWasRunning) {
  start({60s, 300ms});
  // An EventStream can be neither copied nor moved, because it holds a mutex and a running thread.
  // The optional builds it in place and lets the test end it early with reset().
  std::optional<EventStream> page(std::in_place, port, at("/events"), host);
  const std::string session = page->session();
  ASSERT_FALSE(session.empty());
  const std::string headers = host + own + "X-Zubi-Session: " + session + "\r\nX-Zubi-Order: 1\r\n";
  std::thread caller([&] { request(port, "POST", at("/call"), headers, call(1, "slow")); });
  // A failed ASSERT returns from the test at once, and destroying a thread that was not joined
  // ends the whole process. Declared after `caller`, this runs before the thread is destroyed; it
  // releases the command first, since the request would otherwise never return.
  struct Join {
    ServerFixture& f;
    std::thread& t;
    ~Join() {
      f.release();
      t.join();
    }
  } join{*this, caller};
  ASSERT_TRUE(eventually([&] { return slow_running.load(); }));
  page.reset();
  ASSERT_TRUE(eventually([&] { return win32::page_phase(*server) == PageLink::Phase::gone; }));
  // Leaves time for a report made too early to show itself; checking at once could pass merely
  // because it had not arrived yet.
  Sleep(300);
  EXPECT_EQ(gone.load(), 0) << "the end was reported while the page's call still ran";
  release();
  ASSERT_TRUE(eventually([&] { return gone.load() == 1; }));
  EXPECT_TRUE(slow_done_when_gone.load());
}

TEST_F(ServerFixture, ABrowserThatNeverComesEndsTheWindow) {
  start({300ms, 2s});
  ASSERT_TRUE(eventually([&] { return gone.load() > 0; }));
  // The flag tells the two ends apart: a page that came and left, and a browser that never opened
  // its stream.
  EXPECT_FALSE(page_came.load());
}

// --- the window -----------------------------------------------------------------------------

constexpr const wchar_t* kAppPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

// Points an App Paths entry for msedge.exe at `exe` while it lives: the user's, or the
// machine's, in one registry view (64-bit, or the 32-bit one a 32-bit installer writes).
struct FakeEdge {
  // Writes the key's unnamed default value, where App Paths keeps the program's path. A failure to
  // create the key, as for the machine's root without the rights to it, is not reported here and
  // shows only in what the test then checks.
  explicit FakeEdge(const std::wstring& exe, HKEY root = HKEY_CURRENT_USER, REGSAM view = KEY_WOW64_64KEY)
      : root_(root), view_(view) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, kAppPaths, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
      RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(exe.c_str()),
                     static_cast<DWORD>((exe.size() + 1) * sizeof(wchar_t)));
      RegCloseKey(key);
    }
  }
  // Deletes the whole key, and needs the same view it was written with: the other view may hold a
  // separate key.
  ~FakeEdge() { RegDeleteKeyExW(root_, kAppPaths, view_, 0); }
  HKEY root_;
  REGSAM view_;
};

std::wstring system_program(const wchar_t* name) {
  wchar_t dir[MAX_PATH];
  GetSystemDirectoryW(dir, MAX_PATH);
  return std::wstring(dir) + L"\\" + name;
}

TEST(SettingsBrowser, EdgeIsFoundThroughAppPathsAndStartedInAppModeWithZubisProfile) {
  // The test binary serves as Edge because find_edge accepts only an entry whose file exists.
  const std::wstring exe = own_path();
  FakeEdge edge(exe);
  ASSERT_EQ(win32::find_edge(), exe);
  const auto profile = win32::edge_profile_folder();
  ASSERT_TRUE(profile);
  EXPECT_NE(profile->find(L"\\AppData\\Local\\app.zubi.desktop\\edge"), std::wstring::npos) << win32::to_utf8(*profile);
  const win32::BrowserPlace place = win32::settings_browser_place();
  EXPECT_GE(place.width, 460);
  EXPECT_GE(place.height, 720);
  // The profile's path has a space and a non-ASCII letter, so it checks that the argument is
  // quoted as a whole and that the name survives the conversion.
  const std::string line = win32::to_utf8(
      win32::edge_command_line(exe, "http://127.0.0.1:1/s/settings.html", L"C:\\Users\\João Silva\\edge", place));
  for (const std::string& part : {std::string("\"--app=http://127.0.0.1:1/s/settings.html\""),
                                  std::string("\"--user-data-dir=C:\\Users\\João Silva\\edge\""),
                                  "--window-size=" + std::to_string(place.width) + "," + std::to_string(place.height),
                                  std::string("--no-first-run"), std::string("--no-default-browser-check")}) {
    EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
  }
}

// Edge is found wherever it is registered; the user's entry comes before the machine's.
TEST(SettingsBrowser, EdgeIsFoundInEitherRegistryViewTheUsersEntryFirst) {
  const std::wstring exe = own_path();
  struct Where {
    HKEY root;
    REGSAM view;
    const char* name;
  };
  for (const Where& w : {Where{HKEY_CURRENT_USER, KEY_WOW64_64KEY, "user, 64-bit"},
                         Where{HKEY_CURRENT_USER, KEY_WOW64_32KEY, "user, 32-bit"},
                         Where{HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, "machine, 64-bit"},
                         Where{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "machine, 32-bit"}}) {
    // Removed at the end of each turn, so only one of these four entries exists at a time and each
    // place has to be found by itself.
    FakeEdge edge(exe, w.root, w.view);
    EXPECT_EQ(win32::find_edge(), exe) << w.name;
  }
  // Both entries name files that exist and lie in the same view, so only the order of user and
  // machine decides. If the machine's came first, the result would be hostname.exe.
  FakeEdge machine(system_program(L"hostname.exe"), HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY);
  FakeEdge user(exe, HKEY_CURRENT_USER, KEY_WOW64_32KEY);
  EXPECT_EQ(win32::find_edge(), exe);
}

TEST(SettingsBrowser, AnAppPathsEntryForAMissingFileIsNoEdge) {
  FakeEdge edge(L"C:\\nada\\msedge.exe");
  EXPECT_FALSE(win32::find_edge());
}

// EnumWindows passes its LPARAM through unchanged, and here it carries the address of the caller's
// counter. Returning TRUE keeps the enumeration going to the last window.
BOOL CALLBACK count_titled(HWND hwnd, LPARAM count) {
  wchar_t title[64] = {};
  GetWindowTextW(hwnd, title, 64);
  if (std::wstring(title) == win32::kSettingsTitle) ++*reinterpret_cast<int*>(count);
  return TRUE;
}

TEST(SettingsWindow, LivesUntilItsPageHasGoneRunsItsHandlerOnceAndIsBroughtBack) {
  // An "Edge" that ends at once: the test stands in for the page.
  const std::wstring system32 = [] {
    wchar_t dir[MAX_PATH];
    GetSystemDirectoryW(dir, MAX_PATH);
    return std::wstring(dir);
  }();
  FakeEdge edge(system32 + L"\\hostname.exe");
  std::atomic<int> destroyed{0};
  std::atomic<bool> on_loop{false};
  // The handler notes its thread before it raises the counter, so a test that sees the count also
  // sees the right thread.
  auto err = platform::build_settings_window([&] {
    on_loop = win32::on_loop_thread();
    ++destroyed;
  });
  ASSERT_FALSE(err) << *err;
  EXPECT_TRUE(platform::window_exists("settings"));
  // A second window is refused with a message and the first stays as it was, with its own handler.
  const auto again = platform::build_settings_window([] {});
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, "a janela \"settings\" já existe");

  const std::string address = win32::settings_window_address();
  const auto port_at = address.find(':', 7) + 1;
  const int port = std::stoi(address.substr(port_at));
  const std::string path = address.substr(address.find('/', port_at));
  const std::string folder = path.substr(0, path.rfind('/'));
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  {
    EventStream page(port, folder + "/events", host);
    ASSERT_FALSE(page.session().empty());
    platform::emit("settings:changed", "{\"x\":1}");
    ASSERT_TRUE(eventually([&] { return page.events().size() == 1; })) << page.text();

    // Present brings a minimised window with the page's title back.
    HWND shown = CreateWindowExW(0, L"STATIC", win32::kSettingsTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300,
                                 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(shown);
    ShowWindow(shown, SW_MINIMIZE);
    ASSERT_TRUE(eventually([&] { return IsIconic(shown) != 0; }));
    platform::window_present("settings");
    EXPECT_TRUE(eventually([&] { return IsIconic(shown) == 0; }));
    int titled = 0;
    EnumWindows(count_titled, reinterpret_cast<LPARAM>(&titled));
    EXPECT_EQ(titled, 1) << "present built a window of its own";
    // Windows lets only the thread that created a window destroy it, so this is done here and not
    // on the event loop.
    DestroyWindow(shown);
    EXPECT_EQ(destroyed.load(), 0);
  }
  // The page has gone: a moment later the window is gone, its handler ran once.
  ASSERT_TRUE(eventually([&] { return destroyed.load() > 0; }));
  EXPECT_TRUE(on_loop.load());
  EXPECT_FALSE(platform::window_exists("settings"));
  EXPECT_EQ(win32::settings_window_address(), "");
  platform::run_on_main_wait([] {});  // a second run would have been queued by now
  EXPECT_EQ(destroyed.load(), 1);
}

// The Edge Zubi starts for its settings window (here the test's stand-in, which holds a
// file of Zubi's profile open as Edge does) ends with Zubi, whether Zubi quits or is ended,
// so that nothing keeps the profile after Zubi has gone.
TEST(Process, ZubisEdgeEndsWithZubi) {
  // Zubi runs as a child process and finds this entry in the registry. It then starts this same
  // binary with --app= as the first argument, which main() takes as the sign to play Edge.
  FakeEdge edge(own_path());
  const struct {
    const char* how;
    bool killed;
  } cases[] = {{"Zubi quits", false}, {"Zubi is ended", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    auto zubi = Child::start(L"--child settings-window");
    ASSERT_TRUE(zubi);
    ASSERT_TRUE(zubi->wait_for_output("ready")) << zubi->output();
    HWND stand_in = nullptr;
    ASSERT_TRUE(eventually([&] { return (stand_in = FindWindowW(kEdgeStandInClass, nullptr)) != nullptr; }))
        << "Edge was not started: " << zubi->output();
    DWORD pid = 0;
    GetWindowThreadProcessId(stand_in, &pid);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    ASSERT_NE(process, nullptr);
    if (c.killed) {
      // A killed process runs none of its own exit code, so in this case Edge's end cannot depend
      // on Zubi shutting down in order.
      zubi->kill();
    } else {
      PostMessageW(app_window_of(zubi->pid()), WM_CLOSE, 0, 0);
    }
    EXPECT_TRUE(zubi->wait_exit()) << zubi->output();
    EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0) << "Zubi's Edge outlived Zubi";
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
  }
  if (auto profile = win32::edge_profile_folder()) DeleteFileW((*profile + L"\\lockfile").c_str());
}

}  // namespace
}  // namespace zubi::win32test
