#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "app/state.h"

namespace zubi::app {

std::atomic<bool> duck_ready{false};

namespace {
std::atomic<AppState*> g_state{nullptr};
}

AppState& app_state() {
  AppState* s = g_state.load();
  if (s == nullptr) {
    std::fputs("[zubi] bug: AppState used before setup\n", stderr);
    std::abort();
  }
  return *s;
}

bool has_app_state() { return g_state.load() != nullptr; }

AppState& install_app_state(config::Config cfg, SimSender tx, std::optional<std::string> config_path) {
  // Never deleted: detached threads keep using the record until the process ends, so no
  // destructor may run under them.
  auto* s = new AppState;
  s->sim_tx = std::move(tx);
  sim::DuckView v;
  v.mood = cfg.mood;
  s->view.set(v);
  s->config.set(std::move(cfg));
  s->config_path = std::move(config_path);
  g_state.store(s);
  return *s;
}

}  // namespace zubi::app
