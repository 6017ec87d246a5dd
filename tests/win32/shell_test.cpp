// The Win32 shell: work queued to the event loop from many threads runs there in one
// order, waiting for it works from both sides, the worker pool runs tasks side by side,
// and the program's exits end run() with the status asked for.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/backend.h"
#include "win32_tools.h"

namespace zubi::win32test {
namespace {

// --- beside the event loop ------------------------------------------------------------

TEST(Loop, WorkFromManyThreadsRunsOnTheLoopInTheOrderItWasQueued) {
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  // Each item takes its number under the same lock it is queued under, so the numbers
  // give the order in which the queue received them.
  std::mutex order_mu;
  int next = 0;
  std::vector<int> ran;  // touched on the loop only
  std::atomic<int> off_loop{0};
  std::promise<void> all_ran;

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        std::lock_guard lk(order_mu);
        platform::run_on_main([&, n = next++] {
          if (!win32::on_loop_thread()) ++off_loop;
          ran.push_back(n);
          if (ran.size() == kThreads * kEach) all_ran.set_value();
        });
      }
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(all_ran.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

  EXPECT_EQ(off_loop.load(), 0);
  int out_of_order = 0;
  for (int i = 0; i < static_cast<int>(ran.size()); ++i) out_of_order += ran[i] != i;
  EXPECT_EQ(out_of_order, 0) << "items ran in another order than they were queued";
}

TEST(Loop, WaitingForTheLoopWorksFromAWorkerAndOnTheLoopItself) {
  // From another thread: returns once the work has run, on the loop.
  bool ran_on_loop = false;
  platform::run_on_main_wait([&] { ran_on_loop = win32::on_loop_thread(); });
  EXPECT_TRUE(ran_on_loop);

  // On the loop: runs at once, before the queued work that follows it; waiting for the
  // queue there would never end.
  std::vector<std::string> steps;
  std::promise<void> done;
  platform::run_on_main([&] {
    platform::run_on_main([&] {
      steps.push_back("queued");
      done.set_value();
    });
    platform::run_on_main_wait([&] { steps.push_back("waited"); });
  });
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(steps, (std::vector<std::string>{"waited", "queued"}));
}

TEST(Loop, TasksRunOnThreeWorkersAtOnceAndNeverOnTheLoop) {
  // Three tasks that each wait for all three to have started finish only when three
  // workers run them side by side.
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  std::atomic<int> on_loop{0};
  std::atomic<int> finished{0};
  for (int i = 0; i < 3; ++i) {
    platform::spawn_task([&] {
      if (win32::on_loop_thread()) ++on_loop;
      std::unique_lock lk(mu);
      ++started;
      cv.notify_all();
      if (cv.wait_for(lk, std::chrono::seconds(10), [&] { return started == 3; })) ++finished;
    });
  }
  ASSERT_TRUE(eventually([&] { return finished.load() == 3; }, std::chrono::seconds(15)))
      << "only " << finished.load() << " of 3 tasks ran side by side";
  EXPECT_EQ(on_loop.load(), 0);
}

// --- the program's exits, each in a process of its own ------------------------------

struct ExitCase {
  const char* scenario;
  DWORD status;
  std::vector<std::string> lines;  // what the process writes, in this order
};

TEST(Process, RunReturnsTheStatusTheProgramEndedWith) {
  const ExitCase cases[] = {
      // An exit asked for before the loop runs is kept.
      {"exit-in-setup", 7, {"on_exit"}},
      // Work queued before the exit still runs, in order, then on_exit.
      {"exit-from-thread", 5, {"queued first", "queued second", "on_exit"}},
      // A failing start-up prints its line and ends with 1, without running on_exit.
      {"setup-fails", 1, {"erro ao iniciar o Zubi: de propósito"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    auto child = Child::start(L"--child " + win32::to_wide(c.scenario));
    ASSERT_TRUE(child);
    const auto status = child->wait_exit();
    ASSERT_TRUE(status) << "still running; wrote: " << child->output();
    EXPECT_EQ(*status, c.status);
    std::string expected;
    for (const auto& l : c.lines) expected += l + "\n";
    std::string out = child->output();
    std::erase(out, '\r');
    // The shortcuts note comes first on every start that got as far as the duck window.
    const std::string note = "[zubi] sem atalhos globais: ainda não funcionam no Windows\n";
    if (out.starts_with(note)) out.erase(0, note.size());
    EXPECT_EQ(out, expected);
  }
}

}  // namespace
}  // namespace zubi::win32test
