// Channel<T>: bounded multi-producer, single-consumer queue between tasks.
//
// Every sender may put one message beyond the buffer without waiting, so a sender that sends
// one message never waits, however many senders there are and whether or not they are still
// alive. A sender whose earlier message went beyond the buffer must wait for room (`send`
// suspends it; `try_send` reports Full) until the queue is below the buffer again or the
// receiver takes a message. The queue never holds more than the buffer plus one message per
// sender.
#pragma once

#include <coroutine>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "kit/src/runtime/scheduler.hpp"

namespace zanbrel {

enum class SendStatus { Sent, Full, Closed };

namespace detail {

template <class T>
class ChannelState {
 public:
  explicit ChannelState(size_t buffer) : buffer_(buffer) {}

  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }

  void drop_sender() {
    Waiter receiver;
    {
      std::lock_guard lock(mutex_);
      if (--senders_ == 0) receiver = std::move(receiver_waiter_);
    }
    receiver.wake();
  }

  // Moves from `value` only when the status is Sent. `beyond_buffer` is the sender's own mark
  // that its last message went past the buffer.
  SendStatus try_push(T& value, bool& beyond_buffer) {
    Waiter receiver;
    {
      std::lock_guard lock(mutex_);
      if (!receiver_alive_) return SendStatus::Closed;
      if (!admit(beyond_buffer)) return SendStatus::Full;
      items_.push_back(std::move(value));
      receiver = std::move(receiver_waiter_);
    }
    receiver.wake();
    return SendStatus::Sent;
  }

  // Pushes, or parks the sender until the receiver makes room (true: suspend).
  bool push_or_park(T& value, bool& beyond_buffer, SendStatus& status, Waiter waiter) {
    Waiter receiver;
    {
      std::lock_guard lock(mutex_);
      if (!receiver_alive_) {
        status = SendStatus::Closed;
        return false;
      }
      if (!admit(beyond_buffer)) {
        blocked_.push_back(Blocked{std::move(waiter), &value, &status});
        return true;
      }
      items_.push_back(std::move(value));
      status = SendStatus::Sent;
      receiver = std::move(receiver_waiter_);
    }
    receiver.wake();
    return false;
  }

  // True when recv can go on at once: an item is there or no sender is left.
  bool ready() {
    std::lock_guard lock(mutex_);
    return !items_.empty() || senders_ == 0;
  }

  bool park_receiver(Waiter waiter) {
    std::lock_guard lock(mutex_);
    if (!items_.empty() || senders_ == 0) return false;
    receiver_waiter_ = std::move(waiter);
    return true;
  }

  std::optional<T> pop() {
    Waiter sender;
    std::optional<T> out;
    {
      std::lock_guard lock(mutex_);
      if (items_.empty()) return std::nullopt;
      out.emplace(std::move(items_.front()));
      items_.pop_front();
      if (!blocked_.empty()) {
        // The longest-waiting full sender takes the freed place (it stays beyond the buffer).
        Blocked next = std::move(blocked_.front());
        blocked_.pop_front();
        items_.push_back(std::move(*next.value));
        *next.status = SendStatus::Sent;
        sender = std::move(next.waiter);
      }
    }
    sender.wake();
    return out;
  }

  // The receiver is gone: queued and later messages are discarded, parked senders told so. A
  // receiver parked in recv() is being destroyed with its coroutine (an abandoned wait): its
  // waiter is dropped, or the last sender would wake a coroutine that no longer exists.
  void close_receiver() {
    std::deque<T> discarded;
    std::deque<Blocked> refused;
    Waiter abandoned;
    {
      std::lock_guard lock(mutex_);
      receiver_alive_ = false;
      abandoned = std::move(receiver_waiter_);
      discarded.swap(items_);
      refused.swap(blocked_);
      for (auto& blocked : refused) *blocked.status = SendStatus::Closed;
    }
    for (auto& blocked : refused) blocked.waiter.wake();
  }

  bool receiver_alive() {
    std::lock_guard lock(mutex_);
    return receiver_alive_;
  }

 private:
  // Caller holds the lock.
  bool admit(bool& beyond_buffer) {
    if (items_.size() < buffer_ && blocked_.empty()) {
      beyond_buffer = false;
      return true;
    }
    if (!beyond_buffer) {
      beyond_buffer = true;
      return true;
    }
    return false;
  }

  struct Blocked {
    Waiter waiter;
    T* value;
    SendStatus* status;
  };

  std::mutex mutex_;
  std::deque<T> items_;
  std::deque<Blocked> blocked_;
  Waiter receiver_waiter_;
  size_t buffer_;
  size_t senders_ = 0;
  bool receiver_alive_ = true;
};

}  // namespace detail

template <class T>
class ChannelSender {
 public:
  explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> state)
      : state_(std::move(state)) {
    state_->add_sender();
  }
  // A copy is one more sender, with a slot of its own.
  ChannelSender(const ChannelSender& other) : ChannelSender(other.state_) {}
  ChannelSender(ChannelSender&& other) noexcept
      : state_(std::move(other.state_)), beyond_buffer_(other.beyond_buffer_) {}
  ChannelSender& operator=(ChannelSender other) noexcept {
    std::swap(state_, other.state_);
    std::swap(beyond_buffer_, other.beyond_buffer_);
    return *this;
  }
  ~ChannelSender() {
    if (state_) state_->drop_sender();
  }

  // Never waits. Full and Closed leave `value` untouched. The sender must stay alive until a
  // `send` on it has completed.
  SendStatus try_send(T&& value) {
    if (!state_) return SendStatus::Closed;
    return state_->try_push(value, beyond_buffer_);
  }

  // `co_await sender.send(v)` yields true once delivered, false when the receiver is gone (the
  // message is then discarded). Suspends only while the channel is full.
  auto send(T value) {
    struct Awaiter {
      ChannelSender* sender;
      T value;
      SendStatus status = SendStatus::Full;
      bool await_ready() {
        if (!sender->state_) {
          status = SendStatus::Closed;
          return true;
        }
        status = sender->state_->try_push(value, sender->beyond_buffer_);
        return status != SendStatus::Full;
      }
      bool await_suspend(std::coroutine_handle<> awaiting) {
        return sender->state_->push_or_park(value, sender->beyond_buffer_, status,
                                            detail::Waiter::here(awaiting));
      }
      bool await_resume() const noexcept { return status == SendStatus::Sent; }
    };
    return Awaiter{this, std::move(value)};
  }

  bool is_closed() const { return !state_ || !state_->receiver_alive(); }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
  bool beyond_buffer_ = false;
};

template <class T>
class ChannelReceiver {
 public:
  explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> state)
      : state_(std::move(state)) {}
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
    if (this != &other) {
      if (state_) state_->close_receiver();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ChannelReceiver(const ChannelReceiver&) = delete;
  ChannelReceiver& operator=(const ChannelReceiver&) = delete;
  ~ChannelReceiver() {
    if (state_) state_->close_receiver();
  }

  // `co_await receiver.recv()` yields the next message, or nothing once every sender is gone
  // and the queue is empty. One receive at a time.
  auto recv() {
    struct Awaiter {
      detail::ChannelState<T>* state;
      bool await_ready() { return !state || state->ready(); }
      bool await_suspend(std::coroutine_handle<> awaiting) {
        return state->park_receiver(detail::Waiter::here(awaiting));
      }
      std::optional<T> await_resume() { return state ? state->pop() : std::nullopt; }
    };
    return Awaiter{state_.get()};
  }

  // The next message if one is queued.
  std::optional<T> try_recv() { return state_ ? state_->pop() : std::nullopt; }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
struct Channel {
  using Sender = ChannelSender<T>;
  using Receiver = ChannelReceiver<T>;

  // A channel with `buffer` places besides the one each sender has.
  static std::pair<Sender, Receiver> create(size_t buffer) {
    auto state = std::make_shared<detail::ChannelState<T>>(buffer);
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace zanbrel
