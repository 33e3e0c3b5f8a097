// Waiting for a while inside a task without holding its worker: the task suspends and one
// process-wide timer thread wakes it when the time is up.
#pragma once

#include <chrono>

#include "kit/src/error.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel::inference {

Task<Result<void>> pause_for(std::chrono::milliseconds duration);

}  // namespace zanbrel::inference
