// Work handed to an event loop from any thread, for every backend: one FIFO queue that
// the loop drains whole, woken once per batch. One queue keeps strict order across
// threads, which event emission relies on.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <mutex>

namespace zubi::backend {

struct LoopQueue {
  std::mutex mu;
  std::deque<std::function<void()>> items;
  bool scheduled = false;  // a drain is on its way to the loop
};

// Wakes the loop so that it drains the queue; false when it could not (yet). Called with
// the queue's lock held.
using LoopWake = std::function<bool()>;

// With the lock held: asks for a drain when work waits and none is on its way. A wake
// that fails is tried again with the next item or the next call.
inline void schedule_drain_locked(LoopQueue& q, const LoopWake& wake) {
  if (!q.scheduled && !q.items.empty()) q.scheduled = wake();
}

inline void push(LoopQueue& q, std::function<void()> fn, const LoopWake& wake) {
  std::lock_guard lk(q.mu);
  q.items.push_back(std::move(fn));
  schedule_drain_locked(q, wake);
}

// On the loop: runs everything queued so far, in order; work queued meanwhile waits for
// the next drain.
inline void drain(LoopQueue& q) {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lk(q.mu);
    batch.swap(q.items);
    q.scheduled = false;
  }
  for (auto& fn : batch) fn();
}

// Runs `fn` through `queue_fn` (a backend's run_on_main) and returns once it has run; at
// once when the caller already is the loop's thread, where waiting would never end.
template <typename QueueFn>
void run_and_wait(bool on_loop_thread, QueueFn queue_fn, const std::function<void()>& fn) {
  if (on_loop_thread) {
    fn();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  queue_fn([&] {
    fn();
    done.set_value();
  });
  finished.wait();
}

}  // namespace zubi::backend
