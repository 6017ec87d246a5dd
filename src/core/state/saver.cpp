#include "state/saver.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "config/store.h"
#include "platform/platform.h"
#include "state/seams.h"

namespace zubi::state {

namespace seams {

std::function<bool(const config::Config&, const std::optional<std::string>&)> write_config;

void restore_defaults() { write_config = config::save_config; }

namespace {
// Installs the default before main runs.
const bool kDefaultsInstalled = (restore_defaults(), true);
}  // namespace

}  // namespace seams

namespace {

struct Snapshot {
  config::Config config;
  std::optional<std::string> path;
};

struct Saver {
  std::mutex mu;
  std::condition_variable wake;  // a snapshot waits
  std::condition_variable idle;  // a write finished
  std::optional<Snapshot> pending;
  std::uint64_t queued = 0;   // number of the newest snapshot queued
  std::uint64_t written = 0;  // number of the newest snapshot written (or failed)
  bool started = false;
};

// Never destroyed: the detached writer uses it until the process ends.
Saver& saver() {
  static Saver* s = new Saver;
  return *s;
}

void write_loop(Saver& s) {
  platform::set_current_thread_name("zubi-save");
  std::unique_lock lk(s.mu);
  for (;;) {
    s.wake.wait(lk, [&] { return s.pending.has_value(); });
    Snapshot snap = std::move(*s.pending);
    s.pending.reset();
    const std::uint64_t number = s.queued;
    lk.unlock();
    // A failure has printed its line; the in-memory change stands either way.
    seams::write_config(snap.config, snap.path);
    lk.lock();
    s.written = number;
    s.idle.notify_all();
  }
}

}  // namespace

void queue_save(config::Config c, std::optional<std::string> path) {
  Saver& s = saver();
  std::lock_guard lk(s.mu);
  s.pending = Snapshot{std::move(c), std::move(path)};
  ++s.queued;
  if (!s.started) {
    try {
      std::thread([&s] { write_loop(s); }).detach();
      s.started = true;
    } catch (const std::system_error&) {
      // No thread to spare: write here, as before, rather than lose the change.
      seams::write_config(s.pending->config, s.pending->path);
      s.pending.reset();
      s.written = s.queued;
      return;
    }
  }
  s.wake.notify_one();
}

void flush_saves() {
  Saver& s = saver();
  std::unique_lock lk(s.mu);
  const std::uint64_t wanted = s.queued;
  s.idle.wait(lk, [&] { return s.written >= wanted; });
}

}  // namespace zubi::state
