/*
 * Checks a queue that carries values from sender handles to one receiver, within one thread and
 * across several. The receiver either polls or waits up to a deadline, and the answer is a
 * message, a timeout or closed. Closing depends on sender lifetime: the tests copy, move and drop
 * senders to show that queued values come out before the closed answer, and that a waiting
 * receiver wakes for both.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "sim/channel.h"

namespace zubi::sim {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using IntChannel = Channel<int>;

TEST(Channel, WaitsUntilTheDeadlineWhenEmpty) {
  auto [tx, rx] = IntChannel::make();
  // Starts with a value so that the later check proves a timeout empties it.
  std::optional<int> out = 5;
  const auto start = Clock::now();
  EXPECT_EQ(rx.recv_until(start + 30ms, out), RecvStatus::Timeout);
  EXPECT_GE(Clock::now() - start, 30ms);
  EXPECT_FALSE(out.has_value());
  // A deadline already past answers at once.
  EXPECT_EQ(rx.recv_until(Clock::now() - 1s, out), RecvStatus::Timeout);
}

TEST(Channel, TryRecvDoesNotWaitAndKeepsOrder) {
  auto [tx, rx] = IntChannel::make();
  std::optional<int> out;
  EXPECT_EQ(rx.try_recv(out), RecvStatus::Timeout);
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(2));
  EXPECT_EQ(rx.try_recv(out), RecvStatus::Message);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(rx.recv_until(Clock::now() + 10s, out), RecvStatus::Message);
  EXPECT_EQ(out, 2);
  EXPECT_EQ(rx.try_recv(out), RecvStatus::Timeout);
}

TEST(Channel, ClosedOnlyWhenEverySenderIsGoneAndQueueDrained) {
  auto [tx, rx] = IntChannel::make();
  std::optional<int> out;
  {
    IntChannel::Sender copy = tx;
    // The moved-from tx stays in scope until the test ends, so it must no longer count as a
    // sender; otherwise Closed would not be reached below.
    IntChannel::Sender moved = std::move(tx);
    ASSERT_TRUE(copy.send(7));
    EXPECT_EQ(rx.try_recv(out), RecvStatus::Message);
    ASSERT_TRUE(moved.send(8));
    ASSERT_TRUE(copy.send(9));
    EXPECT_EQ(rx.try_recv(out), RecvStatus::Message);
    EXPECT_EQ(out, 8);
  }
  // Every sender is gone, but the queued message is still delivered first.
  EXPECT_EQ(rx.recv_until(Clock::now() + 10s, out), RecvStatus::Message);
  EXPECT_EQ(out, 9);
  EXPECT_EQ(rx.recv_until(Clock::now() + 10s, out), RecvStatus::Closed);
  EXPECT_EQ(rx.try_recv(out), RecvStatus::Closed);
}

TEST(Channel, BlockedReceiverWakesWhenTheLastSenderGoes) {
  auto [tx, rx] = IntChannel::make();
  // The lambda is mutable so the captured sender can be moved out; it then dies inside the thread,
  // as the last one.
  std::thread dropper([t = std::move(tx)]() mutable { IntChannel::Sender gone = std::move(t); });
  std::optional<int> out;
  const auto start = Clock::now();
  EXPECT_EQ(rx.recv_until(start + 20s, out), RecvStatus::Closed);
  dropper.join();
  // Half the 20 s deadline, so a wait that merely ran out cannot pass.
  EXPECT_LT(Clock::now() - start, 10s);
}

TEST(Channel, BlockedReceiverWakesOnAMessage) {
  auto [tx, rx] = IntChannel::make();
  std::thread producer([&tx = tx] { tx.send(42); });
  std::optional<int> out;
  EXPECT_EQ(rx.recv_until(Clock::now() + 20s, out), RecvStatus::Message);
  EXPECT_EQ(out, 42);
  producer.join();
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto pair = IntChannel::make();
  IntChannel::Sender tx = std::move(pair.first);
  { IntChannel::Receiver gone = std::move(pair.second); }
  EXPECT_FALSE(tx.send(1));
  // A default-constructed sender belongs to no channel, and sending on it returns false.
  EXPECT_FALSE(IntChannel::Sender().send(1));
}

TEST(Channel, ManyProducersKeepTheirOwnOrder) {
  using Tagged = std::pair<int, int>;  // producer, sequence number
  auto [tx, rx] = Channel<Tagged>::make();
  constexpr int kProducers = 4;
  constexpr int kEach = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([p, t = tx] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(t.send({p, i}));
    });
  }
  { auto drop = std::move(tx); }

  std::vector<int> next(kProducers, 0);
  std::optional<Tagged> out;
  int total = 0;
  // Ends on Closed, which needs the original tx dropped above and each producer's copy gone. A
  // sender kept alive here would hold the loop until the 20 s timeout.
  while (rx.recv_until(Clock::now() + 20s, out) == RecvStatus::Message) {
    auto [p, i] = *out;
    // Producers may interleave freely; only the numbers within one producer must rise by one.
    ASSERT_EQ(i, next[p]) << "producer " << p;
    ++next[p];
    ++total;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(total, kProducers * kEach);
}

}  // namespace
}  // namespace zubi::sim
