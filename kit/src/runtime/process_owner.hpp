// What the engine holds (worker threads, the GPU device, scratch folders, saves in flight)
// belongs to the process that made it. A child forked from that process inherits the memory but
// none of its threads: a lock one of them held stays held for good, a thread never ends, and a
// folder or file on disk is still the parent's. So in any other process the engine's teardown
// leaks instead of locking, joining or removing, and the child can end at once without harming
// the parent.
#pragma once

#include <sys/types.h>

#include <new>
#include <type_traits>
#include <utility>

#include "kit/src/process_id.hpp"

namespace zanbrel {

// The process that made a value: the one calling at construction; copies keep it.
class ProcessOwner {
 public:
  ProcessOwner() noexcept;

  // True in the process that made the value, false in a child forked from it.
  bool is_current() const noexcept;

 private:
  pid_t pid_;
};

// Gives up `value` without destroying it: its destructor never runs, so nothing it holds is
// released, locked or joined. What is left in `value` is what a move leaves. When even the small
// allocation fails, `value` is left as it was.
template <class T>
void leak(T& value) noexcept {
  static_assert(std::is_nothrow_move_constructible_v<T>);
  (void)new (std::nothrow) T(std::move(value));
}

}  // namespace zanbrel
