// Shared fixture for the application-core tests: the fake platform reset, a fresh AppState
// saving into a temporary directory, and the simulation's receiving end kept here so the
// messages the core posts can be read back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/seams.h"
#include "config/config.h"
#include "platform/fake/fake.h"
#include "portable.h"
#include "sim/duck.h"
#include "state/saver.h"
#include "state/seams.h"
#include "state/state.h"
#include "state/views.h"

namespace zubi::app::testing {

// The app's tests set and read the shared floor below it directly.
using namespace zubi::state;

namespace fs = std::filesystem;
namespace fake = platform::fake;

inline std::string describe(const sim::SimMessage& m) {
  struct V {
    std::string operator()(const sim::SetChasing& x) const { return x.on ? "SetChasing(on)" : "SetChasing(off)"; }
    std::string operator()(const sim::ToggleChasing&) const { return "ToggleChasing"; }
    std::string operator()(const sim::SetMood& x) const { return "SetMood(" + std::string(config::mood_id(x.mood)) + ")"; }
    std::string operator()(const sim::SetDragEnabled& x) const { return x.on ? "SetDragEnabled(on)" : "SetDragEnabled(off)"; }
    std::string operator()(const sim::ReleaseMouse&) const { return "ReleaseMouse"; }
    std::string operator()(const sim::DuckReady&) const { return "DuckReady"; }
    std::string operator()(const sim::Shutdown&) const { return "Shutdown"; }
    std::string operator()(const sim::SetFreeRoam& x) const { return x.on ? "SetFreeRoam(on)" : "SetFreeRoam(off)"; }
    std::string operator()(const sim::SetHome& x) const {
      if (!x.home) return "SetHome(none)";
      std::ostringstream s;
      s << "SetHome(" << x.home->x << "," << x.home->y << ")";
      return s.str();
    }
    std::string operator()(const sim::HoldStart&) const { return "HoldStart"; }
    std::string operator()(const sim::HoldEnd&) const { return "HoldEnd"; }
    std::string operator()(const sim::SetFullscreen& x) const {
      if (!x.rect) return "SetFullscreen(none)";
      std::ostringstream s;
      s << "SetFullscreen(" << x.rect->x << "," << x.rect->y << "," << x.rect->width << "," << x.rect->height << ")";
      return s.str();
    }
  };
  return std::visit(V{}, m);
}

inline std::vector<std::string> take_messages(SimReceiver& rx) {
  std::vector<std::string> out;
  std::optional<sim::SimMessage> m;
  while (rx.try_recv(m) == sim::RecvStatus::Message) out.push_back(describe(*m));
  return out;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// One-shot threads queue here instead of starting; sleeps are recorded, never taken.
struct Seams {
  std::deque<std::function<void()>> oneshots;
  std::vector<long> sleeps_ms;

  void install() {
    seams::restore_defaults();
    seams::sleep_for = [this](std::chrono::milliseconds d) { sleeps_ms.push_back(d.count()); };
    seams::start_oneshot = [this](std::function<void()> body) -> std::optional<std::string> {
      oneshots.push_back(std::move(body));
      return std::nullopt;
    };
  }
  void run_next() {
    ASSERT_FALSE(oneshots.empty());
    auto fn = std::move(oneshots.front());
    oneshots.pop_front();
    fn();
  }
};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    seams_.install();
    duck_ready.store(false);
    dir_ = portable::make_temp_dir("zubi-app-test");
    ASSERT_FALSE(dir_.empty());
    install(config::default_config(), portable::utf8(dir_ / "config.json"));
  }

  void TearDown() override {
    // A save still in flight would write into the directory removed below.
    flush_saves();
    seams::restore_defaults();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A fresh AppState (the previous one is leaked, as in the program).
  AppState& install(config::Config cfg, std::optional<std::string> path) {
    auto [tx, rx] = sim::Channel<sim::SimMessage>::make();
    rx_ = std::move(rx);
    return install_app_state(std::move(cfg), std::move(tx), std::move(path));
  }

  std::vector<std::string> messages() { return take_messages(rx_); }

  // The configuration as saved on disk once the saver is idle; fails the test when
  // nothing was saved.
  config::Config saved() {
    flush_saves();
    const fs::path p = dir_ / "config.json";
    EXPECT_TRUE(fs::exists(p)) << "nothing saved";
    auto r = config::decode_config(read_file(p));
    EXPECT_TRUE(r.ok()) << r.error;
    return r.config.value_or(config::Config{});
  }
  bool saved_anything() const {
    flush_saves();
    return fs::exists(dir_ / "config.json");
  }

  fs::path dir_;
  SimReceiver rx_;
  Seams seams_;
};

}  // namespace zubi::app::testing
