// ThreadPool: the fixed set of worker threads on which every task of a context runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/src/error.hpp"
#include "kit/src/runtime/process_owner.hpp"
#include "kit/src/runtime/scheduler.hpp"
#include "kit/src/runtime/spawner_context.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel {

class ThreadPool;

namespace detail {
// The queue and its workers; shared with the worker threads so that the last owner of the pool
// may be a task running on the pool itself.
//
// Handing a task to a sleeping thread costs a kernel wake-up on both sides, which dwarfs a small
// task. So a worker that schedules work keeps the first item in a slot of its own and runs it as
// soon as its current task ends (a task finishing with a message to its awaiter, or starting its
// successor, hands over without any wake-up); an idle worker first spins a little before it
// sleeps; and a sleeper is woken only when no worker is spinning, since a spinner will take
// the work anyway. A spinner that finds work and was the last spinner wakes another sleeper
// when work is still queued, so a burst of work still spreads over all workers.
class PoolCore final : public Scheduler {
 public:
  explicit PoolCore(size_t workers) : slots_(workers) {}

  void schedule(std::coroutine_handle<> handle) override;
  void schedule_after_others(std::coroutine_handle<> handle) override;
  // Queues the start of a new task; false once shutdown has begun.
  bool admit(std::coroutine_handle<> handle);
  void run_worker(size_t index);
  void begin_shutdown();
  bool on_worker_thread() const noexcept;

 private:
  friend class zanbrel::ThreadPool;
  // Caller holds the lock. Puts `handle` in the calling worker's slot when the caller is one of
  // this pool's workers running its tasks, otherwise at the back of the shared queue.
  void place(std::coroutine_handle<> handle);
  void push_shared(std::coroutine_handle<> handle);
  // Caller holds the lock: gives a sleeper a wake-up token when nobody spins.
  void wake_one_if_none_spins();
  std::coroutine_handle<> pop_shared();
  std::coroutine_handle<> steal_slot();
  // Caller holds the lock: returns `handle`, a worker's find, waking a sleeper for what remains.
  std::coroutine_handle<> take_and_pass_on(std::coroutine_handle<> handle);
  // The next handle for a worker whose own slot is empty: spins, then sleeps. Null
  // when the pool is stopping and nothing is left for this worker.
  std::coroutine_handle<> find_work();
  void spin_for_shared_work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::coroutine_handle<>> queue_;
  std::atomic<size_t> queued_{0};  // queue_.size(), readable without the lock by spinners
  std::vector<std::coroutine_handle<>> slots_;
  bool accepting_ = true;
  bool stopping_ = false;
  size_t running_workers_ = 0;
  size_t spinning_ = 0;
  size_t sleeping_ = 0;
  size_t wake_tokens_ = 0;
};
}  // namespace detail

class ThreadPool final : public SpawnerContext {
 public:
  // Starts `workers` threads (at least 1). A thread that cannot start fails with
  // InternalUnexpected carrying the system's text.
  static Result<std::unique_ptr<ThreadPool>> create(size_t workers);

  // Stops accepting new tasks, lets the workers finish everything already queued, and joins
  // them (a pool dropped from one of its own workers leaves that worker to exit by itself, and
  // one the end of the process gave up, abandoned_threads.hpp, to the process's exit). In a
  // child forked from the process that made it, which has none of the workers, it does nothing
  // and leaks the pool.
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
  ProcessOwner owner_;
};

}  // namespace zanbrel
