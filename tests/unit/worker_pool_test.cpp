#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/common/worker_pool.h"

namespace zubi::backend {
namespace {

using namespace std::chrono_literals;

// The system refuses the pool's threads for a while (out of threads for a moment): the
// refusal is reported, and the workers are tried again with the next task instead of
// counting as started, so the tasks queued meanwhile still run.
TEST(WorkerPool, AWorkerThatCannotStartIsReportedAndTriedAgainWithTheNextTask) {
  auto* pool = new WorkerPool;  // leaked: its workers are never joined
  std::mutex mu;
  std::condition_variable cv;
  bool refuse = true;
  int started = 0, ran = 0;
  pool->start_thread = [&](std::function<void()> body) -> std::optional<std::string> {
    std::lock_guard lk(mu);
    if (refuse) return std::string("Resource temporarily unavailable");
    ++started;
    return start_detached_thread(std::move(body));
  };
  auto task = [&] {
    std::lock_guard lk(mu);
    ++ran;
    cv.notify_all();
  };

  ::testing::internal::CaptureStderr();
  pool_spawn(*pool, task);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[zubi] não consegui iniciar uma thread: Resource temporarily unavailable\n");

  {
    std::lock_guard lk(mu);
    refuse = false;
  }
  pool_spawn(*pool, task);
  std::unique_lock lk(mu);
  EXPECT_TRUE(cv.wait_for(lk, 10s, [&] { return ran == 2; })) << "queued tasks never ran";
  EXPECT_EQ(started, kPoolWorkers);
}

}  // namespace
}  // namespace zubi::backend
