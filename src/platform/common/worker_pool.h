// The command worker pool of every backend: a few threads draining one queue, one task
// per call. Command bodies never wait, so a small pool keeps up and a slow task does not
// stall the rest.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace zubi::backend {

inline constexpr int kPoolWorkers = 3;

struct WorkerPool {
  std::mutex mu;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool started = false;
};

// Leaked on purpose: the workers are never joined and use it until the process ends.
inline WorkerPool& worker_pool() {
  static auto* p = new WorkerPool;
  return *p;
}

[[noreturn]] inline void pool_worker() {
  platform::set_current_thread_name("zubi-worker");
  auto& p = worker_pool();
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

// Queues `fn`; the workers start with the first task.
inline void pool_spawn(std::function<void()> fn) {
  auto& p = worker_pool();
  std::lock_guard lk(p.mu);
  if (!p.started) {
    p.started = true;
    for (int i = 0; i < kPoolWorkers; ++i) std::thread(pool_worker).detach();
  }
  p.tasks.push_back(std::move(fn));
  p.wake.notify_one();
}

}  // namespace zubi::backend
