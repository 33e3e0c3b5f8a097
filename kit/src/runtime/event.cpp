// AsyncEvent: waiters are taken out under the lock and woken after it is released.
#include "kit/src/runtime/event.hpp"

#include <utility>

namespace zanbrel {

void AsyncEvent::set() {
  std::vector<detail::Waiter> woken;
  {
    std::lock_guard lock(mutex_);
    if (set_) return;
    set_ = true;
    woken = std::move(waiters_);
  }
  // A woken waiter may destroy the event at once, so only the local list is touched here.
  for (auto& waiter : woken) waiter.wake();
}

bool AsyncEvent::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool AsyncEvent::park_unless_set(detail::Waiter waiter) {
  std::lock_guard lock(mutex_);
  if (set_) return false;
  waiters_.push_back(std::move(waiter));
  return true;
}

}  // namespace zanbrel
