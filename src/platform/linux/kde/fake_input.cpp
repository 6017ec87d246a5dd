#include "platform/linux/kde/fake_input.h"

#include <glib-unix.h>
#include <glib.h>
#include <wayland-client.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "fake-input-client-protocol.h"
#include "platform/linux/kde/kwin_script.h"

namespace zubi::lnx::fake_input {

namespace {

// pointer_motion_absolute came with version 3; KWin 5.27 offers 4.
constexpr uint32_t kMinVersion = 3;
// A move that no report of the script followed for this long left the pointer where it
// was (the script reports every move within 33 ms).
constexpr gint64 kUnseenMoveUs = 1'000'000;

struct Connection {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  org_kde_kwin_fake_input* fake = nullptr;
  uint32_t fake_name = 0;  // the global's name, to notice it going away
  uint32_t fake_version = 0;
  guint watch_id = 0;
};

// Requests go out from the simulation's thread, events are read on the event loop;
// libwayland allows both, and this lock keeps stop() from closing under a move.
std::mutex g_mu;
Connection g_conn;
std::atomic<bool> g_bound{false};

// The oldest move no report has answered yet.
struct Pending {
  platform::PointerPos before, asked;
  gint64 sent_us = 0;
};
std::optional<Pending> g_pending;  // under g_mu

void say(const std::string& text) {
  const std::string line = "[zubi] " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void on_global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  if (g_conn.fake || std::strcmp(interface, org_kde_kwin_fake_input_interface.name) != 0) return;
  if (version < kMinVersion) return;
  g_conn.fake_version = version < 4 ? version : 4;
  g_conn.fake_name = name;
  g_conn.fake = static_cast<org_kde_kwin_fake_input*>(
      wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, g_conn.fake_version));
}

void lose(const std::string& why) {
  if (!g_bound.exchange(false)) return;
  say("o Zubi não pode mais mover o ponteiro pelo KWin (" + why + ")");
}

void on_global_remove(void*, wl_registry*, uint32_t name) {
  if (g_conn.fake && name == g_conn.fake_name) lose("o KWin retirou a entrada simulada");
}

const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

gboolean on_readable(gint, GIOCondition condition, gpointer) {
  wl_display* d = g_conn.display;
  // The only events are the registry's; they are read so the compositor's buffer for us
  // never fills.
  bool ok = (condition & G_IO_IN) != 0;
  if (ok) {
    while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
    ok = wl_display_read_events(d) >= 0 && wl_display_dispatch_pending(d) >= 0;
  }
  if (ok) return G_SOURCE_CONTINUE;
  lose("a conexão Wayland com o KWin caiu");
  g_conn.watch_id = 0;
  return G_SOURCE_REMOVE;
}

void disconnect_locked() {
  if (g_conn.watch_id) g_source_remove(g_conn.watch_id);
  if (g_conn.fake) org_kde_kwin_fake_input_destroy(g_conn.fake);
  if (g_conn.registry) wl_registry_destroy(g_conn.registry);
  if (g_conn.display) wl_display_disconnect(g_conn.display);
  g_conn = Connection{};
  g_bound = false;
  g_pending.reset();
}

bool near(platform::PointerPos a, platform::PointerPos b) { return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1; }

// What the reports since the oldest unanswered move say of it: nothing yet, or an error.
std::optional<std::string> check_pending(const MoveCheck& check) {
  if (!g_pending) return std::nullopt;
  const gint64 reported = kwin::pointer_reported_at();
  if (reported > g_pending->sent_us) {
    const Pending p = *g_pending;
    g_pending.reset();
    if (auto after = kwin::pointer()) return check(p.before, p.asked, *after);
    return std::nullopt;
  }
  if (g_get_monotonic_time() - g_pending->sent_us < kUnseenMoveUs) return std::nullopt;
  const Pending p = *g_pending;
  g_pending.reset();
  return "o KWin não contou nenhum movimento do ponteiro pedido em " + std::to_string(p.asked.x) + ", " +
         std::to_string(p.asked.y);
}

}  // namespace

std::optional<std::string> start() {
  std::lock_guard lk(g_mu);
  if (g_conn.display) return std::nullopt;
  g_conn.display = wl_display_connect(nullptr);
  if (!g_conn.display) {
    return std::string("o Zubi não conseguiu se conectar ao compositor Wayland (WAYLAND_DISPLAY=") +
           (g_getenv("WAYLAND_DISPLAY") ? g_getenv("WAYLAND_DISPLAY") : "") + ")";
  }
  g_conn.registry = wl_display_get_registry(g_conn.display);
  wl_registry_add_listener(g_conn.registry, &kRegistryListener, nullptr);
  if (wl_display_roundtrip(g_conn.display) < 0) {
    disconnect_locked();
    return std::string("o compositor Wayland fechou a conexão do Zubi");
  }
  if (!g_conn.fake) {
    disconnect_locked();
    // KWin announces the protocol only to a program its installed desktop entry names.
    return std::string("o Plasma só deixa o Zubi mover o ponteiro quando ele está instalado (make install ou o "
                       "pacote .deb)");
  }
  org_kde_kwin_fake_input_authenticate(g_conn.fake, "Zubi",
                                       "o pato do Zubi agarra o ponteiro e o arrasta por até 10 segundos, quando "
                                       "você deixa");
  if (wl_display_roundtrip(g_conn.display) < 0) {
    disconnect_locked();
    return std::string("o KWin recusou a entrada simulada do Zubi");
  }
  g_conn.watch_id = g_unix_fd_add(wl_display_get_fd(g_conn.display), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                  on_readable, nullptr);
  g_bound = true;
  return std::nullopt;
}

void stop() {
  std::lock_guard lk(g_mu);
  disconnect_locked();
}

bool bound() { return g_bound; }

std::optional<std::string> move_pointer(int x, int y, const MoveCheck& check) {
  std::lock_guard lk(g_mu);
  if (!g_bound || !g_conn.fake) return std::string("o KWin não deixa mais o Zubi mover o ponteiro");
  if (auto err = check_pending(check)) return err;
  const auto map = kwin::coordinate_map();
  const auto before = kwin::pointer();
  if (!map || !before) return std::string("o script do KWin ainda não contou onde está o ponteiro");
  // From the X server's coordinates back to KWin's logical ones, in fractions: a scaled
  // XWayland has more pixels than KWin has logical points.
  const auto& l = map->logical;
  const auto& d = map->desktop;
  const double lx = l.x + double(x - d.x) * l.width / d.width;
  const double ly = l.y + double(y - d.y) * l.height / d.height;
  org_kde_kwin_fake_input_pointer_motion_absolute(g_conn.fake, wl_fixed_from_double(lx), wl_fixed_from_double(ly));
  if (wl_display_flush(g_conn.display) < 0 && errno != EAGAIN) {
    return "a conexão Wayland com o KWin falhou (" + std::string(std::strerror(errno)) + ")";
  }
  // A move onto the pointer's own place makes KWin report nothing: it is not checked.
  const platform::PointerPos asked{x, y};
  if (!g_pending && !near(*before, asked)) g_pending = Pending{*before, asked, g_get_monotonic_time()};
  return std::nullopt;
}

}  // namespace zubi::lnx::fake_input
