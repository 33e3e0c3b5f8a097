// AsyncSemaphore: counting semaphore whose waiters suspend (holding no thread), served in order.
#pragma once

#include <coroutine>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "kit/src/runtime/scheduler.hpp"

namespace zanbrel {

class AsyncSemaphore;

// One held permit; released when destroyed. The semaphore must outlive its permits.
class [[nodiscard]] SemaphorePermit {
 public:
  SemaphorePermit() = default;
  SemaphorePermit(SemaphorePermit&& other) noexcept
      : semaphore_(std::exchange(other.semaphore_, nullptr)) {}
  SemaphorePermit& operator=(SemaphorePermit&& other) noexcept;
  SemaphorePermit(const SemaphorePermit&) = delete;
  SemaphorePermit& operator=(const SemaphorePermit&) = delete;
  ~SemaphorePermit() { release(); }

  bool held() const noexcept { return semaphore_ != nullptr; }
  void release() noexcept;

 private:
  friend class AsyncSemaphore;
  explicit SemaphorePermit(AsyncSemaphore* semaphore) noexcept : semaphore_(semaphore) {}
  AsyncSemaphore* semaphore_ = nullptr;
};

class AsyncSemaphore {
 public:
  explicit AsyncSemaphore(size_t permits) : available_(permits) {}
  AsyncSemaphore(const AsyncSemaphore&) = delete;
  AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

  // `co_await semaphore.acquire()` yields a permit. First come, first served: while anyone
  // waits, a newcomer queues behind them even if a permit has just been freed.
  auto acquire() noexcept {
    struct Awaiter {
      AsyncSemaphore* semaphore;
      bool await_ready() const noexcept { return false; }
      bool await_suspend(std::coroutine_handle<> awaiting) {
        return semaphore->park_unless_free(detail::Waiter::here(awaiting));
      }
      SemaphorePermit await_resume() const noexcept { return SemaphorePermit(semaphore); }
    };
    return Awaiter{this};
  }

  // A permit if one is free and nobody is waiting, else nothing.
  std::optional<SemaphorePermit> try_acquire();
  size_t available_permits() const;
  // How many tasks are queued for a permit.
  size_t waiting() const;

 private:
  friend class SemaphorePermit;
  // Takes a free permit (false: go on at once) or queues the waiter (true: suspend).
  bool park_unless_free(detail::Waiter waiter);
  // Hands the permit to the longest waiter, or returns it to the pool of free permits.
  void give_back() noexcept;

  mutable std::mutex mutex_;
  size_t available_;
  std::deque<detail::Waiter> waiters_;
};

}  // namespace zanbrel
