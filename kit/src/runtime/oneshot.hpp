// OneShot<T>: a single value handed from one sender to one awaiting receiver.
#pragma once

#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "kit/src/runtime/scheduler.hpp"

namespace zanbrel {

namespace detail {
template <class T>
class OneShotState {
 public:
  // False when the receiver is gone (the value is discarded).
  bool deliver(std::optional<T> value) {
    Waiter receiver;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      if (!receiver_alive_) return false;
      value_ = std::move(value);
      receiver = std::move(waiter_);
    }
    receiver.wake();
    return true;
  }
  bool ready() {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  bool park(Waiter waiter) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    waiter_ = std::move(waiter);
    return true;
  }
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::nullopt);
  }
  void drop_receiver() {
    std::optional<T> discarded;
    std::lock_guard lock(mutex_);
    receiver_alive_ = false;
    discarded.swap(value_);
  }

 private:
  std::mutex mutex_;
  std::optional<T> value_;
  Waiter waiter_;
  bool closed_ = false;  // sent, or sender dropped
  bool receiver_alive_ = true;
};
}  // namespace detail

template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state)
      : state_(std::move(state)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  // Dropping the sender unsent gives the receiver nothing rather than leaving it waiting.
  ~OneShotSender() { close(); }

  // Consumes the sender. False when the receiver is gone or the value was already sent.
  bool send(T value) {
    auto state = std::move(state_);
    return state && state->deliver(std::move(value));
  }

 private:
  void close() {
    if (auto state = std::move(state_)) state->deliver(std::nullopt);
  }
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state)
      : state_(std::move(state)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&&) = delete;
  OneShotReceiver(const OneShotReceiver&) = delete;
  OneShotReceiver& operator=(const OneShotReceiver&) = delete;
  ~OneShotReceiver() {
    if (state_) state_->drop_receiver();
  }

  // `co_await receiver` yields the value, or nothing when the sender was dropped unsent.
  auto operator co_await() noexcept {
    struct Awaiter {
      detail::OneShotState<T>* state;
      bool await_ready() { return !state || state->ready(); }
      bool await_suspend(std::coroutine_handle<> awaiting) {
        return state->park(detail::Waiter::here(awaiting));
      }
      std::optional<T> await_resume() { return state ? state->take() : std::nullopt; }
    };
    return Awaiter{state_.get()};
  }

 private:
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
struct OneShot {
  using Sender = OneShotSender<T>;
  using Receiver = OneShotReceiver<T>;
  static std::pair<Sender, Receiver> create() {
    auto state = std::make_shared<detail::OneShotState<T>>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace zanbrel
