// AsyncEvent: set once, awaited by any number of tasks.
#pragma once

#include <coroutine>
#include <mutex>
#include <vector>

#include "kit/src/runtime/scheduler.hpp"

namespace zanbrel {

class AsyncEvent {
 public:
  AsyncEvent() = default;
  AsyncEvent(const AsyncEvent&) = delete;
  AsyncEvent& operator=(const AsyncEvent&) = delete;

  // Wakes every waiter; later waits go on at once. Setting again does nothing.
  void set();
  bool is_set() const;

  // `co_await event.wait()` suspends until the event is set.
  auto wait() noexcept {
    struct Awaiter {
      AsyncEvent* event;
      bool await_ready() const { return event->is_set(); }
      bool await_suspend(std::coroutine_handle<> awaiting) {
        return event->park_unless_set(detail::Waiter::here(awaiting));
      }
      void await_resume() const noexcept {}
    };
    return Awaiter{this};
  }

 private:
  bool park_unless_set(detail::Waiter waiter);

  mutable std::mutex mutex_;
  bool set_ = false;
  std::vector<detail::Waiter> waiters_;
};

}  // namespace zanbrel
