// The command worker pool of every backend: a few threads draining one queue, one task
// per call. Command bodies never wait, so a small pool keeps up and a slow task does not
// stall the rest.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/platform.h"

namespace zubi::backend {

inline constexpr int kPoolWorkers = 3;

inline std::optional<std::string> start_detached_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

struct WorkerPool {
  std::mutex mu;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  int workers = 0;  // threads that were started and take tasks
  // Starts one worker thread; an error text when the system cannot. Tests replace it.
  std::function<std::optional<std::string>(std::function<void()>)> start_thread = start_detached_thread;
};

// Leaked on purpose: the workers are never joined and use it until the process ends.
inline WorkerPool& worker_pool() {
  static auto* p = new WorkerPool;
  return *p;
}

[[noreturn]] inline void pool_worker(WorkerPool& p) {
  platform::set_current_thread_name("zubi-worker");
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

// Queues `fn`. Workers start with the first task; one the system cannot start (out of
// threads for a moment) is reported and tried again with the next task, so the tasks wait
// for a worker instead of for good.
inline void pool_spawn(WorkerPool& p, std::function<void()> fn) {
  std::optional<std::string> failure;
  {
    std::lock_guard lk(p.mu);
    p.tasks.push_back(std::move(fn));
    while (p.workers < kPoolWorkers && !failure) {
      failure = p.start_thread([&p] { pool_worker(p); });
      if (!failure) ++p.workers;
    }
    p.wake.notify_one();
  }
  if (failure) {
    const std::string line = "[zubi] não consegui iniciar uma thread: " + *failure + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

inline void pool_spawn(std::function<void()> fn) { pool_spawn(worker_pool(), std::move(fn)); }

}  // namespace zubi::backend
