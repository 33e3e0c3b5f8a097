// The context-wide place where the painter keeps per-illustration calculations and GPU buffers
// between renders. Every render context counts one tick on it when it is dropped; the buffer
// caches themselves arrive with the painter, which ages them by these ticks.
//
// Threading: one mutex; `tick` may be called from any render thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "kit/src/error.hpp"
#include "kit/src/guarded.hpp"

namespace zanbrel {

class PainterBufferManager {
 public:
  // Empty, tick 0.
  PainterBufferManager() = default;

  // Counts one render. LockFailed when the lock is poisoned.
  Result<void> tick();
  // Renders counted so far.
  Result<uint64_t> ticks() const;

  void poison_for_testing() { state_.poison(); }

 private:
  struct State {
    uint64_t tick = 0;
  };
  mutable Guarded<State, std::mutex> state_;
};

}  // namespace zanbrel
