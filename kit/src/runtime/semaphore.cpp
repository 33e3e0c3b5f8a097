// AsyncSemaphore: permits handed over directly from releaser to the first waiter.
#include "kit/src/runtime/semaphore.hpp"

namespace zanbrel {

SemaphorePermit& SemaphorePermit::operator=(SemaphorePermit&& other) noexcept {
  if (this != &other) {
    release();
    semaphore_ = std::exchange(other.semaphore_, nullptr);
  }
  return *this;
}

void SemaphorePermit::release() noexcept {
  if (auto* semaphore = std::exchange(semaphore_, nullptr)) semaphore->give_back();
}

std::optional<SemaphorePermit> AsyncSemaphore::try_acquire() {
  std::lock_guard lock(mutex_);
  if (available_ == 0 || !waiters_.empty()) return std::nullopt;
  --available_;
  return SemaphorePermit(this);
}

size_t AsyncSemaphore::available_permits() const {
  std::lock_guard lock(mutex_);
  return available_;
}

size_t AsyncSemaphore::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

bool AsyncSemaphore::park_unless_free(detail::Waiter waiter) {
  std::lock_guard lock(mutex_);
  if (available_ > 0 && waiters_.empty()) {
    --available_;
    return false;
  }
  waiters_.push_back(std::move(waiter));
  return true;
}

void AsyncSemaphore::give_back() noexcept {
  detail::Waiter next;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      ++available_;
      return;
    }
    // The permit passes straight to the waiter, so it never shows up as free in between.
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  next.wake();
}

}  // namespace zanbrel
