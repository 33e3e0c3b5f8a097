#include "kit/src/runtime/tool_cancel.hpp"

#include <chrono>
#include <utility>

namespace zanbrel {

StopWhenCancelled::StopWhenCancelled(ChildProcess& child, std::stop_token cancel)
    : callback_(std::move(cancel), Stop{&child}) {}

void StopWhenCancelled::Stop::operator()() const {
  // The deadline's stop kills the whole tree and ends every wait on the child's pipes.
  child->set_deadline(std::chrono::steady_clock::now());
}

}  // namespace zanbrel
