// ThreadPool: the fixed set of worker threads on which every task of a context runs.
#pragma once

#include <condition_variable>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/src/error.hpp"
#include "kit/src/runtime/scheduler.hpp"
#include "kit/src/runtime/spawner_context.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel {

class ThreadPool;

namespace detail {
// The queue and its workers; shared with the worker threads so that the last owner of the pool
// may be a task running on the pool itself.
class PoolCore final : public Scheduler {
 public:
  void schedule(std::coroutine_handle<> handle) override;
  // Queues the start of a new task; false once shutdown has begun.
  bool admit(std::coroutine_handle<> handle);
  void run_worker();
  void begin_shutdown();
  bool on_worker_thread() const noexcept;

 private:
  friend class zanbrel::ThreadPool;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::coroutine_handle<>> queue_;
  bool accepting_ = true;
  bool stopping_ = false;
  size_t running_workers_ = 0;
  size_t idle_workers_ = 0;
};
}  // namespace detail

class ThreadPool final : public SpawnerContext {
 public:
  // Starts `workers` threads (at least 1). A thread that cannot start fails with
  // InternalUnexpected carrying the system's text.
  static Result<std::unique_ptr<ThreadPool>> create(size_t workers);

  // Stops accepting new tasks, lets the workers finish everything already queued, and joins
  // them (a pool dropped from one of its own workers leaves that worker to exit by itself).
  ~ThreadPool() override;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  size_t worker_count() const noexcept { return threads_.size(); }
  // True when called from one of this pool's workers.
  bool on_worker_thread() const noexcept;
  // From now on spawning fails with "Executor is shutdown"; queued and suspended tasks still run.
  void shutdown();

  // Fire and forget (SpawnerContext).
  Result<void> spawn(Task<void> task) override;

  // Queues an already-created coroutine to start on a worker; used by the spawn helpers. On
  // refusal the handle is not taken and stays the caller's to destroy.
  Result<void> start(std::coroutine_handle<> handle);

  Scheduler& scheduler() noexcept { return *core_; }

 private:
  explicit ThreadPool(std::shared_ptr<detail::PoolCore> core);
  std::shared_ptr<detail::PoolCore> core_;
  std::vector<std::thread> threads_;
};

}  // namespace zanbrel
