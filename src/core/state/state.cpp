#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "state/state.h"

namespace zubi::state {

std::atomic<bool> duck_ready{false};

namespace {
std::atomic<AppState*> g_state{nullptr};
// Every record ever installed stays reachable (only tests install more than one), so leak
// checkers see the deliberate leak as what it is.
std::mutex g_all_mu;
std::vector<AppState*>* g_all = new std::vector<AppState*>;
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
  {
    std::lock_guard lk(g_all_mu);
    g_all->push_back(s);
  }
  g_state.store(s);
  return *s;
}

}  // namespace zubi::state
