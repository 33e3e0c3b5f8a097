#include "kit/src/process_id.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace zanbrel {

namespace {

// Asking the kernel costs a system call, about a microsecond on a virtual machine, and the
// checks run on every item of a fold; the id only changes in a forked child, where the handler
// below sets it before the child's code runs on.
std::atomic<pid_t> process_id{0};

void note_process_id() noexcept { process_id.store(::getpid(), std::memory_order_relaxed); }

bool watch_forks() noexcept {
  note_process_id();
  ::pthread_atfork(nullptr, nullptr, note_process_id);
  return true;
}

}  // namespace

pid_t current_process_id() noexcept {
  static const bool watching = watch_forks();
  (void)watching;
  return process_id.load(std::memory_order_relaxed);
}

}  // namespace zanbrel
