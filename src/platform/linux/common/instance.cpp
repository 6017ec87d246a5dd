// One Zubi per user and display. Two ducks would be two processes saving the same
// config.json and fighting over the same global shortcuts, so a second start hands over to
// the running Zubi (which opens its settings window) and ends. The session bus decides
// first, through GApplication's unique name; a lock and a socket in the user's runtime
// folder decide when there is no bus, and between a start with a bus and one without.
// `zubi --quit` reaches the running Zubi the same two ways, with a quit request instead.
#include <fcntl.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/linux/common/backend.h"
#include "platform/platform.h"

namespace zubi::lnx {

namespace {

// How long a second start waits for the running Zubi to take the hand-over.
constexpr int kAnswerMs = 2000;
// How long `zubi --quit` waits for the running Zubi to end; quitting flushes the last save.
constexpr int kQuitMs = 10000;
// What a start sends on the socket: one line, answered by "ok\n".
constexpr const char* kOpenRequest = "open\n";
constexpr const char* kQuitRequest = "quit\n";

// The command-line actions: the GApplication action on the bus, the line on the socket.
struct RemoteRequest {
  platform::RemoteAction action;
  const char* bus_action;
  const char* line;
};
constexpr RemoteRequest kRemoteRequests[] = {
    {platform::RemoteAction::toggle_chase, "toggle-chase", "chase\n"},
    {platform::RemoteAction::next_mood, "next-mood", "mood\n"},
    {platform::RemoteAction::open_settings, "settings", "settings\n"},
};

void open_settings_elsewhere() {
  // Not on the event loop: opening the window waits for locks the workers take.
  platform::spawn_task([open = hooks().open_settings] {
    if (open) open();
  });
}

// As from the tray's "Sair"; the hook runs on the event loop, where this is called.
void quit_on_request() {
  if (const auto& quit = hooks().request_quit) quit();
}

void on_activate(GApplication*, gpointer) { open_settings_elsewhere(); }

void on_quit_action(GSimpleAction*, GVariant*, gpointer) { quit_on_request(); }

// Not on the event loop: the actions save and wait for locks the workers take.
void run_remote(platform::RemoteAction action) {
  platform::spawn_task([action, run = hooks().remote_action] {
    if (run) run(action);
  });
}

void on_remote_action(GSimpleAction*, GVariant*, gpointer data) {
  run_remote(static_cast<const RemoteRequest*>(data)->action);
}

// One request line from a start that connected. The answer tells it the request was taken.
gboolean on_request(gint peer, GIOCondition, gpointer) {
  char line[16] = {};
  const ssize_t n = recv(peer, line, sizeof line - 1, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  if (n > 0) (void)!send(peer, "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
  close(peer);
  if (n <= 0) return G_SOURCE_REMOVE;  // gone before asking anything
  if (std::strcmp(line, kQuitRequest) == 0) {
    quit_on_request();
    return G_SOURCE_REMOVE;
  }
  for (const RemoteRequest& r : kRemoteRequests) {
    if (std::strcmp(line, r.line) == 0) {
      run_remote(r.action);
      return G_SOURCE_REMOVE;
    }
  }
  open_settings_elsewhere();  // a second start
  return G_SOURCE_REMOVE;
}

gboolean on_knock(gint fd, GIOCondition, gpointer) {
  const int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  // The request may still be on its way: read it when it arrives, without blocking here.
  if (peer >= 0) g_unix_fd_add(peer, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_request, nullptr);
  return G_SOURCE_CONTINUE;
}

std::string errno_text(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

bool socket_address(const std::string& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Knocks on the running Zubi's socket with `request` and waits for its answer.
bool knock(const std::string& path, const char* request) {
  sockaddr_un addr;
  if (!socket_address(path, addr)) return false;
  // The running Zubi takes the lock a moment before it listens: try again meanwhile.
  for (int waited = 0; waited < kAnswerMs; waited += 50) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const auto size = static_cast<ssize_t>(std::strlen(request));
      pollfd p{fd, POLLIN, 0};
      char buf[3] = {};
      const bool ok = send(fd, request, size, MSG_NOSIGNAL) == size && poll(&p, 1, kAnswerMs) == 1 &&
                      recv(fd, buf, sizeof buf, 0) == 3 && buf[0] == 'o';
      close(fd);
      return ok;
    }
    close(fd);
    g_usleep(50 * 1000);
  }
  return false;
}

enum class Claim { ours, handed_over, no_answer, unavailable };

// The lock and socket of this user and display. The lock is held (never closed) for the
// life of the process; the kernel lets go of it however the process ends.
std::string runtime_folder() { return std::string(g_get_user_runtime_dir()) + "/" + kAppId; }
std::string lock_path(const std::string& key) { return runtime_folder() + "/instance-" + key + ".lock"; }
std::string sock_path(const std::string& key) { return runtime_folder() + "/instance-" + key + ".sock"; }

Claim claim_by_lock(const std::string& key, std::string& why) {
  if (auto err = private_runtime_folder(runtime_folder())) {
    why = *err;
    return Claim::unavailable;
  }
  const std::string lock_path = lnx::lock_path(key);
  const std::string sock_path = lnx::sock_path(key);
  const int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) {
    why = errno_text("não consegui abrir", lock_path);
    return Claim::unavailable;
  }
  if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    close(lock_fd);
    if (errno != EWOULDBLOCK) {
      why = errno_text("não consegui travar", lock_path);
      return Claim::unavailable;
    }
    return knock(sock_path, kOpenRequest) ? Claim::handed_over : Claim::no_answer;
  }
  // Ours now; a socket left by a Zubi that ended is stale.
  sockaddr_un addr;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  unlink(sock_path.c_str());
  if (fd < 0 || !socket_address(sock_path, addr) ||
      bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
    why = errno_text("não consegui escutar em", sock_path);
    if (fd >= 0) close(fd);
    return Claim::ours;  // still the only one: the lock is held
  }
  g_unix_fd_add(fd, G_IO_IN, on_knock, nullptr);
  return Claim::ours;
}

}  // namespace

std::optional<std::string> private_runtime_folder(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno_text("não consegui criar", dir);
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return errno_text("não consegui abrir", dir);
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return "a pasta " + dir + " não é nossa";
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return errno_text("não consegui proteger", dir);
  return std::nullopt;
}

InstanceClaim claim_instance() {
  const char* name = gdk_display_get_name(gdk_display_get_default());
  const std::string key = display_key(name ? name : "");

  // The bus name carries the display too: tests and nested X servers run more Zubis on
  // one session bus. Without a bus GApplication registers as a lone instance.
  const std::string bus_id = std::string(kAppId) + ".Display" + key;
  GApplication* app = g_application_new(bus_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  if (app && g_application_register(app, nullptr, &error)) {
    if (g_application_get_is_remote(app)) {
      g_application_activate(app);
      if (GDBusConnection* bus = g_application_get_dbus_connection(app)) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      return InstanceClaim::handed_over;
    }
    // Kept (never unreferenced) so the name stays ours until the process ends.
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
    GSimpleAction* quit = g_simple_action_new("quit", nullptr);
    g_signal_connect(quit, "activate", G_CALLBACK(on_quit_action), nullptr);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit));
    g_object_unref(quit);
    for (const RemoteRequest& r : kRemoteRequests) {
      GSimpleAction* action = g_simple_action_new(r.bus_action, nullptr);
      g_signal_connect(action, "activate", G_CALLBACK(on_remote_action), const_cast<RemoteRequest*>(&r));
      g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
      g_object_unref(action);
    }
  } else {
    // No session bus (or none that answers): the lock below decides alone.
    g_clear_error(&error);
  }

  std::string why;
  switch (claim_by_lock(key, why)) {
    case Claim::handed_over:
      return InstanceClaim::handed_over;
    case Claim::no_answer:
      return InstanceClaim::no_answer;
    case Claim::unavailable:
    case Claim::ours:
      if (!why.empty()) std::fprintf(stderr, "[zubi] instância única: %s\n", why.c_str());
      return InstanceClaim::ours;
  }
  return InstanceClaim::ours;
}

}  // namespace zubi::lnx

namespace zubi::lnx {

namespace {

// The display's name part for a start that only talks to the running Zubi, or why not.
std::optional<std::string> launcher_display_key(std::string& key) {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return std::string("não consegui abrir a tela X11 (DISPLAY=") + (display ? display : "") + ")";
  }
  const char* name = gdk_display_get_name(gdk_display_get_default());
  key = display_key(name ? name : "");
  return std::nullopt;
}

// Activates `action` of the running Zubi over the bus. False when no Zubi of this display
// owns its name there (or it has no such action): the socket is then the way.
bool ask_by_bus(const std::string& key, const char* action) {
  // A launcher never takes the bus name; registering fails when nobody owns it.
  const std::string bus_id = std::string(kAppId) + ".Display" + key;
  GApplication* app = g_application_new(bus_id.c_str(), G_APPLICATION_IS_LAUNCHER);
  GError* error = nullptr;
  bool asked = false;
  if (app && g_application_register(app, nullptr, &error) && g_application_get_is_remote(app) &&
      g_action_group_has_action(G_ACTION_GROUP(app), action)) {
    g_action_group_activate_action(G_ACTION_GROUP(app), action, nullptr);
    if (GDBusConnection* bus = g_application_get_dbus_connection(app)) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    asked = true;
  }
  g_clear_error(&error);
  return asked;
}

// The running Zubi's lock, open, while a Zubi holds it; -1 when none runs.
int held_lock(const std::string& key) {
  const int fd = open(lock_path(key).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
    close(fd);
    return -1;
  }
  return fd;
}

constexpr const char* kNoneRunning = "nenhum Zubi está aberto nesta tela";
constexpr const char* kNoAnswer = "um Zubi está aberto nesta tela, mas não respondeu";

}  // namespace

}  // namespace zubi::lnx

namespace zubi::platform {

std::optional<std::string> quit_running() {
  std::string key;
  if (auto err = lnx::launcher_display_key(key)) return err;
  const bool asked = lnx::ask_by_bus(key, "quit");

  // The running Zubi holds its lock whether or not it has a bus: it tells when it has ended.
  const int lock_fd = lnx::held_lock(key);
  if (lock_fd < 0) {
    if (asked) return std::nullopt;  // asked over the bus, and already gone
    return lnx::kNoneRunning;
  }
  const auto lock_free = [lock_fd] { return flock(lock_fd, LOCK_EX | LOCK_NB) == 0; };
  if (!asked && !lnx::knock(lnx::sock_path(key), lnx::kQuitRequest)) {
    close(lock_fd);
    return lnx::kNoAnswer;
  }
  for (int waited = 0; waited < lnx::kQuitMs; waited += 50) {
    if (lock_free()) {
      close(lock_fd);
      return std::nullopt;
    }
    g_usleep(50 * 1000);
  }
  close(lock_fd);
  return "o Zubi desta tela não terminou em 10 s";
}

std::optional<std::string> ask_running(RemoteAction action) {
  const lnx::RemoteRequest* request = nullptr;
  for (const lnx::RemoteRequest& r : lnx::kRemoteRequests) {
    if (r.action == action) request = &r;
  }
  if (!request) return std::string("pedido desconhecido");
  std::string key;
  if (auto err = lnx::launcher_display_key(key)) return err;
  if (lnx::ask_by_bus(key, request->bus_action)) return std::nullopt;
  // Without the bus the lock tells whether a Zubi runs, and its socket takes the request.
  const int lock_fd = lnx::held_lock(key);
  if (lock_fd < 0) return lnx::kNoneRunning;
  const bool taken = lnx::knock(lnx::sock_path(key), request->line);
  close(lock_fd);
  if (!taken) return lnx::kNoAnswer;
  return std::nullopt;
}

}  // namespace zubi::platform
