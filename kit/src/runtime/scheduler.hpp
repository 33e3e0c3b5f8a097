// Where a suspended coroutine goes to be resumed: the pool it runs on, or the calling thread's
// loop inside block_on. Every waker resumes through the scheduler the waiter was running on.
#pragma once

#include <coroutine>
#include <memory>
#include <utility>

namespace zanbrel {

class Scheduler : public std::enable_shared_from_this<Scheduler> {
 public:
  virtual ~Scheduler() = default;
  // Queues `handle` to be resumed on one of this scheduler's threads. Never fails: a scheduler
  // whose threads are gone resumes the handle on the calling thread instead of losing it.
  virtual void schedule(std::coroutine_handle<> handle) = 0;
  // Like schedule, but behind whatever is already waiting: the handle is giving way to others.
  virtual void schedule_after_others(std::coroutine_handle<> handle) { schedule(handle); }
};

// The scheduler running on this thread (a pool worker, or a thread inside block_on), or null.
Scheduler* current_scheduler() noexcept;

// `co_await yield_now()` puts the running task at the back of its scheduler's queue, letting
// other tasks run; it goes on at once when there is no scheduler.
inline auto yield_now() noexcept {
  struct Awaiter {
    bool await_ready() const noexcept { return current_scheduler() == nullptr; }
    void await_suspend(std::coroutine_handle<> self) const {
      current_scheduler()->schedule_after_others(self);
    }
    void await_resume() const noexcept {}
  };
  return Awaiter{};
}

namespace detail {
// Sets the calling thread's scheduler for its lifetime and restores the previous one after.
class ScopedScheduler {
 public:
  explicit ScopedScheduler(Scheduler* scheduler) noexcept;
  ~ScopedScheduler();
  ScopedScheduler(const ScopedScheduler&) = delete;
  ScopedScheduler& operator=(const ScopedScheduler&) = delete;

 private:
  Scheduler* previous_;
};

// A suspended coroutine together with the scheduler it must be resumed on. Captured when the
// coroutine suspends; the scheduler is kept alive until the coroutine has been handed back.
struct Waiter {
  std::coroutine_handle<> handle{};
  std::shared_ptr<Scheduler> scheduler{};

  Waiter() = default;
  Waiter(std::coroutine_handle<> h, std::shared_ptr<Scheduler> s)
      : handle(h), scheduler(std::move(s)) {}
  // Moving must empty the source: a handle left behind would be woken a second time.
  Waiter(Waiter&& other) noexcept
      : handle(std::exchange(other.handle, {})), scheduler(std::move(other.scheduler)) {}
  Waiter& operator=(Waiter&& other) noexcept {
    handle = std::exchange(other.handle, {});
    scheduler = std::move(other.scheduler);
    return *this;
  }
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  // Captures `handle` with the calling thread's scheduler.
  static Waiter here(std::coroutine_handle<> handle);
  // Hands the coroutine to its scheduler (or resumes it inline when it had none).
  void wake();
};
}  // namespace detail

}  // namespace zanbrel
