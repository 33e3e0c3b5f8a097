// The per-thread scheduler pointer and waking of suspended coroutines.
#include "kit/src/runtime/scheduler.hpp"

#include <utility>

namespace zanbrel {

namespace {
thread_local Scheduler* tls_scheduler = nullptr;
}

Scheduler* current_scheduler() noexcept { return tls_scheduler; }

namespace detail {

// Saves the thread's scheduler so that nested scopes restore it in reverse order.
ScopedScheduler::ScopedScheduler(Scheduler* scheduler) noexcept : previous_(tls_scheduler) {
  tls_scheduler = scheduler;
}

ScopedScheduler::~ScopedScheduler() { tls_scheduler = previous_; }

Waiter Waiter::here(std::coroutine_handle<> handle) {
  Scheduler* scheduler = current_scheduler();
  // Holds the scheduler by a shared pointer, keeping it alive until the wake; with none, wake
  // resumes inline.
  return Waiter{handle, scheduler ? scheduler->shared_from_this() : nullptr};
}

void Waiter::wake() {
  // Both are taken out first, so a second wake finds no handle and does nothing.
  auto handle = std::exchange(this->handle, {});
  auto scheduler = std::move(this->scheduler);
  if (!handle) return;
  if (scheduler) {
    scheduler->schedule(handle);
  } else {
    handle.resume();
  }
}

}  // namespace detail
}  // namespace zanbrel
