// Worker threads pulling coroutine handles from one mutex-guarded queue.
#include "kit/src/runtime/thread_pool.hpp"

#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "kit/src/runtime/spawn.hpp"

namespace zanbrel {

namespace detail {

namespace {
thread_local const PoolCore* tls_worker_of = nullptr;
}

void PoolCore::schedule(std::coroutine_handle<> handle) {
  {
    std::lock_guard lock(mutex_);
    if (running_workers_ > 0) {
      queue_.push_back(handle);
      if (idle_workers_ > 0) ready_.notify_one();
      return;
    }
  }
  // Every worker has exited: resuming here is the only way not to lose the coroutine.
  handle.resume();
}

bool PoolCore::admit(std::coroutine_handle<> handle) {
  std::lock_guard lock(mutex_);
  if (!accepting_ || running_workers_ == 0) return false;
  queue_.push_back(handle);
  if (idle_workers_ > 0) ready_.notify_one();
  return true;
}

void PoolCore::run_worker() {
  tls_worker_of = this;
  ScopedScheduler scoped(this);
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty() && !stopping_) {
      // Only sleeping workers are worth a wake-up call; busy ones look at the queue anyway.
      ++idle_workers_;
      ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      --idle_workers_;
    }
    if (queue_.empty()) break;  // stopping, and nothing left to run
    auto handle = queue_.front();
    queue_.pop_front();
    lock.unlock();
    handle.resume();  // task promises catch everything, so nothing escapes here
    lock.lock();
  }
  --running_workers_;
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
  std::unique_ptr<ThreadPool> pool(new ThreadPool(std::make_shared<detail::PoolCore>()));
  pool->threads_.reserve(workers);
  for (size_t i = 0; i < workers; ++i) {
    try {
      {
        std::lock_guard lock(pool->core_->mutex_);
        ++pool->core_->running_workers_;
      }
      pool->threads_.emplace_back([core = pool->core_] { core->run_worker(); });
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
  {
    std::lock_guard lock(core_->mutex_);
    core_->accepting_ = false;
    core_->stopping_ = true;
    core_->ready_.notify_all();
  }
  for (auto& thread : threads_) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // the last owner was a task on this worker; the worker ends on its own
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
