// The one capability node code needs from whatever runs it: starting a task in the background.
#pragma once

#include "kit/src/error.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel {

class SpawnerContext {
 public:
  virtual ~SpawnerContext() = default;
  // Starts `task` on a worker as soon as one is free and returns without waiting for it. The
  // task runs to its end; whatever it returns is dropped. Fails with InternalUnexpected
  // "Executor is shutdown" once the pool no longer accepts work.
  virtual Result<void> spawn(Task<void> task) = 0;
};

}  // namespace zanbrel
