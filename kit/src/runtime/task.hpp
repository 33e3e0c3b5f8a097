// Task<T>: the lazy coroutine type every asynchronous operation of the engine returns.
#pragma once

#include <coroutine>
#include <expected>
#include <optional>
#include <type_traits>
#include <utility>

#include "kit/src/error.hpp"

namespace zanbrel {

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

// What awaiting a Task<T> yields: T itself when T is already a Result, else Result<T>. The
// error side also carries an exception that escaped the task.
template <class T>
using Awaited = std::conditional_t<IsResult<T>::value, T, Result<T>>;

namespace detail {

// InternalUnexpected with the what() of the exception being handled; call only inside a catch
// block or unhandled_exception().
Error error_from_current_exception() noexcept;

// Ends a task: transfers straight to whoever awaited it, so finishing never grows the stack.
struct FinalAwaiter {
  bool await_ready() const noexcept { return false; }
  template <class Promise>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> done) noexcept {
    auto next = done.promise().continuation;
    return next ? next : std::noop_coroutine();
  }
  void await_resume() const noexcept {}
};

template <class T>
class TaskPromiseBase {
 public:
  std::suspend_always initial_suspend() const noexcept { return {}; }
  FinalAwaiter final_suspend() const noexcept { return {}; }
  void unhandled_exception() noexcept {
    result_.emplace(std::unexpected(error_from_current_exception()));
  }

  Awaited<T> take_result() {
    if (!result_) return internal_error("task ended without a result");
    return std::move(*result_);
  }

  std::coroutine_handle<> continuation{};

 protected:
  std::optional<Awaited<T>> result_{};
};

template <class T>
class TaskPromise;

}  // namespace detail

// A lazy coroutine: nothing runs until the task is awaited, spawned or given to block_on.
// Awaiting runs it inline on the awaiting thread and resumes the awaiter by symmetric transfer.
template <class T = void>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle handle) noexcept : handle_(handle) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  bool valid() const noexcept { return static_cast<bool>(handle_); }

  auto operator co_await() && noexcept {
    struct Awaiter {
      Handle handle;
      bool await_ready() const noexcept { return !handle; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        handle.promise().continuation = awaiting;
        return handle;
      }
      Awaited<T> await_resume() {
        if (!handle) return internal_error("awaited an empty task");
        return handle.promise().take_result();
      }
    };
    return Awaiter{handle_};
  }

 private:
  Handle handle_{};
};

namespace detail {

template <class T>
class TaskPromise : public TaskPromiseBase<T> {
 public:
  Task<T> get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<TaskPromise>::from_promise(*this));
  }
  void return_value(T value) {
    if constexpr (IsResult<T>::value) {
      this->result_.emplace(std::move(value));
    } else {
      this->result_.emplace(std::in_place, std::move(value));
    }
  }
  // `co_return fail(...)` in a plain Task<U> hands the awaiter that error.
  void return_value(std::unexpected<Error> error) requires(
      !std::is_constructible_v<T, std::unexpected<Error>>) {
    this->result_.emplace(std::move(error));
  }
};

template <>
class TaskPromise<void> : public TaskPromiseBase<void> {
 public:
  Task<void> get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<TaskPromise>::from_promise(*this));
  }
  void return_void() { this->result_.emplace(); }
};

}  // namespace detail

}  // namespace zanbrel

// The coroutine forms of ZB_TRY and ZB_TRY_VOID, for use inside a Task returning a Result.
// GCC 12 cannot compile co_await inside them (internal compiler error): await into a local
// first, then `ZB_CO_TRY(std::move(local))`.
#define ZB_CO_TRY(expr)                                                       \
  ({                                                                          \
    auto&& zb_co_try_result_ = (expr);                                        \
    if (!zb_co_try_result_)                                                   \
      co_return std::unexpected(                                              \
          ::zanbrel::propagated_error(std::move(zb_co_try_result_).error())); \
    std::move(zb_co_try_result_).value();                                     \
  })
#define ZB_CO_TRY_VOID(expr)                                                  \
  do {                                                                        \
    auto&& zb_co_try_result_ = (expr);                                        \
    if (!zb_co_try_result_)                                                   \
      co_return std::unexpected(                                              \
          ::zanbrel::propagated_error(std::move(zb_co_try_result_).error())); \
  } while (0)
