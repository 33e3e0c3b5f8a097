// Waiting inside a task for a descriptor to become ready without holding its worker: the
// runtime's I/O thread polls the descriptor and hands the task back to its scheduler.
//
//   Result<short> seen = co_await wait_for_fd(fd, POLLOUT, deadline);
//   if (seen && *seen == 0) { /* the deadline came first */ }
//
// The descriptor must stay open until the wait ends. Fails with InternalUnexpected only when
// the I/O thread cannot be set up.
#pragma once

#include <chrono>

#include "kit/src/error.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel {

// The poll events seen on `fd` (among `events`, or POLLERR, POLLHUP, POLLNVAL), or 0 when
// `deadline` passed before any.
Task<Result<short>> wait_for_fd(int fd, short events,
                                std::chrono::steady_clock::time_point deadline);

}  // namespace zanbrel
