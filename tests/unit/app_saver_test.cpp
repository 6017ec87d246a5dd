// The saver thread: changes never wait for the disk, and the file ends up holding the
// latest change, whatever the order the writes happened to run in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "app_fixture.h"
#include "config/store.h"

namespace zubi::app::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// A disk that holds the first write until the test lets it go, recording the mood of every
// snapshot it writes for real. The bounded wait only keeps a broken build from hanging.
struct SlowDisk {
  std::promise<void> entered;
  std::promise<void> gate;
  std::shared_future<void> gate_open = gate.get_future().share();
  std::mutex mu;
  std::vector<config::Mood> written;
  bool gate_timed_out = false;
  bool first = true;

  void install() {
    state::seams::write_config = [this](const config::Config& c, const std::optional<std::string>& path) {
      bool wait = false;
      {
        std::lock_guard lk(mu);
        std::swap(wait, first);
      }
      if (wait) {
        entered.set_value();
        if (gate_open.wait_for(10s) != std::future_status::ready) gate_timed_out = true;
      }
      std::lock_guard lk(mu);
      written.push_back(c.mood);
      return config::save_config(c, path);
    };
  }
};

class Saver : public AppTest {};

TEST_F(Saver, ASlowDiskBlocksNeitherChangesNorReadersNorTheSimulation) {
  SlowDisk disk;
  disk.install();
  apply_mood(config::Mood::Raiva);
  ASSERT_EQ(disk.entered.get_future().wait_for(10s), std::future_status::ready);

  // The first write is stuck on the disk; everything else goes on.
  apply_mood(config::Mood::Triste);
  persist_home(sim::Vec2{300, 400});
  EXPECT_EQ(app_state().config.get().mood, config::Mood::Triste);
  sim::DuckView v = app_state().view.get();
  v.mood = config::Mood::Triste;
  v.drag_enabled = true;  // part of the settings view too, so that goes out as well
  const std::size_t before = fake::event_names().size();
  publish_view(v);
  const std::vector<std::string> events = fake::event_names();
  EXPECT_THAT(std::vector<std::string>(events.begin() + before, events.end()),
              ElementsAre("duck:view", "settings:changed"));

  disk.gate.set_value();
  const config::Config on_disk = saved();
  EXPECT_FALSE(disk.gate_timed_out);
  EXPECT_EQ(on_disk, app_state().config.get());
  EXPECT_EQ(on_disk.home, (config::Home{300, 400}));
  // The snapshots queued behind the stuck write collapse into the newest one.
  EXPECT_THAT(disk.written, ElementsAre(config::Mood::Raiva, config::Mood::Triste));
}

TEST_F(Saver, ChangesFromManyThreadsLeaveTheLastOneOnDisk) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 40; ++i) {
        if (i % 2 == 0) apply_mood(config::Mood((t + i) % 5));
        else persist_home(sim::Vec2{float(t * 100 + i), float(i)});
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(saved(), app_state().config.get());
}

TEST_F(Saver, QuittingWaitsForTheLastSave) {
  // The write goes ahead only once quitting has begun (its Shutdown reached the
  // simulation), so a quit that did not wait would find nothing on disk.
  state::seams::write_config = [this](const config::Config& c, const std::optional<std::string>& path) {
    std::optional<sim::SimMessage> m;
    rx_.recv_until(std::chrono::steady_clock::now() + 10s, m);
    return config::save_config(c, path);
  };
  apply_mood(config::Mood::Sono);
  on_exit();
  const fs::path p = dir_ / "config.json";
  ASSERT_TRUE(fs::exists(p));
  auto r = config::decode_config(read_file(p));
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.config->mood, config::Mood::Sono);
}

}  // namespace
}  // namespace zubi::app::testing
