// The command worker pool: a few threads draining one queue, one task per command call.
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace zubi::platform {

namespace {

// Command bodies never wait, so a small pool keeps up; a slow save does not stall the rest.
constexpr int kWorkers = 3;

struct Pool {
  std::mutex mu;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool started = false;
};

// Leaked on purpose: the workers are never joined and use it until the process ends.
Pool& pool() {
  static auto* p = new Pool;
  return *p;
}

void worker() {
  auto& p = pool();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lk(p.mu);
      p.wake.wait(lk, [&] { return !p.tasks.empty(); });
      task = std::move(p.tasks.front());
      p.tasks.pop_front();
    }
    task();
  }
}

}  // namespace

void spawn_task(std::function<void()> fn) {
  auto& p = pool();
  std::lock_guard lk(p.mu);
  if (!p.started) {
    p.started = true;
    for (int i = 0; i < kWorkers; ++i) {
      std::thread([] {
        set_current_thread_name("zubi-worker");
        worker();
      }).detach();
    }
  }
  p.tasks.push_back(std::move(fn));
  p.wake.notify_one();
}

void set_current_thread_name(const char* name) {
  // The kernel keeps at most 15 characters; longer names are cut rather than refused.
  char buf[16] = {};
  for (int i = 0; i < 15 && name[i]; ++i) buf[i] = name[i];
  pthread_setname_np(pthread_self(), buf);
}

}  // namespace zubi::platform
