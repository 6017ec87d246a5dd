// The settings window is a helper process ("zubi-settings") so that the web engine never
// loads into the program. One socket pair carries one JSON message per line both ways:
// the page's command calls and "shown" in, replies, events and "present" out. The helper
// closes its end as soon as its window is closed; that (or its exit) is the window's
// destruction. Its standard error passes through the program, which keeps the last line
// to explain a helper that fails before its window ever showed.
#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "ipc/protocol.h"
#include "platform/linux/common/backend.h"
#include "platform/platform.h"

namespace zubi::lnx {

namespace {

// Lines waiting for a helper that does not read are capped; past this they are dropped.
constexpr std::size_t kMaxPendingBytes = 8u << 20;
// The fd number the helper finds its end of the socket pair on.
constexpr int kHelperFd = 3;
// The longest standard-error line kept as a failure reason.
constexpr std::size_t kMaxReason = 1000;

struct Session {
  int fd = -1;      // our end
  int err_fd = -1;  // the read end of the helper's standard error
  GPid pid = 0;
  std::function<void()> on_destroyed;
  std::function<void()> reopen_handler;  // the same handler, for a window built in its place
  std::string path;
  // Requests to show the window that the helper has not answered with "shown" yet. One
  // still open when the window goes means the user asked for the window while it was
  // closing: a new window is built in its place. Guarded by Helper::mu.
  int unanswered_presents = 0;
  // Set once the window is gone (its socket closed or its process ended); writers check it.
  std::atomic<bool> gone{false};
  // Event loop only from here on.
  bool reaped = false;
  bool link_ended = false;  // our end of the socket is done with
  bool finished = false;    // the destroy handler ran
  guint fd_source = 0;
  guint err_source = 0;
  ipc::LineBuffer lines;
  ipc::LineBuffer err_lines;
  ipc::HelperExit exit;  // shown, status and last error line as they become known
  std::size_t pending = 0;  // guarded by Helper::mu
  // The page's calls not yet run, and whether a worker is running them: one window's
  // commands run one after another in the order sent. Guarded by Helper::mu.
  std::deque<ipc::Call> calls;
  bool running_calls = false;
  // The window went while its calls still ran: the destroy handler waits for the last.
  bool finish_after_calls = false;
  bool overflow_reported = false;
  ~Session() {
    if (fd >= 0) close(fd);
    if (err_fd >= 0) close(err_fd);
  }
};

struct Outgoing {
  std::shared_ptr<Session> session;
  std::string line;
};

// All helper state. Leaked on purpose: the writer thread and command tasks use it until
// the process ends.
struct Helper {
  std::mutex mu;
  std::shared_ptr<Session> current;  // the live window, if any
  std::deque<Outgoing> queue;
  std::condition_variable wake;
  bool writer_started = false;
};

Helper& helper() {
  static auto* h = new Helper;
  return *h;
}

// One writer thread sends every queued line in queue order, so callers never block on a
// slow helper and lines from different threads never interleave.
void writer_loop() {
  platform::set_current_thread_name("zubi-ipc");
  auto& h = helper();
  for (;;) {
    Outgoing out;
    {
      std::unique_lock lk(h.mu);
      h.wake.wait(lk, [&] { return !h.queue.empty(); });
      out = std::move(h.queue.front());
      h.queue.pop_front();
      out.session->pending -= out.line.size();
    }
    Session& s = *out.session;
    const char* p = out.line.data();
    std::size_t left = out.line.size();
    while (left > 0 && !s.gone.load()) {
      // MSG_NOSIGNAL: a helper that went away must not take the program with it.
      ssize_t n = send(s.fd, p, left, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;  // the helper is gone; the event loop notices on its side
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
}

// Caller holds h.mu.
void enqueue_locked(Helper& h, const std::shared_ptr<Session>& s, std::string line) {
  if (s->gone.load()) return;
  if (s->pending + line.size() > kMaxPendingBytes) {
    if (!s->overflow_reported) {
      s->overflow_reported = true;
      std::fputs("[zubi] a janela de configurações não está lendo; mensagens descartadas\n", stderr);
    }
    return;
  }
  if (!h.writer_started) {
    std::thread(writer_loop).detach();
    h.writer_started = true;
  }
  s->pending += line.size();
  h.queue.push_back({s, std::move(line)});
  h.wake.notify_one();
}

void enqueue(const std::shared_ptr<Session>& s, std::string line) {
  auto& h = helper();
  std::lock_guard lk(h.mu);
  enqueue_locked(h, s, std::move(line));
}

// True once the helper has closed its end of the socket (its window is gone).
bool peer_closed(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Caller holds h.mu. No longer the live window: a new one may be built at once.
void retire_locked(Helper& h, const std::shared_ptr<Session>& s) {
  s->gone.store(true);
  if (h.current == s) h.current.reset();
}

// Caller holds h.mu. The helper closes its socket the moment its window closes, before
// its slower teardown; from then on an open request builds a new window instead of
// presenting one that is gone, even before the event loop has read the end of the stream.
void retire_closed_locked(Helper& h) {
  if (h.current && peer_closed(h.current->fd)) retire_locked(h, h.current);
}

// Event loop. Runs the destroy handler, once per window, after every call the window sent
// has run: a closing window's resume of the shortcuts must come after its own pause.
void finish(const std::shared_ptr<Session>& s) {
  if (s->finished) return;
  {
    auto& h = helper();
    std::lock_guard lk(h.mu);
    if (s->running_calls) {
      s->finish_after_calls = true;
      return;
    }
  }
  s->finished = true;
  if (s->on_destroyed) {
    auto fn = std::move(s->on_destroyed);
    fn();
  }
}

// Event loop. The socket reached its end (or broke): the window is gone. A helper that
// showed its window has simply been closed; for one that never did, the reason waits for
// its exit status.
void end_link(const std::shared_ptr<Session>& s) {
  if (s->link_ended) return;
  s->link_ended = true;
  {
    auto& h = helper();
    std::lock_guard lk(h.mu);
    retire_locked(h, s);
  }
  if (s->fd_source) {
    g_source_remove(s->fd_source);
    s->fd_source = 0;
  }
  // A helper that closed its end but lingers is of no use; the child watch reaps it.
  if (!s->reaped) kill(s->pid, SIGTERM);
  if (s->exit.shown) finish(s);
  bool reopen = false;
  {
    auto& h = helper();
    std::lock_guard lk(h.mu);
    reopen = s->unanswered_presents > 0;
    s->unanswered_presents = 0;
  }
  if (reopen) {
    if (auto err = start_settings_helper(s->path, s->reopen_handler)) {
      std::fprintf(stderr, "[zubi] não consegui abrir as configurações: %s\n", err->c_str());
    }
  }
}

std::string json_text(const std::string& s) {
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A worker. Runs the window's queued calls in order until none is left.
void run_calls(const std::shared_ptr<Session>& s) {
  auto& h = helper();
  for (;;) {
    ipc::Call call;
    {
      std::lock_guard lk(h.mu);
      if (s->calls.empty()) {
        s->running_calls = false;
        if (std::exchange(s->finish_after_calls, false)) platform::run_on_main([s] { finish(s); });
        return;
      }
      call = std::move(s->calls.front());
      s->calls.pop_front();
    }
    platform::CommandReply reply{false, json_text("comando indisponível")};
    if (hooks().command) reply = hooks().command(call.cmd, call.args_json);
    // A reply for a window that has gone is dropped by enqueue.
    enqueue(s, ipc::encode_reply(call.id, reply));
  }
}

void handle_line(const std::shared_ptr<Session>& s, std::string_view line) {
  auto msg = ipc::parse_from_helper(line);
  if (std::holds_alternative<ipc::Shown>(msg)) {
    s->exit.shown = true;
    auto& h = helper();
    std::lock_guard lk(h.mu);
    s->unanswered_presents = 0;
    return;
  }
  if (auto* bad = std::get_if<ipc::Malformed>(&msg)) {
    if (bad->id) {
      enqueue(s, ipc::encode_reply(*bad->id, platform::CommandReply{false, json_text(bad->why)}));
    } else {
      std::fprintf(stderr, "[zubi] mensagem inválida da janela de configurações: %s\n", bad->why.c_str());
    }
    return;
  }
  bool start = false;
  {
    auto& h = helper();
    std::lock_guard lk(h.mu);
    s->calls.push_back(std::get<ipc::Call>(std::move(msg)));
    start = !std::exchange(s->running_calls, true);
  }
  if (start) platform::spawn_task([s] { run_calls(s); });
}

struct SessionRef {
  std::shared_ptr<Session> s;
};

void free_ref(gpointer data) { delete static_cast<SessionRef*>(data); }

enum class Got { data, nothing_yet, end };

// One read that never blocks: bytes (in `got`), nothing yet, or the end (EOF or an error).
// Our socket blocks for the writer thread, so it is read with MSG_DONTWAIT.
Got read_chunk(int fd, bool is_socket, char* buf, std::size_t size, std::string_view& got) {
  ssize_t n;
  do n = is_socket ? recv(fd, buf, size, MSG_DONTWAIT) : read(fd, buf, size);
  while (n < 0 && errno == EINTR);
  if (n > 0) {
    got = std::string_view(buf, static_cast<std::size_t>(n));
    return Got::data;
  }
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Got::nothing_yet : Got::end;
}

// Reads what the helper sent, one chunk.
Got read_lines(const std::shared_ptr<Session>& s) {
  char buf[65536];
  std::string_view got;
  Got r = read_chunk(s->fd, true, buf, sizeof buf, got);
  if (r != Got::data) return r;
  s->lines.feed(
      got, [&](std::string_view line) { handle_line(s, line); },
      [] { std::fputs("[zubi] mensagem longa demais da janela de configurações; descartada\n", stderr); });
  return r;
}

gboolean on_readable(gint, GIOCondition, gpointer data) {
  auto s = static_cast<SessionRef*>(data)->s;
  if (read_lines(s) != Got::end) return G_SOURCE_CONTINUE;
  s->fd_source = 0;  // removed by returning G_SOURCE_REMOVE
  end_link(s);
  return G_SOURCE_REMOVE;
}

// Passes each whole line the helper writes on standard error on to ours, and keeps the
// last one that says something.
Got read_errors(const std::shared_ptr<Session>& s) {
  char buf[8192];
  std::string_view got;
  Got r = read_chunk(s->err_fd, false, buf, sizeof buf, got);
  auto pass_on = [&](std::string_view line) {
    std::string out = std::string(line) + "\n";
    if (write(STDERR_FILENO, out.data(), out.size()) < 0) {
      // Our own standard error is gone; the line still serves as a reason.
    }
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
      s->exit.last_error_line = std::string(line.substr(0, kMaxReason));
    }
  };
  if (r == Got::data) s->err_lines.feed(got, pass_on, [] {});
  // A last line without its newline still counts.
  if (r == Got::end && s->err_lines.has_partial()) s->err_lines.feed("\n", pass_on, [] {});
  return r;
}

void close_errors(const std::shared_ptr<Session>& s) {
  if (s->err_source) g_source_remove(s->err_source);
  s->err_source = 0;
  close(s->err_fd);
  s->err_fd = -1;
}

gboolean on_errors(gint, GIOCondition, gpointer data) {
  auto s = static_cast<SessionRef*>(data)->s;
  if (read_errors(s) != Got::end) return G_SOURCE_CONTINUE;
  s->err_source = 0;  // removed by returning G_SOURCE_REMOVE
  close_errors(s);
  return G_SOURCE_REMOVE;
}

void on_child_exit(GPid pid, gint status, gpointer data) {
  auto s = static_cast<SessionRef*>(data)->s;
  s->reaped = true;
  g_spawn_close_pid(pid);
  // What it wrote before it ended is still waiting in the socket and the pipe: a "shown"
  // not yet read, or the line that says why it failed.
  while (!s->link_ended) {
    Got got = read_lines(s);
    if (got == Got::nothing_yet) break;
    if (got == Got::end) end_link(s);
  }
  while (s->err_fd >= 0) {
    Got got = read_errors(s);
    if (got == Got::nothing_yet) break;
    if (got == Got::end) close_errors(s);
  }
  s->exit.signaled = WIFSIGNALED(status);
  s->exit.code = s->exit.signaled ? WTERMSIG(status) : WEXITSTATUS(status);
  end_link(s);
  if (auto why = ipc::helper_failure(s->exit)) {
    std::fprintf(stderr, "[zubi] não consegui abrir as configurações: %s\n", why->c_str());
  }
  finish(s);
}

}  // namespace

std::string default_helper_path() {
  const ProgramPath self = program_path();
  if (!self.path) return "zubi-settings";  // relative: fails to start rather than searching PATH
  const std::string& exe = *self.path;
  std::string dir = exe.substr(0, exe.rfind('/') + 1);
  // Built: both executables share a directory. Installed: <prefix>/bin/zubi and
  // <prefix>/libexec/zubi/zubi-settings.
  std::string beside = dir + "zubi-settings";
  if (access(beside.c_str(), X_OK) == 0) return beside;
  std::string installed = dir + "../libexec/zubi/zubi-settings";
  if (access(installed.c_str(), X_OK) == 0) return installed;
  return beside;
}

std::optional<std::string> start_settings_helper(const std::string& path, std::function<void()> on_destroyed) {
  auto& h = helper();
  // Held across the spawn so that two racing opens leave exactly one window.
  std::lock_guard lk(h.mu);
  retire_closed_locked(h);
  if (h.current) return std::string("a janela \"settings\" já existe");

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return std::string("socketpair: ") + std::strerror(errno);
  }
  auto s = std::make_shared<Session>();
  s->fd = fds[0];
  s->reopen_handler = on_destroyed;
  s->on_destroyed = std::move(on_destroyed);
  s->path = path;

  std::string fd_arg = "--ipc-fd=" + std::to_string(kHelperFd);
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(fd_arg.c_str()), nullptr};
  gint source_fds[] = {fds[1]};
  gint target_fds[] = {kHelperFd};
  GError* error = nullptr;
  // No G_SPAWN_SEARCH_PATH: the helper is only ever taken from the given path. GLib maps
  // the helper's end to fd 3 and closes every other descriptor in the child.
  char** envp = helper_environment();
  gboolean ok = g_spawn_async_with_pipes_and_fds(nullptr, argv, envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                                 nullptr, -1, -1, -1, source_fds, target_fds, 1, &s->pid,
                                                 nullptr, nullptr, &s->err_fd, &error);
  g_strfreev(envp);
  close(fds[1]);
  if (!ok) {
    std::string why = error ? error->message : "falha ao iniciar o ajudante";
    g_clear_error(&error);
    return why;
  }
  fcntl(s->err_fd, F_SETFL, fcntl(s->err_fd, F_GETFL) | O_NONBLOCK);

  h.current = s;
  // The watches belong to the event loop; the unreaped child keeps its pid valid meanwhile.
  platform::run_on_main([s] {
    auto cond = static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR);
    s->fd_source = g_unix_fd_add_full(G_PRIORITY_DEFAULT, s->fd, cond, on_readable, new SessionRef{s}, free_ref);
    s->err_source = g_unix_fd_add_full(G_PRIORITY_DEFAULT, s->err_fd, cond, on_errors, new SessionRef{s}, free_ref);
    g_child_watch_add_full(G_PRIORITY_DEFAULT, s->pid, on_child_exit, new SessionRef{s}, free_ref);
  });
  return std::nullopt;
}

bool settings_helper_running() {
  auto& h = helper();
  std::lock_guard lk(h.mu);
  retire_closed_locked(h);
  return h.current != nullptr;
}

void present_settings_helper() {
  auto& h = helper();
  std::lock_guard lk(h.mu);
  retire_closed_locked(h);
  if (!h.current) return;
  ++h.current->unanswered_presents;
  enqueue_locked(h, h.current, ipc::encode_present());
}

void send_to_helper(std::string line) {
  auto& h = helper();
  std::lock_guard lk(h.mu);
  if (h.current) enqueue_locked(h, h.current, std::move(line));
}

void end_settings_helper() {
  GPid pid = 0;
  {
    auto& h = helper();
    std::lock_guard lk(h.mu);
    if (!h.current) return;
    pid = h.current->pid;
    shutdown(h.current->fd, SHUT_RDWR);
  }
  kill(pid, SIGTERM);
  // Wait briefly so the helper is gone (and reaped) when the program ends; a helper that
  // ignores the request is killed. ECHILD means GLib's child watch reaped it already.
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    g_usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace zubi::lnx
