// Worker threads with one slot each for their newest work, and a mutex-guarded shared queue.
#include "kit/src/runtime/thread_pool.hpp"

#include <chrono>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "kit/src/runtime/abandoned_threads.hpp"
#include "kit/src/runtime/spawn.hpp"

namespace zanbrel {

namespace detail {

namespace {
thread_local const PoolCore* tls_worker_of = nullptr;
thread_local size_t tls_worker_index = 0;

// How long an idle worker looks for new work before it sleeps: long enough to bridge the gap
// between one small task and the next, short enough not to take a loaded machine's time.
constexpr auto kSpinBudget = std::chrono::microseconds(30);
// A worker runs at most this many slot items in a row before it serves the shared queue, so
// two tasks handing work back and forth cannot keep the queue waiting on a single worker.
constexpr size_t kMaxSlotStreak = 64;

inline void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Queues `handle` with `enqueue` under the lock while any worker runs. Once every worker has
// exited, resuming here is the only way not to lose the coroutine.
template <class Enqueue>
void enqueue_or_resume(std::mutex& mutex, const size_t& running_workers,
                       std::coroutine_handle<> handle, Enqueue enqueue) {
  {
    std::lock_guard lock(mutex);
    if (running_workers > 0) {
      enqueue(handle);
      return;
    }
  }
  handle.resume();
}
}  // namespace

void PoolCore::schedule(std::coroutine_handle<> handle) {
  enqueue_or_resume(mutex_, running_workers_, handle,
                    [this](std::coroutine_handle<> h) { place(h); });
}

void PoolCore::schedule_after_others(std::coroutine_handle<> handle) {
  enqueue_or_resume(mutex_, running_workers_, handle,
                    [this](std::coroutine_handle<> h) { push_shared(h); });
}

bool PoolCore::admit(std::coroutine_handle<> handle) {
  std::lock_guard lock(mutex_);
  if (!accepting_ || running_workers_ == 0) return false;
  place(handle);
  return true;
}

void PoolCore::place(std::coroutine_handle<> handle) {
  // A thread inside block_on has its own scheduler; only a worker running pool tasks owns a slot.
  if (tls_worker_of != this || current_scheduler() != this) {
    push_shared(handle);
    return;
  }
  std::coroutine_handle<>& slot = slots_[tls_worker_index];
  // A full slot keeps its item: work goes on in the order it was handed in, so of several
  // tasks started at once the first does not end up last.
  if (slot) {
    push_shared(handle);
    return;
  }
  slot = handle;
  // The current task may go on for long; a spinner takes the slot over if it does.
  wake_one_if_none_spins();
}

void PoolCore::push_shared(std::coroutine_handle<> handle) {
  queue_.push_back(handle);
  queued_.store(queue_.size(), std::memory_order_release);
  wake_one_if_none_spins();
}

void PoolCore::wake_one_if_none_spins() {
  if (spinning_ > 0 || sleeping_ == 0) return;
  // Counted as spinning from now on, so that the next submitter does not wake a second one.
  --sleeping_;
  ++spinning_;
  ++wake_tokens_;
  ready_.notify_one();
}

std::coroutine_handle<> PoolCore::pop_shared() {
  if (queue_.empty()) return {};
  auto handle = queue_.front();
  queue_.pop_front();
  queued_.store(queue_.size(), std::memory_order_release);
  return handle;
}

std::coroutine_handle<> PoolCore::take_and_pass_on(std::coroutine_handle<> handle) {
  // This worker stops looking; if more is queued, someone else must look for it.
  if (!queue_.empty()) wake_one_if_none_spins();
  return handle;
}

std::coroutine_handle<> PoolCore::steal_slot() {
  for (auto& slot : slots_) {
    if (slot) return std::exchange(slot, {});
  }
  return {};
}

void PoolCore::spin_for_shared_work() {
  const auto until = std::chrono::steady_clock::now() + kSpinBudget;
  for (unsigned i = 1;; ++i) {
    if (queued_.load(std::memory_order_acquire) > 0) return;
    cpu_relax();
    if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) return;
  }
}

std::coroutine_handle<> PoolCore::find_work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (auto handle = pop_shared()) return take_and_pass_on(handle);
    if (stopping_) return {};
    ++spinning_;
    lock.unlock();
    spin_for_shared_work();
    lock.lock();
    --spinning_;
    // Before sleeping, take over work another worker's current task is keeping waiting.
    auto handle = pop_shared();
    if (!handle) handle = steal_slot();
    if (handle) return take_and_pass_on(handle);
    if (stopping_) return {};
    ++sleeping_;
    ready_.wait(lock, [&] { return wake_tokens_ > 0 || stopping_; });
    if (wake_tokens_ > 0) {
      // The waker counted this worker as spinning; the loop counts it again.
      --wake_tokens_;
      --spinning_;
    } else {
      --sleeping_;
    }
  }
}

void PoolCore::run_worker(size_t index) {
  tls_worker_of = this;
  tls_worker_index = index;
  ScopedScheduler scoped(this);
  size_t slot_streak = 0;
  for (;;) {
    std::coroutine_handle<> handle;
    {
      std::lock_guard lock(mutex_);
      handle = std::exchange(slots_[index], {});
      if (!handle) {
        slot_streak = 0;
      } else if (++slot_streak > kMaxSlotStreak && !queue_.empty()) {
        push_shared(handle);
        handle = pop_shared();
        slot_streak = 0;
      }
    }
    if (!handle) handle = find_work();
    if (!handle) break;  // stopping, and nothing left to run
    handle.resume();     // task promises catch everything, so nothing escapes here
  }
  {
    std::lock_guard lock(mutex_);
    --running_workers_;
  }
  tls_worker_of = nullptr;
}

void PoolCore::begin_shutdown() {
  std::lock_guard lock(mutex_);
  accepting_ = false;
}

bool PoolCore::on_worker_thread() const noexcept { return tls_worker_of == this; }

}  // namespace detail

ThreadPool::ThreadPool(std::shared_ptr<detail::PoolCore> core) : core_(std::move(core)) {}

Result<std::unique_ptr<ThreadPool>> ThreadPool::create(size_t workers) {
  if (workers == 0) workers = 1;
  std::unique_ptr<ThreadPool> pool(new ThreadPool(std::make_shared<detail::PoolCore>(workers)));
  pool->threads_.reserve(workers);
  for (size_t i = 0; i < workers; ++i) {
    try {
      {
        std::lock_guard lock(pool->core_->mutex_);
        ++pool->core_->running_workers_;
      }
      pool->threads_.emplace_back([core = pool->core_, i] { core->run_worker(i); });
    } catch (const std::system_error& failure) {
      {
        std::lock_guard lock(pool->core_->mutex_);
        --pool->core_->running_workers_;
      }
      return internal_error(failure.what());  // the destructor stops the threads already started
    }
  }
  return pool;
}

ThreadPool::~ThreadPool() {
  // A forked child has none of the workers, and a lock one of them held stays held there: the
  // pool is left as it is, its queue and threads never touched.
  if (!owner_.is_current()) {
    leak(core_);
    leak(threads_);
    return;
  }
  {
    std::lock_guard lock(core_->mutex_);
    core_->accepting_ = false;
    core_->stopping_ = true;
    core_->ready_.notify_all();
  }
  for (auto& thread : threads_) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // the last owner was a task on this worker; the worker ends on its own
    } else if (is_abandoned(thread.get_id())) {
      thread.detach();  // caught for good in a save the end of the process gave up
    } else if (thread.joinable()) {
      thread.join();
    }
  }
}

bool ThreadPool::on_worker_thread() const noexcept { return core_->on_worker_thread(); }

void ThreadPool::shutdown() { core_->begin_shutdown(); }

Result<void> ThreadPool::start(std::coroutine_handle<> handle) {
  if (!core_->admit(handle)) return internal_error("Executor is shutdown");
  return {};
}

Result<void> ThreadPool::spawn(Task<void> task) { return spawn_detached(*this, std::move(task)); }

}  // namespace zanbrel
