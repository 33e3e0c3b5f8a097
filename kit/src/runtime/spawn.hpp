// Starting tasks on a pool: spawn() with a JoinHandle to await the result, or fire and forget.
#pragma once

#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "kit/src/error.hpp"
#include "kit/src/runtime/scheduler.hpp"
#include "kit/src/runtime/task.hpp"
#include "kit/src/runtime/thread_pool.hpp"

namespace zanbrel {

namespace detail {

// Outcome slot shared by a spawned task and its JoinHandle.
template <class T>
class JoinState {
 public:
  // Stores the outcome and returns the coroutine to continue with on this thread: the awaiter
  // itself when it waits on this same scheduler, otherwise nothing (it was handed to its own).
  std::coroutine_handle<> complete(Awaited<T> result) {
    Waiter waiter;
    {
      std::lock_guard lock(mutex_);
      result_.emplace(std::move(result));
      waiter = std::move(waiter_);
    }
    if (!waiter.handle) return std::noop_coroutine();
    if (waiter.scheduler.get() == current_scheduler()) return waiter.handle;
    waiter.wake();
    return std::noop_coroutine();
  }

  bool finished() const {
    std::lock_guard lock(mutex_);
    return result_.has_value();
  }

  // False when the outcome is already there (the awaiter goes on without suspending).
  bool park(Waiter waiter) {
    std::lock_guard lock(mutex_);
    if (result_) return false;
    waiter_ = std::move(waiter);
    return true;
  }

  Awaited<T> take() {
    std::lock_guard lock(mutex_);
    if (!result_) return internal_error("join handle resumed before its task finished");
    Awaited<T> out = std::move(*result_);
    result_.reset();
    taken_ = true;
    return out;
  }

  bool taken() const {
    std::lock_guard lock(mutex_);
    return taken_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<Awaited<T>> result_;
  Waiter waiter_;
  bool taken_ = false;
};

// A self-destroying coroutine that runs a spawned task; when it ends it transfers to the
// coroutine recorded in `next` (an awaiter on the same pool) instead of returning to the worker.
struct RootPromise;
struct Root {
  using promise_type = RootPromise;
  std::coroutine_handle<RootPromise> handle;
};
struct RootPromise {
  std::coroutine_handle<> next{};
  Root get_return_object() noexcept {
    return Root{std::coroutine_handle<RootPromise>::from_promise(*this)};
  }
  std::suspend_always initial_suspend() const noexcept { return {}; }
  auto final_suspend() const noexcept {
    struct Final {
      bool await_ready() const noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<RootPromise> self) noexcept {
        auto next = self.promise().next;
        self.destroy();
        return next ? next : std::noop_coroutine();
      }
      void await_resume() const noexcept {}
    };
    return Final{};
  }
  void return_void() const noexcept {}
  // The wrapped Task already turns its exceptions into errors; only allocation can fail here.
  void unhandled_exception() const noexcept {}
};

// Records in the running root where to transfer once it ends; never suspends.
struct ContinueWith {
  std::coroutine_handle<> next;
  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<RootPromise> self) const noexcept {
    self.promise().next = next;
    return false;
  }
  void await_resume() const noexcept {}
};

template <class T>
Root run_joined(Task<T> task, std::shared_ptr<JoinState<T>> state) {
  Awaited<T> result = co_await std::move(task);
  task = Task<T>{};  // free the task's frame (and what it holds) before the awaiter goes on
  co_await ContinueWith{state->complete(std::move(result))};
}

template <class T>
Root run_detached(Task<T> task) {
  // Nobody awaits a detached task, so its outcome has nowhere to go: detached work reports
  // through its own channel (node tasks send their outcome as a message).
  (void)co_await std::move(task);
}

}  // namespace detail

// The awaitable outcome of a spawned task. Dropping it does not stop the task.
template <class T>
class [[nodiscard]] JoinHandle {
 public:
  JoinHandle() = default;
  explicit JoinHandle(std::shared_ptr<detail::JoinState<T>> state) : state_(std::move(state)) {}

  // True once the task has produced its outcome (and it was not yet taken by awaiting).
  bool is_finished() const { return state_ && state_->finished(); }

  // Suspends until the task has ended; yields its outcome once. The awaiter is resumed on the
  // scheduler it was running on.
  auto operator co_await() && noexcept {
    struct Awaiter {
      std::shared_ptr<detail::JoinState<T>> state;
      bool await_ready() const { return !state || state->finished() || state->taken(); }
      bool await_suspend(std::coroutine_handle<> awaiting) {
        return state->park(detail::Waiter::here(awaiting));
      }
      Awaited<T> await_resume() {
        if (!state) return internal_error("awaited an empty join handle");
        if (state->taken()) return internal_error("join handle awaited twice");
        return state->take();
      }
    };
    return Awaiter{state_};
  }

 private:
  std::shared_ptr<detail::JoinState<T>> state_;
};

// Starts `task` on `pool`; it begins as soon as a worker is free. Fails with InternalUnexpected
// "Executor is shutdown" when the pool no longer accepts tasks (the task is then dropped unrun).
template <class T>
Result<JoinHandle<T>> spawn(ThreadPool& pool, Task<T> task) {
  auto state = std::make_shared<detail::JoinState<T>>();
  auto root = detail::run_joined(std::move(task), state);
  if (auto started = pool.start(root.handle); !started) {
    root.handle.destroy();
    return std::unexpected(std::move(started).error());
  }
  return JoinHandle<T>(std::move(state));
}

// Starts `task` on `pool` and forgets it: its outcome, error included, is dropped.
template <class T>
Result<void> spawn_detached(ThreadPool& pool, Task<T> task) {
  auto root = detail::run_detached(std::move(task));
  if (auto started = pool.start(root.handle); !started) {
    root.handle.destroy();
    return started;
  }
  return {};
}

}  // namespace zanbrel
