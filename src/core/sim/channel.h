// Unbounded multi-producer, single-consumer channel. The receiver sees it closed once every
// sender is gone; a send after the receiver is gone fails.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace zubi::sim {

enum class RecvStatus { Message, Timeout, Closed };

template <typename T>
class Channel {
 public:
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<T> queue;
    int senders = 0;
    bool receiver_alive = true;
  };

  class Sender {
   public:
    Sender() = default;
    explicit Sender(std::shared_ptr<Shared> s) : s_(std::move(s)) { add(); }
    Sender(const Sender& o) : s_(o.s_) { add(); }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) noexcept {
      std::swap(s_, o.s_);
      return *this;
    }
    ~Sender() { drop(); }

    // False when the receiver has gone away (or this sender is empty).
    bool send(T value) const {
      if (!s_) return false;
      {
        std::lock_guard lk(s_->mu);
        if (!s_->receiver_alive) return false;
        s_->queue.push_back(std::move(value));
      }
      s_->cv.notify_one();
      return true;
    }

   private:
    void add() {
      if (!s_) return;
      std::lock_guard lk(s_->mu);
      ++s_->senders;
    }
    void drop() {
      if (!s_) return;
      bool last;
      {
        std::lock_guard lk(s_->mu);
        last = --s_->senders == 0;
      }
      if (last) s_->cv.notify_all();
      s_.reset();
    }
    std::shared_ptr<Shared> s_;
  };

  class Receiver {
   public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
      if (!s_) return;
      std::lock_guard lk(s_->mu);
      s_->receiver_alive = false;
      s_->queue.clear();
    }

    // Waits until a message arrives, the deadline passes, or every sender is gone.
    // Queued messages are still delivered after the last sender has gone.
    RecvStatus recv_until(std::chrono::steady_clock::time_point deadline, std::optional<T>& out) {
      std::unique_lock lk(s_->mu);
      s_->cv.wait_until(lk, deadline, [&] { return !s_->queue.empty() || s_->senders == 0; });
      return take(out);
    }

    RecvStatus try_recv(std::optional<T>& out) {
      std::lock_guard lk(s_->mu);
      return take(out);
    }

   private:
    RecvStatus take(std::optional<T>& out) {
      if (!s_->queue.empty()) {
        out.emplace(std::move(s_->queue.front()));
        s_->queue.pop_front();
        return RecvStatus::Message;
      }
      out.reset();
      return s_->senders == 0 ? RecvStatus::Closed : RecvStatus::Timeout;
    }
    std::shared_ptr<Shared> s_;
  };

  static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<Shared>();
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace zubi::sim
