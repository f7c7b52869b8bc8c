// A bounded broadcast channel: every receiver sees every value sent after it
// subscribed, in order.
//
// The channel keeps the last `capacity` values. A receiver that falls further
// behind loses the oldest values and is told so once (`kLagged`, with the
// number missed) before it continues with the oldest value still kept. When
// the last sender is gone, receivers drain what is left and then see
// `kClosed`. A value sent while nobody is subscribed is dropped.
//
// All operations are thread-safe; a single receiver is meant to be used by
// one thread at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quor {

template <class T>
class BroadcastChannel;

enum class RecvStatus { kValue, kLagged, kClosed, kTimeout };

template <class T>
struct Received {
  RecvStatus status;
  std::optional<T> value;  // set for kValue
  uint64_t missed = 0;     // set for kLagged
};

// The sending side. Copies are further senders; the channel closes when the
// last one is destroyed.
template <class T>
class BroadcastSender {
 public:
  explicit BroadcastSender(std::shared_ptr<BroadcastChannel<T>> channel)
      : channel_(std::move(channel)) {
    channel_->add_sender();
  }
  BroadcastSender(const BroadcastSender& other) : BroadcastSender(other.channel_) {}
  BroadcastSender(BroadcastSender&& other) noexcept = default;
  BroadcastSender& operator=(const BroadcastSender&) = delete;
  BroadcastSender& operator=(BroadcastSender&&) = delete;
  ~BroadcastSender() {
    if (channel_) channel_->remove_sender();
  }

  // Returns the number of receivers the value reached (0: it was dropped).
  size_t send(T value) { return channel_->send(std::move(value)); }

 private:
  std::shared_ptr<BroadcastChannel<T>> channel_;
};

// One subscription. Destroying or closing it unsubscribes.
template <class T>
class BroadcastReceiver {
 public:
  BroadcastReceiver(std::shared_ptr<BroadcastChannel<T>> channel, uint64_t next)
      : channel_(std::move(channel)), next_(next) {}
  BroadcastReceiver(BroadcastReceiver&& other) noexcept
      : channel_(std::move(other.channel_)), next_(other.next_) {}
  BroadcastReceiver(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(BroadcastReceiver&&) = delete;
  ~BroadcastReceiver() { close(); }

  // Waits at most `timeout` for the next value. A closed receiver reports
  // kClosed at once.
  Received<T> receive_for(std::chrono::milliseconds timeout) {
    if (!channel_) return {RecvStatus::kClosed, std::nullopt};
    return channel_->receive_for(next_, timeout);
  }

  // Unsubscribes; later receives report kClosed.
  void close() {
    if (!channel_) return;
    channel_->remove_receiver();
    channel_.reset();
  }

 private:
  std::shared_ptr<BroadcastChannel<T>> channel_;
  uint64_t next_;
};

// The shared state. Create it with make_shared, then take senders and
// receivers from it.
template <class T>
class BroadcastChannel : public std::enable_shared_from_this<BroadcastChannel<T>> {
 public:
  explicit BroadcastChannel(size_t capacity) : capacity_(capacity) {}

  BroadcastSender<T> sender() { return BroadcastSender<T>(this->shared_from_this()); }

  BroadcastReceiver<T> subscribe() {
    std::lock_guard lock(mu_);
    ++receivers_;
    return BroadcastReceiver<T>(this->shared_from_this(), next_seq_);
  }

  size_t receiver_count() const {
    std::lock_guard lock(mu_);
    return receivers_;
  }

 private:
  friend class BroadcastSender<T>;
  friend class BroadcastReceiver<T>;

  void add_sender() {
    std::lock_guard lock(mu_);
    ++senders_;
  }

  void remove_sender() {
    {
      std::lock_guard lock(mu_);
      --senders_;
    }
    ready_.notify_all();
  }

  void remove_receiver() {
    std::lock_guard lock(mu_);
    --receivers_;
  }

  size_t send(T value) {
    size_t reached;
    {
      std::lock_guard lock(mu_);
      reached = receivers_;
      if (reached == 0) return 0;
      if (buffer_.size() == capacity_) {
        buffer_.pop_front();
        ++head_seq_;
      }
      buffer_.push_back(std::move(value));
      ++next_seq_;
    }
    ready_.notify_all();
    return reached;
  }

  Received<T> receive_for(uint64_t& next, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    ready_.wait_for(lock, timeout, [&] { return next < next_seq_ || senders_ == 0; });
    if (next < head_seq_) {
      uint64_t missed = head_seq_ - next;
      next = head_seq_;
      return {RecvStatus::kLagged, std::nullopt, missed};
    }
    if (next < next_seq_) {
      T value = buffer_[static_cast<size_t>(next - head_seq_)];
      ++next;
      return {RecvStatus::kValue, std::move(value)};
    }
    if (senders_ == 0) return {RecvStatus::kClosed, std::nullopt};
    return {RecvStatus::kTimeout, std::nullopt};
  }

  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable ready_;
  std::deque<T> buffer_;
  uint64_t head_seq_ = 0;  // sequence number of buffer_.front()
  uint64_t next_seq_ = 0;  // sequence number the next value gets
  size_t senders_ = 0;
  size_t receivers_ = 0;
};

}  // namespace quor
