// Bridge from callback-style completions (fired on any thread) to a suspended task.
//
//   Result<Reply> r = co_await await_callback<Reply>([&](auto done) { device.request(...,
//   std::move(done)); });
//
// The operation receives a move-only callable taking one Arg. Whichever thread calls it, the
// awaiting task resumes on the scheduler it was running on, never on the caller's thread.
#pragma once

#include <atomic>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

#include "kit/src/error.hpp"
#include "kit/src/runtime/scheduler.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel {

namespace detail {

template <class Arg>
class CallbackState {
 public:
  // Only the first outcome counts; later calls are ignored.
  void finish(Result<Arg> outcome) {
    if (claimed_.exchange(true, std::memory_order_acq_rel)) return;
    value_.emplace(std::move(outcome));
    if (phase_.exchange(kDone, std::memory_order_acq_rel) == kParked) {
      Waiter waiter = std::move(waiter_);
      waiter.wake();
    }
  }

  void prepare(Waiter waiter) { waiter_ = std::move(waiter); }
  // After the operation started: true to suspend, false when the outcome is already there.
  bool park() { return phase_.exchange(kParked, std::memory_order_acq_rel) != kDone; }
  Result<Arg> take() {
    if (!value_) return internal_error("callback completion resumed without an outcome");
    return std::move(*value_);
  }

 private:
  static constexpr int kStarting = 0;
  static constexpr int kParked = 1;
  static constexpr int kDone = 2;
  std::atomic<bool> claimed_{false};
  std::atomic<int> phase_{kStarting};
  std::optional<Result<Arg>> value_;
  Waiter waiter_;
};

}  // namespace detail

// The callable handed to the operation. Dropping it without calling it resumes the task with
// an InternalUnexpected error instead of leaving it suspended for ever.
template <class Arg>
class Completion {
 public:
  explicit Completion(std::shared_ptr<detail::CallbackState<Arg>> state)
      : state_(std::move(state)) {}
  Completion(Completion&&) noexcept = default;
  Completion& operator=(Completion&&) noexcept = default;
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;
  ~Completion() {
    if (state_)
      state_->finish(internal_error("a completion callback was dropped without being called"));
  }

  void operator()(Arg value) {
    if (auto state = std::move(state_)) state->finish(Result<Arg>(std::in_place, std::move(value)));
  }

 private:
  std::shared_ptr<detail::CallbackState<Arg>> state_;
};

// Starts `start(Completion<Arg>)` when awaited; yields the callback's argument. If `start`
// throws, the awaiter gets an error instead.
template <class Arg, class Start>
auto await_callback(Start start) {
  struct Awaiter {
    Start start;
    std::shared_ptr<detail::CallbackState<Arg>> state;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> awaiting) {
      state->prepare(detail::Waiter::here(awaiting));
      // Declared outside the try so that, when `start` throws without taking it, the exception
      // is reported rather than the completion being dropped.
      Completion<Arg> done(state);
      try {
        start(std::move(done));
      } catch (...) {
        state->finish(std::unexpected(detail::error_from_current_exception()));
      }
      return state->park();
    }
    Result<Arg> await_resume() { return state->take(); }
  };
  return Awaiter{std::move(start), std::make_shared<detail::CallbackState<Arg>>()};
}

}  // namespace zanbrel
