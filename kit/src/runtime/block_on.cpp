// The calling thread's run loop behind block_on.
#include "kit/src/runtime/block_on.hpp"

namespace zanbrel::detail {

void LocalLoop::schedule(std::coroutine_handle<> handle) {
  // Notify while holding the lock: once the loop sees the last handle it may return and
  // release this object, so nothing here may touch it after unlocking.
  std::lock_guard lock(mutex_);
  queue_.push_back(handle);
  ready_.notify_one();
}

void LocalLoop::run(std::coroutine_handle<> root, const bool& done) {
  root.resume();
  while (!done) {
    std::coroutine_handle<> next;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return !queue_.empty(); });
      next = queue_.front();
      queue_.pop_front();
    }
    next.resume();
  }
}

Result<void> check_block_on_allowed() {
  if (current_scheduler() != nullptr) {
    return internal_error(
        "block_on was called from a thread that already runs tasks; await the task instead");
  }
  return {};
}

}  // namespace zanbrel::detail
