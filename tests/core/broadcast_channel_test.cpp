/*
 * Tests the broadcast channel of int values from the outside. Each test builds a fresh channel,
 * takes senders and receivers from it and checks what `send` returns and what status `receive_for`
 * reports. A receiver sees only values sent after it subscribed. One that falls behind more than
 * the capacity is told once how many it missed. Receivers see the channel closed once every sender
 * is gone and they have read what was left.
 */
#include "quor/storage/broadcast_channel.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace quor {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<BroadcastChannel<int>> channel(size_t capacity = 4) {
  return std::make_shared<BroadcastChannel<int>>(capacity);
}

// Waits up to a second and records a test failure for any status but a value; -1 stands for no
// value.
int take(BroadcastReceiver<int>& receiver) {
  auto got = receiver.receive_for(1s);
  EXPECT_EQ(got.status, RecvStatus::kValue);
  return got.value.value_or(-1);
}

TEST(BroadcastChannel, EveryReceiverSeesValuesSentAfterItSubscribed) {
  auto ch = channel();
  auto sender = ch->sender();
  auto early = ch->subscribe();
  // `send` returns how many receivers the value reached: one here, two after `late` subscribes.
  EXPECT_EQ(sender.send(1), 1u);
  auto late = ch->subscribe();
  EXPECT_EQ(sender.send(2), 2u);
  EXPECT_EQ(take(early), 1);
  EXPECT_EQ(take(early), 2);
  EXPECT_EQ(take(late), 2);
  EXPECT_EQ(late.receive_for(10ms).status, RecvStatus::kTimeout);
}

TEST(BroadcastChannel, DropsValuesSentWithoutReceivers) {
  auto ch = channel();
  auto sender = ch->sender();
  EXPECT_EQ(sender.send(1), 0u);
  auto receiver = ch->subscribe();
  EXPECT_EQ(receiver.receive_for(10ms).status, RecvStatus::kTimeout);
}

TEST(BroadcastChannel, ReceiverFallingBehindCapacityLagsOnceThenContinues) {
  auto ch = channel(4);
  auto sender = ch->sender();
  auto receiver = ch->subscribe();
  for (int i = 0; i < 4; ++i) sender.send(i);
  // Sending 4 values fills a capacity of 4 exactly, so nothing is lost yet.
  EXPECT_EQ(take(receiver), 0) << "exactly capacity behind is not lagging";
  for (int i = 4; i < 10; ++i) sender.send(i);
  // After 1 to 9 are pending, only the last 4 (6 to 9) are kept, so values 1 to 5 are missed (5)
  // and reading resumes at 6.
  auto lagged = receiver.receive_for(1s);
  EXPECT_EQ(lagged.status, RecvStatus::kLagged);
  EXPECT_EQ(lagged.missed, 5u);
  EXPECT_EQ(take(receiver), 6);
}

TEST(BroadcastChannel, ClosesForReceiversOnceLastSenderIsGoneAndDrained) {
  auto ch = channel();
  auto receiver = ch->subscribe();
  {
    auto sender = ch->sender();
    auto copy = sender;
    sender.send(7);
  }
  // Both the sender and its copy are destroyed, yet the value sent before that is still delivered
  // before the closed status.
  EXPECT_EQ(take(receiver), 7);
  EXPECT_EQ(receiver.receive_for(1s).status, RecvStatus::kClosed);
}

TEST(BroadcastChannel, ClosedReceiverUnsubscribes) {
  auto ch = channel();
  auto sender = ch->sender();
  auto receiver = ch->subscribe();
  receiver.close();
  EXPECT_EQ(ch->receiver_count(), 0u);
  EXPECT_EQ(sender.send(1), 0u);
  EXPECT_EQ(receiver.receive_for(1s).status, RecvStatus::kClosed);
}

TEST(BroadcastChannel, WakesAWaitingReceiver) {
  auto ch = channel();
  auto receiver = ch->subscribe();
  std::thread writer([sender = ch->sender()]() mutable {
    std::this_thread::sleep_for(20ms);
    sender.send(3);
  });
  EXPECT_EQ(take(receiver), 3);
  writer.join();
  // The thread's lambda held the only sender, so once the thread has finished the channel reads as
  // closed.
  EXPECT_EQ(receiver.receive_for(1s).status, RecvStatus::kClosed);
}

}  // namespace
}  // namespace quor
