// block_on: drive a task to completion on the calling (non-pool) thread, e.g. the Python thread.
#pragma once

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "kit/src/error.hpp"
#include "kit/src/runtime/scheduler.hpp"
#include "kit/src/runtime/spawn.hpp"
#include "kit/src/runtime/task.hpp"
#include "kit/src/runtime/thread_pool.hpp"

namespace zanbrel {

namespace detail {

// The calling thread's run loop: coroutines of the blocked-on task that were woken elsewhere
// come back here to run.
class LocalLoop final : public Scheduler {
 public:
  void schedule(std::coroutine_handle<> handle) override;
  // Resumes `root`, then sleeps and resumes woken coroutines until `done` is true.
  void run(std::coroutine_handle<> root, const bool& done);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::coroutine_handle<>> queue_;
};

Result<void> check_block_on_allowed();

// Marks the blocked-on task finished however its root ends, so block_on can never wait for ever.
struct MarkDone {
  bool& done;
  ~MarkDone() { done = true; }
};

template <class T>
Root run_blocked(Task<T> task, std::optional<Awaited<T>>& out, bool& done) {
  MarkDone mark{done};
  out.emplace(co_await std::move(task));
}

}  // namespace detail

// Runs `task` to completion on the calling thread, which sleeps while the task waits; work the
// task spawns runs on its pool. Refused with InternalUnexpected on a thread that already runs
// tasks (a pool worker, or inside another block_on): blocking such a thread could starve the
// very tasks it waits for. Inside a task, await instead.
template <class T>
Awaited<T> block_on(Task<T> task) {
  ZB_TRY_VOID(detail::check_block_on_allowed());
  auto loop = std::make_shared<detail::LocalLoop>();
  detail::ScopedScheduler scoped(loop.get());
  std::optional<Awaited<T>> out;
  bool done = false;
  auto root = detail::run_blocked(std::move(task), out, done);
  loop->run(root.handle, done);
  if (!out) return internal_error("block_on finished without a result");
  return std::move(*out);
}

// The same; the pool is where the task's spawned work goes, the task itself runs here.
template <class T>
Awaited<T> block_on(ThreadPool& pool, Task<T> task) {
  if (pool.on_worker_thread()) {
    return internal_error("block_on was called from a worker of the pool it would wait on");
  }
  return block_on(std::move(task));
}

}  // namespace zanbrel
