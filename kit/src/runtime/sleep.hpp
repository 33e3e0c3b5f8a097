// Waiting for a while inside a task without holding its worker: the task suspends, the
// runtime's I/O thread wakes it when the time has come, and it resumes on its own scheduler.
//
//   Result<void> slept = co_await sleep_for(std::chrono::milliseconds(500));
//
// The time is a lower bound on the monotonic clock; the task may resume later when its
// scheduler is busy. Fails with InternalUnexpected only when the I/O thread cannot be set up.
#pragma once

#include <chrono>

#include "kit/src/error.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel {

Task<Result<void>> sleep_until(std::chrono::steady_clock::time_point when);
Task<Result<void>> sleep_for(std::chrono::milliseconds duration);

}  // namespace zanbrel
