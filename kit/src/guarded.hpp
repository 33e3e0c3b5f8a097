// A value behind a lock that stays poisoned once a section holding the lock for writing ended
// abnormally (an exception escaped it), so later users see LockFailed instead of half-updated
// state. Sections are callables run under the lock; nothing here throws to the caller.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "kit/src/error.hpp"

namespace zanbrel {

namespace detail {
// Out of line so that this header does not need the error variants.
std::unexpected<Error> poisoned_lock_error();

template <class R>
struct SectionResult {
  using type = Result<R>;
};
template <class U>
struct SectionResult<Result<U>> {
  using type = Result<U>;
};
}  // namespace detail

// Mutex is std::mutex (exclusive sections only) or std::shared_mutex (shared sections too).
template <class T, class Mutex = std::shared_mutex>
class Guarded {
 public:
  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs `section(T&)` holding the lock exclusively. A section returning Result<U> has its
  // result passed through; any other return type R comes back as Result<R>. LockFailed when
  // poisoned (the section does not run); InternalUnexpected when the section throws, which
  // poisons the lock for good.
  template <class F>
  auto write(F&& section) -> typename detail::SectionResult<std::invoke_result_t<F, T&>>::type {
    std::unique_lock lock(mutex_);
    if (poisoned_.load(std::memory_order_acquire)) return detail::poisoned_lock_error();
    try {
      return run(std::forward<F>(section), value_);
    } catch (...) {
      poisoned_.store(true, std::memory_order_release);
      return report(std::current_exception());
    }
  }

  // Runs `section(const T&)` holding the lock shared. A section that throws here reports
  // InternalUnexpected but does not poison: it could not have changed the value.
  template <class F>
  requires std::is_same_v<Mutex, std::shared_mutex>
  auto read(F&& section) const ->
      typename detail::SectionResult<std::invoke_result_t<F, const T&>>::type {
    std::shared_lock lock(mutex_);
    if (poisoned_.load(std::memory_order_acquire)) return detail::poisoned_lock_error();
    try {
      return run(std::forward<F>(section), value_);
    } catch (...) {
      return report(std::current_exception());
    }
  }

  bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

  // Marks the lock poisoned as an abnormal end of a writing section would; lets tests reach the
  // failure paths of the structures built on this lock.
  void poison() {
    std::unique_lock lock(mutex_);
    poisoned_.store(true, std::memory_order_release);
  }

 private:
  template <class F, class V>
  static auto run(F&& section, V& value) {
    using R = std::invoke_result_t<F, V&>;
    using Out = typename detail::SectionResult<R>::type;
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(section)(value);
      return Out{};
    } else {
      return Out(std::forward<F>(section)(value));
    }
  }

  // Builds the error for a section that threw; when even the description cannot be allocated
  // the error goes out with an empty one, which needs no memory.
  static std::unexpected<Error> report(std::exception_ptr failure) noexcept {
    try {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        return internal_error(std::string("a locked section failed: ") + e.what());
      }
    } catch (...) {
    }
    return internal_error(std::string());
  }

  mutable Mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace zanbrel
