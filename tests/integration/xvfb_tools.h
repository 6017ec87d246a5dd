// Small tools shared by the integration tests that run the backend on their own X server.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/platform.h"
#include "sim/duck.h"

namespace zubi::xvfb {

// What the duck painter starts from in a test that does not look at the duck: a yellow
// duck at rest, as the core would hand it over.
inline platform::DuckStart resting_duck() {
  return {R"({"color":"amarelo","accessories":[]})", sim::view_to_json(sim::DuckView{})};
}

// Runs a shell command and returns what it printed.
inline std::string sh(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Polls until `pred` holds; waiting on an outside process, not timing behaviour.
inline bool eventually(const std::function<bool()>& pred,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

// Runs `fn` on the event loop and returns its result.
template <typename Fn>
auto on_main(Fn fn) {
  using R = decltype(fn());
  auto done = std::make_shared<std::promise<R>>();
  auto result = done->get_future();
  platform::run_on_main([fn = std::move(fn), done]() mutable {
    if constexpr (std::is_void_v<R>) {
      fn();
      done->set_value();
    } else {
      done->set_value(fn());
    }
  });
  return result.get();
}

// The body of an integration test binary's main(): a fresh temporary folder (stored in
// `tmp`), `before` on the event loop, then every test on a thread of its own while the
// backend's event loop runs. Ends the process with the tests' status; nothing is joined.
[[noreturn]] inline void run_tests_on_event_loop(int argc, char** argv, const std::string& name, std::string& tmp,
                                                 platform::AppHooks hooks,
                                                 std::function<std::optional<std::string>()> before = {}) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string tmpl = "/tmp/" + name + ".XXXXXX";
  if (!mkdtemp(tmpl.data())) std::_Exit(2);
  tmp = tmpl;
  hooks.setup = [before = std::move(before)]() -> std::optional<std::string> {
    if (before) {
      if (auto err = before()) return err;
    }
    std::thread([] { platform::exit_app(RUN_ALL_TESTS()); }).detach();
    return std::nullopt;
  };
  const int status = platform::run(hooks);
  std::system(("rm -rf " + tmp).c_str());
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace zubi::xvfb
